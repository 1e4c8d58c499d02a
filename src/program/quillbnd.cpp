// The main operation: start-up in its documented order, the title screen, the main frame, the
// main menu with its reopen step, and the exit sequence.
#include "program/quillbnd.h"

#include <cstdio>
#include <string>
#include <vector>

#include "frame/customize.h"
#include "frame/default_setup.h"
#include "frame/error_handlers.h"
#include "frame/plan_table.h"
#include "frame/questions.h"
#include "frame/screen_conventions.h"
#include "frame/settings.h"
#include "help/ahelp.h"
#include "mouse/mouse_adapter.h"
#include "plans/change_erase.h"
#include "plans/plan_form.h"
#include "plans/section_editor.h"
#include "plans/section_recovery.h"
#include "plans/selection.h"
#include "platform/date_command.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/output/line_output.h"
#include "platform/ui/form.h"
#include "platform/ui/menu.h"
#include "printing/lists_menu.h"
#include "printing/printer_setup.h"
#include "utilities/util.h"

namespace program {

using frame::AppState;
using platform::Runtime;
using platform::Screen;

namespace {

constexpr uint8_t kDarkShade = 178;  // ▓

// The product name in letters of double-line box characters, three rows high.
const char* const kLogo[3] = {
    "\xC9\xCD\xBB  \xBA \xBA  \xCD\xCB\xCD  \xBA    \xBA    \xC9\xCD\xBB  \xCD\xCB\xCD  "
    "\xC9\xBB\xBA  \xCB\xCD\xBB  \xC9\xCD\xCD  \xC9\xCD\xBB",
    "\xBA \xBA  \xBA \xBA   \xBA   \xBA    \xBA    \xCC\xCD\xB9   \xBA   \xBA\xBA\xBA  \xBA \xBA  "
    "\xCC\xCD   \xCC\xCB\xBC",
    "\xC8\xCD\xCE  \xC8\xCD\xBC  \xCD\xCA\xCD  \xC8\xCD\xCD  \xC8\xCD\xCD  \xC8\xCD\xBC  "
    "\xCD\xCA\xCD  \xBA\xC8\xBC  \xCA\xCD\xBC  \xC8\xCD\xCD  \xBA\xC8\xCD",
};

// One line for each of the rows 13 to 20; a ninth would land on the bottom border at row 21. The
// panel is 31 columns wide inside (2 to 32), and longer text would run over its right border.
const char* const kTitleNoticeLeft[] = {
    "Lesson plans kept in order:",
    "",
    "  Add, change and erase plans",
    "  Find them by class, title,",
    "  lesson number or date",
    "  Print lists, labels, plans",
    "",
    "F10 gives help on every screen",
};

const char* const kTitleNoticeRight[] = {
    "One teacher, one binder of plans:", "", "  A header and five sections for",
    "  every lesson, in your own words", "", "  Your plans are kept in open",
    "  files that other programs read",  "",
};

// Each line is padded to the full inner width of the box, 21 columns (55 to 75), because OPN does
// not blank the inside before it writes them.
const char* const kFrameNotice[3] = {
    " Lesson Plans Kept   ",
    "   In Good Order,    ",
    " Ready When You Are  ",
};

void DrawMainMenu(Runtime& rt, AppState& st, platform::LightBarMenu& menu) {
  Screen& s = rt.screen();
  s.Say(1, 3, "}Quillbinder{");
  auto pad = [](std::string m) {
    m.resize(72, ' ');
    return m;
  };
  // The order of the prompts fixes the numbers that MainMenuPass switches on, from 1 for Add Plan
  // to 6 for Utilities, so a new entry in between means renumbering the cases there. The messages
  // are all 72 columns long, so a short one covers what a longer one left on the line.
  menu.Prompt(2, 2, "Add Plan       ", pad("Add A New Plan To Quils File"));
  menu.Prompt(3, 2, "Change Plan    ", pad("Update Existing Information In Quils File"));
  menu.Prompt(4, 2, "Erase Plan     ", pad("Delete An Existing Plan"));
  menu.Prompt(5, 2, "Labels&Listings", pad("Obtain Print Outs"));
  menu.Prompt(6, 2, "Find&Read      ", pad("Read Through Quils"));
  menu.Prompt(7, 2, "Utilities      ",
              pad("Indexing, Default & Printer SetUp, Build For Speed, DOS Shell"));
  uint8_t attr = s.colour().standard;
  // The lower edges of the two shadows whose right edges OPN draws: columns 2 to 19 under the menu
  // box and 2 to 18 under the date box.
  s.Fill(9, 2, frame::kLightShade, 18, attr);
  s.Fill(21, 2, frame::kLightShade, 17, attr);
  s.Say(18, 2, "Date: " + platform::FormatDate(rt.clock().Today(), rt.switches().date_format));
  char count[16];
  // Right-aligned in four places after a label of ten columns, so that an empty table shows
  // "Quils:       0" and the line fills columns 2 to 15, the inside of the box.
  std::snprintf(count, sizeof count, "%4.0f", st.FET);
  s.Say(19, 2, std::string("Quils:    ") + count);
}

// "Exit Quillbinder? " with a one-character answer; true for Y or y.
bool ConfirmExit(Runtime& rt, AppState& st) {
  Screen& s = rt.screen();
  // The answer is preset, so Enter alone confirms the exit.
  st.ANS = "Y";
  WIN2(rt, st);
  s.Say(11, 31, "Exit Quillbinder? ");
  s.Say(12, 35, "{Y or N}");
  std::vector<platform::FormField> fields = {frame::CharAnswer(st.ANS)};
  fields[0].row = 11;
  fields[0].col = 49;
  platform::FormResult r = platform::ReadForm(rt, fields);
  // Without this, Esc would leave the preset Y standing and end the program.
  if (r.last_key == platform::keys::kEsc) st.ANS = "N";
  return st.ANS == "Y" || st.ANS == "y";
}

// The clock was never set while today's year is before 1990.
bool ClockPlausible(Runtime& rt) { return rt.clock().Today().year() >= 1990; }

}  // namespace

// Paints from back to front: the shade over rows 0 to 23, then each box, its blanked inside, its
// shadow and last its text. Row 24 stays clear for the key prompt. The colours set here remain in
// force, so StartUp sets the standard ones before it calls OPN.
void ORB(Runtime& rt) {
  Screen& s = rt.screen();
  s.SetColour("w+/b,w/n,b");
  s.Clear();
  uint8_t attr = s.colour().standard;
  for (int r = 0; r <= 23; ++r) s.Fill(r, 0, kDarkShade, 80, attr);
  s.Box(2, 2, 9, 76, frame::kDoubleFrame);
  for (int r = 3; r <= 8; ++r) s.Say(r, 3, std::string(73, ' '));
  frame::DrawShadow(s, 2, 2, 9, 76, frame::kLightShade, 2);
  for (int i = 0; i < 3; ++i) s.Say(3 + i, 12, kLogo[i]);
  s.Say(3, 66, "tm");
  s.Say(7, 71, "V2.10");
  s.Say(8, 22, "Getting Your Lesson Quils In Order");
  struct Panel {
    int left, right;
    const char* const* lines;
    size_t count;
  };
  const Panel panels[2] = {{1, 33, kTitleNoticeLeft, std::size(kTitleNoticeLeft)},
                           {38, 74, kTitleNoticeRight, std::size(kTitleNoticeRight)}};
  for (const Panel& p : panels) {
    s.Box(12, p.left, 21, p.right, frame::kDoubleFrame);
    // The inside is right - left - 1 columns wide: 31 for the left panel (1 to 33) and 35 for the
    // right one (38 to 74).
    for (int r = 13; r <= 20; ++r)
      s.Say(r, p.left + 1, std::string(static_cast<size_t>(p.right - p.left - 1), ' '));
    frame::DrawShadow(s, 12, p.left, 21, p.right, frame::kLightShade, 2);
    for (size_t i = 0; i < p.count; ++i) s.Say(13 + static_cast<int>(i), p.left + 1, p.lines[i]);
  }
  s.SetCursor(23, 0);
}

// Takes its colours from the screen, so they must be set before the call. The insides of the menu
// box and the date box are not blanked here; DrawMainMenu covers them with text of exactly their
// inner width, 15 and 14 columns. Row 24 is not touched.
void OPN(Runtime& rt) {
  Screen& s = rt.screen();
  uint8_t attr = s.colour().standard;
  for (int r = 0; r <= 23; ++r) s.Fill(r, 0, kDarkShade, 80, attr);
  s.Box(1, 28, 5, 76, frame::kDoubleFrame);
  frame::DrawShadow(s, 1, 28, 5, 76, frame::kLightShade, 2);
  for (int r = 2; r <= 4; ++r) s.Say(r, 29, std::string(47, ' '));
  s.Say(2, 29, "   Highlight Option With \x18 Or \x19 And Press \x11\xD9");
  s.Say(3, 29, "Or Enter The First Letter Of The Option Desired");
  s.Say(4, 44, "ESC=Exit    F10=Help");
  s.Box(16, 54, 21, 76, frame::kDoubleFrame);
  frame::DrawShadow(s, 16, 54, 21, 76, frame::kLightShade, 2);
  s.Say(17, 55, "     Quillbinder     ");
  for (int i = 0; i < 3; ++i) s.Say(18 + i, 55, kFrameNotice[i]);
  s.Box(1, 1, 8, 17, frame::kDoubleFrame);
  for (int r = 2; r <= 8; ++r) s.Fill(r, 18, frame::kLightShade, 2, attr);
  s.Box(17, 1, 20, 16, frame::kDoubleFrame);
  for (int r = 18; r <= 20; ++r) s.Fill(r, 17, frame::kLightShade, 2, attr);
}

namespace {

// A file name in the settings that would lead off the data drive ("../../zz") names no plan
// files: it is refused with the name as the settings hold it, as a table that cannot be found
// is (Retry, Abort, or Create/Change to set another), before anything is opened.
void RefuseStrayFileName(Runtime& rt, AppState& st) {
  platform::WorkAreas& db = rt.db();
  for (;;) {
    // Area and name are taken afresh on every round, so that a retry tests the name the settings
    // hold by then.
    db.Select(frame::kSettingsArea);
    const std::string fn = frame::TrimmedField(rt, "FN");
    if (frame::IsPlanFileName(fn)) return;
    // A true answer repeats the test; a false one gives up with the name unchanged. With drive C
    // and the name "../../zz" the failure is reported for C:../../zz.dat.
    if (!rt.failures().Raise(platform::OpenFailure("USE", st.DD + ":" + fn + ".dat"))) return;
  }
}

}  // namespace

void TIME(Runtime& rt) { rt.Pause(2.0); }

// Runs at the top of every MainMenuPass, before the menu is drawn, so nothing a choice left in
// these fields, such as the text in CLP and D_CLP, reaches the next choice.
void ResetPassState(AppState& st) {
  st.T = 3;
  st.L = 2;
  st.B = 23;
  st.R = 76;
  st.ERESUME = false;
  st.ALTERED = false;
  st.UPDATE = true;
  st.BLK_BEG_RO = 0;
  st.BLK_BEG_CO = 0;
  st.BROWSE = true;
  st.WORD_WRAP = true;
  st.SCRL_ON = false;
  st.DEJA_VU = false;
  st.DELETING = false;
  st.INIT_COUNT = 0;
  st.CLP.clear();
  st.D_CLP.clear();
  BuildColourStrings(st);
  st.SK_COLCUR = "NT";
}

// The order of the steps matters. The error handlers go in before the first database use, and the
// settings are loaded before the standard colours, the test of the drive and the test of the file
// name, which all rest on them. The plan table is opened near the end, once its name has passed.
// On return the frame is on the screen, as MainMenuPass expects.
void StartUp(Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "QUILLBND");
  Screen& s = rt.screen();
  st.routes.lists_and_labels = printing::LNL;
  st.routes.printer_setup = printing::PRINT;
  // F1 shows the keys of the editor in every wait.
  rt.RegisterProcedure("HELP",
                       [&st](Runtime& r, const platform::WaitInfo&) { plans::HELP(r, st); });
  // The procedure registered above holds a reference to st, so st must live for as long as F1 can
  // be pressed in a wait.
  rt.SetKey(platform::keys::kF1, "HELP");
  ORB(rt);
  mouse::M_SET_ON(rt);
  rt.SetEscape(true);
  SetDrawingConstants(st);
  rt.SetScoreboard(false);
  InstallErrorHandlers(rt, st);
  // Help on F10 in every wait; the help database is created or re-indexed here when needed, so
  // the error handlers come first.
  help::AHELP(rt, "HELP.PLS", 0, "/B2/C1/D1/E0/m0/s0", st.HCOLOR);
  rt.SetKey(platform::keys::FunctionKey(10), "AHELP");
  // The command can end with an early date in place, so the year is tested again each time:
  // 06-15-85 is taken as a date, yet brings the command back. The title is redrawn because the
  // command used the whole screen.
  while (!ClockPlausible(rt)) {
    s.SetColour("w/n,n/w,n");
    s.Clear();
    platform::RunDateCommand(rt);
    ORB(rt);
  }
  st.QQ = 18;
  platform::WorkAreas& db = rt.db();
  db.Select(frame::kSettingsArea);
  db.Use(frame::kSettingsFile);
  LoadSettings(rt, st);
  s.Say(24, 0, std::string(80, ' '));
  s.SetCursor(23, 0);
  s.Say(24, 0, "Press any key to continue...");
  s.SetCursor(23, 0);
  rt.WaitForKey();
  SetStandardColours(rt, st);
  s.Clear();
  OPN(rt);
  st.XX = std::string(" ");
  // Drive Z stands for settings that were never completed. CUSTOMIZ has to replace it before a
  // plan table can be opened, and XX holds "Z" instead of a blank while it runs.
  if (st.DD == "Z") {
    WIN2(rt, st);
    s.Say(11, 11, "Have You Changed To Your CONFIG.SYS To At Least 40 Files?");
    s.Say(12, 11, "{If Not, Hit ESC To Exit And Read READ1ST.DOC For Details}");
    s.SetCursor(23, 0);
    s.Say(24, 0, "Press any key to continue...");
    s.SetCursor(23, 0);
    platform::KeyEvent k = rt.WaitForKey();
    // EndProgram does not come back: it throws ProgramEnd. No plan table has been opened or
    // created at this point.
    if (k.id == platform::KeyId::kEsc) {
      s.Clear();
      frame::EndProgram(rt);
    }
    st.XX = std::string("Z");
    COLOUR(rt, st);
    s.Clear();
    CUSTOMIZ(rt, st);
    s.Clear();
    OPN(rt);
  }
  RefuseStrayFileName(rt, st);
  frame::ReopenPlanTable(rt, st);
  SetStandardColours(rt, st);
  plans::TellKeptSectionText(rt, st);
}

// Draws the menu over the frame already on the screen, runs one choice, then reopens the plan
// table and puts the screen back. The frame must stand from StartUp or from the pass before, since
// it is redrawn here only after a change of colours.
bool MainMenuPass(Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "QUILLBND");
  Screen& s = rt.screen();
  ResetPassState(st);
  s.Say(24, 0, std::string(78, ' '));
  rt.SetHideDeleted(true);
  rt.SetBell(false);
  st.SELECTNUM = 0;
  platform::LightBarMenu menu(rt);
  DrawMainMenu(rt, st, menu);
  st.SELECTNUM = menu.Run(rt, 1, "SELECTNUM");
  // Saved before the exit question opens its window, so that restoring it also removes that window
  // after a refused exit.
  st.MAIN = s.SaveAll();
  st.BEE = rt.last_key();
  if (st.BEE == platform::keys::kEsc) {
    if (ConfirmExit(rt, st)) return false;
    // 40 matches no case below, so a refused exit goes straight on to reopening the table and
    // restoring the screen.
    st.SELECTNUM = 40;
  }
  switch (static_cast<int>(st.SELECTNUM)) {
    case 1:
      st.PR = 1.0;
      rt.SetScoreboard(true);
      s.Clear();
      plans::AddPlanLoop(rt, st);
      rt.SetScoreboard(false);
      break;
    case 2:
      st.PR = 0.0;
      plans::UPDATE(rt, st);
      break;
    case 3: plans::DELETE(rt, st); break;
    case 4:
      // Choices 4 and 5 both go through plans::FIND; PRL tells it which one was made, 2 for
      // Labels&Listings and 1 for Find&Read.
      st.PRL = 2;
      plans::FIND(rt, st);
      break;
    case 5:
      st.PRL = 1;
      plans::FIND(rt, st);
      break;
    case 6:
      // Utilities works with deleted records visible. They are hidden again before ReopenPlanTable
      // runs, as after the other choices.
      rt.SetHideDeleted(false);
      utilities::UTIL(rt, st);
      rt.SetHideDeleted(true);
      break;
    default: break;
  }
  frame::ReopenPlanTable(rt, st);
  // The menu has only six entries, so 10 must have been set by the code the choice ran. The frame
  // is then drawn anew in the current colours, where the saved screen would bring back the earlier
  // ones.
  if (st.SELECTNUM == 10) {
    SetStandardColours(rt, st);
    s.Clear();
    OPN(rt);
  } else {
    s.Restore(st.MAIN);
  }
  return true;
}

void ExitSequence(Runtime& rt, AppState&) {
  ORB(rt);
  TIME(rt);
  // The result is kept rather than thrown at once, so that a failed print file does not stop the
  // tables from being closed and the mouse from being turned off.
  const platform::Status printed = rt.output().CloseAlternate();
  rt.db().CloseAll();
  mouse::M_SET_OFF(rt);
  rt.screen().SetColour("w/n,w/n,n");
  rt.Present();
  // The title screen stays on the terminal, with the shell prompt below it.
  rt.terminal().KeepScreenOnClose(true);
  // A print file that could not be written whole is told below the title screen.
  if (!printed.ok()) {
    throw platform::ProgramEnd{1, "print file not written whole: " + printed.message()};
  }
  throw platform::ProgramEnd{0};
}

namespace {

constexpr int kExitUnexpected = 70;  // an internal software error

// The tables are closed one by one, so that a table that may not have been written whole can
// be named. No handler runs now: failures are only noted.
std::string CloseEverything(Runtime& rt) {
  std::vector<std::string> failed;
  platform::FailureHooks& hooks = rt.failures();
  // The state owned by QUILLBND was destroyed when the exception left it, so the hooks of every
  // failure kind are replaced before anything is closed. The new ones only note the failure and
  // answer false, which means no retry.
  for (int k = 0; k < platform::kFailureKindCount; ++k) {
    hooks.Install(static_cast<platform::FailureKind>(k), [&failed](const platform::Failure& f) {
      failed.push_back(f.info);
      return false;
    });
  }
  std::string may_not_be_whole;
  // Closed ahead of the tables, so if both fail the print file is the one named.
  const platform::Status printed = rt.output().CloseAlternate();
  if (!printed.ok()) may_not_be_whole = "the print file";
  platform::WorkAreas& db = rt.db();
  for (int area = 1; area <= platform::WorkAreas::kAreaCount; ++area) {
    db.Select(area);
    if (!db.Used()) continue;
    // The name is read while the table is still open, and the list is emptied, so that whatever is
    // noted during Close belongs to this table. Only the first table that fails is named.
    const std::string name = db.TableName();
    failed.clear();
    db.Close();
    if (!failed.empty() && may_not_be_whole.empty()) may_not_be_whole = name;
  }
  return may_not_be_whole.empty() ? "the plan files are intact"
                                  : may_not_be_whole + " may not have been written whole";
}

// Runs inside the catch blocks of RunToEnd, whose other handlers would not catch an exception
// thrown from here. Each step therefore has its own catch, and the terminal is given back even
// when closing the tables fails.
std::string LastLine(Runtime& rt, const std::string& what) {
  std::string files;
  try {
    files = CloseEverything(rt);
  } catch (...) {
    files = "the tables could not all be closed";
  }
  try {
    mouse::M_SET_OFF(rt);
  } catch (...) {
    // The terminal's own reporting goes off with the suspension below.
  }
  rt.terminal().Suspend();  // the terminal is the shell's again
  return "stopped by an unexpected failure (" + what + "); " + files;
}

}  // namespace

// ProgramEnd is the normal way out and brings its own status and note. Any other exception goes
// through LastLine and falls through to status 70.
int RunToEnd(Runtime& rt, std::string* note) {
  note->clear();
  try {
    QUILLBND(rt);
  } catch (const platform::ProgramEnd& end) {
    *note = end.note;
    return end.exit_code;
  } catch (const std::exception& e) {
    *note = LastLine(rt, e.what());
  } catch (...) {
    *note = LastLine(rt, "unknown exception");
  }
  return kExitUnexpected;
}

// Owns the state for the whole run. Each pass does its work in the loop condition, and after a
// confirmed exit ExitSequence leaves by throwing, so the function never returns.
void QUILLBND(Runtime& rt) {
  AppState st;
  StartUp(rt, st);
  while (MainMenuPass(rt, st)) {
  }
  ExitSequence(rt, st);
}

}  // namespace program
