#include "frame/screen_conventions.h"

#include <gtest/gtest.h>

#include "platform/testing/scripted_runtime.h"

namespace frame {
namespace {

using platform::ScriptedRuntime;

AppState UserColours() {
  AppState st;
  st.S = "W+";
  st.BOR = "B";
  st.E = "N";
  st.BAC = "W";
  SetDrawingConstants(st);
  // Must follow the four assignments, since the strings are built from their values at this
  // moment.
  BuildColourStrings(st);
  return st;
}

TEST(ScreenConventions, ColourStringsAreBuiltFromTheFourColours) {
  AppState st = UserColours();
  EXPECT_EQ(StandardColours(st), "W+/B,N/W,B");
  EXPECT_EQ(BlinkingColours(st), "W+*/B,N/W,B");
  EXPECT_EQ(ReversedColours(st), "N/W,W+/B,B");
  EXPECT_EQ(st.INVERSE_CO, "B/W+,W/N,B");
  EXPECT_EQ(st.LOOKUP_COL, st.NORMAL_COL);
  EXPECT_EQ(st.LINE, std::string(80, '\xCD'));
  EXPECT_EQ(st.LINE1.size(), 78u);
}

TEST(ScreenConventions, MessageBoxTouchesOnlyItsFrameRowsElevenTwelveAndShadow) {
  ScriptedRuntime s;
  AppState st = UserColours();
  platform::Screen& scr = s.rt->screen();
  for (int r = 0; r < 25; ++r) scr.Fill(r, 0, 'x', 80, 0x07);
  SetStandardColours(*s.rt, st);
  WIN2(*s.rt, st);
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      bool frame_cell =
          (r == 10 || r == 13) ? (c >= 3 && c <= 76) : (r > 10 && r < 13 && (c == 3 || c == 76));
      bool blanked = (r == 11 || r == 12) && c >= 4 && c <= 75;
      bool shadow = (r >= 11 && r <= 13 && (c == 77 || c == 78)) || (r == 14 && c >= 4 && c <= 78);
      uint8_t ch = scr.At(r, c).ch;
      if (shadow) {
        EXPECT_EQ(ch, 219) << r << "," << c;
      } else if (blanked) {
        EXPECT_EQ(ch, ' ') << r << "," << c;
      } else if (!frame_cell) {
        EXPECT_EQ(ch, 'x') << r << "," << c;
      }
    }
  }
  EXPECT_EQ(s.Text(10, 3, 3), "╔══");
  EXPECT_EQ(s.Text(13, 74, 6), "══╝██x");
  EXPECT_EQ(scr.At(14, 4).attr, 0x1F);
}

TEST(ScreenConventions, OneLineBoxAndWorkingBoxes) {
  ScriptedRuntime s;
  AppState st = UserColours();
  SetStandardColours(*s.rt, st);
  WIN1(*s.rt, st);
  EXPECT_EQ(s.Text(12, 3, 2), "╚═");
  EXPECT_EQ(s.rt->screen().At(13, 77).ch, 219);
  EXPECT_EQ(s.rt->screen().At(13, 5).ch, 219);
  // The bottom shadow of this box starts at column 5, one further right than DrawShadow would put
  // it.
  EXPECT_EQ(s.rt->screen().At(13, 4).ch, ' ');
  EXPECT_EQ(s.rt->screen().At(11, 78).ch, ' ');  // the side strip is one column wide

  WORK(*s.rt, st);
  EXPECT_EQ(s.Text(11, 23, 22), "          Working ... ");
  EXPECT_EQ(s.rt->screen().At(11, 40).attr & 0x80, 0x80);  // blinking
  EXPECT_EQ(s.Text(12, 23, 23), "        Please Stand By");
  // The blink bit 0x80 is gone again on the second line.
  EXPECT_EQ(s.rt->screen().At(12, 40).attr, 0x1F);
  EXPECT_EQ(s.rt->screen().cursor_row(), 23);
  WORK3(*s.rt, st);
  EXPECT_EQ(s.Text(11, 32, 15), "Writing File...");
  EXPECT_EQ(s.Text(12, 31, 17), "{Please Stand By}");
}

TEST(ScreenConventions, CentringDropsTheFraction) {
  // 40 - 17.5 = 22.5 is cut to 22; 34 characters give exactly 23.
  EXPECT_EQ(CentreColumn(std::string(35, 'a')), 22);
  EXPECT_EQ(CentreColumn(std::string(34, 'a')), 23);
  EXPECT_EQ(CentreColumnForPrompt("Exit Quillbinder? "), 30);
}

TEST(ScreenConventions, ColourCursorModesRoundTrip) {
  ScriptedRuntime s;
  AppState st = UserColours();
  EXPECT_EQ(SK_COLCUR(*s.rt, st), "NT");  // modes created on first use
  // The blank in second place leaves the cursor mode at T.
  EXPECT_EQ(SK_COLCUR(*s.rt, st, "I "), "NT");
  EXPECT_EQ(s.rt->screen().colour().standard, platform::ParseColourPair("B/W+"));
  EXPECT_TRUE(s.rt->screen().cursor_visible());
  std::string saved = SK_COLCUR(*s.rt, st, "BF");
  EXPECT_EQ(saved, "IT");
  EXPECT_FALSE(s.rt->screen().cursor_visible());
  // Passing the saved "IT" back restores colours and cursor, while the answer is the "BF" being
  // replaced.
  EXPECT_EQ(SK_COLCUR(*s.rt, st, saved), "BF");
  EXPECT_TRUE(s.rt->screen().cursor_visible());
  EXPECT_EQ(s.rt->screen().colour().standard, platform::ParseColourPair("B/W+"));
  EXPECT_EQ(SK_COLCUR(*s.rt, st, "x?"), "IT");  // unknown letters change nothing
  EXPECT_EQ(SK_COLCUR(*s.rt, st, st.SK_COLCUR), "IT");
  // The attribute was that of "B/W+" before the last call, so the code held in the state did
  // switch the colours.
  EXPECT_EQ(s.rt->screen().colour().standard, 0x1F);
}

TEST(ScreenConventions, CloseMessageWaitsForAnyKeyAndBeepSoundsFourTicks) {
  ScriptedRuntime s;
  // The key is queued first, so that the wait finds it.
  s.term->Type("q");
  platform::KeyEvent k = CloseMessage(*s.rt);
  EXPECT_EQ(k, platform::KeyEvent::Char('q'));
  EXPECT_EQ(s.Text(24, 0, 28), "Press any key to continue...");
  BEEP(*s.rt);
  EXPECT_EQ(s.term->bell_count(), 4);
  // The clock runs at 18.2 ticks a second, so four tones of one tick take about 0.22 seconds.
  EXPECT_NEAR(s.clock->slept(), 4 / 18.2, 1e-6);
}

}  // namespace
}  // namespace frame
