// Seals the demo kernel: stores the checksum of all its bytes but the
// checksum word into that word, as the kernel itself works it out.
//   demo_kernel_seal IN OUT
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "board/demo_kernel.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: demo_kernel_seal IN OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> image(std::istreambuf_iterator<char>(in), {});
  if (!in.is_open() || image.size() < DEMO_KERNEL_CHECKSUM_OFFSET + 4) {
    std::fprintf(stderr, "demo_kernel_seal: cannot read %s or it is too short\n", argv[1]);
    return 1;
  }
  uint32_t h = DEMO_KERNEL_CHECKSUM_SEED;
  const size_t words = image.size() & ~size_t(3);
  for (size_t at = 0; at < words; at += 4) {
    if (at == DEMO_KERNEL_CHECKSUM_OFFSET) {
      continue;
    }
    const uint32_t w = uint32_t(image[at]) << 24 | uint32_t(image[at + 1]) << 16 | uint32_t(image[at + 2]) << 8 |
                       image[at + 3];
    h = h * 31 + w;
  }
  for (size_t at = words; at < image.size(); ++at) {
    h = h * 31 + image[at];
  }
  for (int i = 0; i < 4; ++i) {
    image[DEMO_KERNEL_CHECKSUM_OFFSET + i] = uint8_t(h >> (24 - 8 * i));
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  if (!out) {
    std::fprintf(stderr, "demo_kernel_seal: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
