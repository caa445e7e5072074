// What the boots on the emulated board share: the loader's console texts
// and executables made for a given stream.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace boots {

const std::string firmware = FIRMWARE_DIR;

const std::string banner = "\n\nTavrook kernel loader for AR7XXX/AR9XXX\n";
const std::string attribution = "Copyright (C) 2026 The Tavrook loader developers\n";
const std::string good_boot = banner + attribution + "Decompressing kernel... done!\n" +
                              "Starting kernel at 80060000...\n\n";
const std::string refused = banner + attribution + "Incorrect LZMA stream properties!\n" + "\nSystem halted!\n";
const std::string data_error =
    banner + attribution + "Decompressing kernel... failed, data error!\n" + "\nSystem halted!\n";

// On the wire every line feed is followed by a carriage return.
inline std::string wire(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') {
      out += '\r';
    }
  }
  return out;
}

// An executable that carries stream (written to the test's temporary dir).
inline std::string executable_for(const std::string& name, const std::vector<uint8_t>& stream) {
  const std::string dir = testing::TempDir() + "board-" + name;
  const std::string path = dir + "/stream.lzma", exe = dir + "/tavrook.elf";
  EXPECT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  std::fwrite(stream.data(), 1, stream.size(), f);
  std::fclose(f);
  const std::string command = std::string(SOURCE_DIR) + "/image/make-executable.sh " + firmware +
                              "/image/loader_code.o " + exe + " --stream " + path + " >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return exe;
}

}  // namespace boots
