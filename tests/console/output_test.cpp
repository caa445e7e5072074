// lp_Output: the words it stores for a run, and what it reads.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/seams/scripted_port.h"
#include "tests/support/guarded.h"

// Runs lp_Output against the scripted port and compares the words it stores and, where waiting
// matters, the loads between them. The port's record is shared state, so it is reset before a test
// and again before each run inside a loop. Text lies in a guarded_buffer where a test has to show
// that nothing behind the count is read.
extern "C" const char lp_empty_text[4];
extern "C" const char lp_fatal_text[28];

namespace {

using scripted_port::access;
using scripted_port::load;
using scripted_port::store;

class LpOutput : public ::testing::Test {
 protected:
  void SetUp() override { scripted_port::reset(); }
};

struct run_case {
  // A std::string with its own length, because some runs contain NUL bytes.
  std::string bytes;
  std::vector<uint32_t> stores;
};

// Each byte is stored as a sign-extended word, so 0x80 becomes 0xFFFFFF80. Every line feed gets a
// carriage return even if one is next to it: "\r\n" is sent as 0D 0A 0D.
TEST_F(LpOutput, WidensSignsAndAddsCarriageReturns) {
  using namespace std::string_literals;
  const run_case cases[] = {
      {"A\nB", {0x41, 0x0A, 0x0D, 0x42}},
      {"A", {0x41}},
      {"\0\0"s, {0x00, 0x00}},
      {"\0A"s, {0x00, 0x41}},
      {"A\0"s, {0x41, 0x00}},
      {"\n", {0x0A, 0x0D}},
      {"\n\n", {0x0A, 0x0D, 0x0A, 0x0D}},
      {"\r", {0x0D}},
      {"\r\n", {0x0D, 0x0A, 0x0D}},
      {"\n\r", {0x0A, 0x0D, 0x0D}},
      {"\x80\xFF\x7F", {0xFFFFFF80, 0xFFFFFFFF, 0x0000007F}},
      {"\x8A", {0xFFFFFF8A}},
  };
  for (const run_case& c : cases) {
    for (const uint32_t context : {0u, 1u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + " context " + std::to_string(context));
      scripted_port::reset();
      const guarded_buffer text(c.bytes.data(), c.bytes.size());
      lp_Output(context, text.as<char>(), static_cast<int32_t>(c.bytes.size()));
      EXPECT_EQ(scripted_port::stores(), c.stores);
    }
  }
}

TEST_F(LpOutput, SingleNulSendsNothingAndReadsNothingBehindIt) {
  const guarded_buffer nul("", 1);  // the next byte faults
  lp_Output(0, nul.as<char>(), 1);
  EXPECT_TRUE(scripted_port::accesses().empty());

  // The same NUL with readable bytes behind it: the count of 1 still decides, and neither the NUL
  // nor the A is sent.
  const guarded_buffer nul_then_more("\0AB", 3);
  lp_Output(0, nul_then_more.as<char>(), 1);
  EXPECT_TRUE(scripted_port::accesses().empty());
}

TEST_F(LpOutput, CountOfZeroOrBelowReadsAndSendsNothing) {
  for (const int32_t count : {0, -1, INT32_MIN}) {
    // The null pointer would fault on any read.
    lp_Output(0, nullptr, count);
  }
  EXPECT_TRUE(scripted_port::accesses().empty());
}

TEST_F(LpOutput, EveryCharacterWaitsForTheBusyPort) {
  scripted_port::reset(scripted_port::ready);
  // Busy for one load at the start and after each store.
  scripted_port::script({0x00, 0x60, 0x00, 0x60, 0x60, 0x00, 0x60, 0x60, 0x00, 0x60});
  lp_Output(0, "a\n", 2);
  const std::vector<access> expected = {load(0x00),  load(0x60),  store(0x61), load(0x00), load(0x60),
                                        load(0x60),  store(0x0A), load(0x00),  load(0x60), load(0x60),
                                        store(0x0D), load(0x00),  load(0x60)};
  EXPECT_EQ(scripted_port::accesses(), expected);
}

TEST_F(LpOutput, LongRunsHaveNoLimitOfTheirOwn) {
  std::string run(256, 'x');
  run[100] = '\n';
  lp_Output(0, run.data(), 256);
  EXPECT_EQ(scripted_port::stores().size(), 257u);
  EXPECT_EQ(scripted_port::wire(), run.substr(0, 101) + "\r" + run.substr(101));
}

TEST(ConsoleTexts, EmptyAndFatalTextsArePaddedToWholeWords) {
  EXPECT_EQ(std::string(lp_empty_text, 4), std::string(4, '\0'));
  // The text has 24 characters, and four NULs fill it up to 28.
  EXPECT_EQ(std::string(lp_fatal_text, 28), std::string("fatal error in lp_Print!\0\0\0\0", 28));

  scripted_port::reset();
  lp_Output(0, lp_fatal_text, 24);
  EXPECT_EQ(scripted_port::wire(), "fatal error in lp_Print!");
  // A single NUL sends nothing, so the count stays at the 24 stores of the fatal text.
  lp_Output(0, lp_empty_text, 1);
  EXPECT_EQ(scripted_port::stores().size(), 24u);
}

}  // namespace
