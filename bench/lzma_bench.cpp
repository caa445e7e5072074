// Our decoder against liblzma's on the same LZMA-alone stream, in one process.
#include <benchmark/benchmark.h>
#include <lzma.h>

#include <cstdio>

#include "host/files.h"
#include "host/stream_header.h"
#include "loader/lzma/lzma.h"

namespace {

// The workspace is allocated inside the call, so its cost is part of each measured pass.
// out.size() tells the decoder how many bytes to produce, so the caller must size out first.
bool decode_ours(const bytes& stream, bytes& out) {
  const auto [lc, lp, pb] = lzma_properties::from_byte(stream_header::read(stream).properties);
  std::vector<lzma_prob> workspace(lzma_workspace_cells(lc, lp));
  return lzma_decode_into(stream.data() + stream_header::length, stream.data() + stream.size(), lc, lp, pb, out.size(),
                          out.data(), workspace.data()) == lzma_success;
}

// Sets up and frees a whole liblzma decoder on each call, which matches the fresh workspace in
// decode_ours. UINT64_MAX lifts the memory limit.
bool decode_liblzma(const bytes& stream, bytes& out) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) return false;
  s.next_in = stream.data();
  s.avail_in = stream.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  const lzma_ret result = lzma_code(&s, LZMA_FINISH);
  lzma_end(&s);
  // All input and all output room are given at once, so anything but LZMA_STREAM_END, even
  // LZMA_OK, means that the stream did not finish.
  return result == LZMA_STREAM_END;
}

}  // namespace

int main(int argc, char** argv) try {
  // Must come before the argc test: it takes the benchmark flags that it knows out of argv,
  // leaving the program name and STREAM.
  benchmark::Initialize(&argc, argv);
  if (argc != 2) throw std::runtime_error("usage: lzma_bench [--benchmark_...] STREAM");
  const bytes stream = read_file(argv[1]);
  bytes out(stream_header::read(stream).size), reference(out.size());
  if (!decode_liblzma(stream, reference) || !decode_ours(stream, out) || out != reference) {
    throw std::runtime_error("the two decoders do not give the same bytes");
  }

  // Captures stream and out by reference, so the benchmarks must run while main's locals live.
  // Both decoders overwrite the same out.
  const auto measure = [&](benchmark::State& state, bool (*decode)(const bytes&, bytes&)) {
    for (auto _ : state) benchmark::DoNotOptimize(decode(stream, out));
    state.SetBytesProcessed(state.iterations() * out.size());
  };
  benchmark::RegisterBenchmark("ours", measure, decode_ours);
  benchmark::RegisterBenchmark("liblzma", measure, decode_liblzma);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "lzma_bench: %s\n", error.what());
  return 1;
}
