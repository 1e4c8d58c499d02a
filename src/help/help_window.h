// The help window: the entry for the context in a framed box with a title line, a read-only
// text viewer, a separator and a key line; the "No HELP" box; and the box primitives with their
// shadows that every help screen uses.
#pragma once

#include "help/help_state.h"
#include "platform/runtime.h"

namespace help {

// The attribute a shadow gives the cells it falls on: dark grey on black.
inline constexpr uint8_t kShadowAttr = 0x08;

struct BoxCorners {
  int top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const BoxCorners&) const = default;
};

// The automatic window for a text of `lines` lines: columns 8 to 72, just below the cursor row
// when it fits and an input field was active, else just above it, else centred.
BoxCorners AutomaticCorners(int lines, int cursor_row, bool field_active);

// Sets one colour pair of HELPOPTN (slot 1 to 4) as the standard colour.
void SetHelpColour(platform::Runtime& rt, const HelpOptions& o, int slot);

// HELPWOPN: opens a box at the call's corners: saves the screen under it and its shadow in
// HELPSAVE, paints the shadow (when the option is on), blanks the box and frames it, in the
// frame colour. Removing the box is restoring HELPSAVE.
void HELPWOPN(platform::Runtime& rt, HelpState& h);
// HELPDROP: the shadow of a box: two columns down its right side and a row along its foot keep
// their characters and take attribute 08h. Cells off the screen are skipped.
void HELPDROP(platform::Runtime& rt, int top, int left, int bottom, int right);
// HELPTITL: "Help" or "Help on " + the upper-cased title, cut to the box and centred on its
// second row.
void HELPTITL(platform::Runtime& rt, HelpState& h);
// HELPWIND: the window's furniture at the call's corners: the box, its separator, the title,
// the key line, and the scroll marks when `lines` exceeds the rows shown plus one.
void HELPWIND(platform::Runtime& rt, HelpState& h, int lines);
// HELPMEMO: the viewer's key function. Esc, F1 and F7 end the viewer (27), every other key is
// ignored (32); the key (or the one the F1 recorder noted) is left in HLPKEY.
int HELPMEMO(platform::Runtime& rt, HelpState& h, int mode, int line, int column);
// HELPNONE: the "No HELP" box; waits for Esc or F1, left in HLPKEY. HELPSHOW removes the box.
void HELPNONE(platform::Runtime& rt, HelpState& h);
// HELPSHOW: finds the entry for HELPFIND in the help table open in the current area and shows
// it (or the "No HELP" box) until a deciding key, which is left in HLPKEY. F1 is assigned to
// the recorder HELPSETF1 for as long as the window waits. The screen is as before on return.
void HELPSHOW(platform::Runtime& rt, HelpState& h);

}  // namespace help
