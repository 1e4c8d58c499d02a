// Sectionals (chosen sections of every chosen plan, one continuous document) and whole plans
// (every section of every chosen plan, each plan on its own sheets).
#pragma once

#include <array>

#include "frame/app_state.h"
#include "platform/runtime.h"
#include "printing/print_run.h"

namespace printing {

// The sections chosen for a sectional print, in table order: Method, Goals, Outcomes,
// Materials, Evaluation.
using SectionChoice = std::array<bool, 5>;

// The sectional document over the chosen plans from the current record, with `run` on.
// Ends the run.
void PrintSectionals(PrintRun& run, const SectionChoice& chosen);
// The whole plans over the chosen plans from the current record, with `run` on. Ends the run.
void PrintWholePlans(PrintRun& run);

// "Sectionals": the section choice screen, then the destination question and the print into
// SECTION.TXT or to the printer. Esc at either leaves without output.
void SECTS(platform::Runtime& rt, frame::AppState& st);
// "Quils": the destination question, then the whole plans into QUILS.TXT or to the printer.
void QUILS(platform::Runtime& rt, frame::AppState& st);

}  // namespace printing
