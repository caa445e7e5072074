// An ELF32 big-endian MIPS file with one loadable segment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/bytes.h"

struct Elf {
  struct Segment {
    uint32_t offset, vaddr, filesz, memsz;
  };
  struct Section {
    uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
  };
  struct Symbol {
    uint32_t name, value, size, info, other, shndx;
  };

  // Both throw std::runtime_error for any other kind of file, or a damaged one.
  explicit Elf(bytes contents);
  static Elf read(const std::string& path);

  uint32_t field(size_t at, size_t size) const;
  uint32_t symbol(const std::string& name) const;  // its value; throws when there is none
  bytes image() const;                             // the segment's bytes in the file

  bytes file;
  uint32_t entry = 0;
  Segment segment{};
  std::vector<Section> sections;
  std::vector<Symbol> symbols;

 private:
  void read_segment();
  void read_sections();
  void read_symbols(const Section& table);

  size_t symbol_names_ = 0;  // file offset of their string table
};
