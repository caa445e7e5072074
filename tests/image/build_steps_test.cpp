// The road to the executable: it carries the bytes of the file that was named
// or does not exist, and no step destroys its input.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/support/executables.h"
#include "tests/support/liblzma_decode.h"

namespace fs = std::filesystem;

namespace {

// The same figure as 0x81800000 - 0x80060000 in the other image tests, written out here, so a
// change of the memory map has to be made in each of them.
constexpr size_t size_limit = 24772608;  // of the kernel and of the loader image

// The kernel that the executable itself holds.
std::optional<bytes> kernel_in(const Built& b) {
  // payload_start is an address of the loader link. Less the link base it becomes an offset into
  // the image, and the stream runs from there to the image's end.
  const bytes image = b.exe.image();
  return decode_without_end_marker({image.begin() + (b.payload_start - LOADER_LINK_BASE), image.end()});
}

TEST(MakeExecutable, PassesThePackersOptionsOn) {
  const Built b = carrying_kernel(demo_kernel(), {"--lc", "3", "--lp", "0", "--pb", "1", "--dict", "65536"});
  // The properties byte is (pb * 5 + lp) * 9 + lc, here (1 * 5 + 0) * 9 + 3 = 48. All four options
  // differ from the defaults (1, 2, 2 and 8 MiB), so one that got lost on the way would show in
  // the header.
  EXPECT_EQ(stream_header::read(b.stream).properties, 3 + 45);
  EXPECT_EQ(stream_header::read(b.stream).dict_size, 65536u);
  EXPECT_EQ(kernel_in(b), demo_kernel());
}

TEST(MakeExecutable, LoaderImageMustFitStartupsCopy) {
  // What lies before payload_start counts towards the limit too. The demo build lends its
  // payload_start, which relies on the stream's length not moving it.
  const size_t fits = size_limit - (demo_build().payload_start - LOADER_LINK_BASE);
  const TempDir dir;
  write_file(dir / "stream", bytes(fits));
  ASSERT_EQ(make_executable({"out.elf", "--stream", "stream"}, dir.path).status, 0);
  EXPECT_EQ(Built(dir / "out").exe.segment.filesz, size_limit);

  fs::resize_file(dir / "stream", fits + 1);
  const Ran ran = make_executable({"out.elf", "--stream", "stream"}, dir.path);
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(ran.said("loader image is too large")) << ran;
  // The outputs of the first, accepted run have to be gone as well, so that no old executable
  // passes for the result of the refused one.
  EXPECT_EQ(names_in(dir.path), Words{"stream"});
}

TEST(MakeExecutable, RefusalChangesNothing) {
  const TempDir dir;
  // Twenty bytes are more than the 13 of a stream header, so no row is refused for a short a.lzma
  // by accident.
  const bytes input(20, 7);
  write_file(dir / "a.lzma", input);
  fs::create_symlink("a.lzma", dir / "link.elf");
  const struct {
    Words arguments;
    const char* says;
  } rows[] = {{{}, "usage:"},
              {{"out.elf", "--kernel", "a.lzma"}, "usage:"},
              {{"out.elf", "--stream", "a.lzma", "--lc", "0"}, "usage:"},
              {{"out.elf", "--stream", "/dev/null"}, "shorter than its header"},
              {{"a.elf", "--stream", "a.lzma"}, "is an input"},
              {{"a.elf", "--kernel", "link.elf", "--packer", packer}, "is an input"},
              {{"link.elf", "--stream", "a.lzma"}, "not a regular file"}};
  // An output name claims its companions too: a.elf brings a.lzma with it, which is the input
  // here. Naming the kernel through link.elf must not hide that.
  for (const auto& row : rows) {
    const Ran ran = make_executable(row.arguments, dir.path);
    EXPECT_TRUE(ran.status > 0 && ran.said(row.says)) << row.says << ": " << ran;
    EXPECT_EQ(names_in(dir.path), (Words{"a.lzma", "link.elf"}));
    EXPECT_EQ(read_file(dir / "a.lzma"), input);
  }
}

TEST(InstructionCheck, RefusesDspAndFloatingPoint) {
  const struct {
    std::string instruction;
    bool allowed;
  } rows[] = {{"mult $4, $5", true},   {"mult $ac1, $4, $5", false}, {"lbux $2, $4($5)", false},
              {"mtc1 $4, $f0", false}, {"ldc1 $f0, 0($4)", false},   {"add.s $f0, $f2, $f4", false}};
  const TempDir dir;
  for (const auto& row : rows) {
    write_file(dir / "code.s", to_bytes(row.instruction + "\n"));
    // The assembler is told to accept DSP and floating point, so a refusal can only come from the
    // check script.
    ASSERT_EQ(run_program({"mips-linux-gnu-as", "-march=74kf", "-mdsp", "code.s"}, dir.path).status, 0);
    // CMake wants the -D definitions before -P, or the script does not see them.
    const Ran ran = run_program({"cmake", "-DOBJDUMP=mips-linux-gnu-objdump", "-DOBJECT=a.out", "-P",
                                 SOURCE_DIR "/cmake/check-instructions.cmake"},
                                dir.path);
    EXPECT_EQ(ran.status == 0, row.allowed) << row.instruction << ": " << ran;
  }
}

// A user's checkout, with a build folder of its own.
class BuildScript : public testing::Test {
 protected:
  // Only these names are copied, so a build folder in the source tree stays behind. A new
  // top-level folder that the build needs must be added here.
  void SetUp() override {
    for (const char* name :
         {"CMakeLists.txt", "bench", "board", "cmake", "console", "host", "image", "loader", "tests", "tools"}) {
      fs::copy(fs::path(SOURCE_DIR) / name, tree / name, fs::copy_options::recursive);
    }
  }

  Ran build(const std::string& kernel) {
    // The script runs in home, not in the checkout, so a relative kernel name has to be taken from
    // the caller's folder.
    return run_program({tree / "tools/build.sh", "-DKERNEL_IMAGE=" + kernel}, home.path);
  }

  // Its bytes differ from name to name, and it is older than anything built.
  void expect_carried(const std::string& name, const std::string& version = "") {
    SCOPED_TRACE(name);
    const bytes kernel = to_bytes(name + version);
    write_file(home / name, kernel);
    // With so old a time, a build that goes by file times alone would keep the previous kernel.
    fs::last_write_time(home / name, fs::file_time_type::clock::now() - std::chrono::hours(1000));
    const Ran ran = build(name);
    ASSERT_EQ(ran.status, 0) << ran;
    EXPECT_EQ(ran.out.find('\n'), ran.out.size() - 1) << "more than the line of sizes: " << ran;
    EXPECT_EQ(kernel_in(Built(output)), kernel);
  }

  void expect_no_output(const Ran& ran, const std::string& says) {
    EXPECT_TRUE(ran.status == 1 && ran.said(says)) << says << ": " << ran;
    for (const char* suffix : {".elf", ".loader.elf", ".loader.bin", ".lzma"}) {
      EXPECT_FALSE(fs::exists(output + suffix)) << says << ": " << suffix;
    }
  }

  const TempDir tree, home;
  // Declared after tree, which its initializer uses. It has no suffix, as each output adds its
  // own.
  const std::string output = tree / "build/firmware/image/tavrook";
};

TEST_F(BuildScript, CarriesTheNamedFileAndRemembersNothing) {
  // The names hold characters special to the shell, CMake's list separator, an ending that CMake
  // takes for false, and the look of an option.
  for (const char* name : {"a&b (1)'$c;12:30.bin", "x-NOTFOUND", "--help", "kernel"}) expect_carried(name);
  expect_carried("kernel", ", replaced");

  const bytes users = read_file(output + ".elf");
  const Ran demo = run_program({tree / "tools/boot-demo.sh"});
  EXPECT_NE(demo.out.find("Demo kernel: checksum good"), std::string::npos) << demo;
  EXPECT_EQ(read_file(output + ".elf"), users);

  // CMake keeps -D values in its cache, so a build without a kernel must drop the one named
  // before.
  ASSERT_EQ(run_program({tree / "tools/build.sh"}).status, 0);
  EXPECT_EQ(kernel_in(Built(output)), demo_kernel());
}

TEST_F(BuildScript, LeavesNothingStaleAndDestroysNoInput) {
  write_file(home / "empty", {});
  write_file(home / "large", bytes(size_limit + 1));
  const std::pair<std::string, const char*> refused[] = {{"empty", "is empty"},
                                                         {"large", "larger than"},
                                                         {"missing", "no such kernel"},
                                                         {tree / "build/bin/packer", "may overwrite it"}};
  for (const auto& [kernel, says] : refused) {
    // A good build comes before each refusal, so there are outputs that could go stale.
    expect_carried("kernel");
    expect_no_output(build(kernel), says);
  }

  expect_carried("kernel");
  const bytes before = read_file(output + ".loader.bin");
  // Here the input is itself an output, so the usual removal of outputs must spare it.
  const Ran ran = build(output + ".loader.bin");
  EXPECT_TRUE(ran.status == 1 && ran.said("is an input")) << ran;
  EXPECT_EQ(read_file(output + ".loader.bin"), before);

  write_file(tree / "loader/texts.cpp", to_bytes("#error broken on purpose\n"));
  expect_no_output(build("kernel"), "broken on purpose");
}

}  // namespace
