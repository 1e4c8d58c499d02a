// Keeping the plans a compaction is about to drop (the erased plan and new plans abandoned on
// the form) in the recycle table beside the plan table, from where the companion puts them back.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace plans {

// Appends every marked record of the plan table (area 1, current) with its sections to the
// recycle table. A failure never stops the caller's compaction: it is told once, in the message
// box with a wait for a key, and the compaction goes on. Area 1 stays current.
void RecycleMarkedPlans(platform::Runtime& rt, frame::AppState& st);

}  // namespace plans
