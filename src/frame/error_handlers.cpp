// The error handlers: report on row 0 or in the message box, then end or retry.
#include "frame/error_handlers.h"

#include <cctype>
#include <string>

#include "frame/default_setup.h"
#include "frame/screen_conventions.h"
#include "mouse/mouse_adapter.h"
#include "platform/base/text.h"
#include "platform/db/work_areas.h"

namespace frame {

using platform::Failure;
using platform::KeyEvent;
using platform::Runtime;

namespace {

using platform::Upper;

// Gives empty text when the failure carries fewer extras, so that callers can build their message
// without checking.
std::string Extra(const Failure& f, size_t i) { return i < f.extra.size() ? f.extra[i] : ""; }

// Waits for one of `allowed` (as typed) and answers it upper-cased.
char WaitForOneOf(Runtime& rt, const char* allowed) {
  // Loops until a listed character comes; everything else is ignored without a sign. Both cases
  // must be listed, as in "YyNn", while callers compare with the capital only.
  for (;;) {
    KeyEvent k = rt.WaitForKey();
    if (k.id != platform::KeyId::kChar) continue;
    for (const char* a = allowed; *a; ++a) {
      if (k.ch == static_cast<uint8_t>(*a)) return static_cast<char>(std::toupper(k.ch));
    }
  }
}

void PressAnyKey(Runtime& rt, int cursor_col = 0, bool blank_at_cursor = false) {
  platform::Screen& s = rt.screen();
  if (blank_at_cursor) s.Say(23, 0, " ");
  s.Say(24, 0, "Press any key to continue...");
  s.SetCursor(23, cursor_col);
  rt.WaitForKey();
}

// `hint`, when given, follows "Press any key to continue..." on row 24.
[[noreturn]] void Report(Runtime& rt, const std::string& row0, bool clear,
                         const std::string& hint = "") {
  platform::WaitContext ctx(rt, "ERRORSYS");
  platform::Screen& s = rt.screen();
  s.ClearToEol(0, 0);
  s.Say(0, 0, row0.substr(0, platform::kScreenCols));
  // The prompt fills columns 0 to 27, so the hint at column 30 stands clear of it.
  if (!hint.empty()) s.Say(24, 30, hint);
  PressAnyKey(rt, 1, true);
  // Must come before EndProgram, which presents the last screen and leaves it on the terminal.
  if (clear) s.Clear();
  EndProgram(rt, kExitAfterFailure);
}

}  // namespace

// Leaves by an exception, so the callers' local objects are destroyed on the way out. The screen
// is presented before the throw; what a handler drew or cleared last would otherwise not be shown.
void EndProgram(Runtime& rt, int exit_code) {
  mouse::M_SET_OFF(rt);
  rt.Present();
  // The terminal goes on showing this last screen: a message to be read after the end, or the
  // cleared screen of a handler that clears it.
  rt.terminal().KeepScreenOnClose(true);
  throw platform::ProgramEnd{exit_code};
}

void EXPR_ERROR(Runtime& rt, const Failure& f) { Report(rt, Upper(f.info), true); }
void MISC_ERROR(Runtime& rt, const Failure& f) { Report(rt, Upper(f.info), true); }
void DB_ERROR(Runtime& rt, const Failure& f) {
  // What the companion command can do about it, where it can.
  const char* hint = "";
  if (f.fault == platform::Fault::kIndexCorrupted) hint = "(quillbinder-files repair rebuilds it)";
  if (f.fault == platform::Fault::kTableShort) hint = "(quillbinder-files repair mends it)";
  if (f.fault == platform::Fault::kSwapUndecided) hint = "(quillbinder-files check tells more)";
  Report(rt, Upper(f.info), true, hint);
}
void UNDEF_ERROR(Runtime& rt, const Failure& f) {
  Report(rt, Upper(f.info) + " " + Extra(f, 0), false);
}

bool PRINT_ERROR(Runtime& rt, const Failure& f) {
  platform::WaitContext ctx(rt, "PRINTERR");
  platform::Screen& s = rt.screen();
  platform::SavedRegion screen = s.SaveAll();
  platform::CursorState cursor = s.cursor();
  s.ClearToEol(0, 0);
  const std::string question = "Printer Not Ready!  Retry? (Y/N)";
  // The rest of the row says why, when the device knows (a missing folder, a full disk, the
  // spool command's exit status), so that the user can mend it before answering.
  const std::string cause = f.fault == platform::Fault::kPrinterError ? Extra(f, 0) : "";
  std::string row0 = cause.empty() ? question : question + "  (" + cause + ")";
  if (row0.size() > static_cast<size_t>(platform::kScreenCols)) {
    row0 = row0.substr(0, platform::kScreenCols - 4) + "...)";
  }
  s.Say(0, 0, row0);
  if (WaitForOneOf(rt, "YyNn") != 'Y') {
    s.Clear();
    EndProgram(rt, kExitAfterFailure);
  }
  s.ClearToEol(0, 0);
  s.Restore(screen);
  s.SetCursor(cursor.row, cursor.col);
  return true;
}

bool OPEN_ERROR(Runtime& rt, AppState& st, const Failure& f) {
  if (f.sharing_conflict && f.model == "USE") return false;
  platform::WaitContext ctx(rt, "OPENERR");
  platform::Screen& s = rt.screen();
  std::string name = Upper(Extra(f, 0));
  if (name.find("USER") != std::string::npos || name.find(".SET") != std::string::npos) {
    WIN2(rt, st);
    std::string line1 = "Program Files Missing: " + name + " Must Be On Drive With Program!";
    std::string line2 = "{Copy The Program Files Back From Your Master Disk}";
    s.Say(11, CentreColumn(line1), line1);
    s.Say(12, CentreColumn(line2), line2);
    PressAnyKey(rt);
    EndProgram(rt, kExitAfterFailure);
  }
  s.ClearToEol(0, 0);
  if (f.fault != platform::Fault::kOpenError) {
    // The file is there but could not be written (a full disk): what failed and why, and a
    // retry once there is room; changing the data drive would not help.
    std::string what = f.info;
    if (!what.empty())
      what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
    for (size_t i = 1; i < what.size(); ++i) {
      if (what[i - 1] == ' ')
        what[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[i])));
    }
    std::string row0 = what + "(" + Extra(f, 0) + ")! {R}etry,{A}bort? (R/A)";
    s.Say(0, 0, row0.substr(0, platform::kScreenCols));
    if (WaitForOneOf(rt, "RrAa") == 'A') {
      s.Clear();
      EndProgram(rt, kExitAfterFailure);
    }
    s.ClearToEol(0, 0);
    return true;
  }
  s.Say(0, 0, "Can't Find Drive/File(" + name + ")! " + "{R}etry,{A}bort,{C}reate/Change? (R/A/C)");
  char answer = WaitForOneOf(rt, "RrAaCc");
  if (answer == 'A') {
    s.Clear();
    EndProgram(rt, kExitAfterFailure);
  }
  if (answer == 'R') {
    s.ClearToEol(0, 0);
    return true;
  }
  WIN2(rt, st);
  std::string line1 = "Remember To Check Default Data Drive For Accuracy: " + name.substr(0, 2);
  std::string line2 = "{Enter 'Z' For Data Drive To Create New Files}";
  s.Say(11, CentreColumn(line1), line1);
  s.Say(12, CentreColumn(line2), line2);
  PressAnyKey(rt);
  COLOUR(rt, st);
  s.Clear();
  s.Box(12, 0, 15, 79, kDoubleFrame);
  s.Box(10, 3, 13, 76, kDoubleFrame);
  std::string done1 = "Error Corrected, Program Will Now Exit";
  std::string done2 = "{Restart To Continue}";
  s.Say(11, CentreColumn(done1), done1);
  s.Say(14, CentreColumn(done2), done2);
  PressAnyKey(rt, 0, true);
  s.Clear();
  EndProgram(rt);
}

void InstallErrorHandlers(Runtime& rt, AppState& st) {
  platform::FailureHooks& hooks = rt.failures();
  hooks.Install(platform::FailureKind::kExpr,
                [&rt](const Failure& f) -> bool { EXPR_ERROR(rt, f); });
  hooks.Install(platform::FailureKind::kUndef,
                [&rt](const Failure& f) -> bool { UNDEF_ERROR(rt, f); });
  hooks.Install(platform::FailureKind::kMisc,
                [&rt](const Failure& f) -> bool { MISC_ERROR(rt, f); });
  hooks.Install(platform::FailureKind::kDb, [&rt](const Failure& f) -> bool { DB_ERROR(rt, f); });
  hooks.Install(platform::FailureKind::kOpen,
                [&rt, &st](const Failure& f) { return OPEN_ERROR(rt, st, f); });
  hooks.Install(platform::FailureKind::kPrint,
                [&rt](const Failure& f) { return PRINT_ERROR(rt, f); });
}

}  // namespace frame
