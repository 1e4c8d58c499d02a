/*
 * Checks MemoText from outside: a text is loaded, in some tests edited, and its stored form
 * compared with the one expected. The tables use a readable notation, `~` for a soft break and `|`
 * for a hard one, which Stored turns into stored text and Readable turns back. The table of edits
 * also checks the cursor that the edit returns, and the last test compares two ways of wrapping
 * the same long text.
 */
#include "platform/ui/memo_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/testing/memo_notation.h"

namespace platform {
namespace {

TEST(MemoText, LoadsBreaksWrapsLongLinesAndStoresBack) {
  struct Case {
    const char* name;
    std::string in;
    int width;
    const char* stored;
  } cases[] = {
      {"soft breaks stay where they stand", Stored("a ~b ~c|d"), 10, "a ~b ~c|d"},
      {"a long line wraps after its last blank", Stored("one two three four"), 9,
       "one two ~three ~four"},
      {"a blank just past the width stays on the line", Stored("abcd efgh"), 4, "abcd ~efgh"},
      {"a word longer than a line is cut", Stored("abcdefghij"), 4, "abcd~efgh~ij"},
      {"lone CR and LF are hard breaks", "a\rb\nc\r\n", 10, "a|b|c|"},
      {"tabs become blanks to the next stop", "a\tb\tc", 20, "a   b   c"},
      {"a lone 8Dh is a character",
       "a\x8D"
       "b",
       10,
       "a\x8D"
       "b"},
      {"the empty text", "", 10, ""},
  };
  for (const Case& c : cases) {
    // The tab width of 4 is why the tab case expects three blanks after "a".
    MemoText t(c.in, c.width, 4);
    EXPECT_EQ(Readable(t.Stored()), c.stored) << c.name;
  }
}

TEST(MemoText, EditsRewrapTheParagraphAndKeepTheCursorOnItsCharacter) {
  struct Case {
    const char* name;
    const char* text;
    int width;
    std::function<TextPos(MemoText&)> edit;
    const char* stored;
    TextPos cursor;
  } cases[] = {
      {"an insert pushes words down the paragraph",
       "aaa bbb ~ccc ddd ~eee",
       8,
       [](MemoText& t) {
         // "xyaaa bbb " has 10 characters, so it is cut after the blank at index 5; "bbb " then
         // takes "ccc " to fill 8 characters, and "ddd " takes "eee".
         return t.Insert({0, 0}, "xy", true);
       },
       "xyaaa ~bbb ccc ~ddd eee",
       {0, 2}},
      {"an erase pulls words up",
       "aaa ~bbb ~ccc",
       8,
       [](MemoText& t) {
         return t.Erase({0, 0}, 4, true);
       },
       "bbb ccc",
       {0, 0}},
      {"erasing at a line start lets the line above take the rest",
       "aaaa ~bb cccc",
       8,
       [](MemoText& t) {
         return t.Erase({1, 0}, 1, true);
       },
       "aaaa b ~cccc",
       {0, 5}},
      {"typing at the end of a full line carries the word over",
       "aaa bbbb",
       8,
       [](MemoText& t) {
         return t.Insert({0, 8}, "x", true);
       },
       "aaa ~bbbbx",
       {1, 5}},
      {"a change stops re-wrapping where the old lines come back",
       "aa ~bbbbbbb ~cc ~dd",
       8,
       [](MemoText& t) {
         // "cc " and "dd" would fit on one line of 8, but the first line comes out unchanged by
         // the re-wrap, so the lines below are not looked at.
         return t.Insert({0, 0}, "x", true);
       },
       "xaa ~bbbbbbb ~cc ~dd",
       {0, 1}},
      {"without wrap a line just grows",
       "aaa ~bbb",
       4,
       [](MemoText& t) {
         // Seven characters stay on one line at width 4, since only a re-wrap would split them.
         return t.Insert({0, 3}, "zzz", false);
       },
       "aaazzz ~bbb",
       {0, 6}},
      {"a break in a wrapped line ends the paragraph there",
       "one ~two ~six",
       8,
       [](MemoText& t) {
         return t.Break({1, 0}, true);
       },
       "one |two six",
       {1, 0}},
      {"a join of two paragraphs re-wraps them as one",
       "aaa|bbb ccc",
       8,
       [](MemoText& t) { return t.JoinNext(0, true); },
       "aaabbb ~ccc",
       {0, 3}},
      {"deleting a middle line closes the paragraph up",
       "aa ~bb ~cc|dd",
       8,
       [](MemoText& t) { return t.DeleteLine(1, true); },
       "aa cc|dd",
       {0, 3}},
      {"deleting a paragraph's last line moves its hard break up",
       "aa ~bb|cc",
       8,
       [](MemoText& t) { return t.DeleteLine(1, true); },
       "aa |cc",
       {1, 0}},
      {"deleting the last line drops the break before it",
       "aa|bb",
       8,
       [](MemoText& t) { return t.DeleteLine(1, true); },
       "aa",
       {0, 0}},
      {"a blank line splits a paragraph",
       "aa ~bb",
       8,
       [](MemoText& t) { return t.InsertBlankLine(1); },
       "aa ||bb",
       {1, 0}},
      {"reformat re-wraps text loaded at another width",
       "a ~b ~c ~d|e ~f",
       8,
       [](MemoText& t) {
         // Loading leaves the short lines as they are, so it takes Reformat to join them; two
         // lines of 2 characters before the cursor put it at column 4.
         return t.Reformat({2, 0});
       },
       "a b c d|e ~f",
       {0, 4}},
  };
  for (const Case& c : cases) {
    MemoText t(Stored(c.text), c.width, 4);
    TextPos at = c.edit(t);
    EXPECT_EQ(Readable(t.Stored()), c.stored) << c.name;
    EXPECT_EQ(at, c.cursor) << c.name << ": at " << at.line << "," << at.col;
  }
}

TEST(MemoText, ReformatOfAVeryLongLineMatchesWrappingOnLoad) {
  std::string words;
  // Numbers of one and two digits give words of unequal length, so the breaks fall at changing
  // columns.
  for (int i = 0; i < 3000; ++i) words += "word" + std::to_string(i % 97) + " ";
  MemoText loaded(words, 75, 4);
  MemoText edited("", 75, 4);
  // Wrap is off here, so the whole text sits in one line until Reformat splits it.
  edited.Insert({0, 0}, words, false);
  edited.Reformat({0, 0});
  EXPECT_EQ(edited.Stored(), loaded.Stored());
  for (int i = 0; i < loaded.line_count(); ++i) {
    // The width of 75 plus the one trailing blank a wrapped line may hold.
    EXPECT_LE(loaded.line(i).text.size(), 76u);
  }
}

}  // namespace
}  // namespace platform
