// The main operation: start-up, the title screen, the main frame and menu, the main loop and
// the exit sequence.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace frame {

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
void StartUp(platform::Runtime& rt, AppState& st);
// One pass of the main loop; false after the user confirmed the exit.
bool MainMenuPass(platform::Runtime& rt, AppState& st);
// The exit sequence; does not return.
[[noreturn]] void ExitSequence(platform::Runtime& rt, AppState& st);

// The field values every pass resets: section-editor state and the colour strings.
void ResetPassState(AppState& st);

}  // namespace frame
