// Seals the demo kernel: stores the checksum of all its bytes but the
// checksum word into that word, as the kernel itself works it out.
#include <cstdio>

#include "board/demo_kernel/demo_kernel.h"
#include "host/files.h"

int main(int argc, char** argv) try {
  if (argc != 3) throw std::runtime_error("usage: demo_kernel_seal IN OUT");
  check_output_path(argv[2], {argv[1]});
  bytes image = read_file(argv[1]);
  uint32_t checksum = DEMO_KERNEL_CHECKSUM_SEED;
  size_t at = 0;
  for (; at + 4 <= image.size(); at += 4) {
    if (at != DEMO_KERNEL_CHECKSUM_OFFSET) checksum = checksum * 31 + get_be(image, at, 4);
  }
  for (; at < image.size(); ++at) checksum = checksum * 31 + image[at];
  put_be(image, DEMO_KERNEL_CHECKSUM_OFFSET, 4, checksum);
  write_file(argv[2], image);
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "demo_kernel_seal: %s\n", error.what());
  return 1;
}
