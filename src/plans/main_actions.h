// The plan actions of the main menu.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace plans {

// Change Plan.
void UPDATE(platform::Runtime& rt, frame::AppState& st);
// Erase Plan.
void DELETE(platform::Runtime& rt, frame::AppState& st);
// Labels&Listings and Find&Read: the plan selection, for PRL 2 or 1.
void FIND(platform::Runtime& rt, frame::AppState& st);

}  // namespace plans
