#include "platform/input/bios_key_buffer.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(BiosKeyBufferTest, KeysComeOutInTheOrderTheyWentIn) {
  BiosKeyBuffer b;
  EXPECT_FALSE(b.Pop());
  // More than the capacity in total, so that head and tail wrap around the ring.
  for (int round = 0; round < 3; ++round) {
    for (uint8_t c = 'a'; c < 'a' + 10; ++c) ASSERT_TRUE(b.Push(KeyEvent::Char(c)));
    EXPECT_EQ(b.size(), 10u);
    for (uint8_t c = 'a'; c < 'a' + 10; ++c) EXPECT_EQ(b.Pop(), KeyEvent::Char(c));
    EXPECT_TRUE(b.empty());
  }
}

TEST(BiosKeyBufferTest, AFullBufferDropsNewKeysAndKeepsTheWaitingOnes) {
  BiosKeyBuffer b;
  b.Push(KeyEvent::Char('x'));
  b.Pop();  // the ring no longer starts at slot 0
  for (size_t i = 0; i < kBiosKeyCapacity; ++i) {
    ASSERT_TRUE(b.Push(KeyEvent::Char(static_cast<uint8_t>('A' + i)))) << i;
  }
  EXPECT_TRUE(b.full());
  EXPECT_FALSE(b.Push(KeyEvent::Named(KeyId::kEnter)));
  EXPECT_FALSE(b.Push(KeyEvent::Named(KeyId::kEsc)));
  EXPECT_EQ(b.size(), kBiosKeyCapacity);
  for (size_t i = 0; i < kBiosKeyCapacity; ++i) {
    EXPECT_EQ(b.Pop(), KeyEvent::Char(static_cast<uint8_t>('A' + i))) << i;
  }
  EXPECT_FALSE(b.Pop());
  // Room again once a key has been read.
  EXPECT_TRUE(b.Push(KeyEvent::Named(KeyId::kEnter)));
  EXPECT_EQ(b.Pop(), KeyEvent::Named(KeyId::kEnter));
}

}  // namespace
}  // namespace platform
