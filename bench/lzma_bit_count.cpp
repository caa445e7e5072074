// Decodes an LZMA-alone file with the decoder built with LZMA_COUNT_BITS and
// prints the number of range-coded bits it decoded (one per bit primitive,
// direct bits included), for instructions per bit on the board.
// Usage: lzma_bit_count FILE.lzma
#include <cstdio>
#include <vector>

#include "loader/lzma/lzma.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lzma_bit_count FILE.lzma\n");
    return 64;
  }
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> in;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) in.insert(in.end(), buf, buf + n);
  std::fclose(f);
  if (in.size() < 13 || in[0] >= 225) {
    std::fprintf(stderr, "%s: not an LZMA-alone stream\n", argv[1]);
    return 1;
  }
  const uint32_t lc = in[0] % 9, lp = in[0] / 9 % 5, pb = in[0] / 45;
  const uint32_t size = in[5] | in[6] << 8 | in[7] << 16 | static_cast<uint32_t>(in[8]) << 24;
  std::vector<uint8_t> out(size);
  std::vector<lzma_prob> probs(lzma_workspace_cells(lc, lp));
  const lzma_result r = lzma_decode_into(in.data() + 13, in.data() + in.size(), lc, lp, pb, size, out.data(),
                                         probs.data());
  if (r != lzma_success) {
    std::fprintf(stderr, "%s: data error\n", argv[1]);
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(lzma_bit_count));
  return 0;
}
