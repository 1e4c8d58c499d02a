// The custom list: a one-line-per-plan list of columns the user chooses, within 80 characters.
#pragma once

#include <vector>

#include "frame/app_state.h"
#include "platform/runtime.h"
#include "printing/print_run.h"

namespace printing {

// Columns of the custom list, numbered as the designer's options.
enum CustomColumn { kNumber = 1, kTitle, kClass, kStart, kEnd, kDays };

// The custom list of `columns` over the chosen plans, with `run` on; `heading` is the column
// heading the designer built. Moves to the first chosen plan first. Ends the run.
void PrintCustomList(PrintRun& run, const std::vector<int>& columns, const std::string& heading);

// "Kustom List": the designer (80 spaces, a column refused with "Not Enough Room. Try Again"
// when wider than what is left), then on PgDn the destination question and the print into
// KUSTOM.TXT or to the printer. Esc leaves without output; the design is not kept.
void CUSTOM(platform::Runtime& rt, frame::AppState& st);

}  // namespace printing
