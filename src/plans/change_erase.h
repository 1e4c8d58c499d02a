// Change Plan and Erase Plan.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace plans {

// Change Plan: the chooser (search variant), then plan after plan on the form in change mode.
void UPDATE(platform::Runtime& rt, frame::AppState& st);
// Erase Plan: the chooser, the chosen plan read-only with "Are You Sure?", and on Y the plan
// removed, the table compacted and the count lowered by one.
void DELETE(platform::Runtime& rt, frame::AppState& st);

}  // namespace plans
