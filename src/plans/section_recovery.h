// Keeping a section's text when the terminal goes away while it is edited, and telling the user
// at the next start where it was kept.
#pragma once

#include <string>

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace plans {

// The note of a kept text not told yet: it names the file the text went to.
inline constexpr const char* kRecoveryNote = "RECOVER.NEW";

// Writes `text` to the first free one of RECOVER.TXT, RECOVER1.TXT ... RECOVER9.TXT,
// RECOVE10.TXT ... in the program directory and notes its name for the next start. A name is
// free when nothing at all stands there: a kept text is never replaced, and a directory or a
// link of that name is passed by. Answers the file's name; empty, with `why`, when nothing
// could be written.
std::string KeepSectionText(platform::Runtime& rt, const std::string& text, std::string* why);

// At start-up: when a kept text was not told yet, one message box says where it is.
void TellKeptSectionText(platform::Runtime& rt, frame::AppState& st);

}  // namespace plans
