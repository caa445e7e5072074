// The executables that the firmware build makes, read field by field: the
// ELF file the boot monitor loads, the loader image inside it, and the
// carried stream inside that, against the loader link and the kernel image.
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint32_t link_base = 0x81800000;
constexpr uint32_t load_address = 0x80060000;
constexpr uint32_t size_limit = link_base - load_address;  // 24,772,608
constexpr uint32_t code_size_limit = 5360;
constexpr uint32_t segment_offset = 0x1000;

bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing " << path << " (made by the firmware build)";
  return bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t align(uint32_t v, uint32_t to) {
  return (v + to - 1) / to * to;
}

// Big-endian fields of an ELF32 file.
struct elf_file {
  bytes b;

  uint32_t u8(uint32_t at) const { return b.at(at); }
  uint32_t u16(uint32_t at) const { return b.at(at) << 8 | b.at(at + 1); }
  uint32_t u32(uint32_t at) const { return u16(at) << 16 | u16(at + 2); }

  struct section {
    uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
  };
  struct symbol {
    uint32_t name, value, size, info, other, shndx;
  };

  section sh(uint32_t i) const {
    const uint32_t at = u32(0x20) + i * u16(0x2e);
    return {u32(at),      u32(at + 4),  u32(at + 8),  u32(at + 12), u32(at + 16),
            u32(at + 20), u32(at + 24), u32(at + 28), u32(at + 32), u32(at + 36)};
  }
  uint32_t shnum() const { return u16(0x30); }

  std::string string_at(uint32_t table, uint32_t offset) const {
    const section s = sh(table);
    std::string out;
    for (uint32_t at = s.offset + offset; at < s.offset + s.size && b.at(at) != 0; ++at) out += char(b[at]);
    return out;
  }
  std::string section_name(uint32_t i) const { return string_at(u16(0x32), sh(i).name); }

  int section_index(const std::string& name) const {
    for (uint32_t i = 0; i < shnum(); ++i)
      if (section_name(i) == name) return static_cast<int>(i);
    return -1;
  }

  symbol sym(uint32_t table, uint32_t i) const {
    const uint32_t at = sh(table).offset + 16 * i;
    return {u32(at), u32(at + 4), u32(at + 8), u8(at + 12), u8(at + 13), u16(at + 14)};
  }

  // Value of a named symbol in the symbol table; fails the test when absent.
  uint32_t symbol_value(const std::string& name) const {
    const int table = section_index(".symtab");
    EXPECT_GE(table, 0);
    if (table < 0) return 0;
    const uint32_t count = sh(table).size / 16;
    for (uint32_t i = 0; i < count; ++i) {
      const symbol s = sym(table, i);
      if (string_at(sh(table).link, s.name) == name) return s.value;
    }
    ADD_FAILURE() << "no symbol " << name;
    return 0;
  }
};

struct build_outputs {
  elf_file exe;     // NAME.elf, the executable
  elf_file loader;  // NAME.loader.elf, the loader link at the link base
  bytes stream;     // NAME.lzma, the carried stream as packed
  bytes kernel;     // NAME.kernel, the kernel image carried
};

const build_outputs& outputs(const std::string& name) {
  static std::map<std::string, build_outputs> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    const std::string base = std::string(FIRMWARE_IMAGE_DIR) + "/" + name;
    build_outputs o{{read_file(base + ".elf")}, {read_file(base + ".loader.elf")}, read_file(base + ".lzma"),
                    read_file(base + ".kernel")};
    it = cache.emplace(name, std::move(o)).first;
  }
  return it->second;
}

class Executable : public ::testing::TestWithParam<const char*> {
 protected:
  const build_outputs& o = outputs(GetParam());
  const elf_file& exe = o.exe;
  const uint32_t image_size = exe.b.size() > 0x48 ? exe.u32(0x44) : 0;  // p_filesz

  void SetUp() override {
    ASSERT_GT(exe.b.size(), 0x1000u);
    ASSERT_GT(o.loader.b.size(), 0x34u);
    ASSERT_GT(image_size, 0u);
  }

  bytes segment() const {
    return bytes(exe.b.begin() + segment_offset, exe.b.begin() + segment_offset + image_size);
  }
};

TEST_P(Executable, ElfHeaderAndTheOneProgramHeader) {
  const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(exe.b.data(), ident, sizeof ident));
  const uint32_t shoff = exe.u32(0x20);
  struct field {
    uint32_t at, width, value;
  };
  const field header[] = {
      {0x10, 2, 2},          {0x12, 2, 8},     {0x14, 4, 1},  {0x18, 4, load_address}, {0x1c, 4, 0x34},
      {0x24, 4, 0},          {0x28, 2, 52},    {0x2a, 2, 32}, {0x2c, 2, 1},            {0x2e, 2, 40},
      {0x30, 2, 5},          {0x32, 2, 4},
      // program header
      {0x34, 4, 1},          {0x38, 4, segment_offset},       {0x3c, 4, load_address}, {0x40, 4, load_address},
      {0x48, 4, image_size}, {0x4c, 4, 5},    {0x50, 4, 0x1000},
  };
  for (const field& f : header) {
    EXPECT_EQ(f.width == 2 ? exe.u16(f.at) : exe.u32(f.at), f.value) << "field at 0x" << std::hex << f.at;
  }
  // The section header table is the last thing in the file: its end is the
  // length that the kernel's flash division takes for the executable.
  EXPECT_EQ(shoff + exe.u16(0x2e) * exe.u16(0x30), exe.b.size());
}

TEST_P(Executable, FileOrderAndPadding) {
  const uint32_t segment_end = segment_offset + image_size;
  const uint32_t symtab = align(segment_end, 4);
  const uint32_t strtab = symtab + 96;
  const uint32_t shstrtab = strtab + 81;
  const uint32_t shoff = align(shstrtab + 33, 4);
  EXPECT_EQ(exe.u32(0x20), shoff);
  EXPECT_EQ(exe.b.size(), shoff + 200u);
  EXPECT_EQ(exe.sh(2).offset, symtab);
  EXPECT_EQ(exe.sh(3).offset, strtab);
  EXPECT_EQ(exe.sh(4).offset, shstrtab);

  // Every byte outside the headers, the image and the tables is zero.
  auto zero = [&](uint32_t from, uint32_t to) {
    for (uint32_t at = from; at < to; ++at) ASSERT_EQ(exe.b.at(at), 0) << "file offset 0x" << std::hex << at;
  };
  zero(0x54, segment_offset);
  zero(segment_end, symtab);
  zero(shstrtab + 33, shoff);
}

TEST_P(Executable, SectionHeaders) {
  const uint32_t symtab = align(segment_offset + image_size, 4);
  const elf_file::section expected[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {27, 1, 6, load_address, segment_offset, image_size, 0, 0, 1, 0},
      {1, 2, 0, 0, symtab, 96, 3, 2, 4, 16},
      {9, 3, 0, 0, symtab + 96, 81, 0, 0, 1, 0},
      {17, 3, 0, 0, symtab + 96 + 81, 33, 0, 0, 1, 0},
  };
  ASSERT_EQ(exe.shnum(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const elf_file::section s = exe.sh(i), e = expected[i];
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
  static_assert(sizeof strtab == 81 && sizeof shstrtab == 33);
  const uint32_t strtab_at = exe.sh(3).offset, shstrtab_at = exe.sh(4).offset;
  ASSERT_LE(shstrtab_at + 33, exe.b.size());
  EXPECT_EQ(0, std::memcmp(exe.b.data() + strtab_at, strtab, sizeof strtab));
  EXPECT_EQ(0, std::memcmp(exe.b.data() + shstrtab_at, shstrtab, sizeof shstrtab));

  const elf_file::symbol expected[] = {
      {0, 0, 0, 0, 0, 0},
      {0, load_address, 0, 0x03, 0, 1},
      {1, load_address, 0, 0x10, 0, 1},
      {9, image_size, 0, 0x10, 0, 0xfff1},
      {33, load_address, 0, 0x10, 0, 1},
      {58, load_address + image_size, 0, 0x10, 0, 1},
  };
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const elf_file::symbol s = exe.sym(2, i), e = expected[i];
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.value, e.value);
    EXPECT_EQ(s.size, e.size);
    EXPECT_EQ(s.info, e.info);
    EXPECT_EQ(s.other, e.other);
    EXPECT_EQ(s.shndx, e.shndx);
  }

  // The same facts by name.
  EXPECT_EQ(exe.symbol_value("startup"), exe.u32(0x18));
  EXPECT_EQ(exe.symbol_value("_binary_loader_bin_start"), exe.u32(0x3c));
  EXPECT_EQ(exe.symbol_value("_binary_loader_bin_end") - exe.symbol_value("_binary_loader_bin_start"),
            exe.symbol_value("_binary_loader_bin_size"));
  EXPECT_EQ(exe.symbol_value("_binary_loader_bin_size"), exe.u32(0x48));  // p_memsz
}

TEST_P(Executable, SegmentIsTheLoaderLinkUnchanged) {
  const elf_file& loader = o.loader;
  const uint32_t payload_start = loader.symbol_value("payload_start");
  const uint32_t payload_end = loader.symbol_value("payload_end");
  const uint32_t code_end = loader.symbol_value("code_end");

  // startup is the first byte at the link base, and so at file offset 0x1000.
  EXPECT_EQ(loader.symbol_value("startup"), link_base);
  EXPECT_EQ(loader.u32(0x18), link_base);
  const int text = loader.section_index(".text");
  ASSERT_GE(text, 0);
  EXPECT_EQ(loader.sh(text).addr, link_base);
  ASSERT_EQ(loader.sh(text).size, image_size);
  const uint32_t at = loader.sh(text).offset;
  EXPECT_TRUE(std::equal(loader.b.begin() + at, loader.b.begin() + at + image_size, exe.b.begin() + segment_offset))
      << "the segment differs from the loader link";

  // The image ends with the stream; its end is the executable's image size.
  EXPECT_EQ(payload_end - link_base, image_size);
  EXPECT_EQ(payload_end - link_base, exe.symbol_value("_binary_loader_bin_size"));
  EXPECT_LE(align(payload_end - link_base, 32), size_limit) << "startup's copy would reach the link range";
  EXPECT_LE(code_end, payload_start);
  std::printf("%s: code %u bytes, texts %u bytes, stream %u bytes, loader image %u bytes, file %zu bytes\n",
              GetParam(), code_end - link_base, payload_start - code_end, payload_end - payload_start,
              payload_end - link_base, exe.b.size());
}

// The places past the image follow from its end.
TEST_P(Executable, StateStackAndWorkspacePastTheImage) {
  const elf_file& loader = o.loader;
  const uint32_t state = align(loader.symbol_value("payload_end"), 32);
  EXPECT_EQ(loader.symbol_value("loader_state"), state);
  const char* words[] = {"payload_remaining", "payload_cursor", "lzma_lc",     "lzma_lp",
                         "lzma_pb",           "lzma_probs",     "kernel_size", "kernel_load_addr"};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(loader.symbol_value(words[i]), state + 4 * i) << words[i];
  EXPECT_EQ(loader.symbol_value("loader_stack_top"), state + 32 + 8192);
  EXPECT_EQ(loader.symbol_value("lzma_workspace"), state + 32 + 8192);
}

TEST_P(Executable, TextsBetweenCodeAndStream) {
  const uint32_t code_end = o.loader.symbol_value("code_end") - link_base;
  const uint32_t stream_at = o.loader.symbol_value("payload_start") - link_base;
  const bytes image = segment();
  ASSERT_EQ(code_end % 4, 0u);
  ASSERT_LE(stream_at, image.size());
  ASSERT_GE(stream_at, code_end + 4);
  // The print engine's empty text, padded to 4 bytes.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(image[code_end + i], 0);

  std::vector<std::string> texts;
  uint32_t at = code_end + 4;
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
  ASSERT_EQ(texts.size(), 10u);
  EXPECT_EQ(texts.front(), fixed.front()) << "the print engine's text comes first";
  // Nothing reads a text by its place, so the boot flow's may come in any order;
  // the one left over is the attribution line.
  std::vector<std::string> rest = texts;
  for (const std::string& t : fixed) {
    const auto found = std::find(rest.begin(), rest.end(), t);
    ASSERT_NE(found, rest.end()) << "missing text \"" << t << "\"";
    rest.erase(found);
  }
  ASSERT_EQ(rest.size(), 1u);
  const std::string& attribution = rest.front();
  EXPECT_GT(attribution.size(), 1u);
  EXPECT_EQ(attribution.back(), '\n');
  EXPECT_EQ(std::count(attribution.begin(), attribution.end(), '\n'), 1);
  EXPECT_EQ(attribution.find('%'), std::string::npos);
}

TEST_P(Executable, CarriesTheKernelImageAsPacked) {
  const uint32_t stream_at = o.loader.symbol_value("payload_start") - link_base;
  ASSERT_LT(stream_at + 13, image_size);
  EXPECT_EQ(stream_at % 4, 0u);
  // The properties byte at its file offset.
  EXPECT_EQ(exe.b.at(segment_offset + stream_at), 0x6d);

  const bytes image = segment();
  const bytes carried(image.begin() + stream_at, image.end());
  EXPECT_TRUE(carried == o.stream) << "the stream in the executable differs from the packed one";

  auto le32 = [&](uint32_t at) {
    return uint32_t(carried[at]) | uint32_t(carried[at + 1]) << 8 | uint32_t(carried[at + 2]) << 16 |
           uint32_t(carried[at + 3]) << 24;
  };
  ASSERT_GT(o.kernel.size(), 0u);
  EXPECT_EQ(le32(1), 0x00800000u);
  EXPECT_EQ(le32(5), o.kernel.size());
  EXPECT_EQ(le32(9), 0u);
  EXPECT_LE(o.kernel.size(), size_limit);

  // The range-coded data gives back the kernel image exactly, with no end marker.
  lzma_options_lzma options{};
  options.lc = 1;
  options.lp = 2;
  options.pb = 2;
  options.dict_size = 0x00800000;
  options.ext_size_low = static_cast<uint32_t>(o.kernel.size());
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  ASSERT_EQ(lzma_raw_decoder(&strm, filters), LZMA_OK);
  bytes decoded(o.kernel.size() + 64);
  strm.next_in = carried.data() + 13;
  strm.avail_in = carried.size() - 13;
  strm.next_out = decoded.data();
  strm.avail_out = decoded.size();
  EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
  EXPECT_EQ(strm.avail_in, 0u) << "bytes behind the range-coded data";
  decoded.resize(strm.total_out);
  lzma_end(&strm);
  EXPECT_TRUE(decoded == o.kernel) << "decoded " << decoded.size() << " bytes, not the kernel image";
}

INSTANTIATE_TEST_SUITE_P(Builds, Executable, ::testing::Values("tavrook", "tavrook-full"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A size bound, not a timing: the code in front of the texts.
TEST(LoaderCode, FitsItsBudget) {
  const elf_file& loader = outputs("tavrook").loader;
  EXPECT_LE(loader.symbol_value("code_end") - link_base, code_size_limit)
      << "the loader's code has grown past " << code_size_limit << " bytes";
}

// The two builds carry kernel images of different sizes, the larger one as
// large as the carried kernel.
TEST(Executables, TwoImageSizes) {
  const build_outputs& full = outputs("tavrook-full");
  EXPECT_EQ(full.kernel.size(), 22399605u);
#if DEMO_KERNEL_CARRIED
  const build_outputs& demo = outputs("tavrook");
  EXPECT_NE(demo.kernel.size(), full.kernel.size());
  EXPECT_NE(demo.exe.b.size(), full.exe.b.size());
#endif
}

}  // namespace
