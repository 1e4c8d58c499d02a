// The plan listing, folder labels and the alignment pattern.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"
#include "printing/print_run.h"

namespace printing {

// The listing over the chosen plans, from the current record to the end of the table, after the
// destination question was answered (`run` is on). Ends the run: output switches back, a
// printer run's job handed to the device.
void PrintListing(PrintRun& run);

// Five lines of forty X between the bold-on and bold-off codes, straight to the printer (no
// box, no polling): the depth of one label.
void PrintAlignmentPattern(platform::Runtime& rt, frame::AppState& st);

// `copies` sets of labels over the chosen plans, each set starting at the first of them, with
// the Printing box, pause and abort. The plan table is at its end (or where ESC stopped it)
// afterwards.
void PrintFolderLabels(platform::Runtime& rt, frame::AppState& st, int copies);

}  // namespace printing
