// Memo editor: a text edited (or only viewed) in a window of the screen, with word wrap, and a
// key function through which its caller adds keys of its own.
#pragma once

#include <functional>
#include <string>

#include "platform/runtime.h"

namespace platform {

// The screen rectangle the editor owns, inclusive.
struct Window {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
};

// Modes the key function is called with.
namespace memo_mode {
constexpr int kIdle = 0;       // no key is waiting
constexpr int kUnchanged = 1;  // a key the editor does not handle; the text is as it was given
constexpr int kChanged = 2;    // the same, after the text has been changed
constexpr int kStart = 3;      // once before the first key
}  // namespace memo_mode

// Answers of the key function. Any other value from 1 to 31 is a control-key code: the editor
// acts as if that key had been pressed (25 deletes the line, 14 inserts one, 2 reformats).
namespace memo_answer {
constexpr int kDefault = 0;  // the editor's own action for the key (Esc abandons, Ctrl-W saves)
constexpr int kSave = 23;
constexpr int kAbandon = 27;
constexpr int kIgnore = 32;
constexpr int kToggleWrap = 34;
constexpr int kToggleScroll = 35;
}  // namespace memo_answer

// (mode, line counted from 1, column counted from 0) -> answer. The key that made the call is
// the run-time's last key (`rt.last_key_event()`); the cursor is on the screen where the editor
// shows it, and the window shows the text as it stands.
using KeyFunction = std::function<int(int mode, int line, int column)>;

// Where an edit stood: the cursor (line and column from 0), the first line and column shown,
// and the two modes. An edit opened at a place given back by the last one shows the same text
// exactly as it was left.
struct MemoPlace {
  int line = 0;
  int col = 0;
  int top = 0;
  int left = 0;
  bool wrap = true;
  bool scroll = false;
};

struct MemoEditResult {
  bool saved = false;  // false: abandoned, and `text` is the text the editor was given
  std::string text;
  int last_key = 0;  // the code of the key that ended the edit
  MemoPlace place;   // where the edit stood when it ended
};

// Edits `text` (code page 437; hard breaks CR LF, soft breaks 8Dh 0Ah) in `window` until the
// user saves (Ctrl-W) or abandons (Esc), or the key function answers so. The text is wrapped at
// `line_length` characters (a line may end in one blank beyond it, where the wrap fell); a saved
// text carries soft breaks where its lines wrapped, CR LF for every hard break (a lone CR or LF
// loaded becomes one) and blanks for tabs. Tab types blanks to the next stop every `tab_width`
// columns. Read-only (`editable` false), only the movement keys act and the text given is what
// comes back. An 8Dh typed and followed by LF is taken as the soft break it was; an LF right
// after Enter does nothing, a lone LF breaks the line (so a file fed in as keys is typed back).
//
// Keys: arrows, Home, End, PgUp/PgDn (a window), Ctrl-Home/Ctrl-End (start and end of the text),
// Ctrl-Left or Ctrl-A / Ctrl-Right or Ctrl-F (a word), Enter (hard break), Backspace, Del, Ins
// (insert or overwrite, shown by the run-time's scoreboard), Ctrl-Y (delete the line), Ctrl-T
// (delete the word right), Ctrl-N (insert a line), Ctrl-B (reformat the paragraph). Where codes
// collide the key decides (Ctrl-B reformats, Ctrl-Right moves a word); a key fed by its code is
// the key FromCode makes of it. Keys come through the run-time's wait, so fed keys of any number
// act exactly as typed ones and hot keys run.
//
// The key function (may be empty) is called with kStart once, with kIdle whenever the editor
// is about to wait with no key waiting, and with kUnchanged/kChanged for every key the editor
// does not handle itself and for Esc and Ctrl-W before their own action. Scroll mode (toggled by
// the answer kToggleScroll) makes the arrows move the text under a still cursor.
//
// Draws only inside the window, in the screen's current standard colour.
// `start`, when given, is where the edit opens (a place past the text's end is brought inside
// it); otherwise at the top with wrap on and scroll off.
MemoEditResult MemoEdit(Runtime& rt, const std::string& text, const Window& window, bool editable,
                        int line_length, int tab_width = 4, const KeyFunction& fn = {},
                        const MemoPlace* start = nullptr);

}  // namespace platform
