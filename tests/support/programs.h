// Running programs from tests, in folders of their own.
#pragma once
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using Words = std::vector<std::string>;

inline Words operator+(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A new folder, removed with the object. Its name holds a space, so that every
// test also tries the quoting of what it runs.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& name) const { return path / name; }

  std::filesystem::path path;
};

// What a folder holds, sorted.
Words names_in(const std::filesystem::path& folder);

struct Ran {
  int status;  // -1: ended by a signal
  std::string out, err;

  bool said(const std::string& text) const { return err.find(text) != std::string::npos; }
};

inline std::ostream& operator<<(std::ostream& to, const Ran& ran) {
  return to << "status " << ran.status << "\n" << ran.out << ran.err;
}

// Runs the command as it stands, without a shell.
Ran run_program(const Words& command, const std::filesystem::path& folder = ".");
