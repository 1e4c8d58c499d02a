#include "companion/plan_text.h"

#include <gtest/gtest.h>

namespace companion {
namespace {

TEST(PlanTextTest, StoredBytesBecomeUtf8AndBackExactly) {
  std::string all;
  for (int b = 1; b < 256; ++b) {
    if (b != 0x1A) all += static_cast<char>(b);
  }
  const std::string utf8 = StoredToUtf8(all, false);
  EXPECT_EQ(utf8.substr(0, 3), "\x01\x02\x03");  // control bytes stay themselves
  EXPECT_NE(utf8.find("╔"), std::string::npos);
  std::string back, why;
  ASSERT_TRUE(Utf8ToStored(utf8, &back, &why)) << why;
  EXPECT_EQ(back, all);
}

TEST(PlanTextTest, OnlyASoftBreakPairIsRemovedSoTheParagraphIsOneLine) {
  EXPECT_EQ(StoredToUtf8("wrapped \x8D\nline\r\nnext", true), "wrapped line\r\nnext");
  EXPECT_EQ(StoredToUtf8("wrapped\x8D\nline", false), "wrappedì\nline");
  EXPECT_EQ(StoredToUtf8("lone \x8D", true), "lone ì");
}

TEST(PlanTextTest, WithoutStrictTextIsStoredAsTheProgramStoresItWhenTyped) {
  struct Case {
    std::string utf8, stored;
  };
  const Case cases[] = {
      {"c\u2019est 2,50 \u20ac", "c'est 2,50 EUR"},
      {"\u201cq\u201d \u2013 \u0153\u0152\u2026", "\"q\" - oeOE..."},
      {"arrow \u2192 caf\u00e9", "arrow -> caf\x82"},
      {"emoji \U0001F600", "emoji ?"},
      {"bad \xC3(", "bad ?("},
  };
  for (const Case& c : cases) {
    std::string stored, why;
    ASSERT_TRUE(Utf8ToStored(c.utf8, &stored, &why, false)) << c.utf8 << ": " << why;
    EXPECT_EQ(stored, c.stored) << c.utf8;
  }
  std::string stored, why;
  EXPECT_FALSE(Utf8ToStored("eof \x1A", &stored, &why, false));  // refused whatever the mode
}

TEST(PlanTextTest, TextTheFilesCannotHoldIsRefusedWithAReason) {
  struct Case {
    std::string utf8, why;
  };
  const Case cases[] = {{"arrow →", "holds \"→\", which the plan files cannot store"},
                        {"euro €", "holds \"€\", which the plan files cannot store"},
                        {"eof \x1A", "holds the end-of-file character (1Ah)"},
                        {"bad \xC3(", "is not valid UTF-8"},
                        {"cut \xE2\x95", "is not valid UTF-8"}};
  for (const Case& c : cases) {
    std::string stored, why;
    EXPECT_FALSE(Utf8ToStored(c.utf8, &stored, &why)) << c.utf8;
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace companion
