// The plan form: the header fields edited in place and the five sections opened in the section
// editor, and the add-plan loop around it.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace plans {

// Runs the form on the current record of the plan table (area 1). PR 1 adds, 0 changes (only
// the key line differs). Afterwards BEE is 27 for Esc, 3 for PgDn, otherwise the key that chose
// "Done".
void WRITE(platform::Runtime& rt, frame::AppState& st);

// Add Plan: appends a record, runs the form, asks "Another?"; keeps and counts each plan left
// with PgDn or Done, marks deleted the one left with Esc.
void AddPlanLoop(platform::Runtime& rt, frame::AppState& st);

// The plan screen the form and the read-only view share: the box, the separator lines, the
// header in display form and the five preview bands of the current record.
void DrawPlanScreen(platform::Runtime& rt, frame::AppState& st);
// Section `section`'s (0..4) screen label without its surrounding blanks.
std::string SectionLabel(const frame::AppState& st, int section);

// The header of the current record in display form at its places on the form.
void DrawPlanHeader(platform::Runtime& rt);
// Draws the first lines of section text `text` in rows top..bottom, columns 1 to 78.
void DrawPreviewBand(platform::Runtime& rt, const std::string& text, int top, int bottom);

// The five sections in their order: the memo field, its screen label, its preview band.
struct SectionSlot {
  const char* field;
  std::string frame::AppState::*label;
  int slot_row;  // the menu slot in the frame
  int band_top;
  int band_bottom;
};
extern const SectionSlot kSections[5];

}  // namespace plans
