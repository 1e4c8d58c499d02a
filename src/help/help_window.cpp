// The help window, the "No HELP" box and the box primitives of the help screens.
#include "help/help_window.h"

#include <algorithm>

#include "help/help_database.h"
#include "help/help_entry.h"
#include "platform/base/text.h"
#include "platform/base/value.h"
#include "platform/db/work_areas.h"
#include "platform/ui/memo_editor.h"
#include "platform/ui/memo_text.h"

namespace help {

using platform::Runtime;
using platform::Screen;

namespace {

// Key codes follow the numbering in fn_keys: F1 is 28 and Fn is 1 - n from F2 on, so F7 is -6.
constexpr int kF1 = 28;
constexpr int kF7 = -6;
constexpr int kEsc = 27;
// Used both for counting lines and by the viewer; the two must agree or the box is sized for a
// different wrapping.
constexpr int kTabWidth = 4;
constexpr int kAutoLeft = 8;
constexpr int kAutoRight = 72;
constexpr int kMaxAutoRows = 7;

using platform::Upper;

// Strips leading blanks as well, which EntryText leaves in place.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The key a help screen acts on: the recorder's note wins over the key read.
int DecidingKey(Runtime& rt, HelpState& h) {
  int key = rt.last_key();
  // The note is cleared as it is read; left standing, it would hide every later key.
  if (h.call.HFNKEY != 0) {
    key = h.call.HFNKEY;
    h.call.HFNKEY = 0;
  }
  return key;
}

bool EndsWindow(int key) { return key == kEsc || key == kF1 || key == kF7; }

void Separator(Screen& s, const HelpOptions& o, int row, int left, int right) {
  std::string line(1, static_cast<char>(o.left_junction));
  // Columns 8 to 72 give 1 + 63 + 1 = 65 characters. The lower bound keeps a negative width from
  // turning into a huge size_t.
  line.append(static_cast<size_t>(std::max(right - left - 1, 0)),
              static_cast<char>(o.separator_fill));
  line += static_cast<char>(o.right_junction);
  s.Say(row, left, line);
}

// The text's line count as the viewer wraps it; an empty text has none.
int LineCount(const std::string& text, int width) {
  if (text.empty()) return 0;
  return platform::MemoText(text, std::max(width, 1), kTabWidth).line_count();
}

// The least height, bottom - top = 5, holds the frame, title, separator and key line but no text
// row; HELPSHOW handles that case by waiting for keys itself.
bool StoredWindowFits(const BoxCorners& b) {
  return b.top >= 0 && b.left >= 0 && b.bottom < platform::kScreenRows &&
         b.right < platform::kScreenCols && b.bottom - b.top >= 5 && b.right - b.left >= 7;
}

void SetCorners(HelpState& h, const BoxCorners& c) {
  h.call.HHTOP = c.top;
  h.call.HHLEFT = c.left;
  h.call.HHBOT = c.bottom;
  h.call.HHRIGHT = c.right;
}

}  // namespace

// The box takes rows + 6 screen rows, which leaves exactly `rows` for text. With 3 lines and the
// cursor on row 5 it runs from 6 to 14; on row 20 it runs from 11 to 19. The limits 18 and 6 keep
// the bottom at 23 or less and the top at 1 or more. A longer text keeps 7 rows and scrolls.
BoxCorners AutomaticCorners(int lines, int cursor_row, bool field_active) {
  int rows = std::min(lines, kMaxAutoRows);
  BoxCorners c{0, kAutoLeft, 0, kAutoRight};
  if (cursor_row + rows < 18 && field_active) {
    c.top = cursor_row + 1;
    c.bottom = c.top + rows + 5;
  } else if (cursor_row - rows > 6 && field_active) {
    c.bottom = cursor_row - 1;
    c.top = c.bottom - rows - 5;
  } else {
    c.top = 12 - rows / 2;
    c.bottom = c.top + rows + 5;
  }
  return c;
}

void SetHelpColour(Runtime& rt, const HelpOptions& o, int slot) {
  // Slots count from 1 and the array from 0; a slot outside 1 to 4 would index past it.
  rt.screen().SetColour(o.colours[static_cast<size_t>(slot - 1)]);
}

void HELPDROP(Runtime& rt, int top, int left, int bottom, int right) {
  Screen& s = rt.screen();
  auto shade = [&s](int row, int col) {
    if (row < 0 || row >= platform::kScreenRows || col < 0 || col >= platform::kScreenCols) return;
    platform::Cell c = s.At(row, col);
    s.Put(row, col, std::string(1, static_cast<char>(c.ch)), kShadowAttr);
  };
  // The side strip starts one row below the top and the foot two columns in from the left, which
  // gives the offset look. The cells where they meet are shaded twice with the same result.
  for (int r = top + 1; r <= bottom + 1; ++r) {
    shade(r, right + 1);
    shade(r, right + 2);
  }
  for (int c = left + 2; c <= right + 2; ++c) shade(bottom + 1, c);
}

void HELPWOPN(Runtime& rt, HelpState& h) {
  Screen& s = rt.screen();
  const HelpCall& c = h.call;
  // Must come before any painting. The extra row and two columns match how far HELPDROP reaches,
  // so restoring the region removes the shadow too.
  h.call.HELPSAVE = s.Save(c.HHTOP, c.HHLEFT, c.HHBOT + 1, c.HHRIGHT + 2);
  SetHelpColour(rt, h.HELPOPTN, 4);
  if (h.HELPOPTN.shadow) HELPDROP(rt, c.HHTOP, c.HHLEFT, c.HHBOT, c.HHRIGHT);
  s.ClearRegion(c.HHTOP, c.HHLEFT, c.HHBOT, c.HHRIGHT);
  s.Box(c.HHTOP, c.HHLEFT, c.HHBOT, c.HHRIGHT, h.HELPOPTN.frame);
}

void HELPTITL(Runtime& rt, HelpState& h) {
  const HelpCall& c = h.call;
  int width = c.HHRIGHT - c.HHLEFT - 2;
  std::string title = "Help";
  std::string t = Trim(c.HTITL);
  if (!t.empty()) title += " on " + Upper(t);
  if (static_cast<int>(title.size()) > width) title.resize(static_cast<size_t>(std::max(width, 0)));
  SetHelpColour(rt, h.HELPOPTN, 3);
  int len = static_cast<int>(title.size());
  // In a box from 8 to 72, "Help on WRITE" has 13 characters and starts at column 8 + (64 - 13) /
  // 2 = 33.
  rt.screen().Say(c.HHTOP + 1, c.HHLEFT + (c.HHRIGHT - c.HHLEFT - len) / 2, title);
}

void HELPWIND(Runtime& rt, HelpState& h, int lines) {
  Screen& s = rt.screen();
  const HelpCall& c = h.call;
  int width = c.HHRIGHT - c.HHLEFT - 2;
  HELPWOPN(rt, h);
  // Drawn before the title because it relies on the frame colour HELPWOPN left set. The key line
  // in turn uses the colour HELPTITL leaves.
  Separator(s, h.HELPOPTN, c.HHBOT - 2, c.HHLEFT, c.HHRIGHT);
  HELPTITL(rt, h);
  std::string keys = "Esc=Cancel  F1=Index";
  if (static_cast<int>(keys.size()) > width) keys.resize(static_cast<size_t>(std::max(width, 0)));
  s.Say(c.HHBOT - 1, c.HHLEFT + 2, keys);
  SetHelpColour(rt, h.HELPOPTN, 1);
  // The marks lie on the right frame, so they have to follow HELPWOPN, which would draw over them.
  if (lines > c.HHBOT - c.HHTOP - 4) {
    s.Say(c.HHTOP + 2, c.HHRIGHT, "\x1E");
    s.Say(c.HHBOT - 3, c.HHRIGHT, "\x1F");
  }
}

int HELPMEMO(Runtime& rt, HelpState& h, int mode, int, int) {
  // These calls carry no key to decide on, so HLPKEY and any recorded note stay as they are.
  if (mode == platform::memo_mode::kIdle || mode == platform::memo_mode::kStart) {
    return platform::memo_answer::kDefault;
  }
  h.call.HLPKEY = DecidingKey(rt, h);
  return EndsWindow(h.call.HLPKEY) ? platform::memo_answer::kAbandon
                                   : platform::memo_answer::kIgnore;
}

void HELPNONE(Runtime& rt, HelpState& h) {
  Screen& s = rt.screen();
  SetCorners(h, {10, 8, 14, 72});
  HELPWOPN(rt, h);
  Separator(s, h.HELPOPTN, 12, 8, 72);
  SetHelpColour(rt, h.HELPOPTN, 1);
  s.Say(11, 20, " No HELP is available on desired topic. ");
  SetHelpColour(rt, h.HELPOPTN, 3);
  s.Say(13, 20, "Esc=Cancel  F1=Index");
  // F7 does not end this box, although it ends the help window.
  do {
    rt.WaitForKey();
    h.call.HLPKEY = DecidingKey(rt, h);
  } while (h.call.HLPKEY != kEsc && h.call.HLPKEY != kF1);
}

void HELPSHOW(Runtime& rt, HelpState& h) {
  HelpCall& c = h.call;
  platform::WorkAreas& db = rt.db();
  // Clears what an earlier round left, so that an old key or entry cannot be taken for this one's.
  // HELPREC stays 0 when no entry is found.
  c.HLPKEY = 0;
  c.HFNKEY = 0;
  c.HELPREC = 0;
  c.HELPINDR.clear();
  rt.SetKey(kF1, "HELPSETF1");
  if (!FindHelpEntry(rt, c.HELPFIND)) {
    HELPNONE(rt, h);
  } else {
    c.HELPREC = db.RecNo();
    c.HTITL = EntryText(rt, "HELPTITL");
    c.HSUBJ = EntryText(rt, "HELPSUBJ");
    c.HELPINDR = EntryText(rt, "HELPINDT");
    int trow = EntryNumber(rt, "HELPTROW");
    int nrow = EntryNumber(rt, "HELPNROW");
    // A zero top row alone is a valid stored window, so the height is tested as well; only when
    // both are zero is the window automatic.
    bool stored = trow != 0 || nrow != 0;
    BoxCorners box{trow, EntryNumber(rt, "HELPLCOL"), 0, 0};
    box.bottom = trow + nrow;
    box.right = box.left + EntryNumber(rt, "HELPNCOL");
    // A stored window that leaves the screen, or has no room for its title, separator and
    // key line, is placed automatically instead.
    if (stored && !StoredWindowFits(box)) stored = false;
    // The columns are settled first because the line count depends on the width; the rows follow
    // once the lines are counted.
    if (!stored) {
      box.left = kAutoLeft;
      box.right = kAutoRight;
    }
    if (c.HELPINDR.empty()) {
      c.HTEXT = Trim(EntryText(rt, "HELPTEXT"));
    } else {
      std::string other = c.HELPINDR;
      other.resize(kKeyWidth, ' ');
      c.HTEXT.clear();
      // Only the text comes from the other entry; title and window stay this entry's own. The full
      // key is compared after the seek, and without an exact match the text stays empty.
      if (db.Seek(platform::Value{other})) {
        std::string k = EntryText(rt, "HELPKEY");
        k.resize(kKeyWidth, ' ');
        if (k == other) c.HTEXT = Trim(EntryText(rt, "HELPTEXT"));
      }
      // The seek moved the record, so the entry on show is made current again.
      db.Goto(c.HELPREC);
    }
    // The viewer wraps one column short of the text area, where a wrapped line may keep the
    // blank it broke at; the box is sized by the lines the viewer will show.
    int wrap = box.right - box.left - 6;
    // For columns 8 to 72 the wrap width is 58, while the text area, 11 to 69, has 59 columns.
    int lines = LineCount(c.HTEXT, wrap);
    if (!stored) {
      BoxCorners a = AutomaticCorners(lines, h.HELPOPTN.cursor_row, !h.HELPOPTN.no_field);
      box.top = a.top;
      box.bottom = a.bottom;
    }
    SetCorners(h, box);
    HELPWIND(rt, h, lines);
    platform::Window area{box.top + 3, box.left + 3, box.bottom - 3, box.right - 3};
    if (area.bottom >= area.top && area.right >= area.left) {
      platform::MemoEdit(rt, c.HTEXT, area, false, std::max(wrap, 1), kTabWidth,
                         [&rt, &h](int mode, int line, int column) {
                           return HELPMEMO(rt, h, mode, line, column);
                         });
    } else {
      // No text rows to view: the window still answers its keys.
      do {
        rt.WaitForKey();
        c.HLPKEY = DecidingKey(rt, h);
      } while (!EndsWindow(c.HLPKEY));
    }
  }
  rt.SetKey(kF1, "");
  // Both branches opened their box through HELPWOPN, so this one restore serves the window and the
  // "No HELP" box.
  rt.screen().Restore(c.HELPSAVE);
  // A key noted after the last one was decided still counts, and replaces the answer in HLPKEY.
  if (c.HFNKEY != 0) {
    c.HLPKEY = c.HFNKEY;
    c.HFNKEY = 0;
  }
  c.HELPINDR.clear();
}

}  // namespace help
