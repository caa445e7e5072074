/*
 * Parses a whole ELF file held in memory, reading its numbers through field, which throws instead
 * of reading past the end. The constructor checks the identification, then takes the single
 * loadable segment, the section table and the first symbol table. Symbols keep name offsets only,
 * so a lookup by name goes back to the file's bytes.
 */
#include "host/elf.h"

#include <stdexcept>
#include <utility>

#include "host/files.h"

namespace {

constexpr uint32_t elf_magic = 0x7f454c46;
constexpr uint32_t class32_big_endian = 0x0102;
constexpr uint32_t machine_mips = 8;
constexpr uint32_t loadable_segment = 1;
constexpr uint32_t symbol_table = 2;
constexpr size_t symbol_size = 16;
constexpr size_t max_file_size = 1u << 30;  // ends the read of an endless file

}  // namespace

Elf::Elf(bytes contents) : file(std::move(contents)) {
  // The size test comes first so that a tiny file is called "not an ELF file" and not one cut
  // short.
  if (file.size() < 4 || field(0, 4) != elf_magic) throw std::runtime_error("not an ELF file");
  if (field(4, 2) != class32_big_endian || field(18, 2) != machine_mips) {
    throw std::runtime_error("not a 32-bit big-endian MIPS ELF file");
  }
  entry = field(24, 4);
  read_segment();
  read_sections();
}

Elf Elf::read(const std::string& path) {
  bytes contents = read_file(path, max_file_size);
  try {
    return Elf(std::move(contents));
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(path + ": " + error.what());
  }
}

uint32_t Elf::field(size_t at, size_t size) const {
  if (at + size > file.size()) throw std::runtime_error("the ELF file is cut short");
  return static_cast<uint32_t>(get_be(file, at, size));
}

uint32_t Elf::symbol(const std::string& name) const {
  for (const Symbol& s : symbols) {
    std::string text;
    // The name is spelled out up to its NUL; a name running off the file ends in field's
    // exception. Unnamed symbols are skipped, so asking for "" throws.
    for (size_t at = symbol_names_ + s.name; field(at, 1) != 0; ++at) text += static_cast<char>(file[at]);
    if (!text.empty() && text == name) return s.value;
  }
  throw std::runtime_error("no symbol '" + name + "'");
}

bytes Elf::image() const {
  // read_segment has already checked that this range ends within the file.
  const auto first = file.begin() + segment.offset;
  return {first, first + segment.filesz};
}

void Elf::read_segment() {
  int count = 0;
  for (size_t i = 0; i < field(44, 2); ++i) {
    // With the table at 52 and entries of 32 bytes, entry 1 is at 52 + 1 * 32 = 84.
    const size_t at = field(28, 4) + i * field(42, 2);
    if (field(at, 4) != loadable_segment) continue;
    segment = {field(at + 4, 4), field(at + 8, 4), field(at + 16, 4), field(at + 20, 4)};
    ++count;
  }
  if (count != 1) throw std::runtime_error(std::to_string(count) + " loadable segments, not one");
  // Widened first, so that with a 64-bit size_t two large 32-bit fields cannot wrap to a small
  // sum.
  if (size_t{segment.offset} + segment.filesz > file.size()) throw std::runtime_error("the segment is cut short");
  if (segment.memsz < segment.filesz) throw std::runtime_error("the segment is smaller in memory than in the file");
}

void Elf::read_sections() {
  for (size_t i = 0; i < field(48, 2); ++i) {
    const auto word = [&](size_t n) { return field(field(32, 4) + i * field(46, 2) + 4 * n, 4); };
    sections.push_back({word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7), word(8), word(9)});
  }
  // Runs after the loop above because a symbol table's link may name a section that comes later.
  for (const Section& section : sections) {
    if (section.type == symbol_table) return read_symbols(section);
  }
}

void Elf::read_symbols(const Section& table) {
  if (table.link >= sections.size()) throw std::runtime_error("the symbol table has no string table");
  symbol_names_ = sections[table.link].offset;
  // The division drops a partial last entry: 40 bytes hold 2 symbols.
  for (size_t i = 0; i < table.size / symbol_size; ++i) {
    const size_t at = table.offset + i * symbol_size;
    symbols.push_back(
        {field(at, 4), field(at + 4, 4), field(at + 8, 4), field(at + 12, 1), field(at + 13, 1), field(at + 14, 2)});
  }
}
