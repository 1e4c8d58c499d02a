// The main operation: start-up, the title screen, the main frame and menu, the main loop and
// the exit sequence.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace program {

// Runs the program from start to end; ends by throwing platform::ProgramEnd (the exit sequence,
// Esc at the first-time message, or an error handler).
[[noreturn]] void QUILLBND(platform::Runtime& rt);

// The title screen.
void ORB(platform::Runtime& rt);
// The main frame around the main menu, in the current colours.
void OPN(platform::Runtime& rt);
// Waits two seconds.
void TIME(platform::Runtime& rt);

// Start-up after the state exists: everything up to the main loop (for tests).
void StartUp(platform::Runtime& rt, frame::AppState& st);
// One pass of the main loop; false after the user confirmed the exit.
bool MainMenuPass(platform::Runtime& rt, frame::AppState& st);
// The exit sequence; does not return.
[[noreturn]] void ExitSequence(platform::Runtime& rt, frame::AppState& st);

// Runs the program to its end and answers the exit status, with `note` the line for the shell
// once the run-time is gone (empty for none). Anything the program did not catch itself ends it
// as the exit does, without a handler: the print file and every table are closed, the terminal
// is given back, and `note` says what failed and whether the tables were closed whole.
int RunToEnd(platform::Runtime& rt, std::string* note);

// The field values every pass resets: section-editor state and the colour strings.
void ResetPassState(frame::AppState& st);

}  // namespace program
