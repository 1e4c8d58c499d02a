// The six error handlers and the file-recovery dialog, installed into the run-time's failure
// hooks so that every failure the program does not handle itself is reported the same way.
#pragma once

#include "frame/app_state.h"
#include "platform/base/failure.h"
#include "platform/runtime.h"

namespace frame {

// Installs EXPR_ERROR, UNDEF_ERROR, MISC_ERROR, DB_ERROR, OPEN_ERROR and PRINT_ERROR.
// `st` must outlive the run-time's use of the hooks.
void InstallErrorHandlers(platform::Runtime& rt, AppState& st);

// The handlers themselves, for the hooks and for tests.
[[noreturn]] void EXPR_ERROR(platform::Runtime& rt, const platform::Failure& f);
[[noreturn]] void UNDEF_ERROR(platform::Runtime& rt, const platform::Failure& f);
[[noreturn]] void MISC_ERROR(platform::Runtime& rt, const platform::Failure& f);
[[noreturn]] void DB_ERROR(platform::Runtime& rt, const platform::Failure& f);
// True: retry the open; false: give it up and go on.
bool OPEN_ERROR(platform::Runtime& rt, AppState& st, const platform::Failure& f);
// True: retry the output. "N" ends the program.
bool PRINT_ERROR(platform::Runtime& rt, const platform::Failure& f);

// The exit status of a run that a failure ended (a file missing or damaged, a printer given up,
// files another program holds), so that a script starting the program can tell it from a run
// the user left.
inline constexpr int kExitAfterFailure = 1;

// Ends the program: mouse reporting off, then ProgramEnd, which main catches after the
// run-time closed the tables. The screen is left as it is, and stays on the terminal.
[[noreturn]] void EndProgram(platform::Runtime& rt, int exit_code = 0);

}  // namespace frame
