// Find&Read: the selected plans listed, and read one after another on a view that changes
// nothing.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace plans {

// Lists the plans of the selection in force (list-only chooser) and browses them with READ.
// Returns with no filter in force.
void READER(platform::Runtime& rt, frame::AppState& st);

// The read-only plan view: the plan form's screen; sections open read-only. BEE is 27 after
// Esc, 3 after PgDn, otherwise the key that chose "Done".
void READ(platform::Runtime& rt, frame::AppState& st);

}  // namespace plans
