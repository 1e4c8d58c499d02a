// On Screen/Paper.
#include "frame/customize.h"

#include <vector>

#include "frame/plan_table.h"
#include "frame/screen_conventions.h"
#include "frame/settings.h"
#include "planfiles/settings_record.h"
#include "platform/db/work_areas.h"
#include "platform/ui/form.h"
#include "platform/ui/record_field.h"

namespace frame {

// Edits the five section headings, each in a screen and a paper wording, straight in the settings
// record and then reloads them into the state. Each heading takes two form rows, and all ten
// fields go into one list so that a single ReadForm call serves the whole screen. LoadHeadings
// runs while the settings area is current, before area 1 is selected for the caller.
void CUSTOMIZ(platform::Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "CUSTOMIZ");
  platform::Screen& s = rt.screen();
  platform::WorkAreas& db = rt.db();
  s.Say(24, 0, std::string(78, ' '));
  db.Select(frame::kSettingsArea);
  db.Use(kSettingsFile);
  s.Clear();
  if (st.FRAME.empty()) SetDrawingConstants(st);
  s.Box(1, 0, 24, 79, st.FRAME);
  s.Say(3, 1, st.LINE1);
  s.Say(22, 1, st.LINE1);
  s.Say(23, 33, "PageDown=Done");
  s.Say(2, 27, "Customize On Screen/Paper");
  struct Section {
    int row;
    const char* screen;
    const char* paper;
  };
  const Section sections[] = {{4, planfiles::kScreenHeadings[0], planfiles::kPaperHeadings[0]},
                              {8, planfiles::kScreenHeadings[1], planfiles::kPaperHeadings[1]},
                              {12, planfiles::kScreenHeadings[2], planfiles::kPaperHeadings[2]},
                              {16, planfiles::kScreenHeadings[3], planfiles::kPaperHeadings[3]},
                              {20, planfiles::kScreenHeadings[4], planfiles::kPaperHeadings[4]}};
  std::vector<platform::FormField> fields;
  for (const Section& sec : sections) {
    s.Say(sec.row, 31, "Screen");
    fields.push_back(platform::RecordField(rt, frame::kSettingsArea, sec.row, 37, sec.screen,
                                           platform::FieldType::kCharacter, kScreenHeadingWidth));
    s.Say(sec.row + 1, 2, "Paper");
    // The field starts at column 7, so its 72 characters end at column 78, just inside the frame's
    // right edge at 79.
    fields.push_back(platform::RecordField(rt, frame::kSettingsArea, sec.row + 1, 7, sec.paper,
                                           platform::FieldType::kCharacter, kPaperHeadingWidth));
    // Rules follow the sections at rows 6, 10, 14 and 18; for the last, 20 + 2 = 22, where the
    // rule is already drawn.
    if (sec.row + 2 < 22) s.Say(sec.row + 2, 1, st.LINE1);
  }
  platform::ReadForm(rt, fields);
  db.Select(frame::kSettingsArea);
  LoadHeadings(rt, st);
  db.Select(frame::kPlanArea);
}

}  // namespace frame
