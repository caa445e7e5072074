// ELF32 big-endian reading: the one loadable segment and the symbol table.
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "board/board.h"

namespace board {

namespace {

// Checks the bounds on each read, so parse_elf can follow offsets from the file without testing
// them first; a bad one ends in an exception.
uint32_t be32(const std::vector<uint8_t>& f, size_t at) {
  if (at + 4 > f.size()) {
    throw std::runtime_error("ELF file cut short");
  }
  return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}

uint16_t be16(const std::vector<uint8_t>& f, size_t at) {
  if (at + 2 > f.size()) {
    throw std::runtime_error("ELF file cut short");
  }
  return uint16_t(f[at] << 8 | f[at + 1]);
}

}  // namespace

// Throws when the file cannot be opened. An empty file gives an empty vector, which parse_elf then
// refuses.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

Elf parse_elf(const std::vector<uint8_t>& f) {
  // An ELF32 header is 52 bytes long, so the single-byte tests below stay inside the file.
  if (f.size() < 52 || f[0] != 0x7f || f[1] != 'E' || f[2] != 'L' || f[3] != 'F') {
    throw std::runtime_error("not an ELF file");
  }
  // Class 1 is 32-bit, data encoding 2 is big-endian and machine 8 is MIPS.
  if (f[4] != 1 || f[5] != 2 || be16(f, 18) != 8) {
    throw std::runtime_error("not a 32-bit big-endian MIPS ELF file");
  }
  Elf elf;
  elf.entry = be32(f, 24);
  const uint32_t phoff = be32(f, 28), shoff = be32(f, 32);
  const uint16_t phentsize = be16(f, 42), phnum = be16(f, 44);
  const uint16_t shentsize = be16(f, 46), shnum = be16(f, 48);

  int loads = 0;
  for (uint32_t i = 0; i < phnum; ++i) {
    // The step is the entry size that the header states, not a fixed one.
    const size_t ph = phoff + size_t(i) * phentsize;
    if (be32(f, ph) != 1) {  // PT_LOAD
      continue;
    }
    ++loads;
    elf.offset = be32(f, ph + 4);
    elf.vaddr = be32(f, ph + 8);
    elf.filesz = be32(f, ph + 16);
    elf.memsz = be32(f, ph + 20);
  }
  if (loads != 1) {
    throw std::runtime_error("the ELF file has " + std::to_string(loads) + " loadable segments, not one");
  }
  // Added as size_t: in 32 bits, offset 0xfffffff0 plus size 0x20 would wrap to 0x10 and pass.
  if (size_t(elf.offset) + elf.filesz > f.size()) {
    throw std::runtime_error("the segment lies beyond the end of the file");
  }

  for (uint32_t i = 0; i < shnum; ++i) {
    const size_t sh = shoff + size_t(i) * shentsize;
    if (be32(f, sh + 4) != 2) {  // SHT_SYMTAB
      continue;
    }
    const uint32_t offset = be32(f, sh + 16), size = be32(f, sh + 20), link = be32(f, sh + 24);
    const uint32_t entsize = be32(f, sh + 36);
    // A symbol table's link field is the section index of the string table that holds its names.
    const size_t strtab = shoff + size_t(link) * shentsize;
    const uint32_t str_offset = be32(f, strtab + 16), str_size = be32(f, strtab + 20);
    // An entry size of zero skips the table, since at would otherwise never advance.
    for (uint32_t at = 0; entsize && at + entsize <= size; at += entsize) {
      const uint32_t name = be32(f, offset + at);
      // Name offset 0 means that the symbol has no name.
      if (name == 0 || name >= str_size) {
        continue;
      }
      std::string text;
      for (size_t c = size_t(str_offset) + name; c < f.size() && f[c]; ++c) {
        text += char(f[c]);
      }
      elf.symbols.emplace(text, be32(f, offset + at + 4));
    }
  }
  return elf;
}

}  // namespace board
