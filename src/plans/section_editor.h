// The section editor: the memo editor with the program's key handler ZZ_MEMO (BlokZ blocks,
// files, function-key shortcuts, save and guarded abandon, status row), its question and
// message boxes, and the Editor Help screen.
#pragma once

#include <string>
#include <string_view>

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace plans {

// Opens the section editor on `st.TEXT` in the window (6,2)-(21,78) with line length 75 and
// ZZ_MEMO as key handler. Returns the text to store: the edited text when saved, the text it
// was given when abandoned. Word wrap starts on and scroll mode off, with the indicators so.
// `saved`, when given, tells whether the user saved.
std::string EditSection(platform::Runtime& rt, frame::AppState& st, bool* saved = nullptr);

// The key handler, for the memo editor (mode, line from 1, column from 0) -> answer.
int ZZ_MEMO(platform::Runtime& rt, frame::AppState& st, int mode, int line, int column);

// A question in the one-line box: `message`, then one column later an entry field holding
// `answer`, centred as one text. With `allowed` letters the answer is upper-cased and must be one
// of them (a one-letter answer ends the question as soon as it is typed); with none it is
// upper-cased and cleared by the first character typed. Esc keeps `answer` as given.
struct Answer {
  std::string text;
  bool escaped = false;
};
Answer ZZ_MEMO_IN(platform::Runtime& rt, frame::AppState& st, std::string_view message,
                  std::string answer, std::string_view allowed);

// Flashes `message` in the one-line box for a second or until a key (which is consumed).
void ZZ_MEMO_WA(platform::Runtime& rt, frame::AppState& st, std::string_view message);

// The Editor Help screen (F1 everywhere): the keys of the editor, then any key.
void HELP(platform::Runtime& rt, frame::AppState& st);

}  // namespace plans
