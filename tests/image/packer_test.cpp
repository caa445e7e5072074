// The packer, run as the build runs it: its stream decodes back to the image,
// its header holds the real size, and it refuses what the loader cannot carry
// without leaving a file behind.
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint64_t limit = 24772608;  // 0x81800000 - 0x80060000

bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string slurp(const fs::path& path) {
  const bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

// Something like code: repeats at several distances, mixed with noise.
bytes sample_image(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  bytes out;
  out.reserve(size);
  while (out.size() < size) {
    if (out.size() > 16 && random() % 3 != 0) {
      const size_t distance = 1 + random() % std::min<size_t>(out.size(), 4096);
      const size_t length = 2 + random() % 40;
      for (size_t i = 0; i < length && out.size() < size; ++i) out.push_back(out[out.size() - distance]);
    } else {
      out.push_back(static_cast<uint8_t>(random()));
    }
  }
  return out;
}

struct run_result {
  int status;
  std::string out, err;
};

uint64_t le(const bytes& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

// The range-coded data after the header, decoded by liblzma as raw LZMA1
// data of exactly `size` bytes that must not end in an end marker.
bool decode_without_end_marker(const bytes& stream, uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dict,
                               uint64_t size, bytes& out) {
  lzma_options_lzma options{};
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  options.dict_size = dict;
  options.ext_flags = 0;  // an end marker is a data error
  options.ext_size_low = static_cast<uint32_t>(size);
  options.ext_size_high = static_cast<uint32_t>(size >> 32);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&strm, filters) != LZMA_OK) return false;
  out.assign(size + 64, 0);
  strm.next_in = stream.data() + 13;
  strm.avail_in = stream.size() - 13;
  strm.next_out = out.data();
  strm.avail_out = out.size();
  const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  const bool whole = strm.avail_in == 0;  // every byte of the stream belongs to the data
  out.resize(strm.total_out);
  lzma_end(&strm);
  return ret == LZMA_STREAM_END && whole;
}

// liblzma's own reader of the LZMA-alone format.
bool decode_alone(const bytes& stream, bytes& out) {
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) return false;
  out.assign(limit + 64, 0);
  strm.next_in = stream.data();
  strm.avail_in = stream.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  out.resize(strm.total_out);
  lzma_end(&strm);
  return ret == LZMA_STREAM_END;
}

class Packer : public ::testing::Test {
 protected:
  fs::path dir;

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("packer_test." + std::to_string(getpid()) + "." +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  run_result run(const std::string& args) {
    const std::string command = std::string("'") + PACKER_PATH + "' " + args + " >'" + (dir / "stdout").string() +
                                "' 2>'" + (dir / "stderr").string() + "'";
    const int status = std::system(command.c_str());
    run_result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "stdout"), slurp(dir / "stderr")};
    fs::remove(dir / "stdout");
    fs::remove(dir / "stderr");
    return r;
  }

  std::string path(const char* name) const { return "'" + (dir / name).string() + "'"; }

  // Packs `image` with `options`; the stream, or empty when the packer failed.
  bytes pack(const bytes& image, const std::string& options = "") {
    write_file(dir / "kernel", image);
    const run_result r = run(options + " " + path("kernel") + " " + path("out.lzma"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.status == 0 ? read_file(dir / "out.lzma") : bytes{};
  }

  // Only the listed names remain in the directory: no temporary file.
  void expect_only(std::initializer_list<std::string> names) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected(names);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
};

TEST_F(Packer, DefaultStreamHasTheRealSizeAndDecodesBack) {
  for (size_t size : {size_t{1}, size_t{2}, size_t{4096}, size_t{300000}}) {
    SCOPED_TRACE(size);
    const bytes image = sample_image(size, static_cast<uint32_t>(size));
    const bytes stream = pack(image);
    ASSERT_GT(stream.size(), 13u);
    EXPECT_EQ(stream[0], 0x6d);  // lc 1, lp 2, pb 2
    EXPECT_EQ(le(stream, 1, 4), 0x00800000u);
    EXPECT_EQ(le(stream, 5, 4), size);
    EXPECT_EQ(le(stream, 9, 4), 0u);

    bytes decoded;
    ASSERT_TRUE(decode_without_end_marker(stream, 1, 2, 2, 0x00800000, size, decoded));
    EXPECT_EQ(decoded, image);
    ASSERT_TRUE(decode_alone(stream, decoded));
    EXPECT_EQ(decoded, image);
    expect_only({"kernel", "out.lzma"});
  }
}

TEST_F(Packer, ChosenPropertiesGoIntoTheHeaderAndTheData) {
  struct row {
    uint32_t lc, lp, pb, dict;
    uint8_t properties;
  };
  const row rows[] = {{0, 0, 0, 4096, 0x00},        {3, 0, 2, 1 << 20, 0x5d}, {1, 2, 2, 0x00800000, 0x6d},
                      {4, 0, 4, 1 << 16, 0xb8},     {0, 4, 0, 65537, 0x24},   {2, 2, 1, 0x01000000, 0x41}};
  const bytes image = sample_image(50000, 7);
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "lc " << r.lc << " lp " << r.lp << " pb " << r.pb);
    const bytes stream = pack(image, "--lc " + std::to_string(r.lc) + " --lp " + std::to_string(r.lp) + " --pb " +
                                         std::to_string(r.pb) + " --dict " + std::to_string(r.dict));
    ASSERT_GT(stream.size(), 13u);
    EXPECT_EQ(stream[0], r.properties);
    EXPECT_EQ(le(stream, 1, 4), r.dict);
    EXPECT_EQ(le(stream, 5, 8), image.size());
    bytes decoded;
    ASSERT_TRUE(decode_without_end_marker(stream, r.lc, r.lp, r.pb, r.dict, image.size(), decoded));
    EXPECT_EQ(decoded, image);
  }
}

TEST_F(Packer, KernelImageSizeBounds) {
  // An image that fills the kernel range exactly is carried.
  const bytes full(limit, 0);
  const bytes stream = pack(full);
  ASSERT_GT(stream.size(), 13u);
  EXPECT_EQ(le(stream, 5, 8), limit);

  struct row {
    const char* name;
    uint64_t size;
    const char* says;
  };
  const row rows[] = {{"empty", 0, "empty"}, {"one byte too many", limit + 1, "larger than 24772608"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove(dir / "out.lzma");
    write_file(dir / "kernel", {});
    fs::resize_file(dir / "kernel", r.size);
    const run_result result = run(path("kernel") + " " + path("out.lzma"));
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    expect_only({"kernel"});
  }
}

TEST_F(Packer, LoaderImageMustFitStartupsCopy) {
  const bytes image = sample_image(20000, 3);
  const bytes stream = pack(image);
  ASSERT_GT(stream.size(), 13u);

  // Code and texts plus the stream, rounded up to 32, may reach the limit exactly.
  const uint64_t fits = limit - stream.size();
  EXPECT_EQ(pack(image, "--image-offset " + std::to_string(fits)), stream);

  // One byte more rounds up past it. A refusal leaves the old output alone.
  for (uint64_t offset : {fits + 1, limit - 13, limit}) {
    SCOPED_TRACE(offset);
    write_file(dir / "out.lzma", {'o', 'l', 'd'});
    const run_result r = run("--image-offset " + std::to_string(offset) + " " + path("kernel") + " " + path("out.lzma"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("loader image"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "out.lzma"), (bytes{'o', 'l', 'd'}));
    expect_only({"kernel", "out.lzma"});
  }
}

TEST_F(Packer, UsageAndBadArguments) {
  const run_result help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: packer"), std::string::npos);
  EXPECT_NE(help.out.find("--image-offset"), std::string::npos);

  write_file(dir / "kernel", {1, 2, 3});
  const std::string files = " " + path("kernel") + " " + path("out.lzma");
  const std::string bad[] = {"",  // no files
                             path("kernel"),
                             "--lc 9" + files,
                             "--lp 5" + files,
                             "--pb 5" + files,
                             "--lc -1" + files,
                             "--dict 4294967296" + files,
                             "--image-offset 24772609" + files,
                             "--image-offset x" + files,
                             "--level 9" + files,
                             files + " --lc"};
  for (const std::string& args : bad) {
    SCOPED_TRACE(args);
    const run_result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("packer: "), std::string::npos);
  }

  // Properties that the loader reads but liblzma cannot write: a clear failure, no output.
  const run_result unsupported = run("--lc 5" + files);
  EXPECT_EQ(unsupported.status, 1);
  EXPECT_NE(unsupported.err.find("liblzma does not support"), std::string::npos) << unsupported.err;

  // A missing kernel image is named.
  const run_result missing = run(path("nothing") + " " + path("out.lzma"));
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("nothing"), std::string::npos);
  expect_only({"kernel"});
}

}  // namespace
