// Writes the seed corpus of lzma_fuzz: small valid streams from liblzma's
// raw LZMA1 encoder, and for the properties that liblzma refuses (lc + lp
// above 4) streams from the tests' operation encoder, each behind the fuzz
// input's 4-byte prefix (properties byte, flags, output size little-endian).
// Usage: make_lzma_seeds <directory>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/liblzma_encode.h"
#include "tests/lzma/op_encoder.h"

namespace {

void write_seed(const std::string& stem, lzma_properties p, bool end_marker, uint8_t flags, uint32_t out_size,
                const bytes& stream) {
  bytes seed = {p.byte(), flags, 0, 0};
  put_le(seed, 2, 2, out_size);
  seed.insert(seed.end(), stream.begin(), stream.end());
  write_file(stem + "-lc" + std::to_string(p.lc) + "-lp" + std::to_string(p.lp) + "-pb" + std::to_string(p.pb) +
                 (end_marker ? "-marker" : "-sized"),
             seed);
}

// Reaches the top of the largest workspaces: the last literal coder (the
// highest position bits with the previous byte 0xFF) and in it the last
// matched-literal cells (a literal 0xFF against the match byte 0xFF), then
// repeats of all four distances and a far match.
std::vector<uint8_t> wide_stream(uint32_t lc, uint32_t lp, uint32_t pb, bool end_marker, uint32_t* out_size) {
  op_encoder e(lc, lp, pb);
  for (int i = 0; i < 31; i++) e.literal(0xff);
  e.match(1, 16);  // to position 47: the highest position bits for lp up to 4
  e.literal(0xff);
  e.literal(0x00);
  e.literals("wide properties ");
  e.match(20, 30);
  e.rep(1, 5);
  e.short_rep();
  e.rep(2, 7);
  e.rep(3, 4);
  for (int i = 0; i < 300; i++) e.literal(static_cast<uint8_t>(i * 13));
  e.match(250, 273);
  e.match(5, 2);
  e.literal(0xfe);
  if (end_marker) e.end_marker();
  *out_size = static_cast<uint32_t>(e.output().size() + (end_marker ? 16 : 0));
  return e.finish();
}

std::vector<uint8_t> repeated(const std::string& s, size_t n) {
  std::vector<uint8_t> v;
  while (v.size() < n) v.insert(v.end(), s.begin(), s.end());
  v.resize(n);
  return v;
}

// Pseudo-random letters of a small alphabet (so that the stream stays
// small), then the same block again further on (distances of several KiB),
// then a run of one byte.
std::vector<uint8_t> far_matches(size_t block, uint32_t alphabet) {
  std::vector<uint8_t> v;
  uint32_t x = 12345;
  for (size_t i = 0; i < block; i++) {
    x = x * 1103515245u + 12345u;
    v.push_back(static_cast<uint8_t>('a' + (x >> 16) % alphabet));
  }
  const std::vector<uint8_t> first = v;
  for (size_t i = 0; i < 300; i++) v.push_back(static_cast<uint8_t>(i * 7));
  v.insert(v.end(), first.begin(), first.end());
  v.insert(v.end(), 600, 0x41);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  struct sample {
    const char* name;
    std::vector<uint8_t> data;
  };
  const sample samples[] = {
      {"empty", {}},
      {"one", to_bytes("A")},
      {"hello", to_bytes("hello hello hello world, hello world\n")},
      {"runs", repeated("aaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcd", 2000)},
      {"words", repeated("the quick brown fox jumps over the lazy dog; ", 3000)},
      {"far", far_matches(3000, 16)},
      {"farther", far_matches(10000, 4)},
  };
  using props = lzma_properties;
  const props all_props[] = {{3, 0, 2}, {1, 2, 2}, {0, 0, 0}, {4, 0, 4}, {0, 4, 0}, {2, 2, 1}};
  int written = 0;
  for (const sample& s : samples) {
    for (const props& p : all_props) {
      for (int end_marker = 0; end_marker < 2; end_marker++) {
        if (s.data.size() > 65535) continue;
        const std::vector<uint8_t> stream =
            liblzma_encode(s.data, {p, end_marker != 0, 1u << 16, s.data.size() > 10000 ? 6u : 1u});
        // With an end marker, ask for more than there is: the marker ends it.
        const uint32_t out_size = static_cast<uint32_t>(end_marker ? s.data.size() + 16 : s.data.size());
        if (out_size > 65535 || stream.size() > 4096) continue;
        write_seed(dir + "/" + s.name, p, end_marker, written & 1, out_size, stream);
        written++;
      }
    }
  }
  // Flags 0xF0 let the fuzz target keep lc + lp above 8.
  const props wide_props[] = {{8, 4, 4}, {8, 0, 2}, {5, 4, 0}, {4, 4, 1}, {8, 2, 3}};
  for (const props& p : wide_props) {
    for (int end_marker = 0; end_marker < 2; end_marker++) {
      uint32_t out_size = 0;
      const std::vector<uint8_t> stream = wide_stream(p.lc, p.lp, p.pb, end_marker != 0, &out_size);
      write_seed(dir + "/wide", p, end_marker, 0xf0 | (written & 1), out_size, stream);
      written++;
    }
  }
  std::printf("%d seeds in %s\n", written, dir.c_str());
  return 0;
}
