// Packer: turns a kernel image into the stream that the loader carries, an
// LZMA-alone stream whose header holds the image's real size and whose
// range-coded data has no end marker.
#include <cstdio>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/files.h"
#include "host/liblzma_encode.h"
#include "host/stream_header.h"
#include "loader/memory_map.h"

namespace {

// 1,610,612,736 bytes, which still fits the header's 32-bit field.
constexpr uint32_t max_dict_size = 1536u << 20;  // the encoder's limit

void print_help() {
  // The defaults shown come from the same struct that run starts with, so the text follows any
  // change there.
  const liblzma_settings defaults;
  std::printf(
      "usage: packer [options] KERNEL OUT\n"
      "Packs the kernel image KERNEL (1 to %u bytes) into OUT as an LZMA-alone\n"
      "stream for the loader: real size in the header, no end marker.\n"
      "\n"
      "  --lc N        literal context bits, 0 to %d (default %u)\n"
      "  --lp N        literal position bits, 0 to %d (default %u)\n"
      "  --pb N        position bits, 0 to %d (default %u)\n"
      "  --dict BYTES  dictionary size, %u to %u (default %u)\n"
      "  --help        show this text\n"
      "\n"
      "The encoder needs lc + lp <= %d, although the loader decodes up to lc 8, lp 4.\n"
      "Exit status: 0 packed, 1 refused or failed (OUT stays as it was), 2 bad use.\n",
      KERNEL_SIZE_LIMIT, LZMA_LCLP_MAX, defaults.properties.lc, LZMA_LCLP_MAX, defaults.properties.lp, LZMA_PB_MAX,
      defaults.properties.pb, LZMA_DICT_SIZE_MIN, max_dict_size, defaults.dict_size, LZMA_LCLP_MAX);
}

// Checks the output path before any reading or encoding, so a refused path costs no work.
void pack(const std::string& kernel_path, const std::string& out_path, const liblzma_settings& settings) {
  check_output_path(out_path, {kernel_path});
  // One byte beyond the limit is enough to tell an oversized image from one that just fits,
  // without reading the rest.
  const bytes kernel = read_file(kernel_path, KERNEL_SIZE_LIMIT + 1);
  if (kernel.empty()) throw std::runtime_error(kernel_path + ": the kernel image is empty");
  if (kernel.size() > KERNEL_SIZE_LIMIT) {
    throw std::runtime_error(kernel_path + ": the kernel image is larger than " + std::to_string(KERNEL_SIZE_LIMIT) +
                             " bytes, the room from the kernel load address up to the loader's link base");
  }
  // The default properties give the byte 1 + 9 * 2 + 45 * 2 = 109. The size is that of the
  // unpacked kernel, which the decoder needs since no end marker follows.
  const stream_header header{settings.properties.byte(), settings.dict_size, kernel.size()};
  // The encoder finishes before write_file is entered, so its failure leaves OUT untouched.
  write_file(out_path, header.followed_by(liblzma_encode(kernel, settings)));
}

void run(CommandLine line) {
  liblzma_settings settings;
  lzma_properties& p = settings.properties;
  std::vector<std::string> files;
  while (!line.done()) {
    const std::string word = line.word();
    // Ends the run at once: words after --help are not looked at, but a mistake before it is still
    // reported.
    if (word == "--help") return print_help();
    if (word == "--lc") {
      p.lc = line.number(word, 0, LZMA_LCLP_MAX);
    } else if (word == "--lp") {
      p.lp = line.number(word, 0, LZMA_LCLP_MAX);
    } else if (word == "--pb") {
      p.pb = line.number(word, 0, LZMA_PB_MAX);
    } else if (word == "--dict") {
      settings.dict_size = line.number(word, LZMA_DICT_SIZE_MIN, max_dict_size);
    } else if (word[0] == '-') {
      throw UsageError("unknown option " + word);
    } else {
      files.push_back(word);
    }
  }
  if (files.size() != 2) throw UsageError("expected KERNEL and OUT");
  // Tested only after all words are read, since --lp may follow --lc. Each can be in range alone
  // and the pair still fail: --lc 4 with the default lp 2 makes 6, above liblzma's limit of 4.
  if (p.lc + p.lp > LZMA_LCLP_MAX) {
    throw UsageError("lc " + std::to_string(p.lc) + " with lp " + std::to_string(p.lp) +
                     ": the encoder needs lc + lp <= " + std::to_string(LZMA_LCLP_MAX));
  }
  pack(files[0], files[1], settings);
}

}  // namespace

int main(int argc, char** argv) try {
  run({argc, argv});
  return 0;
} catch (const UsageError& error) {
  // UsageError is itself a std::exception, so this handler must stand before the general one to
  // give status 2.
  std::fprintf(stderr, "packer: %s (see packer --help)\n", error.what());
  return 2;
} catch (const std::exception& error) {
  std::fprintf(stderr, "packer: %s\n", error.what());
  return 1;
}
