// Keeping the plans a compaction is about to drop (the erased plan and new plans abandoned on
// the form) in the recycle table beside the plan table, from where the companion puts them back.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace plans {

// Appends every marked record of the plan table (area 1, current) with its sections to the
// recycle table. True when the caller's compaction may go on: the plans are kept, or, when
// they could not be, the user answered Y to erasing without a copy (the message box asks, as a
// write error asks); false when the user answered N and the plan is to stay. Area 1 stays
// current.
bool RecycleMarkedPlans(platform::Runtime& rt, frame::AppState& st);

}  // namespace plans
