// Screen conventions: colour strings, boxes, shadows, centring, closing messages, modes, tones.
#include "frame/screen_conventions.h"

namespace frame {

using platform::Runtime;
using platform::Screen;

void SetDrawingConstants(AppState& st) {
  st.LINE = std::string(80, '\xCD');
  st.LINE1 = std::string(78, '\xCD');
  st.FRAME = kDoubleFrame;
}

std::string StandardColours(const AppState& st) {
  return st.S + "/" + st.BOR + "," + st.E + "/" + st.BAC + "," + st.BOR;
}

std::string BlinkingColours(const AppState& st) {
  return st.S + "*/" + st.BOR + "," + st.E + "/" + st.BAC + "," + st.BOR;
}

std::string ReversedColours(const AppState& st) {
  return st.E + "/" + st.BAC + "," + st.S + "/" + st.BOR + "," + st.BOR;
}

// The results are copies: a later change of S, BOR, E or BAC reaches them only when this runs
// again. INVERSE_CO swaps the two colours inside each pair, while ReversedColours exchanges the
// pairs themselves.
void BuildColourStrings(AppState& st) {
  st.NORMAL_COL = StandardColours(st);
  st.INVERSE_CO = st.BOR + "/" + st.S + "," + st.BAC + "/" + st.E + "," + st.BOR;
  st.BLANK_COLO = st.NORMAL_COL;
  st.LOOKUP_COL = st.NORMAL_COL;
  st.MESSAGE_CO = st.NORMAL_COL;
}

void SetStandardColours(Runtime& rt, const AppState& st) {
  rt.screen().SetColour(StandardColours(st));
}

void DrawShadow(Screen& screen, int top, int left, int bottom, int right, uint8_t ch,
                int side_width) {
  // The shadow takes the standard colour in force at the call, so the caller sets its colours
  // first.
  uint8_t attr = screen.colour().standard;
  for (int r = top + 1; r <= bottom; ++r) screen.Fill(r, right + 1, ch, side_width, attr);
  // For WIN2's box the side strip covers columns 77-78 of rows 11-13, and this row starts at
  // column 4 with 76 + 2 - 3 = 75 characters, ending at column 78 under the strip.
  screen.Fill(bottom + 1, left + 1, ch, right + side_width - left, attr);
}

// The cast cuts toward zero: 81 characters give -0.5 and column 0, but 82 give -1, so a message
// must fit the 80 columns.
int CentreColumn(std::string_view message) {
  return static_cast<int>(40.0 - static_cast<double>(message.size()) / 2.0);
}

void SayCentred(Screen& screen, int row, std::string_view text) {
  screen.Say(row, CentreColumn(text), text);
}

int CentreColumnForPrompt(std::string_view prompt) {
  return static_cast<int>(40.0 - static_cast<double>(prompt.size() + 2) / 2.0);
}

void WIN2(Runtime& rt, AppState& st) {
  Screen& s = rt.screen();
  // A frame already chosen is kept; only an empty one is replaced. WIN1 overwrites FRAME instead,
  // so a WIN2 after it draws the double frame.
  if (st.FRAME.empty()) st.FRAME = kDoubleFrame;
  s.Box(10, 3, 13, 76, st.FRAME);
  s.Say(11, 4, std::string(72, ' '));
  s.Say(12, 4, std::string(72, ' '));
  DrawShadow(s, 10, 3, 13, 76, kFullBlock, 2);
}

void WIN1(Runtime& rt, AppState& st) {
  Screen& s = rt.screen();
  st.FRAME = kDoubleFrame;
  s.Box(10, 3, 12, 76, st.FRAME);
  s.Say(11, 4, std::string(72, ' '));
  uint8_t attr = s.colour().standard;
  for (int r = 11; r <= 13; ++r) s.Fill(r, 77, kFullBlock, 1, attr);
  // 73 characters from column 5 end at column 77, where they meet the side strip.
  s.Fill(13, 5, kFullBlock, 73, attr);
}

namespace {

void WorkingBox(Runtime& rt, AppState& st, int col1, const char* line1, int col2,
                const char* line2) {
  WIN2(rt, st);
  Screen& s = rt.screen();
  s.SetColour(BlinkingColours(st));
  s.Say(11, col1, line1);
  s.SetColour(StandardColours(st));
  s.Say(12, col2, line2);
  s.SetCursor(23, 0);
}

}  // namespace

void WORK(Runtime& rt, AppState& st) {
  WorkingBox(rt, st, 23, "          Working ... ", 23, "        Please Stand By");
}

void WORK3(Runtime& rt, AppState& st) {
  WorkingBox(rt, st, 32, "Writing File...", 31, "{Please Stand By}");
}

platform::KeyEvent CloseMessage(Runtime& rt, int cursor_col) {
  platform::WaitContext ctx(rt, "CLOSEMSG");
  Screen& s = rt.screen();
  s.Say(24, 0, "Press any key to continue...");
  s.SetCursor(23, cursor_col);
  return rt.WaitForKey();
}

// The old code is put together before anything changes, so a caller can keep the answer and pass
// it back later to restore both halves.
std::string SK_COLCUR(Runtime& rt, AppState& st, std::optional<std::string_view> code) {
  if (st.sk_color_mode.empty()) st.sk_color_mode = "N";
  if (st.sk_cursor_mode.empty()) st.sk_cursor_mode = "T";
  std::string before = st.sk_color_mode + st.sk_cursor_mode;
  if (!code) return before;
  if (!code->empty()) {
    const std::string* colours = nullptr;
    switch ((*code)[0]) {
      case 'N': colours = &st.NORMAL_COL; break;
      case 'I': colours = &st.INVERSE_CO; break;
      case 'B': colours = &st.BLANK_COLO; break;
      case 'L': colours = &st.LOOKUP_COL; break;
      case 'M': colours = &st.MESSAGE_CO; break;
      default: break;
    }
    // An unknown letter, a small one included, leaves the pointer null, so neither the screen
    // colour nor the stored mode changes.
    if (colours) {
      rt.screen().SetColour(*colours);
      st.sk_color_mode = std::string(1, (*code)[0]);
    }
  }
  // The cursor half is handled apart from the colour half: " F" hides the cursor and leaves the
  // colours alone. Characters after the second are ignored.
  if (code->size() > 1) {
    char c = (*code)[1];
    if (c == 'T' || c == 'F') {
      rt.SetCursor(c == 'T');
      st.sk_cursor_mode = std::string(1, c);
    }
  }
  return before;
}

void BEEP(Runtime& rt) {
  for (int hz : {434, 244, 352, 132}) rt.Tone(hz, 1);
}

}  // namespace frame
