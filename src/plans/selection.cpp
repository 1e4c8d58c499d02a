// Plan selection.
#include "plans/selection.h"

#include <cstdio>
#include <string>
#include <vector>

#include "frame/plan_table.h"
#include "frame/questions.h"
#include "frame/screen_conventions.h"
#include "frame/settings.h"
#include "planfiles/plan_record.h"
#include "plans/reader.h"
#include "platform/base/text.h"
#include "platform/db/filters.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/ui/menu.h"

namespace plans {

using frame::AppState;
using platform::Runtime;
using platform::Screen;

namespace {

using platform::Padded;
using platform::Upper;

// Lets the user narrow the plans by class, title, lesson number, date or number range, then hands
// over to the reader or to the lists and labels with that filter in force. FIND loops over the
// menu; RunSelection asks the question, sets the filter and goes to the first match, where end of
// table means nothing matched. State passes through AppState: SELECTN holds the value sought or
// the text for a message, SELECTNUM the choice, or 20 for no match.
std::string Shown(const platform::Value& v) {
  // Numbers and dates give an empty string, so RunSelection turns them into text before a message
  // needs them.
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

// One question in the message box with "{ESC To Exit}" below it; true unless Esc ended it.
bool Ask(Runtime& rt, AppState& st, const std::string& question, platform::FormField field) {
  frame::WIN2(rt, st);
  std::vector<frame::Question> q(1);
  q[0].text = question;
  q[0].field = std::move(field);
  rt.screen().Say(12, frame::CentreColumn("{ESC To Exit}"), "{ESC To Exit}");
  return frame::AskQuestions(rt, q).last_key != platform::keys::kEsc;
}

// Runs selection `choice` (2..6): its question and filter. Answers false when the question was
// left blank or with Esc (nothing done); otherwise SELECTNUM is 20 when nothing matched.
bool RunSelection(Runtime& rt, AppState& st, int choice) {
  platform::WorkAreas& db = rt.db();
  char text[96];
  switch (choice) {
    case 2:
    case 3: {
      std::string answer(30, ' ');
      // Ask must run first, since it fills `answer`. Thirty untouched blanks trim to nothing and
      // count as no answer.
      if (!Ask(rt, st, choice == 2 ? "Class?" : "Title?",
               frame::TextAnswer(answer, 30, "SELECTN")) ||
          frame::TrimRight(answer).empty()) {
        return false;
      }
      std::string wanted = Upper(frame::TrimRight(answer));
      // LOOK builds its line from SELECTN, so this is set before either call. In both branches the
      // box is up before GoTop looks for the first match.
      st.SELECTN = wanted;
      if (choice == 2) {
        db.SetFilter(platform::FieldContains(planfiles::kClass, wanted));
        LOOK(rt, st);
      } else {
        LOOK(rt, st);
        db.SetFilter(platform::FieldContains(planfiles::kTitle, wanted));
      }
      db.GoTop();
      break;
    }
    case 4: {
      double n = 0;
      // Zero doubles as "no answer", so lesson 0 is reached through a range, not here.
      if (!Ask(rt, st, "Lesson Number?", frame::NumberAnswer(n, 4, "SELECTN")) || n == 0)
        return false;
      st.SELECTN = n;
      db.SetFilter(platform::FieldEquals(planfiles::kLesson, n));
      db.GoTop();
      std::snprintf(text, sizeof text, "%4.0f", n);
      // SELECTN stays a number unless the search fails; then lesson 12 becomes "  12" for the
      // message.
      if (db.Eof()) st.SELECTN = std::string(text);
      break;
    }
    case 5: {
      // Today is the offered answer, so accepting it unchanged looks for the plans that cover
      // today.
      platform::Date d = rt.clock().Today();
      if (!Ask(rt, st, "Date?", frame::DateAnswer(d, "SELECTN")) || d.blank()) return false;
      st.SELECTN = d;
      frame::WORK(rt, st);
      db.SetFilter(platform::DateWithin(planfiles::kStart, planfiles::kEnd, d));
      db.GoTop();
      if (db.Eof()) st.SELECTN = platform::FormatDate(d, rt.switches().date_format);
      break;
    }
    case 6: {
      // The ends start at the full four-digit span, so an end left as offered sets no narrower
      // limit: 0 and 20 take the lessons up to 20.
      st.MIN = 0;
      st.MAX = 9999;
      frame::WIN2(rt, st);
      std::vector<frame::Question> q(2);
      q[0].row = 11;
      q[0].text = "From Lesson Number?";
      q[0].field = frame::NumberAnswer(st.MIN, 4, "MIN");
      q[1].row = 12;
      q[1].text = "To Lesson Number?";
      q[1].field = frame::NumberAnswer(st.MAX, 4, "MAX");
      if (frame::AskQuestions(rt, q).last_key == platform::keys::kEsc) return false;
      db.SetFilter(platform::FieldInRange(planfiles::kLesson, st.MIN, st.MAX));
      db.GoTop();
      std::snprintf(text, sizeof text, "From: %4.0f to %4.0f", st.MIN, st.MAX);
      if (db.Eof()) st.SELECTN = std::string(text);
      break;
    }
    default: break;
  }
  // Each case has run GoTop under its new filter, so end of table means no record passed it. 20
  // lies outside the menu's own numbers and cannot be taken for a choice.
  if (db.Eof()) st.SELECTNUM = 20;
  return true;
}

}  // namespace

// Only draws: it neither filters nor moves in the table. A number or date in SELECTN would leave
// nothing after "Looking For".
void LOOK(Runtime& rt, AppState& st) {
  frame::WIN2(rt, st);
  std::string line = "Looking For " + Shown(st.SELECTN);
  rt.screen().Say(11, frame::CentreColumn(line), line);
  rt.screen().Say(12, frame::CentreColumn("Please Stand By"), "Please Stand By");
}

void FIND(Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "FIND");
  Screen& s = rt.screen();
  platform::WorkAreas& db = rt.db();
  db.Select(frame::kPlanArea);
  for (;;) {
    s.Say(24, 0, std::string(75, ' '));
    st.SELECTNUM = 0;
    s.Box(6, 10, 13, 22, frame::kDoubleFrame);
    uint8_t attr = s.colour().standard;
    // The shadow sits one row down and one column right of the box: columns 23 and 24 beside it,
    // then row 14 from column 11 to 24, so that the two strips meet at the corner.
    for (int r = 7; r <= 13; ++r) s.Fill(r, 23, frame::kMediumShade, 2, attr);
    s.Fill(14, 11, frame::kMediumShade, 14, attr);
    s.Say(6, 11, "}Selection{");
    platform::LightBarMenu menu(rt);
    // The order of the prompts fixes their numbers, 1 for All to 6 for Range; the cases in
    // RunSelection depend on it.
    menu.Prompt(7, 11, "All        ", Padded("Select All Entries", 75));
    menu.Prompt(8, 11, "Class      ", Padded("Select Only For Specific Class", 75));
    menu.Prompt(9, 11, "Title      ", Padded("Select Only For Specific Title", 75));
    menu.Prompt(10, 11, "Number     ", Padded("Select Only For Specific Lesson Number", 75));
    menu.Prompt(11, 11, "Date       ", Padded("Select Only For Specific Date", 75));
    menu.Prompt(12, 11, "Range      ",
                Padded("Select Only For Specific Range Of Lesson Numbers (Inclusive)", 75));
    st.SELECTNUM = menu.Run(rt, 1, "SELECTNUM");
    // Saved with the menu still showing, so that restoring it removes the question box before the
    // next screen and whatever was drawn after it.
    st.UTIL = s.SaveAll();
    st.BEE = rt.last_key();
    if (st.BEE == platform::keys::kEsc || st.SELECTNUM == 0) {
      db.ClearFilter();
      return;
    }
    int choice = static_cast<int>(st.SELECTNUM);
    bool asked = true;
    if (choice == 1) {
      // A round that found plans does not clear its filter here, so All has to drop it.
      db.ClearFilter();
      db.GoTop();
    } else {
      asked = RunSelection(rt, st, choice);
    }
    // Only RunSelection sets 20, so All goes straight on; a question given up skips both branches
    // and returns to the menu.
    if (asked && st.SELECTNUM != 20) {
      s.Restore(st.UTIL);
      if (st.PRL == 1) {
        READER(rt, st);
      } else {
        st.routes.lists_and_labels(rt, st);
      }
    } else if (asked) {
      s.Say(24, 0, std::string(70, ' '));
      frame::InformBox(rt, st, "Can't Find: " + Shown(st.SELECTN), "{Returning To Selections}");
      // Without this the filter that matched nothing would stay in force.
      db.ClearFilter();
    }
    s.Restore(st.UTIL);
  }
}

}  // namespace plans
