// Default SetUp and the migration of a previous version.
#include "frame/default_setup.h"

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "frame/plan_table.h"
#include "frame/screen_conventions.h"
#include "frame/settings.h"
#include "planfiles/plan_record.h"
#include "planfiles/settings_record.h"
#include "platform/base/text.h"
#include "platform/db/work_areas.h"
#include "platform/ui/form.h"
#include "platform/ui/record_field.h"

namespace frame {

using platform::FieldType;
using platform::Runtime;
using platform::Screen;
using platform::Value;

namespace {

// Edits the settings record in a form and acts on the key that ended it: leave, save or try the
// colours. COLOUR repeats the form until the user leaves with a usable data drive; a save applies
// the record to the state and, in create mode, copies the template plan table under the chosen
// name. Entering UPGRADE as the File Name runs the migration, which builds the new settings in the
// scratch area before they replace the current ones. The settings table stays in its own work area
// throughout.
constexpr int kScratchArea = 3;
constexpr const char* kTemplateTable = "NEWUSER.DAT";
constexpr const char* kOldSettings = "COLOUR.OLD";
constexpr const char* kOldPrinterCodes = "PRINT.SET";
constexpr const char* kMigratedSettings = "COLOUR.NEW";

using platform::Upper;

// XX may hold a bool or a number as well as text, so only a one-character string can pass. The
// cast keeps isalpha defined for characters above 127.
bool IsLetter(const Value& v) {
  const auto* s = std::get_if<std::string>(&v);
  return s && s->size() == 1 && std::isalpha(static_cast<unsigned char>((*s)[0]));
}

bool XXIs(const AppState& st, const char* text) {
  const auto* s = std::get_if<std::string>(&st.XX);
  return s && *s == text;
}

// The side shadow runs to row 19, the box's bottom edge, while blanking stops at row 18 to spare
// that edge. The shadow below the box is left to COLOUR, which redraws it on each pass.
void DrawBoxes(Runtime& rt) {
  Screen& s = rt.screen();
  s.Say(24, 0, std::string(78, ' '));
  s.Box(1, 28, 5, 76, kDoubleFrame);
  DrawShadow(s, 1, 28, 5, 76, kFullBlock, 2);
  for (int r = 2; r <= 4; ++r) s.Say(r, 29, std::string(47, ' '));
  s.Say(2, 29, "Colours: N=Black   B=Blue   GR=Brown   BG=Cyan ");
  s.Say(3, 29, "         N+=Gray   RB=Magenta   R=Red   W=White");
  s.Say(4, 29, "ESC=Abort  F10=Help   PageUp=Test  PageDown=End");
  s.Box(9, 15, 19, 65, kDoubleFrame);
  uint8_t attr = s.colour().standard;
  for (int r = 10; r <= 19; ++r) s.Fill(r, 66, kFullBlock, 2, attr);
  for (int r = 10; r <= 18; ++r) s.Say(r, 16, std::string(49, ' '));
}

struct Label {
  int row;
  const char* text;
  const char* field;
  int width;
};

const Label kLabels[] = {
    {10, "Text:                                        ", planfiles::kTextColour, 3},
    {11, "Border & Background:                         ", planfiles::kBorderColour, 3},
    {12, "Inputs:                                      ", planfiles::kInputColour, 3},
    {13, "Input Background:                            ", planfiles::kInputBackground, 3},
    {14, "Data Drive:                                    ", planfiles::kDataDrive, 1},
    {15, "File Name:                              ", planfiles::kBaseName, 8},
    {16, "Teacher:          ", planfiles::kTeacher, 30},
    {17, "School: ", planfiles::kSchool, 40},
    {18, "Date Format:                                   ", planfiles::kDateForm, 1},
};

// Copies the template plan table with its memo file to the data drive under the File Name,
// indexes the copy on the title and opens the settings again.
void CreatePlanTable(Runtime& rt, AppState& st) {
  // The table and index names come from the state, so COLOUR applies the saved settings before
  // calling this. The index is built only once the copy itself has been opened in place of the
  // template.
  platform::WorkAreas& db = rt.db();
  db.Select(kPlanArea);
  db.Close();
  if (db.Use(kTemplateTable)) {
    db.CopyTo(frame::PlanTableName(st));
    if (db.Use(frame::PlanTableName(st))) {
      db.IndexOn(planfiles::kTitleOrderKey, frame::PlanIndexName(st));
    }
  }
  db.Select(kSettingsArea);
  db.Use(kSettingsFile);
}

}  // namespace

bool MigrateOldSettings(Runtime& rt, AppState& st) {
  platform::WorkAreas& db = rt.db();
  // Read everything the migration needs before anything is written.
  db.Select(kScratchArea);
  std::string codes[5];
  const char* code_fields[5] = {planfiles::kElite, planfiles::kPica, planfiles::kDoubleWide,
                                planfiles::kDoubleHigh, planfiles::kCondensed};
  bool ok = db.Use(kOldPrinterCodes);
  if (ok) {
    for (int i = 0; i < 5; ++i) codes[i] = Field(rt, code_fields[i]);
    db.Close();
    // Opened only to prove that it can be, before any new file is written; AppendFrom reads it by
    // name later.
    ok = db.Use(kOldSettings);
    db.Close();
  }
  if (ok) {
    // The new settings: the old settings table's structure with no records, filled from
    // COLOUR.OLD, then renamed over COLOUR.SET.
    db.Select(kSettingsArea);
    // A filter that rejects every record makes CopyTo write the structure alone. It works on the
    // table open in the settings area, and is cleared at once so that the records show again.
    db.SetFilter([](const platform::RecordView&) { return false; });
    db.CopyTo(kMigratedSettings);
    db.ClearFilter();
    db.Select(kScratchArea);
    ok = db.Use(kMigratedSettings);
    if (ok) {
      db.AppendFrom(kOldSettings);
      for (db.GoTop(); !db.Eof(); db.Skip(1)) {
        for (int i = 0; i < 5; ++i) db.Replace(code_fields[i], Value{codes[i]});
        db.Replace(planfiles::kPrinterType, Value{std::string("D")});
      }
      // Both tables are closed before the rename, so neither file is in use while one takes the
      // other's name.
      db.Close();
      db.Select(kSettingsArea);
      db.Close();
      ok = db.RenameFile(kMigratedSettings, kSettingsFile, true);
    }
  }
  db.Select(kScratchArea);
  db.Close();
  // The state and the old files are touched only after the rename has succeeded. Until then the
  // old files remain the source for another attempt, and a failure removes just the partly built
  // file.
  if (ok) {
    st.CPI = codes[0];
    st.CPII = codes[1];
    st.DDW = codes[2];
    st.DDH = codes[3];
    st.CCPI = codes[4];
    db.EraseFile(kOldSettings);
    db.EraseFile(kOldPrinterCodes);
  } else {
    db.EraseFile(kMigratedSettings);
  }
  db.Select(kSettingsArea);
  // An early failure leaves the settings table open, whereas the rename step closes it first, so
  // it is reopened only when needed.
  if (!db.Used()) db.Use(kSettingsFile);
  db.GoTop();
  return ok;
}

void COLOUR(Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "COLOUR");
  platform::WorkAreas& db = rt.db();
  Screen& s = rt.screen();
  if (!IsLetter(st.XX)) st.XX = std::string(" ");
  DrawBoxes(rt);
  db.Select(kSettingsArea);
  for (;;) {
    rt.SetEscape(true);
    rt.SetScoreboardWord(false);
    s.Say(9, 31, "}Default SetUp{");
    std::vector<platform::FormField> fields;
    for (const Label& l : kLabels) {
      s.Say(l.row, 16, l.text);
      // The label's length sets the field's column: "School: " has 8 characters, so its field
      // starts at 16 + 8 = 24 and its 40 characters end at column 63, inside the box edge at 65.
      fields.push_back(platform::RecordField(rt, kSettingsArea, l.row,
                                             16 + static_cast<int>(std::string(l.text).size()),
                                             l.field, FieldType::kCharacter, l.width));
      if (std::string_view(l.field) == "FN") {
        // The plan files stay on the data drive: no folder, drive or extension in their name.
        fields.back().valid = [](const Value& v) {
          // Trailing blanks are trimmed first, so a name shorter than the field is not judged by
          // its padding.
          const std::string* fn = std::get_if<std::string>(&v);
          return fn && IsPlanFileName(TrimRight(*fn));
        };
      }
    }
    s.Fill(20, 16, kFullBlock, 52, s.colour().standard);
    platform::FormResult r = platform::ReadForm(rt, fields);
    // Taken before any message box is drawn, so that the restore at the end of the pass removes
    // the box.
    platform::SavedRegion saved = s.SaveAll();
    st.BEE = r.last_key;
    db.Select(kSettingsArea);
    std::string dat = Field(rt, planfiles::kDataDrive);
    if (st.BEE == platform::keys::kEsc && dat != "Z" && dat != " ") break;
    // Runs before the key is acted on, so a save or a colour test that follows reads the migrated
    // record. The drive is read again after a save for the same reason.
    if (Upper(TrimmedField(rt, planfiles::kBaseName)) == "UPGRADE") MigrateOldSettings(rt, st);
    if (st.BEE != 18) {
      ApplySavedSettings(rt, st);
      dat = Field(rt, planfiles::kDataDrive);
      if (dat == "Z") st.XX = std::string("Z");
      if (dat == " ") {
        db.Replace(planfiles::kDataDrive, Value{std::string("Z")});
        st.XX = std::string("Z");
        dat = "Z";
      }
      // Create mode outlasts a pass: saving "Z" sets XX and shows the message, then saving "C" on
      // the next pass finds XX still "Z", creates the table and leaves the loop.
      if (XXIs(st, "Z")) {
        if (dat == "Z") {
          WIN2(rt, st);
          s.Say(11, 15, "You Can Not Specify 'Z' As The Default Data Drive!");
          s.Say(12, 34, "{Try Again}");
          s.SetCursor(23, 1);
          s.Say(24, 0, "Press any key to continue...");
          s.SetCursor(23, 1);
          rt.WaitForKey();
        } else {
          CreatePlanTable(rt, st);
        }
      }
      if (dat != "Z") break;
    } else {
      // Trying the colours copies these fields to the state and goes round again, without creating
      // a table or checking the drive.
      st.S = Field(rt, planfiles::kTextColour);
      st.DD = Field(rt, planfiles::kDataDrive);
      st.E = Field(rt, planfiles::kInputColour);
      st.BAC = Field(rt, planfiles::kInputBackground);
      st.BOR = Field(rt, planfiles::kBorderColour);
      SetStandardColours(rt, st);
    }
    s.Restore(saved);
  }
  db.Select(kPlanArea);
}

}  // namespace frame
