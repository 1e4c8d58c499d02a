// The plan form and the add-plan loop.
#include "plans/plan_form.h"

#include <cstdio>
#include <string>
#include <vector>

#include "frame/plan_table.h"
#include "frame/questions.h"
#include "frame/screen_conventions.h"
#include "frame/settings.h"
#include "mouse/mouse_adapter.h"
#include "planfiles/plan_record.h"
#include "plans/section_editor.h"
#include "platform/db/work_areas.h"
#include "platform/ui/form.h"
#include "platform/ui/memo_text.h"
#include "platform/ui/menu.h"
#include "platform/ui/record_field.h"

namespace plans {

using frame::AppState;
using platform::FieldType;
using platform::Runtime;
using platform::Screen;

const SectionSlot kSections[5] = {
    {planfiles::kMethod, &AppState::SMETHOD, 5, 6, 8},
    {planfiles::kGoals, &AppState::SGOAL, 9, 10, 11},
    {planfiles::kOutcomes, &AppState::SOBJECT, 12, 13, 14},
    {planfiles::kMaterials, &AppState::SMATERIAL, 15, 16, 17},
    {planfiles::kEvaluation, &AppState::SEVAL, 18, 19, 20},
};

namespace {

constexpr const char* kSlot = "}          {";
// HeaderInfo's row followed by the slot_row values of kSections; the two must agree, or labels
// land outside their braces.
const int kSlotRows[6] = {1, 5, 9, 12, 15, 18};

// Puts the plain labels back in the frame once the menu has ended, so that the form can stay on
// the screen behind whatever follows.
void DrawLabels(Runtime& rt, AppState& st) {
  Screen& s = rt.screen();
  s.Say(1, 34, "}HeaderInfo{");
  for (int i = 0; i < 5; ++i) frame::SayCentred(s, kSections[i].slot_row, SectionLabel(st, i));
}

void EditHeader(Runtime& rt) {
  Screen& s = rt.screen();
  s.Say(1, 34, "}HeaderInfo{");
  std::vector<platform::FormField> fields = {
      platform::RecordField(rt, frame::kPlanArea, 2, 9, planfiles::kTitle, FieldType::kCharacter,
                            30),
      platform::RecordField(rt, frame::kPlanArea, 2, 48, planfiles::kClass, FieldType::kCharacter,
                            30),
      platform::RecordField(rt, frame::kPlanArea, 4, 17, planfiles::kStart, FieldType::kDate, 8),
      platform::RecordField(rt, frame::kPlanArea, 4, 29, planfiles::kEnd, FieldType::kDate, 8),
      platform::RecordField(rt, frame::kPlanArea, 4, 46, planfiles::kDates, FieldType::kNumeric, 2),
      platform::RecordField(rt, frame::kPlanArea, 4, 60, planfiles::kLesson, FieldType::kNumeric,
                            4),
  };
  platform::ReadForm(rt, fields);
  DrawPlanHeader(rt);
}

// "Section Not Saved" with the file and the cause, in the message box, until a key.
void TellNotSaved(Runtime& rt, AppState& st, const std::string& why) {
  Screen& s = rt.screen();
  // The whole screen and the cursor are kept, because the message box covers the editor, which the
  // user returns to after the key.
  platform::SavedRegion screen = s.SaveAll();
  platform::CursorState cursor = s.cursor();
  std::string line1 = "Section Not Saved: " + why;
  if (line1.size() > 70) {
    // The file's own name and the cause, without the directories.
    size_t colon = why.find(": ");
    // Without a colon the whole text counts as the file name. Otherwise a long
    // "/home/plans/PLANS.DBT: No space left" becomes "PLANS.DBT: No space left", and what still
    // exceeds 70 characters is cut at the end.
    std::string file = why.substr(0, colon);
    size_t slash = file.rfind('/');
    if (slash != std::string::npos) file = file.substr(slash + 1);
    line1 = "Section Not Saved: " + file + (colon == std::string::npos ? "" : why.substr(colon));
    if (line1.size() > 70) line1.resize(70);
  }
  const std::string line2 = "{Free Some Space And Save Again, Or Write It To A File With F9}";
  frame::WIN2(rt, st);
  frame::SayCentred(s, 11, line1);
  frame::SayCentred(s, 12, line2);
  s.Say(24, 0, "Press any key to continue...");
  s.SetCursor(23, 0);
  rt.WaitForKey();
  s.Restore(screen);
  s.SetCursor(cursor.row, cursor.col);
}

// Stores the edited section in the plan. A write that fails (a full disk) is told with the file
// and the cause, and the text goes back into the editor as a change not yet saved, so that the
// user can free space and save again or write it to a file with F9; abandoning it there keeps
// the section as it was stored. A text left as it was is not written again.
void SaveSection(Runtime& rt, AppState& st, const char* field, std::string* edited) {
  const std::string stored = st.TEXT;
  rt.db().Select(frame::kPlanArea);
  if (*edited == stored) return;
  for (;;) {
    rt.db().Select(frame::kPlanArea);
    platform::Status s = rt.db().ReplaceDurably(field, platform::Value{*edited});
    if (s.ok()) return;
    TellNotSaved(rt, st, s.message());
    st.TEXT = *edited;
    st.ALTERED = true;
    bool saved = false;
    *edited = EditSection(rt, st, &saved);
    if (!saved) {
      *edited = stored;
      st.TEXT = stored;
      rt.db().Select(frame::kPlanArea);
      return;
    }
  }
}

}  // namespace

// For "  Goals " the first non-blank is at 2 and the last at 6, which gives five characters,
// "Goals". A label of blanks only gives an empty string.
std::string SectionLabel(const AppState& st, int section) {
  const std::string& label = st.*kSections[section].label;
  size_t first = label.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return label.substr(first, label.find_last_not_of(' ') - first + 1);
}

void DrawPlanScreen(Runtime& rt, AppState& st) {
  Screen& s = rt.screen();
  s.Clear();
  s.Box(1, 0, 24, 79, st.FRAME);
  // Drawn after the box, whose interior these lines divide; the menu slots of WRITE are later laid
  // over the first five of them and, with a mouse, over row 21.
  for (int row : {5, 9, 12, 15, 18, 21}) s.Say(row, 1, st.LINE1);
  DrawPlanHeader(rt);
  for (const SectionSlot& sec : kSections) {
    DrawPreviewBand(rt, frame::Field(rt, sec.field), sec.band_top, sec.band_bottom);
  }
}

void DrawPlanHeader(Runtime& rt) {
  Screen& s = rt.screen();
  platform::DateFormat format = rt.switches().date_format;
  auto date = [&](const char* field) {
    platform::Value v = rt.db().Get(field);
    const auto* d = std::get_if<platform::Date>(&v);
    return platform::FormatDate(d ? *d : platform::Date(), format);
  };
  auto number = [&](const char* field, int width) {
    platform::Value v = rt.db().Get(field);
    const auto* n = std::get_if<double>(&v);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*.0f", width, n ? *n : 0.0);
    return std::string(buf);
  };
  auto text = [&](const char* field) {
    std::string t = frame::Field(rt, field);
    t.resize(30, ' ');
    return t;
  };
  s.Say(2, 2, "Title: " + text(planfiles::kTitle));
  s.Say(2, 41, "Class: " + text(planfiles::kClass));
  s.Say(4, 10, "Start: " + date(planfiles::kStart));
  s.Say(4, 25, " To " + date(planfiles::kEnd));
  s.Say(4, 40, "Days: " + number(planfiles::kDates, 2));
  s.Say(4, 50, "Lesson #: " + number(planfiles::kLesson, 4));
}

// The text is wrapped to the 78 columns inside the frame. Rows past its last line are written as
// blanks, so a shortened section leaves nothing of its old preview, and lines that do not fit the
// band are left out.
void DrawPreviewBand(Runtime& rt, const std::string& text, int top, int bottom) {
  Screen& s = rt.screen();
  platform::MemoText lines(text, 78, 4);
  for (int r = top; r <= bottom; ++r) {
    int i = r - top;
    std::string line = i < lines.line_count() ? lines.line(i).text : "";
    line.resize(78, ' ');
    s.Say(r, 1, line);
  }
}

void WRITE(Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "WRITE");
  Screen& s = rt.screen();
  st.SELECTNU = 0;
  DrawPlanScreen(rt, st);
  bool add_mode = std::holds_alternative<double>(st.PR) && std::get<double>(st.PR) == 1;
  for (;;) {
    st.BEE = 0;
    // Moves the highlight one item on after each edit: from 0 to HeaderInfo at the start, then
    // from HeaderInfo to the first section. After Evaluation, item 6, it asks for 7, which is
    // "Done" with a mouse; without one the highlight stays on Evaluation.
    st.SELECTNU = st.SELECTNU + 1;
    bool mouse = mouse::M_SET_ON(rt);
    for (int row : kSlotRows) s.Say(row, 34, kSlot);
    s.Say(22, 1, std::string(78, ' '));
    s.Say(23, 1, std::string(78, ' '));
    platform::LightBarMenu menu(rt);
    // The order of the prompts fixes the item numbers tested below: 1 is the header, 2 to 6 the
    // sections, 7 "Done".
    menu.Prompt(1, 35, "HeaderInfo");
    for (int i = 0; i < 5; ++i) {
      std::string label = SectionLabel(st, i);
      menu.Prompt(kSections[i].slot_row, frame::CentreColumn(label), label);
    }
    if (mouse) {
      s.Say(21, 34, kSlot);
      menu.Prompt(21, 38, "Done");
    }
    std::string keys = add_mode ? "ESC=Abort    F10=Help" : "ESC=Exit    F10=Help";
    if (!mouse) keys += "    PageDown=Done!";
    frame::SayCentred(s, 23, keys);
    frame::SayCentred(s, 22, "Highlight Option With \x18 Or \x19 And Press \x11\xD9");
    // Kept with the slots and key lines in place, since editing a section clears rows 6 to 23,
    // including the bands of the other sections.
    st.DADD = s.SaveAll();
    st.SELECTNU = menu.Run(rt, static_cast<int>(st.SELECTNU), "SELECTNU");
    st.BEE = rt.last_key();
    int item = static_cast<int>(st.SELECTNU);
    if (st.BEE == platform::keys::kEsc || st.BEE == platform::keys::kPgDn || item == 7) {
      DrawLabels(rt, st);
      s.Say(22, 1, st.LINE1);
      return;
    }
    s.Say(23, 1, std::string(78, ' '));
    if (item >= 2 && item <= 6) {
      for (int r = 6; r <= 23; ++r) s.Say(r, 1, std::string(78, ' '));
      s.Say(5, 34, kSlot);
      s.Say(22, 1, st.LINE1);
      frame::SayCentred(s, 23, "F1=Edit Help  ALT W=Save  ESC=Abort");
      s.Say(23, 10, "WRP");
    } else {
      frame::SayCentred(s, 23, "ESC=Abort    PageDown=Done!");
    }
    if (item == 1) {
      EditHeader(rt);
    } else if (item >= 2 && item <= 6) {
      const SectionSlot& sec = kSections[item - 2];
      st.TEXT = frame::Field(rt, sec.field);
      frame::SayCentred(s, 5, SectionLabel(st, item - 2));
      std::string edited = EditSection(rt, st);
      SaveSection(rt, st, sec.field, &edited);
      // The restored screen still has the old preview, so the new band must be drawn after it.
      s.Restore(st.DADD);
      DrawPreviewBand(rt, edited, sec.band_top, sec.band_bottom);
    }
  }
}

void AddPlanLoop(Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "WRITE");
  Screen& s = rt.screen();
  platform::WorkAreas& db = rt.db();
  st.PR = 1.0;
  rt.SetScoreboard(true);
  s.Clear();
  st.ANS = "Y";
  db.Select(frame::kPlanArea);
  // The plan being added is marked deleted from its first write until it is counted, so that
  // a stop meanwhile (a kill, a power cut) leaves no blank live plan beside the count; its
  // texts are saved as they are typed all the same, and a compaction keeps them in the
  // recycle table.
  db.AppendMarked();
  // The plan being added, until it is counted (0 when there is none). A terminal that goes away
  // meanwhile leaves a plan with a title counted, and a blank one marked, so that the count
  // stays the number of plans.
  uint32_t uncounted = db.RecNo();
  rt.PushHangupHook([&rt, &st, &uncounted] {
    if (uncounted == 0) return;
    platform::WorkAreas& areas = rt.db();
    areas.Select(frame::kPlanArea);
    areas.Goto(uncounted);
    if (!frame::TrimRight(frame::Field(rt, planfiles::kTitle)).empty()) {
      areas.Recall();
      ChangePlanCount(rt, st, 1);
    }
  });
  struct PopHook {
    Runtime& rt;
    ~PopHook() { rt.PopHangupHook(); }
  } pop{rt};
  auto another = [&] { return st.ANS == "Y" || st.ANS == "y" || st.ANS == "C" || st.ANS == "c"; };
  while (another()) {
    WRITE(rt, st);
    st.ANS = "N";
    if (st.BEE == platform::keys::kEsc) {
      db.Select(frame::kPlanArea);
      db.Delete();
      uncounted = 0;
      break;
    }
    db.Select(frame::kPlanArea);
    st.ZAT = db.RecNo();
    ReopenPlanTable(rt, st);
    frame::WIN2(rt, st);
    frame::SayCentred(s, 12, "{Y=Yes/C=Make Changes}");
    std::vector<frame::Question> q(1);
    q[0].text = "Another?";
    q[0].field = frame::CharAnswer(st.ANS);
    platform::FormResult r = frame::AskQuestions(rt, q);
    if (r.last_key == platform::keys::kEsc) st.ANS = "N";
    db.Goto(static_cast<uint32_t>(st.ZAT));
    if (st.ANS != "C" && st.ANS != "c") {
      db.Recall();
      ChangePlanCount(rt, st, 1);
      uncounted = 0;
    }
    if (st.ANS == "Y" || st.ANS == "y") {
      db.AppendMarked();
      uncounted = db.RecNo();
    }
  }
  rt.SetScoreboard(false);
}

}  // namespace plans
