// The run-time demonstration: message box, form and working box over a filled screen.
#include "demo.h"

#include <cstdio>
#include <string>
#include <vector>

#include "frame/app_state.h"
#include "frame/screen_conventions.h"
#include "platform/ui/form.h"
#include "platform/ui/menu.h"

namespace demo {

using frame::AppState;
using platform::Runtime;

namespace {

// Paints from the back forwards: the standard colours first, because the clear and the fill use
// them, then the patterned ground, and over it each box with its blanked inside, its shadow and
// its texts. Another order would let the fill or the blanks wipe out what was already drawn.
void DrawBackground(Runtime& rt, AppState& st) {
  platform::Screen& s = rt.screen();
  frame::SetStandardColours(rt, st);
  s.Clear();
  // Rows 0 to 23 only; row 24 stays plain for prompts and summaries.
  for (int r = 0; r < 24; ++r) s.Fill(r, 0, 178, 80, s.colour().standard);
  s.Box(1, 1, 8, 17, st.FRAME);
  // A frame from column 1 to 17 leaves columns 2 to 16 inside, hence 15 blanks; the wider box has
  // 29 to 75, hence 47.
  for (int r = 2; r <= 7; ++r) s.Say(r, 2, std::string(15, ' '));
  frame::DrawShadow(s, 1, 1, 8, 17, frame::kLightShade);
  s.Say(1, 3, "}Demo{");
  s.Box(1, 28, 5, 76, st.FRAME);
  for (int r = 2; r <= 4; ++r) s.Say(r, 29, std::string(47, ' '));
  frame::DrawShadow(s, 1, 28, 5, 76, frame::kLightShade);
  // In the PC character set the escapes are the up and down arrows and the two halves of the Enter
  // arrow.
  s.Say(2, 29, "   Highlight Option With \x18 Or \x19 And Press \x11\xD9");
  s.Say(3, 29, "Or Enter The First Letter Of The Option Desired");
  s.Say(4, 44, "ESC=Exit    F1=Help");
}

// The screen is saved before WIN2 draws and put back last, so RunDemo never has to draw its
// background again. The other two Show functions keep the same order.
void ShowMessageBox(Runtime& rt, AppState& st) {
  platform::SavedRegion before = rt.screen().SaveAll();
  frame::WIN2(rt, st);
  std::string line1 = "This Is The Message Box Of The Run-Time";
  std::string line2 = "{Double Frame, Full-Block Shadow}";
  rt.screen().Say(11, frame::CentreColumn(line1), line1);
  rt.screen().Say(12, frame::CentreColumn(line2), line2);
  frame::CloseMessage(rt);
  rt.screen().Restore(before);
}

void ShowForm(Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "DEMOFORM");
  platform::SavedRegion before = rt.screen().SaveAll();
  platform::Screen& s = rt.screen();
  s.Box(9, 15, 19, 65, st.FRAME);
  for (int r = 10; r <= 18; ++r) s.Say(r, 16, std::string(49, ' '));
  frame::DrawShadow(s, 9, 15, 19, 65, frame::kFullBlock);
  s.Say(9, 33, "}A Small Form{");
  // Static, so that edits survive until the form is opened again in the same run, and so that the
  // capture-free lambdas below can reach them. Today's date is asked for only at the first
  // opening.
  static std::string title = "Fractions";
  static platform::Date start = rt.clock().Today();
  static double lesson = 12;
  static std::string answer = "Y";
  s.Say(11, 17, "Title:");
  s.Say(13, 17, "Start:");
  s.Say(15, 17, "Lesson #:");
  s.Say(17, 17, "Keep it? (Y/N)");
  std::vector<platform::FormField> fields(4);
  // Each getter and setter must use the type its FieldType stands for: std::get throws when the
  // Value holds another one. Columns leave one blank after the label: "Title:" fills 17 to 22, so
  // the field starts at 24.
  fields[0] = {11, 24, "TITLE", platform::FieldType::kCharacter, 30, 0, "",
               [] { return platform::Value{title}; },
               [](const platform::Value& v) { title = std::get<std::string>(v); }, nullptr};
  fields[1] = {13, 24, "START", platform::FieldType::kDate, 8, 0, "",
               [] { return platform::Value{start}; },
               [](const platform::Value& v) { start = std::get<platform::Date>(v); }, nullptr};
  fields[2] = {15, 27, "LESSON", platform::FieldType::kNumeric, 4, 0, "",
               [] { return platform::Value{lesson}; },
               [](const platform::Value& v) { lesson = std::get<double>(v); }, nullptr};
  fields[3] = {17, 32, "ANS", platform::FieldType::kCharacter, 1, 0, "!",
               [] { return platform::Value{answer}; },
               [](const platform::Value& v) { answer = std::get<std::string>(v); }, nullptr};
  platform::FormResult r = platform::ReadForm(rt, fields);
  char summary[80];
  std::snprintf(summary, sizeof summary, "Form ended with key %d, %s", r.last_key,
                r.changed ? "values changed" : "nothing changed");
  // Blanked first, so that a short summary leaves no rest of a longer text behind it.
  s.Say(24, 0, std::string(78, ' '));
  s.Say(24, 0, summary);
  rt.Pause(1.0);
  s.Restore(before);
}

void ShowWorking(Runtime& rt, AppState& st) {
  platform::SavedRegion before = rt.screen().SaveAll();
  frame::WORK(rt, st);
  rt.Pause(1.5);
  rt.screen().Restore(before);
}

}  // namespace

void RunDemo(Runtime& rt) {
  platform::WaitContext ctx(rt, "DEMO");
  // Static because the HELP procedure uses it without a capture and stays registered after this
  // function has returned.
  static AppState st;
  st.S = "W+";
  st.BOR = "B";
  st.E = "N";
  st.BAC = "W";
  frame::SetDrawingConstants(st);
  frame::BuildColourStrings(st);
  DrawBackground(rt, st);
  // F1 in any wait: which keys do what, over whatever is on the screen.
  rt.RegisterProcedure("HELP", [](Runtime& r, const platform::WaitInfo& w) {
    // Help can interrupt a wait of the menu or the form, which must find both the screen and the
    // cursor as they were.
    platform::SavedRegion before = r.screen().SaveAll();
    platform::CursorState cursor = r.screen().cursor();
    frame::WIN2(r, st);
    std::string line1 = "Keys: Arrows Move, Enter Chooses, Esc Leaves, PgDn Accepts";
    // An empty field name drops the comma part: operation DEMO alone gives "{Waiting In DEMO}",
    // with field CHOICE "{Waiting In DEMO, Field CHOICE}".
    std::string line2 = "{Waiting In " + w.operation + (w.field.empty() ? "" : ", Field " + w.field) + "}";
    r.screen().Say(11, frame::CentreColumn(line1), line1);
    r.screen().Say(12, frame::CentreColumn(line2), line2);
    frame::CloseMessage(r);
    r.screen().Restore(before);
    r.screen().SetCursor(cursor.row, cursor.col);
  });
  rt.SetKey(platform::keys::kF1, "HELP");
  int choice = 1;
  for (;;) {
    rt.screen().Say(24, 0, std::string(78, ' '));
    platform::LightBarMenu menu(rt);
    // Texts are padded to 15 characters, the inside width of the left box. The order of the
    // prompts fixes the numbers the switch tests.
    menu.Prompt(2, 2, "Message Box    ", "Show The Message Box");
    menu.Prompt(3, 2, "Form           ", "Edit A Small Form: Enter, Up, Down, PgDn, Esc");
    menu.Prompt(4, 2, "Working Box    ", "Show The Working Box For A Moment");
    menu.Prompt(5, 2, "Quit           ", "Leave The Demonstration");
    choice = menu.Run(rt, choice, "CHOICE");
    switch (choice) {
      case 1: ShowMessageBox(rt, st); break;
      case 2: ShowForm(rt, st); break;
      case 3: ShowWorking(rt, st); break;
      // Quit is 4; every value outside 1 to 3 ends the loop too.
      default: return;
    }
  }
}

}  // namespace demo
