// lp_Print: format, argument words, bytes on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/stop.h"
#include "tests/seams/scripted_port.h"
#include "tests/support/guarded.h"

namespace {

using namespace std::string_literals;

// Cuts the value to 32 bits and zero-extends it: w(-42) is 0xFFFFFFD6 with any upper half clear,
// so the engine must take the sign from bit 31, not from the top of a wider word.
uintptr_t w(int64_t value) { return static_cast<uint32_t>(value); }
uintptr_t str(const char* string) { return reinterpret_cast<uintptr_t>(string); }

const std::string fatal = "fatal error in lp_Print!";

// Runs lp_Print with the format and the words each right in front of an
// inaccessible page, so a read past the format's NUL or past the last word
// the format asks for faults. Returns the wire bytes; *stopped tells whether
// the engine took its fatal stop.
std::string print(const std::string& format, const std::vector<uintptr_t>& words, bool* stopped = nullptr) {
  // Drops the log of the previous call, so that the wire bytes and the last access read below
  // belong to this call alone.
  scripted_port::reset();
  const guarded_buffer fmt(format.c_str(), format.size() + 1);
  // With no words the buffer is zero bytes long, so a format that should take no argument faults
  // on its first argument read.
  const guarded_buffer args(words.data(), words.size() * sizeof(uintptr_t));
  bool did_stop = false;
  // Only the fatal stop is caught; any other exception leaves the helper and fails the test.
  try {
    lp_Print(fmt.as<char>(), args.as<uintptr_t>());
  } catch (const loader_stopped&) {
    did_stop = true;
  }
  if (stopped) *stopped = did_stop;
  // Whatever was sent, the port holds nothing when the engine returns or stops.
  const auto& log = scripted_port::accesses();
  // The log is empty when no byte was sent, as for an empty format. Otherwise the last access must
  // be the load that saw bit 0x20 set after the final store.
  if (!log.empty()) {
    EXPECT_FALSE(log.back().store);
    EXPECT_NE(log.back().word & 0x20, 0u);
  }
  return scripted_port::wire();
}

struct print_case {
  std::string format;
  std::vector<uintptr_t> words;
  std::string wire;
};

TEST(LpPrint, FormatsArgumentWordsToWireBytes) {
  // After '%' the order is l, '-', one '0', width, then a precision that is read and ignored. A
  // character out of that order becomes the conversion: in "%-ld" the l is unknown, prints as
  // itself and takes no word, and the d is plain text. Widths wrap at 32 bits and are then signed:
  // 4294967306 acts as 10, while 4294967291 becomes -5 and pads nothing. A lone NUL from %c sends
  // nothing, but a padded one is sent, so those expected texts need the s suffix to keep their
  // NUL.
  const print_case cases[] = {
      {"[%5d][%-5d][%05d][%-05d]", {w(-42), w(-42), w(-42), w(-42)}, "[  -42][-42  ][-0042][-42  ]"},
      {"[%x][%X][%08x][%8x][%-8x]",
       {w(0xbeef), w(0xbeef), w(0x80060000), w(0x1f), w(0x1f)},
       "[beef][BEEF][80060000][      1f][1f      ]"},
      {"%b %o %O %u %U %D", {w(5), w(8), w(8), w(0xffffffff), w(7), w(-7)}, "101 10 10 4294967295 7 -7"},
      {"[%d][%u]", {w(0x80000000), w(0x80000000)}, "[-2147483648][2147483648]"},
      {"[%08d][%-05d]", {w(-12345), w(-42)}, "[-0012345][-42  ]"},
      {"[%005d][%08X][%-08X]", {w(3), w(0xab), w(0xab)}, "[00003][000000AB][AB      ]"},
      {"[%0d][%d][%x][%b]", {w(0), w(0), w(0), w(0)}, "[0][0][0][0]"},
      {"%ld %lx %lu", {w(-3), w(255), w(9)}, "-3 ff 9"},
      {"[%l-5d]", {w(4)}, "[4    ]"},
      {"[%-ld][%5ld][%lld]", {}, "[ld][ld][ld]"},
      {"[%0-5d][%--5d]", {}, "[-5d][-5d]"},
      {"[%5.3d][%.d][%.x]", {w(7), w(8), w(9)}, "[    7][8][9]"},
      {"[%.5.3d]", {}, "[.3d]"},
      {"[%5c][%-5c][%0c][%05c]", {w(0x61), w(0x62), w(0x63), w(0x64)}, "[    a][b    ][c][    d]"},
      {"[%c][%-c][%1c]", {w(0x41), w(0x42), w(0x43)}, "[A][B][C]"},
      {"[%c]", {w(0x7841)}, "[A]"},
      {"[%c]", {w(0)}, "[]"},
      {"[%2c]", {w(0)}, "[ \0]"s},
      {"[%-2c]", {w(0)}, "[\0 ]"s},
      {"[%s][%10s][%-10s][%010s][%.2s][%3s]",
       {str("hey"), str("hey"), str("hey"), str("hey"), str("hey"), str("toolong")},
       "[hey][       hey][hey       ][       hey][hey][toolong]"},
      {"[%s][%3s][%-3s]", {str(""), str(""), str("")}, "[][   ][   ]"},
      {"[%s]", {str("\x80\n\xff")}, "[\x80\n\r\xff]"},
      {"[%%][%q][%B][%C][%S][%y]", {}, "[%][q][B][C][S][y]"},
      {"[%i][%p][%5%][%-5q]", {}, "[i][p][%][q]"},
      {"[%5\x80][%\xff]", {}, "[\x80][\xff]"},
      {"abc%", {}, "abc"},
      {"ab%l", {}, "ab"},
      {"ab%-05", {}, "ab"},
      {"ab%5.", {}, "ab"},
      {"%", {}, ""},
      {"", {}, ""},
      {"%c", {w(10)}, "\n\r"},
      {"a\nb", {}, "a\n\rb"},
      {"\xe9t\xe9", {}, "\xe9t\xe9"},
      {"Starting kernel at %08x...\n\n", {w(0x80060000)}, "Starting kernel at 80060000...\n\r\n\r"},
      {"%d %d %d %d %d %d", {w(1), w(2), w(3), w(4), w(5), w(6)}, "1 2 3 4 5 6"},
      {"[%4294967297d][%2147483648d][%4294967291s]", {w(5), w(5), str("abc")}, "[5][5][abc]"},
      {"[%4294967291c][%-4294967291c]", {w(0x7a), w(0x7a)}, "[z][z]"},
      {"[%4294967306d]", {w(5)}, "[         5]"},
  };
  for (const print_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.format));
    // Starts as true so that the check below passes only if print() has written false.
    bool stopped = true;
    EXPECT_EQ(print(c.format, c.words, &stopped), c.wire);
    EXPECT_FALSE(stopped);
  }
}

TEST(LpPrint, SendsNothingBeforeALiteralRunOrFieldIsKnownToFit) {
  // The argument words hold just the addresses of these strings, so both must outlive the print()
  // calls below.
  const std::string s256(256, 's');
  const std::string s257(257, 's');
  struct limit_case {
    std::string format;
    std::vector<uintptr_t> words;
    std::string wire;  // before the fatal text, if any
    bool stops;
  };
  // The limit is 256 bytes for one literal run or one field, sign and padding included: "%0256d"
  // with -5 is 1 sign, 254 zeros and 1 digit. Earlier pieces are already out when a later one is
  // too long, hence the "xy" before the fatal text. For %s the longer of width and text counts, so
  // 257 characters stop even at width 200. An unknown conversion ignores its width, so "%257q"
  // sends just q.
  std::vector<limit_case> cases = {
      {std::string(256, 'a'), {}, std::string(256, 'a'), false},
      {std::string(257, 'a'), {}, "", true},
      {"xy%d" + std::string(256, 'a'), {w(5)}, "xy5" + std::string(256, 'a'), false},
      {"xy%d" + std::string(257, 'a'), {w(5)}, "xy5", true},
      {"xy%256d|", {w(5)}, "xy" + std::string(255, ' ') + "5|", false},
      {"xy%257d|", {w(5)}, "xy", true},
      {"xy%-256d|", {w(-5)}, "xy-5" + std::string(254, ' ') + "|", false},
      {"xy%0256d|", {w(-5)}, "xy-" + std::string(254, '0') + "5|", false},
      {"xy%-0257d|", {w(5)}, "xy", true},
      {"xy%4294967553d|", {w(5)}, "xy", true},  // 2^32 + 257 wraps to 257
      {"xy%256c|", {w('c')}, "xy" + std::string(255, ' ') + "c|", false},
      {"xy%-256c|", {w('c')}, "xyc" + std::string(255, ' ') + "|", false},
      {"xy%257c|", {w('c')}, "xy", true},
      {"xy%-257c|", {w('c')}, "xy", true},
      {"xy%256s|", {str("hey")}, "xy" + std::string(253, ' ') + "hey|", false},
      {"xy%-256s|", {str("hey")}, "xyhey" + std::string(253, ' ') + "|", false},
      {"xy%257s|", {str("hey")}, "xy", true},
      {"xy%s|", {str(s256.c_str())}, "xy" + s256 + "|", false},
      {"xy%s|", {str(s257.c_str())}, "xy", true},
      {"xy%200s|", {str(s257.c_str())}, "xy", true},
      {"xy%257q|", {}, "xyq|", false},
      {"ab\ncd%257d", {w(5)}, "ab\n\rcd", true},
  };
  // The value 1 prints as the single digit 1 in base 2, 8, 10 and 16, so one expected text of 255
  // spaces and a digit serves every number conversion.
  for (const char conversion : std::string("boOuUdDxX")) {
    const std::string conv = std::string(1, conversion);
    cases.push_back({"xy%256" + conv + "|", {w(1)}, "xy" + std::string(255, ' ') + "1|", false});
    cases.push_back({"xy%257" + conv + "|", {w(1)}, "xy", true});
  }
  for (const limit_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.format.substr(0, 40)));
    bool stopped = false;
    const std::string wire = print(c.format, c.words, &stopped);
    EXPECT_EQ(stopped, c.stops);
    EXPECT_EQ(wire, c.stops ? c.wire + fatal : c.wire);
  }
}

}  // namespace
