// Packer: turns a kernel image into the stream that the loader carries, an
// LZMA-alone stream whose header holds the image's real size and whose
// range-coded data has no end marker.
//
//   packer [--image-offset BYTES] [--lc N] [--lp N] [--pb N] [--dict BYTES] KERNEL OUT
//
// The output is written to a temporary file beside OUT and renamed into place
// only when it is complete, so a refusal or a failure leaves no partial OUT.
#include <lzma.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loader/memory_map.h"

namespace {

constexpr uint64_t size_limit = KERNEL_SIZE_LIMIT;  // the kernel range, and the bound of startup's copy
constexpr uint32_t default_lc = 1, default_lp = 2, default_pb = 2;
constexpr uint32_t default_dict = 8u << 20;
// Presets 6 to 9 differ only in their dictionary size, which is set here anyway.
constexpr uint32_t preset = 6;

const char* program = "packer";

void usage(FILE* to) {
  std::fprintf(to,
               "usage: %s [options] KERNEL OUT\n"
               "Packs the kernel image KERNEL into OUT as an LZMA-alone stream for the loader:\n"
               "a 13-byte header with the image's real size, then the range-coded data\n"
               "without an end marker.\n"
               "\n"
               "options:\n"
               "  --image-offset BYTES  size of the code and texts in front of the stream in the\n"
               "                        loader image (default 0); the loader image, rounded up to\n"
               "                        %u bytes, must not exceed %llu bytes\n"
               "  --lc N                literal context bits, 0-8 (default %u)\n"
               "  --lp N                literal position bits, 0-4 (default %u)\n"
               "  --pb N                position bits, 0-4 (default %u)\n"
               "  --dict BYTES          dictionary size (default %u)\n"
               "  --help                show this text\n"
               "\n"
               "The kernel image must hold 1 to %llu bytes.\n",
               program, CACHE_LINE_SIZE, static_cast<unsigned long long>(size_limit), default_lc, default_lp,
               default_pb, default_dict, static_cast<unsigned long long>(size_limit));
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  std::exit(1);
}

[[noreturn]] void bad_usage(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  std::fprintf(stderr, "Try '%s --help'.\n", program);
  std::exit(2);
}

uint64_t parse_number(const std::string& option, const char* text, uint64_t max) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (*text == '\0' || *text == '-' || *end != '\0' || errno != 0 || value > max) {
    bad_usage(option + ": expected a number from 0 to " + std::to_string(max) + ", got '" + text + "'");
  }
  return value;
}

std::vector<uint8_t> read_file(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    // Stop reading well before an absurd file fills memory; it is refused anyway.
    if (bytes.size() > size_limit) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) fail(std::string("cannot read ") + path);
  return bytes;
}

const char* lzma_error(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_OPTIONS_ERROR: return "liblzma does not support these properties";
    case LZMA_PROG_ERROR: return "invalid arguments";
    default: return "compression failed";
  }
}

// Range-coded data of `in` with the given options, no end marker.
std::vector<uint8_t> compress(const std::vector<uint8_t>& in, const lzma_options_lzma& options) {
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, const_cast<lzma_options_lzma*>(&options)},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_raw_encoder(&strm, filters);
  if (ret != LZMA_OK) fail(std::string("cannot set up the encoder: ") + lzma_error(ret));

  std::vector<uint8_t> out(in.size() / 2 + 4096);
  strm.next_in = in.data();
  strm.avail_in = in.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  for (;;) {
    ret = lzma_code(&strm, LZMA_FINISH);
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) {
      lzma_end(&strm);
      fail(std::string("cannot compress: ") + lzma_error(ret));
    }
    if (strm.avail_out == 0) {
      const size_t used = out.size();
      out.resize(used * 2);
      strm.next_out = out.data() + used;
      strm.avail_out = out.size() - used;
    }
  }
  out.resize(strm.total_out);
  lzma_end(&strm);
  return out;
}

void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes `bytes` to a new file beside `path`, then renames it to `path`.
void write_atomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) fail("cannot create a file beside " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      close(fd);
      unlink(temp.c_str());
      fail("cannot write " + temp + ": " + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file 0600; give it the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0 || close(fd) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    fail("cannot write " + temp + ": " + std::strerror(err));
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    fail("cannot rename " + temp + " to " + path + ": " + std::strerror(err));
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t image_offset = 0;
  uint32_t lc = default_lc, lp = default_lp, pb = default_pb, dict = default_dict;
  std::vector<const char*> files;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      usage(stdout);
      return 0;
    }
    if (arg == "--image-offset" || arg == "--lc" || arg == "--lp" || arg == "--pb" || arg == "--dict") {
      if (i + 1 >= argc) bad_usage(arg + ": missing value");
      const char* value = argv[++i];
      if (arg == "--image-offset") image_offset = parse_number(arg, value, size_limit);
      if (arg == "--lc") lc = static_cast<uint32_t>(parse_number(arg, value, 8));
      if (arg == "--lp") lp = static_cast<uint32_t>(parse_number(arg, value, 4));
      if (arg == "--pb") pb = static_cast<uint32_t>(parse_number(arg, value, 4));
      if (arg == "--dict") dict = static_cast<uint32_t>(parse_number(arg, value, UINT32_MAX));
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') bad_usage("unknown option " + arg);
    files.push_back(argv[i]);
  }
  if (files.size() != 2) bad_usage("expected KERNEL and OUT");
  const char* kernel_path = files[0];
  const std::string out_path = files[1];

  const std::vector<uint8_t> kernel = read_file(kernel_path);
  if (kernel.empty()) fail(std::string(kernel_path) + ": the kernel image is empty");
  if (kernel.size() > size_limit) {
    fail(std::string(kernel_path) + ": the kernel image is larger than " + std::to_string(size_limit) +
         " bytes, the room from the kernel load address up to the loader's link base");
  }

  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, preset)) fail("liblzma has no preset " + std::to_string(preset));
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  options.dict_size = dict;
  options.ext_flags = 0;  // no end marker
  options.ext_size_low = static_cast<uint32_t>(kernel.size());
  options.ext_size_high = 0;

  const std::vector<uint8_t> data = compress(kernel, options);

  std::vector<uint8_t> stream;
  stream.reserve(13 + data.size());
  stream.push_back(static_cast<uint8_t>((pb * 5 + lp) * 9 + lc));
  put_le(stream, dict, 4);
  put_le(stream, kernel.size(), 8);
  stream.insert(stream.end(), data.begin(), data.end());

  // startup copies the loader image, rounded up to whole cache lines, forward
  // from the load address: the copy must end at or below the link base.
  const uint64_t image_size = image_offset + stream.size();
  const uint64_t copied = (image_size + CACHE_LINE_SIZE - 1) / CACHE_LINE_SIZE * CACHE_LINE_SIZE;
  if (copied > size_limit) {
    fail("the loader image would be " + std::to_string(image_size) + " bytes (" + std::to_string(image_offset) +
         " of code and texts, " + std::to_string(stream.size()) + " of stream), " + std::to_string(copied) +
         " rounded up to " + std::to_string(CACHE_LINE_SIZE) + "; startup's copy allows at most " +
         std::to_string(size_limit));
  }

  write_atomically(out_path, stream);
  return 0;
}
