// The help box of the main frame as the section choice and the custom list designer show it.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace printing {

// Redraws the main frame's help box (rows 1 to 6, columns 28 to 78) with the keys of a choice
// menu, and blanks the message row.
void DrawChoiceHelpBox(platform::Runtime& rt, frame::AppState& st);

}  // namespace printing
