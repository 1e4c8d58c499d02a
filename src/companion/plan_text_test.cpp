/*
 * Pins down how stored plan text turns into UTF-8 and back. Stored bytes go out through
 * StoredToUtf8 and return through Utf8ToStored, which must either restore them exactly or give a
 * reason in fixed wording. AppendStoredAsCsvField, which converts and quotes in one pass, is held
 * to the result of converting first and quoting afterwards.
 */
#include "companion/plan_text.h"

#include <gtest/gtest.h>

#include <random>

#include "companion/csv.h"

namespace companion {
namespace {

TEST(PlanTextTest, StoredBytesBecomeUtf8AndBackExactly) {
  std::string all;
  // Zero is not tried, and 1Ah is left out because Utf8ToStored refuses it, which would end the
  // round trip.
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
  // The pair 8Dh 0Ah goes without a replacement, so the blank before it is what keeps the two
  // words apart. A CR LF pair is a real line end and stays.
  EXPECT_EQ(StoredToUtf8("wrapped \x8D\nline\r\nnext", true), "wrapped line\r\nnext");
  EXPECT_EQ(StoredToUtf8("wrapped\x8D\nline", false), "wrappedì\nline");
  EXPECT_EQ(StoredToUtf8("lone \x8D", true), "lone ì");
}

TEST(PlanTextTest, ACsvFieldMadeInOnePassIsTheCsvFieldOfTheConvertedText) {
  auto reference = [](std::string_view stored, bool soft_breaks) {
    std::string field;
    AppendCsvField(StoredToUtf8(stored, soft_breaks), &field);
    return field;
  };
  const std::string cases[] = {
      "", "plain", "a,b", "say \"hi\"", "\"", "line\r\nnext", "lone\rCR", "lone\nLF",
      "wrapped \x8D\nline", "\x8D\n", "\x8D\x8D\n", "end \x8D", "caf\x82 \xC9\xCD\xBB",
      // Stops on either side of an eight- and a sixteen-byte step.
      std::string(7, 'x') + "\"" + std::string(8, 'y') + "\x8D\n" + std::string(15, 'z') + "\x82",
      std::string(16, 'x') + "\x8D" + "\n" + std::string(40, 'y'),
      std::string(100, 'x') + ",",
  };
  for (const std::string& c : cases) {
    for (bool soft : {false, true}) {
      // Starting from a filled string shows that the field is appended and what was there is kept.
      std::string got = "prefix";
      AppendStoredAsCsvField(c, soft, &got);
      EXPECT_EQ(got, "prefix" + reference(c, soft)) << c << " soft " << soft;
    }
  }
  // Random texts from the bytes that matter, at every length across a few steps.
  const char alphabet[] = {'a', 'b', ' ', ',', '"', '\r', '\n', '\x8D', '\x82', '\xDB', '\x01'};
  // The fixed seed gives the same texts on each run, so the case number in a failure message is
  // enough to find it again.
  std::mt19937 rng(22);
  for (int k = 0; k < 4000; ++k) {
    std::string text(static_cast<size_t>(k % 70), 'a');
    const int kinds = 1 + k % 3;  // mostly letters, now and then the rest
    for (char& ch : text) {
      // With kinds at 1, 2 or 3, a quarter, half or three quarters of the letters are drawn again
      // from the alphabet.
      if (rng() % 4 < static_cast<unsigned>(kinds)) ch = alphabet[rng() % sizeof alphabet];
    }
    for (bool soft : {false, true}) {
      std::string got;
      AppendStoredAsCsvField(text, soft, &got);
      ASSERT_EQ(got, reference(text, soft)) << "case " << k << " soft " << soft;
    }
  }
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
    // The last argument turns strict off: the arrow becomes "->" here, while the strict default in
    // the next test refuses it.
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
  // The last two differ: C3h is followed by a byte that cannot continue it, while E2h 95h ends
  // before its third byte.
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
