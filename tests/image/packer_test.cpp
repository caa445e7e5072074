// The packer, run as the build runs it: its stream decodes back to the image,
// its header holds the real size, and it refuses what the loader cannot carry
// without leaving a file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "host/files.h"
#include "tests/support/liblzma_decode.h"
#include "tests/support/programs.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t limit = 24772608;  // 0x81800000 - 0x80060000

// Something like code: repeats at several distances, mixed with noise.
bytes sample_image(size_t size, uint32_t seed) {
  // The C++ standard fixes this generator's sequence, and the plain remainders below add nothing
  // that varies between libraries, so a seed gives the same image everywhere.
  std::mt19937 random(seed);
  bytes out;
  out.reserve(size);
  while (out.size() < size) {
    // The first 17 bytes are always noise, so there is something to copy from. After that about
    // two steps in three are copies.
    if (out.size() > 16 && random() % 3 != 0) {
      const size_t distance = 1 + random() % std::min<size_t>(out.size(), 4096);
      const size_t length = 2 + random() % 40;
      // The source index moves along as out grows, so a length above the distance repeats what was
      // just written: distance 1 and length 5 give the last byte five more times. The size test
      // cuts the last copy short.
      for (size_t i = 0; i < length && out.size() < size; ++i) out.push_back(out[out.size() - distance]);
    } else {
      out.push_back(static_cast<uint8_t>(random()));
    }
  }
  return out;
}

class Packer : public ::testing::Test {
 protected:
  const TempDir dir;
  // Relative names, as run works in dir. The list also serves as the expected folder content after
  // a good run.
  const Words files = {"kernel", "out.lzma"};

  Ran run(const Words& arguments) { return run_program(Words{BUILD_DIR "/bin/packer"} + arguments, dir.path); }

  bytes pack(const bytes& image, const Words& options = {}) {
    write_file(dir / "kernel", image);
    const Ran r = run(options + files);
    // ASSERT cannot be used in a function that returns a value, so a failed run goes on from here.
    // The callers check the stream's length before they index it.
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.err, "");
    return read_file(dir / "out.lzma");
  }
};

TEST_F(Packer, DefaultStreamHasTheRealSizeAndDecodesBack) {
  for (size_t size : {size_t{1}, size_t{2}, size_t{4096}, size_t{300000}}) {
    SCOPED_TRACE(size);
    const bytes image = sample_image(size, static_cast<uint32_t>(size));
    const bytes stream = pack(image);
    ASSERT_GT(stream.size(), 13u);
    EXPECT_EQ(stream[0], 0x6d);  // lc 1, lp 2, pb 2
    EXPECT_EQ(get_le(stream, 1, 4), 0x00800000u);
    EXPECT_EQ(get_le(stream, 5, 4), size);
    // The size field is 8 bytes wide. Its upper half must be zero, as all ones would mean an
    // unknown size.
    EXPECT_EQ(get_le(stream, 9, 4), 0u);

    EXPECT_EQ(decode_without_end_marker(stream), image);
    EXPECT_EQ(decode_alone(stream), image);
    EXPECT_EQ(names_in(dir.path), files);
  }
}

TEST_F(Packer, ChosenPropertiesGoIntoTheHeaderAndTheData) {
  struct row {
    uint32_t lc, lp, pb, dict;
    uint8_t properties;
  };
  // The properties byte is (pb * 5 + lp) * 9 + lc, so lc 2, lp 2, pb 1 give (5 + 2) * 9 + 2 = 65,
  // or 0x41. Three rows sit right at lc + lp = 4. The dictionary size 65537 is no power of two and
  // must reach the header without rounding.
  const row rows[] = {{0, 0, 0, 4096, 0x00},    {3, 0, 2, 1 << 20, 0x5d}, {1, 2, 2, 0x00800000, 0x6d},
                      {4, 0, 4, 1 << 16, 0xb8}, {0, 4, 0, 65537, 0x24},   {2, 2, 1, 0x01000000, 0x41}};
  const bytes image = sample_image(50000, 7);
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "lc " << r.lc << " lp " << r.lp << " pb " << r.pb);
    const bytes stream = pack(image, {"--lc", std::to_string(r.lc), "--lp", std::to_string(r.lp), "--pb",
                                      std::to_string(r.pb), "--dict", std::to_string(r.dict)});
    ASSERT_GT(stream.size(), 13u);
    EXPECT_EQ(stream[0], r.properties);
    EXPECT_EQ(get_le(stream, 1, 4), r.dict);
    EXPECT_EQ(get_le(stream, 5, 8), image.size());
    EXPECT_EQ(decode_without_end_marker(stream), image);
  }
}

TEST_F(Packer, KernelImageSizeBounds) {
  // An image that fills the kernel range exactly is carried.
  const bytes full(limit, 0);
  const bytes stream = pack(full);
  ASSERT_GT(stream.size(), 13u);
  EXPECT_EQ(get_le(stream, 5, 8), limit);

  struct row {
    const char* name;
    uint64_t size;
    const char* says;
  };
  const row rows[] = {{"empty", 0, "empty"}, {"one byte too many", limit + 1, "larger than 24772608"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Removes the stream of the run before, so that a file found below could only come from the
    // refused run.
    fs::remove(dir / "out.lzma");
    write_file(dir / "kernel", {});
    // Growing the empty file fills it with zeros without a buffer of that size; for the first row
    // it stays empty.
    fs::resize_file(dir / "kernel", r.size);
    const Ran result = run(files);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.said(r.says)) << result;
    EXPECT_EQ(names_in(dir.path), Words{"kernel"});
  }
}

TEST_F(Packer, RefusalChangesNothing) {
  const bytes kernel = {1, 2, 3}, old = to_bytes("old");
  write_file(dir / "kernel", kernel);
  write_file(dir / "out.lzma", old);
  // The same file under a second name: comparing paths would not show that writing to twin
  // destroys the kernel.
  fs::create_hard_link(dir / "kernel", dir / "twin");
  fs::create_symlink("out.lzma", dir / "symlink");
  // Opening a fifo for writing waits for a reader, so the packer has to refuse it before it opens
  // it.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const Words before = names_in(dir.path);

  // Status 2 stands for a wrong command line, 1 for a file that cannot be used. An lc of 3 fails
  // alone because the default lp of 2 makes the sum 5. The dictionary size 4294967296 is one more
  // than the header's 32 bits can hold.
  const struct {
    Words arguments;
    int status;
    const char* says;
  } rows[] = {
      {{}, 2, "expected KERNEL and OUT"},
      {{"kernel"}, 2, "expected KERNEL and OUT"},
      {Words{"--lc", "9"} + files, 2, "from 0 to 4"},
      {Words{"--lc", "5"} + files, 2, "from 0 to 4"},  // the loader reads it, liblzma cannot write it
      {Words{"--lc", "3"} + files, 2, "lc + lp <= 4"},
      {Words{"--lp", "5"} + files, 2, "from 0 to 4"},
      {Words{"--pb", "5"} + files, 2, "from 0 to 4"},
      {Words{"--lc", "-1"} + files, 2, "from 0 to 4"},
      {Words{"--lc", "x"} + files, 2, "from 0 to 4"},
      {Words{"--dict", "4095"} + files, 2, "from 4096"},
      {Words{"--dict", "4294967296"} + files, 2, "from 4096"},
      {Words{"--level", "9"} + files, 2, "unknown option"},
      {files + Words{"--lc"}, 2, "missing value"},
      {{"nothing", "out.lzma"}, 1, "nothing"},
      {{"kernel", "kernel"}, 1, "is an input"},
      {{"kernel", "twin"}, 1, "is an input"},
      {{"kernel", "symlink"}, 1, "not a regular file"},
      {{"kernel", "fifo"}, 1, "not a regular file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.arguments));
    const Ran r = run(row.arguments);
    EXPECT_EQ(r.status, row.status);
    EXPECT_TRUE(r.said("packer: ") && r.said(row.says)) << r;
    EXPECT_EQ(names_in(dir.path), before);
    EXPECT_EQ(read_file(dir / "kernel"), kernel);
    EXPECT_EQ(read_file(dir / "out.lzma"), old);
    // The names alone would not show a link or a fifo that had been replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(dir / "symlink") && fs::is_fifo(dir / "fifo"));
  }
}

TEST_F(Packer, HelpStatesTheEncodersRule) {
  const Ran help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // Help that was asked for belongs on standard output, so out is searched and not the error text.
  EXPECT_NE(help.out.find("usage: packer"), std::string::npos);
  EXPECT_NE(help.out.find("lc + lp <= 4"), std::string::npos);
}

}  // namespace
