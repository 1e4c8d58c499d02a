// The help index: every entry with a subject, once per subject and in subject order, in a narrow
// box on the side of the screen away from the cursor; Enter picks the entry to show.
#pragma once

#include "help/help_state.h"
#include "platform/runtime.h"

namespace help {

// HELPINDX: runs the index over the help table open in the current area. On return HELPFIND
// holds the chosen entry's key ("" when none was chosen) and HLPKEY the key that ended it (27
// Esc, 13 Enter); the table is back in context-key order on the record it was on, and the
// caller's box corners and HELPSAVE are as they were.
void HELPINDX(platform::Runtime& rt, HelpState& h, int kind = 2);

// HELPDBIX: the browser's key function; 1 to go on, 0 to end. Keeps the browser on its first
// or last entry at the ends, ends on Enter (with an entry listed) and Esc, and jumps to the first
// subject beginning with a typed letter, as typed or else upper-cased.
int HELPDBIX(platform::Runtime& rt, HelpState& h, int mode, int column);

}  // namespace help
