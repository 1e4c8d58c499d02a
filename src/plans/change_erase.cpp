// Change Plan and Erase Plan.
#include "plans/change_erase.h"

#include <vector>

#include "frame/plan_table.h"
#include "frame/questions.h"
#include "frame/screen_conventions.h"
#include "frame/settings.h"
#include "plans/locator.h"
#include "plans/plan_form.h"
#include "plans/plan_recycle.h"
#include "platform/db/work_areas.h"
#include "platform/ui/memo_editor.h"

namespace plans {

using frame::AppState;
using platform::Runtime;
using platform::Screen;

namespace {

// The read-only plan with its sections in bands, the evaluation three lines high.
void DrawEraseScreen(Runtime& rt, AppState& st) {
  Screen& s = rt.screen();
  s.Clear();
  s.Box(1, 0, 24, 79, st.FRAME);
  for (int row : {5, 9, 12, 15, 18, 22}) s.Say(row, 1, st.LINE1);
  DrawPlanHeader(rt);
  // Each band ends one row above a rule drawn just before: 8 above 9, up to 21 above 22. Moving a
  // rule means moving its bottom too.
  const int bottoms[5] = {8, 11, 14, 17, 21};
  for (int i = 0; i < 5; ++i) {
    const SectionSlot& sec = kSections[i];
    s.Say(sec.slot_row, 34, "}          {");
    const std::string& label = st.*sec.label;
    s.Say(sec.slot_row, frame::CentreColumn(label), label);
    // The editor draws the text and returns at once on the Esc already waiting.
    rt.type_ahead().Feed(platform::KeyEvent::Named(platform::KeyId::kEsc));
    // Columns 1 to 78 lie inside the box, whose sides are at 0 and 79. Each pass feeds its own Esc
    // first; without it the editor would wait for a key in every section.
    platform::MemoEdit(rt, frame::Field(rt, sec.field),
                       platform::Window{sec.band_top, 1, bottoms[i], 78}, false, 78);
  }
}

}  // namespace

void UPDATE(Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "UPDATE");
  rt.SetScoreboard(false);
  st.SELE = 0;
  rt.screen().Clear();
  ChooserSetup setup{"}Quillbinder Change{", "You Have No Quillbinder To Change!",
                     PageVariant::kSearch};
  // The chooser calls back for a chosen plan. BrowsePlans gets WRITE as its action, and kResume is
  // answered whatever was done there.
  RunChooser(rt, st, setup, [&] {
    st.PR = 0.0;
    BrowsePlans(
        rt, st, [&] { WRITE(rt, st); }, true);
    return AfterChoice::kResume;
  });
}

void DELETE(Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "DELETE");
  Screen& s = rt.screen();
  platform::WorkAreas& db = rt.db();
  st.SELE = 0;
  rt.SetScoreboard(false);
  s.Clear();
  ChooserSetup setup{"}Quillbinder Erase{", "You Have No Quillbinder To Erase!",
                     PageVariant::kSearch};
  RunChooser(rt, st, setup, [&] {
    s.Clear();
    rt.SetScoreboard(true);
    // The body runs once for each choice: a confirmed answer returns from inside, and a refusal
    // sets SELE to 99, which ends the loop.
    while (st.SELE < 99) {
      // Reset before the question, so a "Y" left from an earlier one cannot erase this plan.
      st.ANS = "N";
      DrawEraseScreen(rt, st);
      std::vector<frame::Question> q(1);
      q[0].row = 23;
      q[0].text = "Are You Sure?";
      q[0].field = frame::CharAnswer(st.ANS);
      platform::FormResult r = frame::AskQuestions(rt, q);
      // Esc overrules a "Y" already typed into the field.
      if (r.last_key == platform::keys::kEsc) st.ANS = "N";
      if (st.ANS == "Y" || st.ANS == "y") {
        db.Select(frame::kPlanArea);
        // This only marks the record; Pack removes it later. The plan area is selected first
        // because the mark goes to the current record of the selected area.
        db.Delete();
        // The compaction sees the marked records, new plans abandoned earlier among them.
        rt.SetHideDeleted(false);
        // The result decides between Pack and Recall. On false the mark must come off again, or
        // the plan would vanish from view once deleted records are hidden below.
        const bool erase = RecycleMarkedPlans(rt, st);
        if (erase) {
          db.Pack();
        } else {
          db.Recall();  // not kept and not to go: the plan stays
        }
        rt.SetHideDeleted(true);
        // The count drops only when the plan was really packed away; a recalled plan still counts.
        if (erase) ChangePlanCount(rt, st, -1);
        // The table is reopened on both paths, after hiding is back on, and is told whether
        // records were compacted.
        ReopenPlanTable(rt, st, /*compacted=*/erase);
        rt.SetScoreboard(false);
        return AfterChoice::kLeave;
      }
      // Reached when the answer was not "Y": nothing is marked, and the chooser resumes.
      db.ClearFilter();
      st.XX = 0.0;
      st.SELE = 99;
    }
    rt.SetScoreboard(false);
    db.ClearFilter();
    return AfterChoice::kResume;
  });
}

}  // namespace plans
