/*
 * Reads and writes whole files through C streams, turning errno into exceptions. Output goes to a
 * temporary file beside the target and is renamed over it only once complete.
 */
#include "host/files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::system_error file_error(const std::string& what) { return {errno, std::generic_category(), what}; }

}  // namespace

bytes read_file(const std::string& path, size_t max_size) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw file_error("cannot read " + path);
  bytes data;
  uint8_t chunk[1 << 16];
  // At max_size the request becomes 0 bytes, fread returns 0 and the loop ends.
  while (const size_t n = std::fread(chunk, 1, std::min(sizeof chunk, max_size - data.size()), file.get())) {
    data.insert(data.end(), chunk, chunk + n);
  }
  if (std::ferror(file.get())) throw file_error("cannot read " + path);
  return data;
}

void write_file(const std::string& path, const bytes& data) {
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  // The "x" makes the open fail if the temporary name already exists.
  FILE* const file = std::fopen(temporary.c_str(), "wbx");
  if (!file) throw file_error("cannot write " + path);
  const bool written = data.empty() || std::fwrite(data.data(), data.size(), 1, file) == 1;
  // fclose comes first: it runs even after a failed write, and it can itself report data that did
  // not reach the file.
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Built before std::remove, which may change errno.
    const std::system_error error = file_error("cannot write " + path);
    std::remove(temporary.c_str());
    throw error;
  }
}

void check_output_path(const std::string& path, const std::vector<std::string>& inputs) {
  std::error_code missing;
  const fs::file_status status = fs::symlink_status(path, missing);
  if (!fs::exists(status)) return;
  if (!fs::is_regular_file(status)) throw std::runtime_error("will not replace " + path + ": not a regular file");
  for (const std::string& input : inputs) {
    // Compares the files themselves, so another spelling or a hard link is also caught.
    if (fs::equivalent(path, input, missing)) throw std::runtime_error("will not replace " + path + ": it is an input");
  }
}
