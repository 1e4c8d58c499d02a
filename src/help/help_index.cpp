// The help index box and its browser key function.
#include "help/help_index.h"

#include <cctype>

#include "help/help_database.h"
#include "help/help_entry.h"
#include "help/help_window.h"
#include "platform/db/filters.h"
#include "platform/ui/table_browser.h"

namespace help {

using platform::Runtime;
using platform::WorkAreas;

namespace {

constexpr int kTop = 3;
constexpr int kBottom = 20;
// The right edge is the left edge plus 31, so the box is 32 columns wide: 48 to 79 or 0 to 31.
constexpr int kWidth = 31;
constexpr int kVisibleRows = 12;

// Works on the raw field, which is blank-padded, so a subject of blanks counts as none. A table
// without the field lists nothing.
bool HasSubject(const platform::RecordView& r) {
  int i = r.FieldIndex("HELPSUBJ");
  if (i < 0) return false;
  return r.Raw(i).find_first_not_of(' ') != std::string_view::npos;
}

}  // namespace

void HELPINDX(Runtime& rt, HelpState& h, int) {
  HelpCall& c = h.call;
  const HelpOptions& o = h.HELPOPTN;
  WorkAreas& db = rt.db();
  // HELPWOPN overwrites HELPSAVE and the box needs its own corners, so the caller's values are
  // kept here and put back at the end.
  uint32_t kept = db.RecNo();
  platform::SavedRegion kept_save = c.HELPSAVE;
  BoxCorners kept_box{c.HHTOP, c.HHLEFT, c.HHBOT, c.HHRIGHT};

  // The subject index becomes the controlling one for the length of the index.
  std::string table = TableFile(o);
  // A failed open is reported as Esc with no choice. It returns before the corners or the screen
  // have been touched.
  if (!HELPOPEN(rt, table, false, IndexFiles(o, true))) {
    c.HLPKEY = 27;
    c.HELPFIND.clear();
    return;
  }
  // The filter must be set before the count, so that HLPINDEX holds only entries with a subject.
  // Counting runs to the end of the table, hence the second GoTop.
  db.SetFilter(HasSubject);
  db.GoTop();
  c.HLPINDEX = 0;
  for (; !db.Eof(); db.Skip(1)) ++c.HLPINDEX;
  db.GoTop();

  c.HHTOP = kTop;
  c.HHBOT = kBottom;
  c.HHLEFT = o.cursor_col < 40 ? 48 : 0;
  c.HHRIGHT = c.HHLEFT + kWidth;
  HELPWOPN(rt, h);
  platform::Screen& s = rt.screen();
  // One junction, 30 fill characters and one junction make 32, so the line covers the frame on
  // both sides.
  std::string separator(1, static_cast<char>(o.left_junction));
  separator.append(kWidth - 1, static_cast<char>(o.separator_fill));
  separator += static_cast<char>(o.right_junction);
  s.Say(18, c.HHLEFT, separator);
  SetHelpColour(rt, o, 3);
  s.Say(19, c.HHLEFT + 2, std::string("Esc") + "=Cancel" + "  Enter=Select");
  if (c.HLPINDEX > kVisibleRows) {
    SetHelpColour(rt, o, 1);
    s.Say(6, c.HHRIGHT, "\x1E");
    s.Say(17, c.HHRIGHT, "\x1F");
  } else {
    // With 12 entries or fewer the frame's own right-hand character goes where the scroll marks
    // would be; a frame string too short to have one gives a blank.
    SetHelpColour(rt, o, 4);
    std::string edge(1, o.frame.size() > 3 ? o.frame[3] : ' ');
    s.Say(6, c.HHRIGHT, edge);
    s.Say(17, c.HHRIGHT, edge);
  }
  platform::ColourSet colours = s.colour();
  colours.standard = platform::ParseColourPair(o.colours[0]);
  colours.enhanced = platform::ParseColourPair(o.colours[1]);
  s.SetColour(colours);
  c.HELPFIND.clear();

  platform::BrowseTable(rt, db, 4, c.HHLEFT + 1, 17, c.HHRIGHT - 1, {"HELPSUBJ"},
                        [&rt, &h](int mode, int column) { return HELPDBIX(rt, h, mode, column); },
                        {std::string(10, ' ') + "Help Index"});

  // Back to context-key order. The record number does not depend on the index in control, so it
  // still finds the caller's record.
  HELPOPEN(rt, table, false, IndexFiles(o));
  db.ClearFilter();
  db.Goto(kept);
  // HELPSAVE now holds the screen under the index box, so it must be restored before the caller's
  // region replaces it.
  s.Restore(c.HELPSAVE);
  c.HELPSAVE = kept_save;
  c.HHTOP = kept_box.top;
  c.HHLEFT = kept_box.left;
  c.HHBOT = kept_box.bottom;
  c.HHRIGHT = kept_box.right;
}

int HELPDBIX(Runtime& rt, HelpState& h, int mode, int) {
  HelpCall& c = h.call;
  WorkAreas& db = rt.db();
  switch (mode) {
    case platform::browse_mode::kTop:
      rt.type_ahead().Feed(platform::KeyEvent::Named(platform::KeyId::kCtrlPgUp));
      return 1;
    case platform::browse_mode::kBottom:
      rt.type_ahead().Feed(platform::KeyEvent::Named(platform::KeyId::kCtrlPgDn));
      return 1;
    case platform::browse_mode::kOther: break;
    default: return 1;
  }
  int key = rt.last_key();
  // A key noted in HFNKEY wins over the last key read and is cleared at once, so that it acts only
  // once.
  if (c.HFNKEY != 0) {
    key = c.HFNKEY;
    c.HFNKEY = 0;
  }
  c.HLPKEY = key;
  if (key == 13) {
    if (c.HLPINDEX == 0) return 1;
    // EntryText drops trailing blanks, so the key is padded back to its full 26 characters for the
    // lookup.
    c.HELPFIND = EntryText(rt, "HELPKEY");
    c.HELPFIND.resize(kKeyWidth, ' ');
    return 0;
  }
  if (key == platform::keys::kEsc) return 0;
  // The range test comes first because function keys can be negative and isalpha is undefined for
  // such values.
  if (key > 0 && key < 256 && std::isalpha(key)) {
    // A letter that begins no subject leaves the highlight on the entry it was on.
    uint32_t before = db.RecNo();
    char typed = static_cast<char>(key);
    char upper = static_cast<char>(std::toupper(key));
    // A typed "s" seeks "s" and then "S"; a typed "S" is sought once.
    if (!db.Seek(platform::Value{std::string(1, typed)}) &&
        !(upper != typed && db.Seek(platform::Value{std::string(1, upper)}))) {
      db.Goto(before);
    }
  }
  return 1;
}

}  // namespace help
