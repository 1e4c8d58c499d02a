// The date command: shows today's date and asks for a new one, which becomes today for the run.
#pragma once

#include "platform/runtime.h"

namespace platform {

// Writes "Current date is Mon 01-01-1980" and "Enter new date (mm-dd-yy): " through the console
// at the cursor, reads a line (Enter ends it, Backspace corrects), and sets
// the date typed as the clock's today. An empty line keeps the date; a date that is not valid
// shows "Invalid date" and asks again. Years of two digits are 1980-2079.
void RunDateCommand(Runtime& rt);

}  // namespace platform
