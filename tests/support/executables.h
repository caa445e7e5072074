// Executables for the tests: each makes its own, by the real build steps.
#pragma once
#include <stdexcept>
#include <string>

#include "host/elf.h"
#include "host/files.h"
#include "loader/memory_map.h"
#include "tests/support/programs.h"

inline const std::string packer = BUILD_DIR "/bin/packer";
inline const std::string demo_kernels = BUILD_DIR "/firmware/board/demo_kernel/";

inline Ran make_executable(const Words& arguments, const std::filesystem::path& folder = ".") {
  return run_program(
      Words{SOURCE_DIR "/image/make-executable.sh", BUILD_DIR "/firmware/image/loader_code.o"} + arguments, folder);
}

// NAME.elf with its companions.
struct Built {
  // Needs NAME.elf, NAME.loader.elf and NAME.lzma side by side; name is the path without an
  // extension.
  explicit Built(const std::string& name)
      : exe(Elf::read(name + ".elf")), link(Elf::read(name + ".loader.elf")), stream(read_file(name + ".lzma")) {}

  // These stay above the addresses below: members are initialised in declaration order, and each
  // address is looked up in link.
  Elf exe, link;
  bytes stream;
  uint32_t payload_start = link.symbol("payload_start");
  uint32_t payload_end = link.symbol("payload_end");
  uint32_t state = link.symbol("loader_state");
  uint32_t stack_top = link.symbol("loader_stack_top");
};

// The arguments in how must refer to the file as "input", relative to the temporary folder the
// script runs in. A non-zero exit becomes an exception carrying the script's error text.
inline Built build_around(const bytes& input, const Words& how) {
  const TempDir dir;
  write_file(dir / "input", input);
  const Ran ran = make_executable(Words{"out.elf"} + how, dir.path);
  if (ran.status != 0) throw std::runtime_error(ran.err);
  return Built(dir / "out");
}

// Takes data that is already a stream, so no packer is named and a test can supply bytes of its
// own making.
inline Built carrying_stream(const bytes& stream) { return build_around(stream, {"--stream", "input"}); }

inline Built carrying_kernel(const bytes& kernel, const Words& packer_options = {}) {
  return build_around(kernel, Words{"--kernel", "input", "--packer", packer} + packer_options);
}

inline bytes demo_kernel() { return read_file(demo_kernels + "demo_kernel.bin"); }
inline bytes full_kernel() { return read_file(demo_kernels + "demo_kernel_full.bin"); }
inline Built demo_build() { return carrying_kernel(demo_kernel()); }
// Reads an executable already present in the build tree, where demo_build runs the script anew on
// each call.
inline Built full_build() { return Built(BUILD_DIR "/firmware/image/tavrook-full"); }
