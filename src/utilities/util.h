// The Utilities menu.
#pragma once

#include <cstdint>
#include <string>

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace utilities {

// Runs the Utilities menu until Esc: Indexing, Build For Speed, Crunch File, Default SetUp,
// Printer SetUp, On Screen/Paper and Shell To DOS, with the disk-space check before options 1,
// 2 and 4 on drives A, B and C. Expects the plan table open and current in area 1 and leaves it
// so; sets SELECTNUM to 10 after Default SetUp.
void UTIL(platform::Runtime& rt, frame::AppState& st);

// The second line of the space message: "(I Need " + `shortfall` right-aligned in 6 columns +
// " Bytes More Free To Do That)".
std::string ShortfallMessage(uint64_t shortfall);

}  // namespace utilities
