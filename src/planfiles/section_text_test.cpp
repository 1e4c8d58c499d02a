/*
 * Runs literal stored bytes and UTF-8 texts through the section text conversions and compares
 * whole results, so a change in any conversion shows as a differing string. The first tests go
 * from stored bytes to UTF-8 and back, then through the lossy and the strict way in. The next ones
 * follow outside text into stored form and out again as paragraphs, single lines and terminal
 * text. The last test checks that class matching folds the stored and the asked-for side alike. No
 * test shares state with another, so their order is free.
 */
#include "planfiles/section_text.h"

#include <gtest/gtest.h>

#include "planfiles/section_text_cases.h"
#include "planfiles/text_match.h"

namespace planfiles {
namespace {

TEST(PlanTextTest, StoredBytesBecomeUtf8AndBackExactly) {
  // Control bytes other than the line ends and tab are refused on the way in (see below), so
  // the round trip covers the rest.
  std::string all = "\t\r\n";
  // 7Fh is left out because DEL counts as a control byte. In this run 8Dh is followed by 8Eh, so
  // no soft break pair arises by accident.
  for (int b = 0x20; b < 256; ++b) {
    if (b != 0x7F) all += static_cast<char>(b);
  }
  const std::string utf8 = StoredToUtf8(all, false);
  EXPECT_EQ(utf8.substr(0, 3), "\t\r\n");  // line ends stay themselves
  // C9h is "╔" in code page 437 but "É" in Latin-1, so finding it shows which table the upper half
  // goes through.
  EXPECT_NE(utf8.find("╔"), std::string::npos);
  std::string back, why;
  // Strict mode is the default here, so one character without an exact way back would fail the
  // call instead of turning into "?".
  ASSERT_TRUE(Utf8ToStored(utf8, &back, &why)) << why;
  EXPECT_EQ(back, all);
}

TEST(PlanTextTest, OnlyASoftBreakPairIsRemovedSoTheParagraphIsOneLine) {
  EXPECT_EQ(StoredToUtf8("wrapped \x8D\nline\r\nnext", true), "wrapped line\r\nnext");
  // With the flag off the same pair is read as a letter and a line feed. In the next case 8Dh is
  // the last byte, with no 0Ah after it, so it stays "ì" even with the flag on.
  EXPECT_EQ(StoredToUtf8("wrapped\x8D\nline", false), "wrappedì\nline");
  EXPECT_EQ(StoredToUtf8("lone \x8D", true), "lone ì");
}

TEST(PlanTextTest, WithoutStrictTextIsStoredAsTheProgramStoresItWhenTyped) {
  struct Case {
    std::string utf8, stored;
  };
  // One character may become several bytes: "€" gives three and "…" gives three dots. In the
  // malformed case only C3h becomes "?", because "(" cannot continue a sequence and is kept as a
  // character of its own.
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
  EXPECT_FALSE(Utf8ToStored("esc \x1B", &stored, &why, false));
}

TEST(PlanTextTest, TextTheFilesCannotHoldIsRefusedWithAReason) {
  struct Case {
    std::string utf8, why;
  };
  // The NUL case gives its length, 5, since a plain literal would end at the NUL and test only
  // "nul ". The last case stops after two bytes of a three-byte sequence, so the decoder must
  // check the length before it reads on.
  const Case cases[] = {{"arrow →", "holds \"→\", which the plan files cannot store"},
                        {"euro €", "holds \"€\", which the plan files cannot store"},
                        {"eof \x1A", "holds the end-of-file character (1Ah)"},
                        {"\x1B[2J",
                         "holds the control character 1Bh, which would reach a "
                         "terminal as a command"},
                        {"bell \x07",
                         "holds the control character 07h, which would reach a "
                         "terminal as a command"},
                        {std::string("nul \0", 5),
                         "holds the control character 00h, which "
                         "would reach a terminal as a command"},
                        {"bad \xC3(", "is not valid UTF-8"},
                        {"cut \xE2\x95", "is not valid UTF-8"}};
  for (const Case& c : cases) {
    std::string stored, why;
    EXPECT_FALSE(Utf8ToStored(c.utf8, &stored, &why)) << c.utf8;
    // The reason is compared whole, so rewording a message in Utf8ToStored means changing it here
    // too.
    EXPECT_EQ(why, c.why);
  }
}

// Outside text comes in with every kind of line end as a hard break, wrapped as the editor
// wraps; no soft break is read from the bytes, so "ì" (8Dh) before a line feed stays a letter.
TEST(SectionTextTest, OutsideTextIsStoredAsTheEditorStoresIt) {
  struct Case {
    std::string utf8, stored;
  };
  // 70 letters, a blank and 10 letters make 81 columns, over the width of 75. The wrap falls at
  // the blank, which stays on the first line, before the soft break. The 80 "x" below have no
  // blank and are cut after the 75th, leaving 5.
  const std::string long_words = std::string(70, 'a') + " " + std::string(10, 'b');
  const Case cases[] = {
      {"one\r\ntwo", "one\r\ntwo"},
      {"one\ntwo", "one\r\ntwo"},  // bare LF, as LibreOffice and Python's csv save cells
      {"one\rtwo", "one\r\ntwo"},  // bare CR
      {"one\n\ntwo\r\n", "one\r\n\r\ntwo\r\n"},
      {"Luned\u00ec\nMarted\u00ec", "Luned\x8D\r\nMarted\x8D"},
      {"cos\u00ec\ns\u00ec", "cos\x8D\r\ns\x8D"},
      {"l\u00e0\r\nqui", "l\x85\r\nqui"},
      {long_words, std::string(70, 'a') + " \x8D\n" + std::string(10, 'b')},
      {std::string(80, 'x'), std::string(75, 'x') + "\x8D\n" + std::string(5, 'x')},
      // A wrapped line that ends in "ì": the letter, then the soft break.
      {std::string(74, 'x') + "\u00ec" + "yz", std::string(74, 'x') + "\x8D\x8D\nyz"},
  };
  for (const Case& c : cases) {
    std::string stored, why;
    ASSERT_TRUE(Utf8ToSection(c.utf8, &stored, &why, true)) << c.utf8 << ": " << why;
    EXPECT_EQ(stored, c.stored) << c.utf8;
    // And back to paragraphs: what went in, line ends as CR LF.
    std::string lf;
    // Brings the input to bare line feeds: the CR of a CR LF is skipped and a lone CR becomes a
    // line feed, so "one\rtwo" and "one\r\ntwo" expect the same text.
    for (size_t i = 0; i < c.utf8.size(); ++i) {
      if (c.utf8[i] == '\r' && i + 1 < c.utf8.size() && c.utf8[i + 1] == '\n') continue;
      lf += c.utf8[i] == '\r' ? '\n' : c.utf8[i];
    }
    // ToParagraphs has already taken the soft breaks out, so the flag is false and a remaining 8Dh
    // is read as a letter. Dropping every CR is enough on this side, because stored hard breaks
    // are CR LF.
    std::string back = StoredToUtf8(ToParagraphs(stored), false), back_lf;
    for (char ch : back) {
      if (ch != '\r') back_lf += ch;
    }
    EXPECT_EQ(back_lf, lf) << c.utf8;
  }
}

TEST(SectionTextTest, ParagraphsAndTheWeekCellLine) {
  struct Case {
    std::string stored, paragraphs, one_line;
  };
  // In the fourth case four line end bytes become one blank, tab and blank become one, and the
  // closing blank goes. In the last, the first 8Dh is followed by another 8Dh and so is a letter;
  // only the second pairs with 0Ah and is removed.
  const Case cases[] = {
      {"voyelles \x8D\naccent\x82"
       "es",
       "voyelles accent\x82"
       "es",
       "voyelles accent\x82"
       "es"},
      {"photo\x8D\nsynthesis", "photosynthesis", "photosynthesis"},
      {"Luned\x8D\r\nMarted\x8D", "Luned\x8D\r\nMarted\x8D", "Luned\x8D Marted\x8D"},
      {"l\x85\r\n\r\nqui\t ora ", "l\x85\r\n\r\nqui\t ora ", "l\x85 qui ora"},
      {"lone \x8D end", "lone \x8D end", "lone \x8D end"},
      {"x\x8D\x8D\ny", "x\x8Dy", "x\x8Dy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToParagraphs(c.stored), c.paragraphs) << c.stored;
    EXPECT_EQ(ToOneLine(c.stored), c.one_line) << c.stored;
  }
}

TEST(SectionTextTest, EveryLineEndBecomesOneLineFeed) {
  struct Case {
    std::string stored, lines;
  };
  // "\r\r\n\r" reads as a lone CR, a CR LF and a lone CR, hence three line feeds; taking the bytes
  // one by one would give four.
  const Case cases[] = {
      {"", ""},
      {"one line", "one line"},
      {"a\r\nb\rc\nd", "a\nb\nc\nd"},
      {"\r\n\r\n", "\n\n"},
      {"\r\r\n\r", "\n\n\n"},
      {"end\r", "end\n"},
      {"photo\x8D\nsynthesis\r\nl\x85", "photosynthesis\nl\u00e0"},
      {"cos\x8D\r\nfatto", "cos\u00ec\nfatto"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8Lines(c.stored), c.lines) << c.stored;
  for (const SectionTextCase& c : SectionTextCases()) {
    std::string want;
    // The shared cases keep their stored line ends, so the expected text is derived here: a CR
    // before a line feed is dropped and any other CR becomes one.
    for (size_t i = 0; i < c.paragraphs.size(); ++i) {
      if (c.paragraphs[i] != '\r') {
        want += c.paragraphs[i];
      } else if (i + 1 >= c.paragraphs.size() || c.paragraphs[i + 1] != '\n') {
        want += '\n';
      }
    }
    EXPECT_EQ(ToUtf8Lines(c.stored), want) << c.what;
  }
}

TEST(SectionTextTest, ControlBytesReachATerminalAsPictures) {
  EXPECT_EQ(ForTerminal("\x1B[2J\x1B]0;pwn\x07"), "\u2190[2J\u2190]0;pwn\u2022");
  // The length 10 counts the NUL and both bytes of "é". NUL and DEL change to pictures while the
  // multibyte letter passes through whole.
  EXPECT_EQ(ForTerminal(std::string("a\0b\x7F caf\u00e9", 10)), "a\u2423b\u2302 caf\u00e9");
}

TEST(TextMatchTest, ClassesMatchWithCaseAndAccentsFolded) {
  const std::string stored =
      "Fran\x87"
      "ais 9   ";  // "Français 9" as the table holds it
  for (const char* wanted : {"FRAN\u00c7AIS 9", "fran\u00e7ais 9", "francais 9", "Français 9 "}) {
    EXPECT_TRUE(ClassMatcher(wanted).Matches(stored)) << wanted;
  }
  // The first two differ from the stored class by a missing or an added ending, so a prefix match
  // would wrongly accept one. The arrow has no stored form, which makes the matcher refuse
  // everything.
  for (const char* other : {"Fran\u00e7ais", "Fran\u00e7ais 9b", "\u2192"}) {
    EXPECT_FALSE(ClassMatcher(other).Matches(stored)) << other;
  }
  EXPECT_TRUE(ClassMatcher("").Matches(stored));
  // Every letter group of the code page folds to its base letter, as search folds it.
  const std::pair<const char*, char> groups[] = {{"\x80\x87", 'c'},
                                                 {"\x81\x96\x97\x9A\xA3", 'u'},
                                                 {"\x82\x88\x89\x8A\x90", 'e'},
                                                 {"\x83\x84\x85\x86\x8E\x8F\xA0", 'a'},
                                                 {"\x8B\x8C\x8D\xA1", 'i'},
                                                 {"\x93\x94\x95\x99\xA2", 'o'},
                                                 {"\x98", 'y'},
                                                 {"\xA4\xA5", 'n'},
                                                 {"\xE1", 's'}};
  // Each byte is folded by both routes, through UTF-8 and directly: 87h becomes "ç", then "c", and
  // also "c" from the byte table. ClassMatcher compares the two results, so they must agree. Bytes
  // go in singly, so 8Dh folds as a letter and not as half a soft break.
  for (const auto& [bytes, base] : groups) {
    for (char b : std::string(bytes)) {
      std::string utf8 = StoredToUtf8(std::string(1, b), false), folded;
      ASSERT_TRUE(FoldUtf8(utf8, &folded)) << utf8;
      EXPECT_EQ(folded, std::string(1, base)) << utf8;
      EXPECT_EQ(FoldStored(std::string(1, b)), folded) << utf8;
    }
  }
}

}  // namespace
}  // namespace planfiles
