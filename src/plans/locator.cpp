// The plan locator: plan page, chooser, lookups and browser.
#include "plans/locator.h"

#include <cstdio>
#include <vector>

#include "frame/plan_table.h"
#include "frame/questions.h"
#include "frame/screen_conventions.h"
#include "frame/settings.h"
#include "mouse/mouse_adapter.h"
#include "planfiles/plan_record.h"
#include "platform/db/filters.h"
#include "platform/db/work_areas.h"
#include "platform/ui/menu.h"

namespace plans {

using frame::AppState;
using platform::KeyId;
using platform::Runtime;
using platform::Screen;

namespace {

// Lists the plans of the table page by page, turns a menu choice or a lookup into the current
// record, and walks on from there. The record pointer carries the paging: DrawPlanPage reads
// forward and leaves it just past the last listed plan, and RunChooser steps back from there to
// the chosen one. SELE, QQ and XX in the shared AppState tie the parts together: the choice, the
// number after the last listed plan, and the skip made before the next page. A SELE of 99 means
// that no plan is chosen, which makes the chooser draw again and the browser stop.
constexpr uint8_t kMediumShade = frame::kMediumShade;
constexpr uint8_t kDarkShade = 178;

double Number(const platform::Value& v) {
  const auto* n = std::get_if<double>(&v);
  return n ? *n : 0;
}

std::string Title(Runtime& rt) {
  platform::Value v = rt.db().Get(planfiles::kTitle);
  const auto* s = std::get_if<std::string>(&v);
  return s ? *s : "";
}

// Only the first n characters count, and a shorter string is judged by what it has, so an empty
// title is blank. Both callers take a blank title as no plan.
bool Blank(const std::string& s, size_t n) {
  for (size_t i = 0; i < n && i < s.size(); ++i) {
    if (s[i] != ' ') return false;
  }
  return true;
}

// The slot of entry `index` (0-based, reading order): row and column.
void SlotOf(int index, int* row, int* col) {
  // Slots fill the left column before the right: index 15 gives row 17, column 11, and index 16
  // gives row 2, column 43. An index above 31 would run past the box.
  if (index < 16) {
    *row = 2 + index;
    *col = 11;
  } else {
    *row = 2 + index - 16;
    *col = 43;
  }
}

void DrawFooter(Runtime& rt, const std::string& title) {
  Screen& s = rt.screen();
  s.Box(18, 3, 21, 76, frame::kDoubleFrame);
  // The footer's top border overwrites row 18, where both list boxes end, so it is drawn after the
  // page and these joints go where the box sides meet it.
  for (int col : {10, 37, 42, 69}) s.Say(18, col, "\xCA");
  s.Say(19, 4, std::string(72, ' '));
  s.Say(20, 4, std::string(72, ' '));
  uint8_t attr = s.colour().standard;
  for (int r = 19; r <= 21; ++r) s.Fill(r, 77, kMediumShade, 2, attr);
  s.Fill(22, 4, kMediumShade, 75, attr);
  s.Say(21, frame::CentreColumn(title), title);
  s.Say(19, 18, "Highlight Option With ");
  s.Say(19, 40, "\x18 Or \x19 And Press \x11\xD9");
  s.Say(20, 25, "ESC=Exit    PageDown=Next Page");
}

// "Lesson Number?": a filter on the lesson number, or SELE 99.
void LessonLookup(Runtime& rt, AppState& st) {
  frame::WIN2(rt, st);
  double af = 0;
  std::vector<frame::Question> q(1);
  q[0].text = "Lesson Number?";
  q[0].field = frame::NumberAnswer(af, 4, "AF");
  rt.screen().Say(12, frame::CentreColumn("{ESC To Exit}"), "{ESC To Exit}");
  platform::FormResult r = frame::AskQuestions(rt, q);
  st.AF = af;
  if (af == 0 || r.last_key == platform::keys::kEsc) {
    st.SELE = 99;
    return;
  }
  platform::WorkAreas& db = rt.db();
  db.SetFilter(platform::FieldEquals(planfiles::kLesson, af));
  // With SELE equal to QQ the chooser's skip is zero, so the match found by GoTop stays current.
  st.SELE = st.QQ;
  frame::WORK(rt, st);
  db.GoTop();
  if (db.Eof()) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "No Such Lesson Number:%4.0f", af);
    frame::FlashBox(rt, st, shown, "{Try Again!}");
    db.ClearFilter();
    st.SELE = 99;
  }
}

// "Plan Title ?": a filter on the title, or SELE 99.
void TitleLookup(Runtime& rt, AppState& st) {
  frame::WIN2(rt, st);
  std::string af(30, ' ');
  std::vector<frame::Question> q(1);
  q[0].text = "Plan Title ?";
  q[0].field = frame::TextAnswer(af, 30, "AF");
  q[0].field.picture = std::string(30, 'X');
  rt.screen().Say(12, frame::CentreColumn("{ESC To Exit}"), "{ESC To Exit}");
  platform::FormResult r = frame::AskQuestions(rt, q);
  st.AF = af;
  if (frame::TrimRight(af).empty() || r.last_key == platform::keys::kEsc) {
    st.SELE = 99;
    return;
  }
  std::string titl = frame::TrimRight(af);
  for (char& c : titl) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  st.TITL = titl;
  platform::WorkAreas& db = rt.db();
  db.SetFilter(platform::FieldContains(planfiles::kTitle, titl));
  frame::WORK(rt, st);
  db.GoTop();
  st.SELE = st.QQ;
  if (Blank(Title(rt), 10)) {
    frame::FlashBox(rt, st, "No Such Plan Title: " + titl, "{Try Again!}");
    db.ClearFilter();
    st.SELE = 99;
  }
}

}  // namespace

void DrawPlanPage(Runtime& rt, AppState& st, PageVariant variant, platform::LightBarMenu& menu) {
  Screen& s = rt.screen();
  platform::WorkAreas& db = rt.db();
  uint8_t attr = s.colour().standard;
  s.Box(1, 10, 18, 37, frame::kDoubleFrame);
  s.Box(1, 42, 18, 69, frame::kDoubleFrame);
  for (int r = 2; r <= 17; ++r) {
    s.Fill(r, 38, kMediumShade, 2, attr);
    s.Fill(r, 70, kMediumShade, 2, attr);
  }
  // Both variants share the 32 slots of two 16-row columns; search gives two of them to the lookup
  // items.
  const int capacity = variant == PageVariant::kSearch ? 30 : 32;
  int listed = 0;
  while (listed < capacity && !db.Eof()) {
    char entry[64];
    std::string title = Title(rt);
    // Padding or cutting to 21 makes an entry 4 + 1 + 21 = 26 columns for a lesson number of up to
    // four digits, the inner width of a box.
    title.resize(21, ' ');
    std::snprintf(entry, sizeof entry, "%4.0f %s", Number(db.Get(planfiles::kLesson)),
                  title.c_str());
    int row, col;
    SlotOf(listed, &row, &col);
    menu.Prompt(row, col, entry);
    db.Skip(1);
    ++listed;
  }
  st.YY = static_cast<double>(listed + 1);
  st.QQ = listed + 1;
  int slot = listed;
  if (variant == PageVariant::kSearch) {
    for (const char* item : {"Enter Specific Lesson #   ", "Enter Specific Plan Title "}) {
      int row, col;
      SlotOf(slot++, &row, &col);
      menu.Prompt(row, col, item);
    }
  }
  for (; slot < 32; ++slot) {
    int row, col;
    SlotOf(slot, &row, &col);
    s.Fill(row, col, kDarkShade, 26, attr);
  }
}

bool RunChooser(Runtime& rt, AppState& st, const ChooserSetup& setup,
                const std::function<AfterChoice()>& act) {
  platform::WaitContext ctx(rt, setup.variant == PageVariant::kSearch ? "IFLIP" : "IFLIP2");
  Screen& s = rt.screen();
  platform::WorkAreas& db = rt.db();
  db.Select(frame::kPlanArea);
  uint8_t attr = s.colour().standard;
  for (int r = 0; r <= 23; ++r) s.Fill(r, 0, kDarkShade, 80, attr);
  st.UPDA = s.SaveAll();
  frame::WORK(rt, st);
  db.GoTop();
  if (db.Eof()) {
    frame::WIN2(rt, st);
    s.Say(11, frame::CentreColumn(setup.empty_table), setup.empty_table);
    s.Say(12, frame::CentreColumn("{Returning To Menu}"), "{Returning To Menu}");
    frame::CloseMessage(rt);
    return true;
  }
  for (;;) {
    st.SELE = 0;
    st.QQ = 32;
    s.Restore(st.UPDA);
    while (st.SELE == 0 || st.SELE > 34) {
      // After the last page the pointer is at the end of the table, so paging on starts over at
      // the first plan.
      if (db.Eof()) {
        frame::WORK(rt, st);
        db.GoTop();
        s.Restore(st.UPDA);
      }
      st.SELE = 0;
      st.QQ = 32;
      st.XX = 31.0;
      platform::LightBarMenu menu(rt);
      DrawPlanPage(rt, st, setup.variant, menu);
      DrawFooter(rt, setup.title);
      st.SELE = menu.Run(rt, 1, "SELE");
      st.UPDA = s.SaveAll();
      st.LK = rt.last_key();
      if (st.LK == platform::keys::kEsc) return true;
      // PageDown needs no skip: drawing the page already left the pointer where the next one
      // starts.
      if (st.LK == 3) {
        st.SELE = 99;
        continue;
      }
      if (setup.variant == PageVariant::kSearch) {
        // The lookups follow the listed plans: with 5 listed QQ is 6, so item 6 asks for a lesson
        // and item 7 for a title.
        if (st.SELE == st.QQ) {
          st.SELE = 33;
          LessonLookup(rt, st);
        } else if (st.SELE == st.QQ + 1) {
          st.SELE = 34;
          TitleLookup(rt, st);
        }
      }
    }
    // The pointer stands just past the last listed plan: with 5 listed, choosing 2 skips 2 - 6 =
    // -4, from position 6 back to plan 2.
    db.Skip(static_cast<int64_t>(st.SELE - st.QQ));
    if (act() == AfterChoice::kLeave) return false;
    s.Restore(st.UPDA);
    // XX is 31 from the page loop unless the action changed it; BrowsePlans sets 0 on Esc, so the
    // next page starts with the plan last shown.
    const double* skip = std::get_if<double>(&st.XX);
    db.Skip(skip ? static_cast<int64_t>(*skip) : 0);
  }
}

void BrowsePlans(Runtime& rt, AppState& st, const std::function<void()>& show, bool owns_filter) {
  Screen& s = rt.screen();
  platform::WorkAreas& db = rt.db();
  s.Clear();
  rt.SetScoreboard(true);
  st.BINKY = 0;
  while (st.SELE != 99) {
    // A mouse choice counts for the move it was made for only, so that Esc on a later plan is
    // never taken for an old NEXT or PREV.
    st.BINKY = 0;
    show();
    // Esc from `show` skips the prompt and reaches the Esc branch below with BEE unchanged;
    // another closing key is replaced by the one read here.
    if (st.BEE != platform::keys::kEsc) {
      platform::WaitContext ctx(rt, "BROWSE");
      s.Say(23, 1, std::string(78, ' '));
      if (mouse::M_SET_ON(rt)) {
        s.Say(23, frame::CentreColumn("   ESC=Exit   "), "   ESC=Exit   ");
        platform::LightBarMenu menu(rt);
        menu.Prompt(23, 10, "TOP");
        menu.Prompt(23, 20, "PREV");
        menu.Prompt(23, 55, "NEXT");
        menu.Prompt(23, 66, "END");
        st.BINKY = menu.Run(rt, 1, "BINKY");
      } else {
        std::string line = "ESC=Exit  Home=Top  PageUp=Prev  PageDown=Next  End=End";
        s.Say(23, frame::CentreColumn(line), line);
        rt.WaitForKey();
      }
      st.BEE = rt.last_key();
      rt.SetScoreboard(false);
    }
    int bee = static_cast<int>(st.BEE);
    int binky = static_cast<int>(st.BINKY);
    // Codes 18, 1 and 6 are PageUp, Home and End. A key or choice that fits no branch shows the
    // same plan again.
    if (bee == 18 || binky == 2) {
      db.Skip(-1);
    } else if (bee == platform::keys::kPgDn || binky == 3) {
      db.Skip(1);
    } else if (bee == 1 || binky == 1) {
      frame::WORK(rt, st);
      db.GoTop();
    } else if (bee == 6 || binky == 4) {
      frame::WORK(rt, st);
      db.GoBottom();
    } else if (bee == platform::keys::kEsc) {
      if (owns_filter) db.ClearFilter();
      st.SELE = 99;
      frame::WORK(rt, st);
      st.XX = 0.0;
    }
    // Moving past the end, or onto a title whose first four characters are blank, ends the walk.
    // After Esc SELE is 99, so the title is not tested then.
    if (db.Eof() || (st.SELE < 99 && Blank(Title(rt), 4))) {
      frame::FlashBox(rt, st, "T-t-t-thats All Folks", "{No More For That Input}");
      if (owns_filter) db.ClearFilter();
      frame::WORK(rt, st);
      db.GoTop();
      st.SELE = 99;
    }
  }
  rt.SetScoreboard(false);
}

}  // namespace plans
