// The lists-and-labels menu from which every printed product is started.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace printing {

// The "}Lists&Labels{" menu over the chosen plans: the plan table (area 1) is selected with the
// selection's filter in force and the first chosen plan current. Each option starts from the
// first chosen plan and comes back to the menu; Esc clears the filter and returns with the
// table on its first record.
void LNL(platform::Runtime& rt, frame::AppState& st);

}  // namespace printing
