// Plan selection: which plans are read or printed.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace plans {

// The Selection menu: All, Class, Title, Number, Date or Range, then READER (PRL 1) or the
// lists-and-labels menu (PRL 2) with the selection in force. Returns with no filter in force.
void FIND(platform::Runtime& rt, frame::AppState& st);

// The "Looking For" box while a text selection is applied.
void LOOK(platform::Runtime& rt, frame::AppState& st);

}  // namespace plans
