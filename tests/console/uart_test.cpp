// uart_send_char against the scripted port: every load and store, in order.
#include <gtest/gtest.h>

#include <vector>

#include "console/console.h"
#include "tests/seams/scripted_port.h"

namespace {

using scripted_port::access;
using scripted_port::load;
using scripted_port::store;

class UartSendChar : public ::testing::Test {
 protected:
  void SetUp() override { scripted_port::reset(); }
};

TEST_F(UartSendChar, WaitsBeforeAndAfterTheStore) {
  // The first four loads belong to the wait before the store and the last three to the wait after
  // it; each wait ends at 0x60, which has bit 0x20 set.
  scripted_port::script({0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x60});
  uart_send_char(0x41);
  const std::vector<access> expected = {load(0x00),  load(0x00), load(0x00), load(0x60),
                                        store(0x41), load(0x00), load(0x00), load(0x60)};
  EXPECT_EQ(scripted_port::accesses(), expected);
}

TEST_F(UartSendChar, OnlyTheHoldingEmptyBitCounts) {
  // 0xFFFFFFDF has every bit set except 0x20, so a test for any non-zero status would end the wait
  // too early.
  for (const uint32_t other : {0xFFFFFFDFu, 0xDFu, 0x40u, 0x01u}) {
    SCOPED_TRACE(other);
    // SetUp runs once per test, not per loop pass, so the log of the previous value has to be
    // cleared here.
    scripted_port::reset();
    scripted_port::script({other, other, 0x20, other, 0x20});
    uart_send_char(0x41);
    const std::vector<access> expected = {load(other), load(other), load(0x20), store(0x41), load(other), load(0x20)};
    EXPECT_EQ(scripted_port::accesses(), expected);
  }
}

TEST_F(UartSendChar, StoresTheWordWhole) {
  // 0xFFFFFF80 is the byte 0x80 widened with its sign; a mask to eight bits before the store would
  // fail here.
  for (const uint32_t word : {0xFFFFFF80u, 0x0000000Du, 0x12345641u}) {
    scripted_port::reset();
    uart_send_char(word);
    EXPECT_EQ(scripted_port::accesses(), (std::vector<access>{load(0x60), store(word), load(0x60)}));
  }
}

TEST_F(UartSendChar, PortThatNeverFreesStoresNothing) {
  scripted_port::reset(scripted_port::busy, 1000);
  EXPECT_THROW(uart_send_char(0x41), scripted_port::port_stuck);
  EXPECT_TRUE(scripted_port::stores().empty());
  EXPECT_EQ(scripted_port::accesses().size(), 1000u);
}

TEST_F(UartSendChar, PortThatTakesOneCharacterThenNeverFrees) {
  scripted_port::reset(scripted_port::busy, 1000);
  // This one ready load ends the first wait; once the script is used up, loads report busy again
  // and the wait after the store runs into the bound.
  scripted_port::script({0x20});
  EXPECT_THROW(uart_send_char(0x41), scripted_port::port_stuck);
  // The character is already stored when the second wait throws, so a failed call does not mean
  // that nothing was sent.
  EXPECT_EQ(scripted_port::stores(), std::vector<uint32_t>{0x41});
  EXPECT_EQ(scripted_port::accesses().size(), 1002u);  // load, store, then the bounded wait
}

}  // namespace
