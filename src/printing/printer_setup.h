// Printer SetUp: the printer type and its control codes, kept in the settings record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace printing {

// A stored dot-matrix code (its first character) as the screen shows it for editing: a letter
// or a blank as itself, any other character as its decimal code ("\x0F" shows as "15").
std::string DotCodeForEditing(std::string_view stored);
// Typed dot-matrix text back to its stored form: text that begins with a letter or a blank
// (an empty text included) is kept as typed; otherwise it must be a whole number from 0 to 255,
// which becomes the character of that code. Nothing for any other text.
std::optional<std::string> DotCodeFromTyped(std::string_view typed);

// The Printer SetUp screen over the settings record (work area 2), with the main frame on the
// screen. Asks "D" or "L" until one is given (Esc leaves with nothing changed), then edits the
// seven codes of that type field by field; the values in use in `st` take what was stored.
// Numbers for dot-matrix codes that are no code (not 0 to 255) are refused in their field.
// Area 2 is current afterwards; the caller selects the plan table again.
void PRINT(platform::Runtime& rt, frame::AppState& st);

}  // namespace printing
