#include "platform/input/hot_keys.h"

#include <gtest/gtest.h>

#include "platform/input/key.h"

namespace platform {
namespace {

constexpr int kF1 = keys::kF1;
constexpr int kF4 = keys::FunctionKey(4);
constexpr int kF10 = keys::FunctionKey(10);

TEST(HotKeys, ExchangeWithOneArgumentReadsAndWithTwoReplaces) {
  HotKeyTable t;
  t.SetKey(kF1, 7);
  EXPECT_EQ(t.Exchange(kF1, std::nullopt), 7u);
  EXPECT_EQ(t.Exchange(kF1, std::nullopt), 7u);  // one argument never changes the table
  EXPECT_EQ(t.Exchange(kF1, 0u), 7u);            // answers the old reference
  EXPECT_EQ(t.Exchange(kF1, std::nullopt), 0u);
  EXPECT_EQ(t.slots()[0].key, kF1);  // the key keeps its slot, with no procedure
  EXPECT_EQ(t.Exchange(kF4, std::nullopt), 0u);
  EXPECT_EQ(t.Exchange(kF4, 9u), 0u);
  EXPECT_EQ(t.slots()[1], (HotKeySlot{static_cast<int16_t>(kF4), 9}));
}

TEST(HotKeys, RemovingAKeyMovesTheFollowingSlotsDown) {
  HotKeyTable t;
  t.SetKey(kF1, 1);
  t.SetKey(kF10, 2);
  t.SetKey(kF4, 3);
  t.SetKey(kF10, 0);
  EXPECT_EQ(t.slots()[0].key, kF1);
  EXPECT_EQ(t.slots()[1], (HotKeySlot{static_cast<int16_t>(kF4), 3}));
  EXPECT_EQ(t.slots()[2].key, 0);
  t.SetKey(kF10, 5);  // the first free slot, after the ones in use
  EXPECT_EQ(t.slots()[2].key, kF10);
  t.SetKey(kF1, 6);  // a key already held keeps its slot
  EXPECT_EQ(t.slots()[0], (HotKeySlot{static_cast<int16_t>(kF1), 6}));
}

TEST(HotKeys, AFullTableMakesNoNewAssignment) {
  HotKeyTable t;
  for (int i = 0; i < HotKeyTable::kSlots; ++i) ASSERT_TRUE(t.SetKey(300 + i, 1));
  EXPECT_FALSE(t.SetKey(kF4, 2));
  EXPECT_EQ(t.Exchange(kF4, 2u), 0u);
  EXPECT_EQ(t.Lookup(kF4), 0u);
  EXPECT_EQ(t.Exchange(300, 4u), 1u);  // a held key can still change
  EXPECT_EQ(t.Lookup(300), 4u);
}

}  // namespace
}  // namespace platform
