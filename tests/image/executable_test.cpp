// The executables that the firmware build makes, read field by field: the
// ELF file the boot monitor loads, the loader image inside it, and the
// carried stream inside that, against the loader link and the kernel image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/cases.h"
#include "tests/support/executables.h"
#include "tests/support/liblzma_decode.h"

namespace {

// These addresses are written out instead of taken from the build, so a changed memory map fails
// here until they are changed too.
constexpr uint32_t link_base = 0x81800000;
constexpr uint32_t load_address = 0x80060000;
constexpr uint32_t size_limit = link_base - load_address;  // 24,772,608
constexpr uint32_t code_size_limit = 5360;
constexpr uint32_t segment_offset = 0x1000;

// Rounds v up to a multiple of to, and leaves a multiple as it is: 33 to 4 gives 36, 36 stays 36.
// to must not be zero, and v + to - 1 must fit in 32 bits.
uint32_t align(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

// build and kernel must belong together, as the tests compare one with the other. Being function
// pointers, they are called when a test runs and not when the suite is registered.
struct Carried {
  const char* name;
  Built (*build)();
  bytes (*kernel)();
};

// The order of the members matters: exe refers into o, and image_size is read through exe.
class Executable : public ::testing::TestWithParam<Carried> {
 protected:
  const Built o = GetParam().build();
  const Elf& exe = o.exe;
  const uint32_t image_size = exe.segment.filesz;
};

TEST_P(Executable, ElfHeaderAndTheOneProgramHeader) {
  const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(exe.file.data(), ident, sizeof ident));
  const uint32_t shoff = exe.field(0x20, 4);
  struct field {
    uint32_t at, width, value;
  };
  // Each row is a file offset, a width and the value expected there. Two fields are left out: the
  // section table's offset at 0x20, which depends on the image size, and the segment's file size
  // at 0x44, from which image_size itself comes. The memory size at 0x48 must equal it, so the
  // segment asks for no zero fill.
  const field header[] = {
      {0x10, 2, 2},
      {0x12, 2, 8},
      {0x14, 4, 1},
      {0x18, 4, load_address},
      {0x1c, 4, 0x34},
      {0x24, 4, 0},
      {0x28, 2, 52},
      {0x2a, 2, 32},
      {0x2c, 2, 1},
      {0x2e, 2, 40},
      {0x30, 2, 5},
      {0x32, 2, 4},
      // program header
      {0x34, 4, 1},
      {0x38, 4, segment_offset},
      {0x3c, 4, load_address},
      {0x40, 4, load_address},
      {0x48, 4, image_size},
      {0x4c, 4, 5},
      {0x50, 4, 0x1000},
  };
  for (const field& f : header) {
    EXPECT_EQ(exe.field(f.at, f.width), f.value) << "field at 0x" << std::hex << f.at;
  }
  // The section header table is the last thing in the file: its end is the
  // length that the kernel's flash division takes for the executable.
  EXPECT_EQ(shoff + exe.field(0x2e, 2) * exe.field(0x30, 2), exe.file.size());
}

TEST_P(Executable, FileOrderAndPadding) {
  const uint32_t segment_end = segment_offset + image_size;
  const uint32_t symtab = align(segment_end, 4);
  // Six symbols of 16 bytes make the 96; the string tables are 81 and 33 bytes long. With an image
  // of 0x2001 bytes the segment ends at 0x3001, symtab is at 0x3004, strtab at 0x3064, shstrtab at
  // 0x30b5, and the section headers start at 0x30d8.
  const uint32_t strtab = symtab + 96;
  const uint32_t shstrtab = strtab + 81;
  const uint32_t shoff = align(shstrtab + 33, 4);
  EXPECT_EQ(exe.field(0x20, 4), shoff);
  // Five section headers of 40 bytes each.
  EXPECT_EQ(exe.file.size(), shoff + 200u);
  EXPECT_EQ(exe.sections.at(2).offset, symtab);
  EXPECT_EQ(exe.sections.at(3).offset, strtab);
  EXPECT_EQ(exe.sections.at(4).offset, shstrtab);

  // Every byte outside the headers, the image and the tables is zero.
  auto zero = [&](uint32_t from, uint32_t to) {
    // ASSERT leaves only the lambda, so a bad gap reports its first wrong byte and the next gap is
    // still checked.
    for (uint32_t at = from; at < to; ++at) ASSERT_EQ(exe.file.at(at), 0) << "file offset 0x" << std::hex << at;
  };
  // The ELF header's 52 bytes and the program header's 32 end at 0x54.
  zero(0x54, segment_offset);
  zero(segment_end, symtab);
  zero(shstrtab + 33, shoff);
}

TEST_P(Executable, SectionHeaders) {
  const uint32_t symtab = align(segment_offset + image_size, 4);
  // The first column is the name's offset in the section name table: .symtab at 1, .strtab at 9,
  // .shstrtab at 17, .text at 27. The symbol table's link, 3, is the index of its string table;
  // its info, 2, is the index of the first global symbol.
  const Elf::Section expected[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {27, 1, 6, load_address, segment_offset, image_size, 0, 0, 1, 0},
      {1, 2, 0, 0, symtab, 96, 3, 2, 4, 16},
      {9, 3, 0, 0, symtab + 96, 81, 0, 0, 1, 0},
      {17, 3, 0, 0, symtab + 96 + 81, 33, 0, 0, 1, 0},
  };
  ASSERT_EQ(exe.sections.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Elf::Section s = exe.sections.at(i), e = expected[i];
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.type, e.type);
    EXPECT_EQ(s.flags, e.flags);
    EXPECT_EQ(s.addr, e.addr);
    EXPECT_EQ(s.offset, e.offset);
    EXPECT_EQ(s.size, e.size);
    EXPECT_EQ(s.link, e.link);
    EXPECT_EQ(s.info, e.info);
    EXPECT_EQ(s.addralign, e.addralign);
    EXPECT_EQ(s.entsize, e.entsize);
  }
}

TEST_P(Executable, SymbolsAndStringTables) {
  const char strtab[] = "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end";
  const char shstrtab[] = "\0.symtab\0.strtab\0.shstrtab\0.text";
  // sizeof counts the NUL that the compiler adds, which ends the last name. A name that began with
  // a digit would be swallowed by the \0 escape before it.
  static_assert(sizeof strtab == 81 && sizeof shstrtab == 33);
  const uint32_t strtab_at = exe.sections.at(3).offset, shstrtab_at = exe.sections.at(4).offset;
  // memcmp knows no bounds, so the end of the later table is checked against the file first.
  ASSERT_LE(shstrtab_at + 33, exe.file.size());
  EXPECT_EQ(0, std::memcmp(exe.file.data() + strtab_at, strtab, sizeof strtab));
  EXPECT_EQ(0, std::memcmp(exe.file.data() + shstrtab_at, shstrtab, sizeof shstrtab));

  // The first column is an offset into strtab, so reordering the names there changes it. The size
  // symbol has the absolute section index 0xfff1, because its value is a number and not a place in
  // .text.
  const Elf::Symbol expected[] = {
      {0, 0, 0, 0, 0, 0},
      {0, load_address, 0, 0x03, 0, 1},
      {1, load_address, 0, 0x10, 0, 1},
      {9, image_size, 0, 0x10, 0, 0xfff1},
      {33, load_address, 0, 0x10, 0, 1},
      {58, load_address + image_size, 0, 0x10, 0, 1},
  };
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const Elf::Symbol s = exe.symbols.at(i), e = expected[i];
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.value, e.value);
    EXPECT_EQ(s.size, e.size);
    EXPECT_EQ(s.info, e.info);
    EXPECT_EQ(s.other, e.other);
    EXPECT_EQ(s.shndx, e.shndx);
  }

  // The same facts by name.
  EXPECT_EQ(exe.symbol("startup"), exe.field(0x18, 4));
  EXPECT_EQ(exe.symbol("_binary_loader_bin_start"), exe.field(0x3c, 4));
  EXPECT_EQ(exe.symbol("_binary_loader_bin_end") - exe.symbol("_binary_loader_bin_start"),
            exe.symbol("_binary_loader_bin_size"));
  EXPECT_EQ(exe.symbol("_binary_loader_bin_size"), exe.field(0x48, 4));  // p_memsz
}

TEST_P(Executable, SegmentIsTheLoaderLinkUnchanged) {
  // The link is placed at link_base and the executable at load_address, yet both must hold the
  // same bytes: the loader is not linked again for its load address.
  const Elf& loader = o.link;
  const uint32_t payload_start = loader.symbol("payload_start");
  const uint32_t payload_end = loader.symbol("payload_end");
  const uint32_t code_end = loader.symbol("code_end");

  // startup is the first byte at the link base, and so at file offset 0x1000.
  EXPECT_EQ(loader.symbol("startup"), link_base);
  EXPECT_EQ(loader.field(0x18, 4), link_base);
  const Elf::Section& text = loader.sections.at(1);
  EXPECT_EQ(text.addr, link_base);
  // Fatal when it fails, as the comparison below takes image_size bytes from both files.
  ASSERT_EQ(text.size, image_size);
  const uint32_t at = text.offset;
  EXPECT_TRUE(
      std::equal(loader.file.begin() + at, loader.file.begin() + at + image_size, exe.file.begin() + segment_offset))
      << "the segment differs from the loader link";

  // The image ends with the stream; its end is the executable's image size.
  EXPECT_EQ(payload_end - link_base, image_size);
  EXPECT_EQ(payload_end - link_base, exe.symbol("_binary_loader_bin_size"));
  // The limit is a multiple of 32, so an image of exactly 24,772,608 bytes passes, while one more
  // byte rounds up to 24,772,640 and fails.
  EXPECT_LE(align(payload_end - link_base, 32), size_limit) << "startup's copy would reach the link range";
  EXPECT_LE(code_end, payload_start);
}

// The places past the image follow from its end.
TEST_P(Executable, StateStackAndWorkspacePastTheImage) {
  const Elf& loader = o.link;
  // If the payload ended at 0x81900001, the state would be at 0x81900020, and the stack top and
  // the workspace at 0x81902040.
  const uint32_t state = align(loader.symbol("payload_end"), 32);
  EXPECT_EQ(loader.symbol("loader_state"), state);
  // The order is the layout: a name's index times 4 is its offset in the state.
  const char* words[] = {"payload_remaining", "payload_cursor", "lzma_lc",     "lzma_lp",
                         "lzma_pb",           "lzma_probs",     "kernel_size", "kernel_load_addr"};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(loader.symbol(words[i]), state + 4 * i) << words[i];
  // The eight words take 32 bytes and the stack 8192. The stack grows down from its top, so the
  // workspace can start at that same address.
  EXPECT_EQ(loader.symbol("loader_stack_top"), state + 32 + 8192);
  EXPECT_EQ(loader.symbol("lzma_workspace"), state + 32 + 8192);
}

TEST_P(Executable, TextsBetweenCodeAndStream) {
  const uint32_t code_end = o.link.symbol("code_end") - link_base;
  const uint32_t stream_at = o.link.symbol("payload_start") - link_base;
  const bytes image = exe.image();
  ASSERT_EQ(code_end % 4, 0u);
  ASSERT_LE(stream_at, image.size());
  // Together with the check above, this keeps the four reads of the empty text inside the image.
  ASSERT_GE(stream_at, code_end + 4);
  // The print engine's empty text, padded to 4 bytes.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(image[code_end + i], 0);

  std::vector<std::string> texts;
  uint32_t at = code_end + 4;
  // Each round takes one text up to its NUL and steps over the padding. For the six characters of
  // "done!\n" at offset 100, end is 106 and next is 108, so bytes 106 and 107 must be zero. A text
  // of three characters has its NUL as the only zero.
  while (at < stream_at) {
    const auto nul = std::find(image.begin() + at, image.begin() + stream_at, 0);
    ASSERT_NE(nul, image.begin() + stream_at) << "text at image offset " << at << " has no NUL";
    const uint32_t end = static_cast<uint32_t>(nul - image.begin());
    texts.emplace_back(image.begin() + at, nul);
    const uint32_t next = align(end + 1, 4);
    for (uint32_t i = end; i < next; ++i) EXPECT_EQ(image.at(i), 0) << "padding at image offset " << i;
    at = next;
  }
  EXPECT_EQ(at, stream_at) << "the stream starts right after the last text's padding";

  std::vector<std::string> fixed = {"fatal error in lp_Print!",
                                    "\n\nTavrook kernel loader for AR7XXX/AR9XXX\n",
                                    "Incorrect LZMA stream properties!\n",
                                    "\nSystem halted!\n",
                                    "Decompressing kernel... ",
                                    "done!\n",
                                    "failed, ",
                                    "data error!\n",
                                    "Starting kernel at %08x...\n\n"};
  // The nine fixed texts and the attribution line.
  ASSERT_EQ(texts.size(), 10u);
  EXPECT_EQ(texts.front(), fixed.front()) << "the print engine's text comes first";
  // Nothing reads a text by its place, so the boot flow's may come in any order;
  // the one left over is the attribution line.
  std::vector<std::string> rest = texts;
  for (const std::string& t : fixed) {
    const auto found = std::find(rest.begin(), rest.end(), t);
    ASSERT_NE(found, rest.end()) << "missing text \"" << t << "\"";
    // What was matched is taken out, so that the unlisted text remains. The check before it is
    // fatal because erasing end() is not allowed.
    rest.erase(found);
  }
  ASSERT_EQ(rest.size(), 1u);
  const std::string& attribution = rest.front();
  EXPECT_GT(attribution.size(), 1u);
  EXPECT_EQ(attribution.back(), '\n');
  EXPECT_EQ(std::count(attribution.begin(), attribution.end(), '\n'), 1);
  // In a text printed as a format, a percent sign would start a conversion.
  EXPECT_EQ(attribution.find('%'), std::string::npos);
}

TEST_P(Executable, CarriesTheKernelImageAsPacked) {
  const uint32_t stream_at = o.link.symbol("payload_start") - link_base;
  // The header takes 13 bytes, so the strict comparison asks for at least one byte of data behind
  // it.
  ASSERT_LT(stream_at + 13, image_size);
  EXPECT_EQ(stream_at % 4, 0u);
  // The properties byte at its file offset.
  EXPECT_EQ(exe.file.at(segment_offset + stream_at), 0x6d);

  const bytes image = exe.image();
  const bytes carried(image.begin() + stream_at, image.end());
  // A plain bool keeps a failure from printing both streams.
  EXPECT_TRUE(carried == o.stream) << "the stream in the executable differs from the packed one";

  const bytes kernel = GetParam().kernel();
  const stream_header header = stream_header::read(carried);
  EXPECT_EQ(header.dict_size, 0x00800000u);
  EXPECT_EQ(header.size, kernel.size());
  EXPECT_LE(kernel.size(), size_limit);
  EXPECT_TRUE(decode_without_end_marker(carried) == kernel);
}

// Each TEST_P above runs once for every entry.
INSTANTIATE_TEST_SUITE_P(Builds, Executable,
                         ::testing::Values(Carried{"demo", demo_build, demo_kernel},
                                           Carried{"full", full_build, full_kernel}),
                         ByName());

// The count stops at code_end, so the texts and the stream do not use up the budget.
TEST(LoaderCode, FitsItsBudget) { EXPECT_LE(demo_build().link.symbol("code_end") - link_base, code_size_limit); }

// The full-size boots and the benchmark stand for a real kernel only with its size and packing ratio.
TEST(FullKernel, IsAsLargeAndPacksAsWellAsARealOne) {
  const size_t size = full_kernel().size();
  EXPECT_EQ(size, 22399605u);
  // A ratio of 3.0 to 3.4 means a stream of about 6.6 to 7.5 million bytes. Without the cast, the
  // division would drop the fraction.
  EXPECT_NEAR(static_cast<double>(size) / full_build().stream.size(), 3.2, 0.2);
}

}  // namespace
