// Decoder throughput: ours against liblzma on the same LZMA-alone stream, in
// the same process, on two kernel-sized payloads:
//   mips  - 22,399,605 bytes of the cross toolchain's MIPS libraries;
//   mixed - the same code with blocks of already-compressed data between,
//           about 3.5:1.
// Both packed lc 1, lp 2, pb 2, 8 MiB dictionary, real size in the header and
// no end marker, like the carried stream. The payloads and streams are made
// once and kept in $LZMA_BENCH_DATA (default ./lzma-bench-data) as
// <name>.bin and <name>.lzma, where bench/run-host.sh also times 7zz on them.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loader/lzma/lzma.h"
#include "tests/support/liblzma_encode.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint32_t kernel_size = 22399605;
constexpr uint32_t lc = 1, lp = 2, pb = 2;

std::string data_dir() {
  const char* dir = std::getenv("LZMA_BENCH_DATA");
  std::string d = dir && *dir ? dir : "lzma-bench-data";
  mkdir(d.c_str(), 0755);
  return d;
}

bool read_file(const std::string& path, bytes& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

void write_file(const std::string& path, const bytes& data) {
  FILE* f = std::fopen((path + ".tmp").c_str(), "wb");
  if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::rename((path + ".tmp").c_str(), path.c_str());
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "lzma_bench: %s\n", what);
  std::exit(1);
}

// Raw LZMA1 data without an end marker.
bytes encode_raw(const bytes& in, uint32_t preset, uint32_t dict_size) {
  const bytes out = liblzma_encode(in, {lc, lp, pb, false, dict_size, preset});
  if (out.empty()) fail("encode");
  return out;
}

// The LZMA-alone stream: header with the real size, then the raw data.
bytes pack(const bytes& in) {
  const uint32_t dict = 8u << 20;
  bytes s = {static_cast<uint8_t>(lc + 9 * lp + 45 * pb)};
  for (int i = 0; i < 4; i++) s.push_back(static_cast<uint8_t>(dict >> (8 * i)));
  const uint64_t size = in.size();
  for (int i = 0; i < 8; i++) s.push_back(static_cast<uint8_t>(size >> (8 * i)));
  const bytes raw = encode_raw(in, 6, dict);
  s.insert(s.end(), raw.begin(), raw.end());
  return s;
}

bytes make_mips(const std::string& dir) {
  const std::string path = dir + "/mips.bin";
  const std::string cmd =
      std::string(MAKE_MIPS_PAYLOAD) + " " + std::to_string(kernel_size) + " '" + path + "'";
  if (std::system(cmd.c_str()) != 0) fail("make-mips-payload.sh failed");
  bytes b;
  if (!read_file(path, b)) fail("no MIPS payload");
  return b;
}

// MIPS code with liblzma output (of other parts of the same code) in 12 of
// every 80 blocks of 32 KiB.
bytes make_mixed(const bytes& mips) {
  const bytes pool = encode_raw(bytes(mips.begin() + mips.size() / 3, mips.end()), 0, 1u << 20);
  bytes out;
  out.reserve(kernel_size);
  size_t block = 0, from_pool = 0;
  while (out.size() < kernel_size) {
    const size_t n = std::min<size_t>(32768, kernel_size - out.size());
    if (block % 80 < 12) {
      for (size_t i = 0; i < n; i++) out.push_back(pool[(from_pool + i) % pool.size()]);
      from_pool += n;
    } else {
      out.insert(out.end(), mips.begin() + out.size(), mips.begin() + out.size() + n);
    }
    block++;
  }
  return out;
}

struct payload {
  bytes raw;     // what the stream decodes to
  bytes stream;  // the LZMA-alone stream
};

const payload& get(int which) {
  static payload p[2];
  static bool ready = false;
  if (!ready) {
    const std::string dir = data_dir();
    const char* names[2] = {"mips", "mixed"};
    for (int i = 0; i < 2; i++) {
      const std::string bin = dir + "/" + names[i] + ".bin", lz = dir + "/" + names[i] + ".lzma";
      if (!read_file(bin, p[i].raw) || p[i].raw.size() != kernel_size) {
        p[i].raw = i == 0 ? make_mips(dir) : make_mixed(p[0].raw);
        write_file(bin, p[i].raw);
        std::remove(lz.c_str());
      }
      if (!read_file(lz, p[i].stream)) {
        std::fprintf(stderr, "lzma_bench: packing %s (once)\n", lz.c_str());
        p[i].stream = pack(p[i].raw);
        write_file(lz, p[i].stream);
      }
    }
    ready = true;
  }
  return p[which];
}

void report(benchmark::State& state, const payload& p) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.raw.size()));
  state.counters["ratio"] = static_cast<double>(p.raw.size()) / static_cast<double>(p.stream.size());
}

void bm_ours(benchmark::State& state) {
  const payload& p = get(static_cast<int>(state.range(0)));
  std::vector<lzma_prob> workspace(lzma_workspace_cells(lc, lp));
  bytes out(p.raw.size());
  const uint8_t* in = p.stream.data() + 13;
  const uint8_t* end = p.stream.data() + p.stream.size();
  for (auto _ : state) {
    const lzma_result r = lzma_decode_into(in, end, lc, lp, pb, static_cast<uint32_t>(out.size()), out.data(),
                                           workspace.data());
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
    if (r != lzma_success) state.SkipWithError("data error");
  }
  if (out != p.raw) state.SkipWithError("output differs");
  report(state, p);
}

void bm_liblzma(benchmark::State& state) {
  const payload& p = get(static_cast<int>(state.range(0)));
  bytes out(p.raw.size());
  lzma_stream s = LZMA_STREAM_INIT;
  for (auto _ : state) {
    if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) state.SkipWithError("init");
    s.next_in = p.stream.data();
    s.avail_in = p.stream.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    const lzma_ret r = lzma_code(&s, LZMA_FINISH);
    benchmark::ClobberMemory();
    if (r != LZMA_STREAM_END || s.avail_out != 0) state.SkipWithError("liblzma failed");
  }
  lzma_end(&s);
  if (out != p.raw) state.SkipWithError("output differs");
  report(state, p);
}

void payloads(benchmark::internal::Benchmark* b) {
  b->ArgName("payload")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(bm_ours)->Apply(payloads);
BENCHMARK(bm_liblzma)->Apply(payloads);

}  // namespace

BENCHMARK_MAIN();
