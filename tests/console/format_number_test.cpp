// lp_FormatNumber: the field, its length, and nothing written past it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "console/console.h"

namespace {

// Holds one call of lp_FormatNumber and the exact characters it should produce. The test runs a
// table of such cases, each into a buffer filled beforehand with a marker byte. It then checks the
// returned length, the field and the untouched rest, in that order, because the length decides
// where the other two comparisons split the buffer.
struct number_case {
  uint32_t value;
  uint32_t base;
  // Only asks for a "-" in front: value is the unsigned magnitude, so 42 gives "-42" and
  // 0x80000000 gives "-2147483648".
  int32_t negative;
  // A minimum that counts the sign: longer numbers are not cut, and zero or less adds no padding.
  int32_t width;
  // Nonzero puts the padding behind the number, where it is spaces even if pad is '0'.
  int32_t left;
  // Zeros go between sign and digits: 42 in width 5 has three characters, so two zeros make
  // "-0042".
  char pad;
  int32_t upper;
  std::string field;
};

TEST(LpFormatNumber, RendersTheField) {
  const std::string ones(32, '1');
  const number_case cases[] = {
      {0, 2, 0, 0, 0, ' ', 0, "0"},
      {0, 8, 0, 0, 0, ' ', 0, "0"},
      {0, 10, 0, 0, 0, ' ', 0, "0"},
      {0, 16, 0, 0, 0, ' ', 0, "0"},
      {0, 16, 0, 8, 0, '0', 0, "00000000"},
      {2, 2, 0, 0, 0, ' ', 0, "10"},
      {8, 8, 0, 0, 0, ' ', 0, "10"},
      {10, 10, 0, 0, 0, ' ', 0, "10"},
      {16, 16, 0, 0, 0, ' ', 0, "10"},
      {0xFFFFFFFF, 2, 0, 0, 0, ' ', 0, ones},
      {0xFFFFFFFF, 8, 0, 0, 0, ' ', 0, "37777777777"},
      {0xFFFFFFFF, 10, 0, 0, 0, ' ', 0, "4294967295"},
      {0xFFFFFFFF, 16, 0, 0, 0, ' ', 0, "ffffffff"},
      {0xFFFFFFFF, 16, 0, 0, 0, ' ', 1, "FFFFFFFF"},
      {0x80000000, 10, 1, 0, 0, ' ', 0, "-2147483648"},
      {0xFFFFFFFF, 2, 1, 0, 0, ' ', 0, "-" + ones},
      {42, 10, 1, 5, 0, ' ', 0, "  -42"},
      {42, 10, 1, 5, 1, ' ', 0, "-42  "},
      {42, 10, 1, 5, 0, '0', 0, "-0042"},
      {42, 10, 1, 5, 1, '0', 0, "-42  "},
      {42, 10, 0, 5, 0, '0', 0, "00042"},
      {42, 10, 0, 5, 1, '0', 0, "42   "},
      {123, 10, 1, 2, 0, '0', 0, "-123"},
      {123, 10, 1, 4, 0, '0', 0, "-123"},
      {123, 10, 1, 5, 0, '0', 0, "-0123"},
      {123, 10, 1, 6, 0, '0', 0, "-00123"},
      {123, 10, 1, 6, 0, ' ', 0, "  -123"},
      {123, 10, 1, 6, 1, ' ', 0, "-123  "},
      {123, 10, 0, 6, 0, '0', 0, "000123"},
      {7, 10, 1, 2, 0, '0', 0, "-7"},
      {123, 10, 0, -5, 0, ' ', 0, "123"},
      {123, 10, 0, INT32_MIN, 0, '0', 0, "123"},
      {123, 10, 1, INT32_MIN, 1, '0', 0, "-123"},
      {0x1F, 16, 0, 8, 0, ' ', 0, "      1f"},
      {0x1F, 16, 0, 8, 1, ' ', 0, "1f      "},
      {0xBEEF, 16, 0, 6, 0, ' ', 1, "  BEEF"},
      {255, 16, 0, 4, 1, '0', 1, "FF  "},
      {0xABCDEF, 16, 0, 0, 0, ' ', 0, "abcdef"},
      {0xABCDEF, 16, 0, 0, 0, ' ', 1, "ABCDEF"},
      // Any pad but "0" fills in front of the sign; only the low 8 bits count.
      {5, 10, 1, 4, 0, '*', 0, "**-5"},
      {5, 10, 1, 4, 0, static_cast<char>(0x30), 0, "-005"},
      {5, 10, 0, 256, 0, '0', 0, std::string(255, '0') + "5"},
      {5, 10, 0, 256, 1, '0', 0, "5" + std::string(255, ' ')},
      {5, 3, 0, 0, 0, ' ', 0, "12"},
      {35, 36, 0, 0, 0, ' ', 0, "z"},
      // No digits exist below base 2: nothing is written.
      {5, 1, 0, 4, 0, ' ', 0, ""},
      {5, 0, 0, 4, 0, ' ', 0, ""},
  };
  for (const number_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " base " << c.base << " negative " << c.negative << " width "
                                    << c.width << " left " << c.left << " pad '" << c.pad << "' upper " << c.upper);
    // The longest field has 256 characters, which leaves at least 44 marker bytes to show a write
    // past the end.
    char buffer[300];
    std::memset(buffer, 0xAA, sizeof buffer);
    const int32_t length = lp_FormatNumber(buffer, c.value, c.base, c.negative, c.width, c.left, c.pad, c.upper);
    // Must stop the case when it fails, since a wrong length could take the string constructors
    // below outside the buffer.
    ASSERT_EQ(length, static_cast<int32_t>(c.field.size()));
    EXPECT_EQ(std::string(buffer, length), c.field);
    // This also shows that no terminating NUL is written.
    EXPECT_EQ(std::string(buffer + length, sizeof buffer - length), std::string(sizeof buffer - length, '\xAA'));
  }
}

}  // namespace
