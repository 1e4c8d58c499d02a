// Memo editor: the key loop, the cursor and the view over a MemoText, and the key-function
// protocol.
#include "platform/ui/memo_editor.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/ui/memo_text.h"

namespace platform {
namespace {

enum class Action {
  kNone,  // not the editor's key
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kTop,
  kBottom,
  kWordLeft,
  kWordRight,
  kEnter,
  kBackspace,
  kDel,
  kIns,
  kTab,
  kDeleteLine,
  kDeleteWord,
  kInsertLine,
  kReformat,
  kLineFeed,
  kChar,
  kSave,
  kAbandon,
};

bool IsMovement(Action a) { return a >= Action::kUp && a <= Action::kWordRight; }

// The editor's meaning of a key. Named keys act by what they are; Ctrl-letters by their letter,
// the ones without a meaning of their own doing what the named key of their code does.
Action ActionOf(const KeyEvent& key) {
  switch (key.id) {
    case KeyId::kUp: return Action::kUp;
    case KeyId::kDown: return Action::kDown;
    case KeyId::kLeft: return Action::kLeft;
    case KeyId::kRight: return Action::kRight;
    case KeyId::kHome: return Action::kHome;
    case KeyId::kEnd: return Action::kEnd;
    case KeyId::kPgUp: return Action::kPgUp;
    case KeyId::kPgDn: return Action::kPgDn;
    case KeyId::kCtrlHome: return Action::kTop;
    case KeyId::kCtrlEnd: return Action::kBottom;
    case KeyId::kCtrlLeft: return Action::kWordLeft;
    case KeyId::kCtrlRight: return Action::kWordRight;
    case KeyId::kEnter: return Action::kEnter;
    case KeyId::kBackspace: return Action::kBackspace;
    case KeyId::kDel: return Action::kDel;
    case KeyId::kIns: return Action::kIns;
    case KeyId::kTab: return Action::kTab;
    case KeyId::kEsc: return Action::kAbandon;
    case KeyId::kChar: return key.ch >= 32 ? Action::kChar : Action::kNone;
    case KeyId::kCtrlLetter:
      switch (key.ch) {
        case 'A': return Action::kWordLeft;
        case 'B': return Action::kReformat;
        case 'C': return Action::kPgDn;
        case 'D': return Action::kRight;
        case 'E': return Action::kUp;
        case 'F': return Action::kWordRight;
        case 'G': return Action::kDel;
        case 'H': return Action::kBackspace;
        case 'I': return Action::kTab;
        case 'J': return Action::kLineFeed;
        case 'M': return Action::kEnter;
        case 'N': return Action::kInsertLine;
        case 'R': return Action::kPgUp;
        case 'S': return Action::kLeft;
        case 'T': return Action::kDeleteWord;
        case 'V': return Action::kIns;
        case 'W': return Action::kSave;
        case 'X': return Action::kDown;
        case 'Y': return Action::kDeleteLine;
        default: return Action::kNone;
      }
    default: return Action::kNone;
  }
}

enum class Outcome { kGoOn, kSave, kAbandon };

class Editor {
 public:
  Editor(Runtime& rt, const std::string& text, const Window& window, bool editable, int line_length,
         int tab_width, const KeyFunction& fn)
      : rt_(rt),
        window_(window),
        editable_(editable),
        tab_width_(tab_width < 1 ? 4 : tab_width),
        fn_(fn),
        text_(text, line_length, tab_width_),
        rows_(std::max(window.bottom - window.top + 1, 1)),
        cols_(std::max(window.right - window.left + 1, 1)) {}

  // Runs to the end; true when saved.
  bool Run() {
    Draw();
    if (fn_) {
      // Start-up answers that set the editor up (toggles, keys) ask for another start-up call.
      for (int calls = 0; calls < 64; ++calls) {
        int answer = Call(memo_mode::kStart);
        Outcome o = Apply(answer, Action::kNone);
        if (o != Outcome::kGoOn) return o == Outcome::kSave;
        Draw();
        bool setup = answer == memo_answer::kToggleWrap || answer == memo_answer::kToggleScroll ||
                     (answer > 0 && answer < 32 && answer != memo_answer::kSave &&
                      answer != memo_answer::kAbandon);
        if (!setup) break;
      }
    }
    for (;;) {
      if (fn_ && rt_.type_ahead().empty()) {
        Outcome o = Apply(Call(memo_mode::kIdle), Action::kNone);
        if (o != Outcome::kGoOn) return o == Outcome::kSave;
        Draw();
      }
      KeyEvent key = rt_.WaitForKey();
      Outcome o = HandleKey(key);
      if (o != Outcome::kGoOn) return o == Outcome::kSave;
      Draw();
    }
  }

  std::string Stored() const { return text_.Stored(); }

  MemoPlace Place() const { return {cursor_.line, cursor_.col, top_, left_, wrap_, scroll_}; }
  // Before Run: opens at `p`; Draw brings a place outside the text inside it.
  void StartAt(const MemoPlace& p) {
    cursor_.line = std::max(p.line, 0);
    cursor_.col = std::max(p.col, 0);
    want_col_ = cursor_.col;
    top_ = std::max(p.top, 0);
    left_ = std::max(p.left, 0);
    wrap_ = p.wrap;
    scroll_ = p.scroll;
  }

 private:
  int Call(int mode) {
    Draw();
    return fn_(mode, cursor_.line + 1, cursor_.col);
  }

  Outcome HandleKey(const KeyEvent& key) {
    Action a = ActionOf(key);
    bool mine = a != Action::kNone &&
                (editable_ || IsMovement(a) || a == Action::kSave || a == Action::kAbandon);
    // Esc and Ctrl-W go to the key function first, so that its caller can guard them.
    if (fn_ && (!mine || a == Action::kSave || a == Action::kAbandon)) {
      int mode = changed_ ? memo_mode::kChanged : memo_mode::kUnchanged;
      return Apply(Call(mode), mine ? a : Action::kNone);
    }
    if (!mine) return Outcome::kGoOn;
    return Do(a, key);
  }

  // Acts on an answer of the key function; `pending` is the editor's own action for the key
  // that made the call (kNone when it has none).
  Outcome Apply(int answer, Action pending) {
    switch (answer) {
      case memo_answer::kDefault:
        return pending == Action::kNone ? Outcome::kGoOn : Do(pending, rt_.last_key_event());
      case memo_answer::kSave: return Outcome::kSave;
      case memo_answer::kAbandon: return Outcome::kAbandon;
      case memo_answer::kIgnore: return Outcome::kGoOn;
      case memo_answer::kToggleWrap: wrap_ = !wrap_; return Outcome::kGoOn;
      case memo_answer::kToggleScroll: scroll_ = !scroll_; return Outcome::kGoOn;
      default: break;
    }
    if (answer < 1 || answer > 31) return Outcome::kGoOn;
    KeyEvent as_key = KeyEvent::FromCode(answer);
    Action a = ActionOf(as_key);
    if (a == Action::kNone ||
        (!editable_ && !IsMovement(a) && a != Action::kSave && a != Action::kAbandon)) {
      return Outcome::kGoOn;
    }
    return Do(a, as_key);
  }

  Outcome Do(Action a, const KeyEvent& key) {
    std::optional<TextPos> soft_cr = soft_cr_at_;
    soft_cr_at_.reset();
    bool after_enter = last_was_enter_;
    last_was_enter_ = false;
    const int last = text_.line_count() - 1;
    TextPos& c = cursor_;
    switch (a) {
      case Action::kNone: break;
      case Action::kSave: return Outcome::kSave;
      case Action::kAbandon: return Outcome::kAbandon;
      case Action::kUp:
        if (scroll_) {
          if (top_ > 0) {
            --top_;
            --c.line;
            c.col = std::min(want_col_, text_.MaxCol(c.line));
          }
        } else if (c.line > 0) {
          --c.line;
          c.col = std::min(want_col_, text_.MaxCol(c.line));
        }
        return Outcome::kGoOn;
      case Action::kDown:
        if (scroll_) {
          if (top_ < last) {
            ++top_;
            c.line = std::min(c.line + 1, last);
            c.col = std::min(want_col_, text_.MaxCol(c.line));
          }
        } else if (c.line < last) {
          ++c.line;
          c.col = std::min(want_col_, text_.MaxCol(c.line));
        }
        return Outcome::kGoOn;
      case Action::kLeft:
        if (scroll_) {
          if (left_ > 0) {
            --left_;
            c.col = std::max(c.col - 1, 0);
          }
        } else if (c.col > 0) {
          --c.col;
        } else if (c.line > 0) {
          --c.line;
          c.col = text_.MaxCol(c.line);
        }
        want_col_ = c.col;
        return Outcome::kGoOn;
      case Action::kRight:
        if (scroll_) {
          if (left_ < text_.width()) {
            ++left_;
            c.col = std::min(c.col + 1, text_.MaxCol(c.line));
          }
        } else if (c.col < text_.MaxCol(c.line)) {
          ++c.col;
        } else if (c.line < last) {
          ++c.line;
          c.col = 0;
        }
        want_col_ = c.col;
        return Outcome::kGoOn;
      case Action::kHome:
        c.col = 0;
        want_col_ = 0;
        return Outcome::kGoOn;
      case Action::kEnd:
        c.col = text_.MaxCol(c.line);
        want_col_ = c.col;
        return Outcome::kGoOn;
      case Action::kPgUp:
        c.line = std::max(c.line - rows_, 0);
        top_ = std::max(top_ - rows_, 0);
        c.col = std::min(want_col_, text_.MaxCol(c.line));
        return Outcome::kGoOn;
      case Action::kPgDn:
        c.line = std::min(c.line + rows_, last);
        top_ = std::min(top_ + rows_, std::max(last - rows_ + 1, 0));
        c.col = std::min(want_col_, text_.MaxCol(c.line));
        return Outcome::kGoOn;
      case Action::kTop:
        c = TextPos{};
        want_col_ = 0;
        return Outcome::kGoOn;
      case Action::kBottom:
        c = TextPos{last, text_.MaxCol(last)};
        want_col_ = c.col;
        return Outcome::kGoOn;
      case Action::kWordRight:
        WordRight();
        want_col_ = c.col;
        return Outcome::kGoOn;
      case Action::kWordLeft:
        WordLeft();
        want_col_ = c.col;
        return Outcome::kGoOn;
      case Action::kIns: rt_.SetInsert(!rt_.switches().insert); return Outcome::kGoOn;
      case Action::kReformat: c = text_.Reformat(c); break;
      case Action::kChar: {
        char ch = static_cast<char>(key.ch);
        if (rt_.switches().insert) {
          c = text_.Insert(c, std::string_view(&ch, 1), wrap_);
          if (key.ch == 0x8D) soft_cr_at_ = c;
        } else {
          c = text_.Overwrite(c, ch, wrap_);
        }
        changed_ = true;
        break;
      }
      case Action::kLineFeed:
        // A text read in as keys brings its breaks as CR LF and 8Dh LF: the LF of a pair has
        // done its work (and a soft pair is no text at all); a lone LF breaks the line.
        if (soft_cr && *soft_cr == c) {
          BackspaceAt(c);
        } else if (!after_enter) {
          c = text_.Break(c, wrap_);
          changed_ = true;
        }
        break;
      case Action::kEnter:
        c = text_.Break(c, wrap_);
        last_was_enter_ = true;
        changed_ = true;
        break;
      case Action::kTab: {
        int n = tab_width_ - c.col % tab_width_;
        c = text_.Insert(c, std::string(static_cast<size_t>(n), ' '), wrap_);
        changed_ = true;
        break;
      }
      case Action::kBackspace: BackspaceAt(c); break;
      case Action::kDel: DeleteAt(c, 1); break;
      case Action::kDeleteWord: {
        const std::string& t = text_.line(c.line).text;
        size_t j = static_cast<size_t>(c.col);
        while (j < t.size() && t[j] != ' ') ++j;
        while (j < t.size() && t[j] == ' ') ++j;
        DeleteAt(c, static_cast<int>(j) - c.col);
        break;
      }
      case Action::kDeleteLine:
        c = text_.DeleteLine(c.line, wrap_);
        changed_ = true;
        break;
      case Action::kInsertLine:
        c = text_.InsertBlankLine(c.line);
        changed_ = true;
        break;
    }
    want_col_ = c.col;
    return Outcome::kGoOn;
  }

  void BackspaceAt(TextPos& c) {
    if (c.col > 0) {
      c = text_.Erase(TextPos{c.line, c.col - 1}, 1, wrap_);
      changed_ = true;
    } else if (c.line > 0) {
      const MemoLine& prev = text_.line(c.line - 1);
      if (prev.end == LineEnd::kSoft && !prev.text.empty()) {
        // The start of a wrapped line is the end of the one above: take its last character.
        c = text_.Erase(TextPos{c.line - 1, static_cast<int>(prev.text.size()) - 1}, 1, wrap_);
      } else {
        c = text_.JoinNext(c.line - 1, wrap_);
      }
      changed_ = true;
    }
  }

  // Deletes `count` characters at the cursor; at the end of a line, the break (or, where the
  // line wrapped and wrap is on, the first character of the next line: a soft break is no
  // character, and deleting it would only have it put back).
  void DeleteAt(TextPos& c, int count) {
    const MemoLine& l = text_.line(c.line);
    int len = static_cast<int>(l.text.size());
    if (c.col < len && count > 0) {
      c = text_.Erase(c, count, wrap_);
      changed_ = true;
      return;
    }
    if (c.line + 1 >= text_.line_count()) return;
    if (l.end == LineEnd::kSoft && wrap_) {
      c = text_.Erase(TextPos{c.line + 1, 0}, 1, wrap_);
    } else {
      c = text_.JoinNext(c.line, wrap_);
    }
    changed_ = true;
  }

  // Word movement runs over the text as one stream, a line end counting as a blank.
  char CharAt(TextPos p) const {
    const std::string& t = text_.line(p.line).text;
    return p.col < static_cast<int>(t.size()) ? t[static_cast<size_t>(p.col)] : ' ';
  }
  bool Next(TextPos& p) const {
    if (p.col < text_.MaxCol(p.line)) {
      ++p.col;
      return true;
    }
    if (p.line + 1 < text_.line_count()) {
      p = TextPos{p.line + 1, 0};
      return true;
    }
    return false;
  }
  bool Prev(TextPos& p) const {
    if (p.col > 0) {
      --p.col;
      return true;
    }
    if (p.line > 0) {
      p = TextPos{p.line - 1, text_.MaxCol(p.line - 1)};
      return true;
    }
    return false;
  }
  void WordRight() {
    TextPos p = cursor_;
    bool more = true;
    while (more && CharAt(p) != ' ') more = Next(p);
    while (more && CharAt(p) == ' ') more = Next(p);
    cursor_ = p;
  }
  void WordLeft() {
    TextPos p = cursor_;
    if (!Prev(p)) return;
    while (CharAt(p) == ' ' && Prev(p)) {
    }
    for (TextPos q = p; Prev(q) && CharAt(q) != ' ';) p = q;
    cursor_ = p;
  }

  void Draw() {
    int last = text_.line_count() - 1;
    cursor_.line = std::clamp(cursor_.line, 0, last);
    cursor_.col =
        std::clamp(cursor_.col, 0, static_cast<int>(text_.line(cursor_.line).text.size()));
    if (scroll_) {
      top_ = std::clamp(top_, 0, last);
    }
    if (cursor_.line < top_) top_ = cursor_.line;
    if (cursor_.line >= top_ + rows_) top_ = cursor_.line - rows_ + 1;
    if (cursor_.col < left_) left_ = cursor_.col;
    if (cursor_.col >= left_ + cols_) left_ = cursor_.col - cols_ + 1;

    Screen& screen = rt_.screen();
    uint8_t attr = screen.colour().standard;
    std::string row;
    for (int r = 0; r < rows_; ++r) {
      row.assign(static_cast<size_t>(cols_), ' ');
      int i = top_ + r;
      if (i <= last) {
        const std::string& t = text_.line(i).text;
        if (static_cast<size_t>(left_) < t.size()) {
          size_t n = std::min(t.size() - static_cast<size_t>(left_), static_cast<size_t>(cols_));
          row.replace(0, n, t, static_cast<size_t>(left_), n);
        }
      }
      screen.Put(window_.top + r, window_.left, row, attr);
    }
    screen.SetCursor(window_.top + cursor_.line - top_, window_.left + cursor_.col - left_);
  }

  Runtime& rt_;
  Window window_;
  bool editable_;
  int tab_width_;
  const KeyFunction& fn_;
  MemoText text_;
  int rows_;
  int cols_;
  TextPos cursor_;
  int want_col_ = 0;  // the column Up and Down aim for
  int top_ = 0;       // first line shown
  int left_ = 0;      // first column shown
  bool wrap_ = true;
  bool scroll_ = false;
  bool changed_ = false;
  std::optional<TextPos>
      soft_cr_at_;  // just after an 8Dh typed in: an LF now makes it a soft break
  bool last_was_enter_ = false;
};

}  // namespace

MemoEditResult MemoEdit(Runtime& rt, const std::string& text, const Window& window, bool editable,
                        int line_length, int tab_width, const KeyFunction& fn,
                        const MemoPlace* start) {
  Editor editor(rt, text, window, editable, line_length, tab_width, fn);
  if (start) editor.StartAt(*start);
  MemoEditResult result;
  if (editable) rt.PushEditedText([&editor] { return editor.Stored(); });
  try {
    result.saved = editor.Run();
  } catch (...) {
    if (editable) rt.PopEditedText();
    throw;
  }
  if (editable) rt.PopEditedText();
  // A viewed text goes back as it came, even where loading it normalised breaks or tabs.
  result.text = result.saved && editable ? editor.Stored() : text;
  result.last_key = rt.last_key();
  result.place = editor.Place();
  return result;
}

}  // namespace platform
