// The Utilities menu.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace utilities {

// Indexing, Default SetUp, Printer SetUp, On Screen/Paper, Build For Speed, Crunch File and the
// shell. Sets SELECTNUM to 10 after Default SetUp.
void UTIL(platform::Runtime& rt, frame::AppState& st);

}  // namespace utilities
