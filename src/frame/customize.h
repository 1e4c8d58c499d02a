// On Screen/Paper: the user's wording of the five section headings, on screen and on paper.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace frame {

// Edits the ten headings in the settings record; on return the state holds them as stored.
// Area 1 is current afterwards.
void CUSTOMIZ(platform::Runtime& rt, AppState& st);

// Width of the paper heading fields: what fits after the "Paper" label inside the frame.
inline constexpr int kPaperHeadingWidth = 72;
inline constexpr int kScreenHeadingWidth = 10;

}  // namespace frame
