/*
 * Draws on a fresh Screen in each test and reads the cells back to check clipping, frames, save
 * and restore, and clearing.
 */
#include "platform/screen/screen.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Eight bytes in Box's clockwise order from the top-left corner; with no ninth, the interior must
// stay as it was.
const char kDouble[] = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";

TEST(Screen, SayClipsAtTheRightEdgeAndMovesTheCursor) {
  Screen s;
  s.Say(3, 75, "abcdefgh");
  EXPECT_EQ(s.RowText(3).substr(75), "abcde");
  EXPECT_EQ(s.cursor_row(), 3);
  s.Say(30, 0, "off screen");  // ignored, not a crash
  s.Say(5, -2, "xyz");
  EXPECT_EQ(s.At(5, 0).ch, 'z');
}

TEST(Screen, BoxDrawsTheFrameAndLeavesTheInteriorAlone) {
  Screen s;
  // The shaded background differs from both a blank and the box colour, so a stray write inside
  // the frame would show.
  for (int r = 0; r < kScreenRows; ++r) s.Fill(r, 0, 0xB0, kScreenCols, 0x07);
  s.SetColour("W+/B");
  s.Box(10, 3, 13, 76, kDouble);
  EXPECT_EQ(s.At(10, 3).ch, 0xC9);
  EXPECT_EQ(s.At(10, 4).ch, 0xCD);
  EXPECT_EQ(s.At(10, 76).ch, 0xBB);
  EXPECT_EQ(s.At(11, 76).ch, 0xBA);
  EXPECT_EQ(s.At(13, 76).ch, 0xBC);
  EXPECT_EQ(s.At(13, 3).ch, 0xC8);
  EXPECT_EQ(s.At(12, 3).ch, 0xBA);
  EXPECT_EQ(s.At(10, 3).attr, 0x1F);
  EXPECT_EQ(s.At(11, 4), (Cell{0xB0, 0x07}));  // interior untouched
  EXPECT_EQ(s.At(9, 3).ch, 0xB0);
}

TEST(Screen, SavedRegionsRestoreExactlyWhatWasThere) {
  Screen s;
  s.Say(2, 2, "keep me");
  SavedRegion all = s.SaveAll();
  // Columns 2 to 5 hold just "keep", so restoring this part after Clear must leave "me" blank.
  SavedRegion part = s.Save(2, 2, 2, 5);
  s.Clear();
  s.Restore(part);
  EXPECT_EQ(s.RowText(2).substr(0, 9), "  keep   ");
  s.Clear();
  s.Restore(all);
  EXPECT_EQ(s.RowText(2).substr(2, 7), "keep me");
}

TEST(Screen, ClearToEndOfLineBlanksInTheStandardColour) {
  Screen s;
  s.Say(4, 0, "0123456789");
  s.SetColour("W/B");
  s.ClearToEol(4, 5);
  EXPECT_EQ(s.RowText(4).substr(0, 10), "01234     ");
  // Column 79 proves the blanking reaches the edge in the new colour, while column 4 keeps the
  // colour it was written in.
  EXPECT_EQ(s.At(4, 79).attr, 0x17);
  EXPECT_EQ(s.At(4, 4).attr, 0x07);
}

}  // namespace
}  // namespace platform
