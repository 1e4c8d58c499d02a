// The section editor: ZZ_MEMO and its dialogues, BlokZ, the file commands and Editor Help.
#include "plans/section_editor.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "frame/screen_conventions.h"
#include "plans/section_recovery.h"
#include "platform/base/text.h"
#include "platform/dos/drives.h"
#include "platform/text_file.h"
#include "platform/ui/form.h"
#include "platform/ui/memo_editor.h"

namespace plans {

using frame::AppState;
using platform::KeyEvent;
using platform::KeyId;
using platform::Runtime;
using platform::Screen;

namespace {

namespace answer = platform::memo_answer;
// ZZ_MEMO returns these three to have the editor act on a control key. A control key's code is its
// letter's place in the alphabet: B is 2, N is 14 and Y is 25.
constexpr int kReformat = 2;     // Ctrl-B: reformat the paragraph
constexpr int kDeleteLine = 25;  // Ctrl-Y
constexpr int kInsertLine = 14;  // Ctrl-N
constexpr int kStatusRow = 23;
// Has to agree with the bottom of the window that EditSection opens, rows 6 to 21: MarkBlock stops
// at this row and would otherwise mark cells outside the text.
constexpr int kLastTextRow = 21;
constexpr int kLineLength = 75;
// ZZ_MEMO_IN makes its entry field as wide as the default answer, so these 40 blanks are what
// gives a file name room for 40 characters. The answer comes back padded and goes through Trim.
const std::string kNameDefault(40, ' ');
// The most a file read into a section may hold. Each of its characters is typed into the
// editor as a key, so that a file far beyond any section (a program's data, a log) would take
// the editor hours; 64 KB is some twenty printed pages of a section.
constexpr uint64_t kMostReadBytes = 65535;

using platform::Upper;

// Strips blanks from both ends and leaves other white space alone. A name of nothing but blanks
// comes out empty, which the callers treat as no name given.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t start = s.find_first_not_of(' ');
  return start == std::string::npos ? "" : s.substr(start);
}

// 104857600 -> "104,857,600".
std::string GroupedDigits(uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so an inserted comma does not shift the places still to come: with nine
  // digits the first goes in at 6 and the second at 3, then `at` is 3 and the loop ends. Three
  // digits or fewer get no comma.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

int Left(const AppState& st) { return static_cast<int>(st.L); }
int Right(const AppState& st) { return static_cast<int>(st.R); }

void ShowPosition(Runtime& rt, int line, int col_from_one) {
  Screen& s = rt.screen();
  platform::CursorState keep = s.cursor();
  char text[32];
  std::snprintf(text, sizeof text, "Line: %-4d", line);
  s.Say(kStatusRow, 59, text);
  std::snprintf(text, sizeof text, "Col: %-3d", col_from_one);
  s.Say(kStatusRow, 71, text);
  s.SetCursor(keep.row, keep.col);
}

// Does not clear the row first. The callers pass texts of 20 characters, padded with blanks, so
// each covers the one before it completely, along with the SCR and WRP indicators and the BlokZ
// mark from column 3 to 22.
void StatusMessage(Runtime& rt, const char* text) {
  Screen& s = rt.screen();
  platform::CursorState keep = s.cursor();
  s.Say(kStatusRow, 3, text);
  s.SetCursor(keep.row, keep.col);
}

// Runs `fn` with the form-editing confirm setting off, for questions that end on one letter.
template <typename Fn>
auto WithoutConfirm(Runtime& rt, Fn fn) {
  // The setting found here is put back rather than simply switched on, since the user may have had
  // it off already. The result is held meanwhile, so the setting is back before the caller acts on
  // the answer.
  bool confirm = rt.switches().confirm;
  rt.SetConfirm(false);
  auto result = fn();
  rt.SetConfirm(confirm);
  return result;
}

// Written in the form of the user's system: UTF-8, one line per paragraph, in a UTF-8 locale.
bool WriteUserFile(Runtime& rt, const std::string& name, const std::string& content) {
  std::string path;
  // A name that leads nowhere and a write that fails give the same false, and WriteAndTell has one
  // message for both.
  if (!rt.drives().Resolve(name, &path).ok()) return false;
  return platform::WriteTextFile(rt.fs(), path,
                                 platform::MemoToTextFile(content, rt.utf8_text_files()))
      .ok();
}

// "File Exists, Overwrite NAME? {Y/N}" when the file exists; true to go on and write it.
bool MayWrite(Runtime& rt, AppState& st, const std::string& name) {
  if (!rt.drives().Exists(name)) return true;
  Answer a = WithoutConfirm(rt, [&] {
    return ZZ_MEMO_IN(rt, st, "File Exists, Overwrite " + Upper(name) + "? {Y/N}", "N", "YN");
  });
  // Esc needs no test of its own: ZZ_MEMO_IN then gives back the default, which is "N" here, and
  // the file is left alone.
  return a.text != "N";
}

// Returns nothing, because the message box is the whole report. Callers carry on the same way
// after a success and a failure.
void WriteAndTell(Runtime& rt, AppState& st, const std::string& name, const std::string& content) {
  if (WriteUserFile(rt, name, content)) {
    ZZ_MEMO_WA(rt, st, "File " + name + " Is Written!");
  } else {
    ZZ_MEMO_WA(rt, st, "File Not Written!");
  }
}

// The block removal: one character at the block start per call, driven by fed keys.
int RemovalStep(Runtime& rt, AppState& st) {
  // The text to remove is recognised by what stands on the screen at the block start, where
  // MarkBlock left the cursor. Each Del pulls the following text into that cell, and the next call
  // looks at it again.
  uint8_t ch = rt.screen().At(static_cast<int>(st.BLK_BEG_RO), static_cast<int>(st.BLK_BEG_CO)).ch;
  // Ends when the whole block is used up, or at a non-blank character that occurs nowhere in what
  // is left of it, so that text after the block is not eaten. With "one " marked in "one two
  // three", four characters go and the empty D_CLP then stops the removal before "two".
  if (st.D_CLP.empty() ||
      (ch != ' ' && st.D_CLP.find(static_cast<char>(ch)) == std::string::npos)) {
    st.DELETING = false;
    rt.type_ahead().Feed(KeyEvent::Ctrl('B'));
    return kReformat;
  }
  // D_CLP has its runs of blanks squeezed to one, while the screen may still show several. A blank
  // that is not next in D_CLP is therefore deleted without using up a character of it.
  if (static_cast<char>(ch) == st.D_CLP[0]) st.D_CLP.erase(0, 1);
  rt.type_ahead().Feed(KeyEvent::Named(KeyId::kDel));
  return kReformat;
}

// Runs its own key loop until F2 or Esc, collecting characters from the screen cells as the mark
// passes over them. `count` and the length of CLP rise and fall together. Since the cells are the
// source, a block cannot reach beyond the rows now shown, and the blanks after a short line are
// collected too.
int MarkBlock(Runtime& rt, AppState& st, int line, int column) {
  Screen& s = rt.screen();
  st.CLP.clear();
  int row = s.cursor_row();
  int col = s.cursor_col();
  st.BLK_BEG_RO = row;
  st.BLK_BEG_CO = col;
  const int start_row = row;
  int count = 0;
  platform::ColourSet in_force = s.colour();
  s.SetColour(frame::BlinkingColours(st));
  s.Say(kStatusRow, 17, "BlokZ");
  s.SetColour(in_force);
  const uint8_t marked = platform::ParseColourString(st.INVERSE_CO).standard;
  const uint8_t plain = in_force.standard;
  // One column beyond the last cell of the last row. This extra position lets the final cell
  // itself be marked; the cursor is held at the right edge meanwhile, as it has no cell to stand
  // on.
  auto past_end = [&] { return row == kLastTextRow && col > Right(st); };
  bool escaped = false;
  for (;;) {
    ShowPosition(rt, line + (row - start_row), col - Left(st) + 1);
    s.SetCursor(row, std::min(col, Right(st)));
    KeyEvent k = rt.WaitForKey();
    if (k.id == KeyId::kEsc) {
      escaped = true;
      break;
    }
    if (k.id == KeyId::kFunction && k.ch == 2) break;
    if (k.id == KeyId::kRight) {
      if (past_end()) {
        // A Down is fed as 75 Rights, so near the bottom some are left over. Dropping them stops
        // the mark at the end at once instead of working through keys that can do nothing.
        rt.type_ahead().Clear();
        continue;
      }
      platform::Cell cell = s.At(row, col);
      st.CLP += static_cast<char>(cell.ch);
      s.Put(row, col, std::string(1, static_cast<char>(cell.ch)), marked);
      ++count;
      if (col < Right(st)) {
        ++col;
      } else if (row < kLastTextRow) {
        ++row;
        col = Left(st);
      } else {
        col = Right(st) + 1;  // stays at the end of the last row
      }
    } else if (k.id == KeyId::kLeft || k.id == KeyId::kCtrlLeft) {
      // With nothing marked there is nothing to take back. This keeps the pop below off an empty
      // string and keeps the mark from moving above or before the block start; the rest of a fed
      // Up is dropped.
      if (count == 0) {
        rt.type_ahead().Clear();
        continue;
      }
      st.CLP.pop_back();
      --count;
      // Steps back first and repaints afterwards, because `col` stands one past the last marked
      // cell. From the extra position after the final cell this lands on the right edge, which is
      // the cell to unmark.
      if (col > Left(st)) {
        --col;
      } else {
        --row;
        col = Right(st);
      }
      platform::Cell cell = s.At(row, col);
      s.Put(row, col, std::string(1, static_cast<char>(cell.ch)), plain);
    } else if (k.id == KeyId::kDown) {
      // Down and Up are turned into single steps, one line length of them, so that the marking and
      // the collecting are done in the Right and Left branches alone. Up uses Ctrl-Left, which the
      // loop takes as Left.
      for (int i = 0; i < kLineLength; ++i) rt.type_ahead().Feed(KeyEvent::Named(KeyId::kRight));
    } else if (k.id == KeyId::kUp) {
      for (int i = 0; i < kLineLength; ++i) rt.type_ahead().Feed(KeyEvent::Named(KeyId::kCtrlLeft));
    }
  }
  s.Say(kStatusRow, 17, "     ");
  ShowPosition(rt, line, column + 1);
  // The removal works at this spot: RemovalStep reads the cell here and its fed Del acts at the
  // cursor.
  s.SetCursor(static_cast<int>(st.BLK_BEG_RO), static_cast<int>(st.BLK_BEG_CO));
  if (count == 0 || escaped) return kReformat;
  // A block carries words, not layout: every run of blanks becomes one blank.
  std::string squeezed;
  // For "alpha beta" on one row and "gamma" on the next, the collected text has 65 blanks between
  // them, the rest of the first row. This leaves "alpha beta gamma".
  for (char c : st.CLP) {
    if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
    squeezed += c;
  }
  st.CLP = squeezed;
  // The default "Z" is among the allowed letters but matches no branch below, so Enter or Esc does
  // nothing more. "C" has no branch either: the block is already in CLP, ready for F7.
  Answer what = WithoutConfirm(rt, [&] {
    return ZZ_MEMO_IN(rt, st, "{C}opy, {M}ove, {D}elete, or {W}rite:", "Z", "WZMCD");
  });
  if (what.text == "M" || what.text == "D") {
    // RemovalStep eats its way through D_CLP, so it gets a copy, and after a Move CLP is still
    // whole for F7. A Delete empties CLP so that F7 has nothing to bring back. The fed key gets
    // the editor to call ZZ_MEMO again, which sees DELETING.
    st.DELETING = true;
    st.D_CLP = st.CLP;
    if (what.text == "D") st.CLP.clear();
    rt.type_ahead().Feed(KeyEvent::Ctrl('B'));
  } else if (what.text == "W") {
    Answer name = ZZ_MEMO_IN(rt, st, "Save BlokZ To:", kNameDefault, "");
    std::string file = Trim(name.text);
    if (!name.escaped && !file.empty() && MayWrite(rt, st, file)) {
      WriteAndTell(rt, st, file, st.CLP);
      rt.type_ahead().Feed(KeyEvent::Named(KeyId::kEnter));
    }
  }
  ShowPosition(rt, line, column + 1);
  return kReformat;
}

// The file is not put into the text here. Its characters are queued as keys, and the editor takes
// them at the cursor after this returns, as if they were typed. The Ctrl-B queued behind them
// reformats once the last one is in.
int ReadFileIn(Runtime& rt, AppState& st) {
  Answer name = ZZ_MEMO_IN(rt, st, "Read From:", kNameDefault, "");
  std::string file = Trim(name.text);
  if (name.escaped || file.empty()) return answer::kIgnore;
  std::string path;
  std::string keys;
  uint64_t size = 0;
  platform::Status read = rt.drives().Resolve(file, &path);
  // Reads only when the name was resolved, so one status serves both steps and the messages below
  // need not tell them apart. `size` is filled for the message about a file that is too large.
  if (read.ok()) read = platform::ReadTextFile(rt.fs(), path, kMostReadBytes, &keys, &size);
  if (read.code() == platform::Status::Code::kNotFound) {
    ZZ_MEMO_WA(rt, st, "File Not Found!");
  } else if (read.code() == platform::Status::Code::kNotSupported) {
    ZZ_MEMO_WA(rt, st, "File Too Large: " + GroupedDigits(size) + " Bytes!");
  } else if (!read.ok()) {
    ZZ_MEMO_WA(rt, st, "File Not Read!");
  } else {
    rt.type_ahead().Feed(keys);
    rt.type_ahead().Feed(KeyEvent::Ctrl('B'));
  }
  return answer::kIgnore;
}

// Writes st.TEXT, which stays as it was when the editor opened, and not the text on the screen.
// That is why a changed entry brings a question first.
int WriteEntry(Runtime& rt, AppState& st, bool changed) {
  if (changed) {
    Answer go_on = WithoutConfirm(rt, [&] {
      return ZZ_MEMO_IN(
          rt, st, std::string("Changes Will Not") + " Be Written To File, Continue? {Y/N}:", "Y",
          "YN");
    });
    // Esc has to be tested by itself: the default here is "Y", and ZZ_MEMO_IN returns the default
    // on Esc, so the text alone would read as consent.
    if (go_on.escaped || go_on.text == "N") return kReformat;
  }
  Answer name = ZZ_MEMO_IN(rt, st, "Save To:", kNameDefault, "");
  std::string file = Trim(name.text);
  if (name.escaped || file.empty()) return kReformat;
  if (MayWrite(rt, st, file)) WriteAndTell(rt, st, file, st.TEXT);
  return kReformat;
}

int Abandon(Runtime& rt, AppState& st) {
  Screen& s = rt.screen();
  // Taken before the question is drawn. N puts this picture back, and S hands it to EditSection,
  // so an entry reopened after a failed save does not show the question.
  platform::SavedRegion screen = s.SaveAll();
  if (!st.ALTERED) return answer::kAbandon;
  StatusMessage(rt, "Abandon {Y/N/S}?    ");
  // Only Y, N or S ends the question, in either case. Other keys are passed over, a second Esc
  // among them.
  for (;;) {
    KeyEvent k = rt.WaitForKey();
    if (k.id != KeyId::kChar) continue;
    char c = static_cast<char>(std::toupper(k.ch));
    if (c == 'Y') return answer::kAbandon;
    if (c == 'N') {
      s.Restore(screen);
      return answer::kIgnore;
    }
    if (c == 'S') {
      st.section_left.before_writing = screen;
      StatusMessage(rt, "Writing...          ");
      return answer::kSave;
    }
  }
}

}  // namespace

Answer ZZ_MEMO_IN(Runtime& rt, AppState& st, std::string_view message, std::string answer_text,
                  std::string_view allowed) {
  platform::WaitContext ctx(rt, "ZZ_MEMO_IN");
  Screen& s = rt.screen();
  platform::SavedRegion screen = s.SaveAll();
  platform::CursorState cursor = s.cursor();
  std::string mode = frame::SK_COLCUR(rt, st, "B ");
  frame::WIN1(rt, st);
  int width = static_cast<int>(answer_text.size());
  // Message, one blank and field are centred as a single text. For "Read From:" and a name of 40
  // that is 51 characters, and 40 - 25.5 cut to a whole number gives column 14; the field then
  // begins at 14 + 10 + 1 = 25.
  int start =
      static_cast<int>(40.0 - static_cast<double>(message.size() + 1 + answer_text.size()) / 2.0);
  s.Say(11, start, std::string(message));
  std::string value = answer_text;
  std::string allowed_set(allowed);
  // A set that is empty or all blanks means a free answer, and no check is attached to the field.
  bool any = Trim(allowed_set).empty();
  std::vector<platform::FormField> fields(1);
  fields[0].row = 11;
  fields[0].col = start + static_cast<int>(message.size()) + 1;
  fields[0].name = "KEY_RES";
  fields[0].width = width;
  fields[0].picture = any ? "@K!" : "@!";
  // Both functions hold a reference to the local `value`, which is sound because the form is read
  // to its end before this function returns.
  fields[0].get = [&value] { return platform::Value{value}; };
  fields[0].set = [&value](const platform::Value& v) { value = std::get<std::string>(v); };
  if (!any) {
    fields[0].valid = [allowed_set](const platform::Value& v) {
      const std::string& t = std::get<std::string>(v);
      // Checks the first character alone, and refuses an empty answer before looking at it.
      return !t.empty() && allowed_set.find(t[0]) != std::string::npos;
    };
  }
  platform::FormResult r = platform::ReadForm(rt, fields);
  Answer result;
  result.escaped = r.last_key == platform::keys::kEsc;
  // What was typed before Esc is discarded, since the form may already have stored some of it in
  // `value`.
  result.text = result.escaped ? answer_text : value;
  frame::SK_COLCUR(rt, st, mode);
  s.Restore(screen);
  s.SetCursor(cursor.row, cursor.col);
  return result;
}

// Leaves the screen, colour mode and cursor as it found them, like ZZ_MEMO_IN, so it can be shown
// from within a command without disturbing the text being edited.
void ZZ_MEMO_WA(Runtime& rt, AppState& st, std::string_view message) {
  platform::WaitContext ctx(rt, "ZZ_MEMO_WA");
  Screen& s = rt.screen();
  platform::SavedRegion screen = s.SaveAll();
  platform::CursorState cursor = s.cursor();
  std::string mode = frame::SK_COLCUR(rt, st, "B ");
  frame::WIN1(rt, st);
  s.Say(11, frame::CentreColumn(message), std::string(message));
  rt.WaitKey(1.0);
  frame::SK_COLCUR(rt, st, mode);
  s.Restore(screen);
  s.SetCursor(cursor.row, cursor.col);
}

int ZZ_MEMO(Runtime& rt, AppState& st, int mode, int line, int column) {
  // Comes before everything else: while a block is being removed, each call belongs to RemovalStep
  // whatever its mode, and the fed keys must not be taken for commands.
  if (st.DELETING) return RemovalStep(rt, st);
  if (mode == platform::memo_mode::kStart) return answer::kDefault;
  if (mode == platform::memo_mode::kIdle) {
    ShowPosition(rt, line, column + 1);
    return answer::kDefault;
  }
  // Records the change and goes on to the key. Nothing in the editor sets ALTERED back to false;
  // that is left to whoever opens it.
  if (mode == platform::memo_mode::kChanged) st.ALTERED = true;
  const KeyEvent& k = rt.last_key_event();
  Screen& s = rt.screen();
  // Swallowed, so that saving goes through Alt-W or the S of Abandon. Those two keep the screen
  // that EditSection needs to reopen after a failed save.
  if (k.id == KeyId::kCtrlLetter && k.ch == 'W') return answer::kIgnore;
  if (k.id == KeyId::kAltLetter && k.ch == 'W') {
    if (!st.ALTERED) {
      StatusMessage(rt, "No changes to write.");
      return answer::kIgnore;
    }
    // Saved before "Writing..." is drawn, for the same reason as in Abandon.
    st.section_left.before_writing = s.SaveAll();
    StatusMessage(rt, "Writing...          ");
    return answer::kSave;
  }
  if (k.id == KeyId::kEsc) return Abandon(rt, st);
  if (k.id != KeyId::kFunction) return answer::kDefault;
  platform::CursorState keep = s.cursor();
  switch (k.ch) {
    case 3: return kDeleteLine;
    case 4: return kInsertLine;
    case 5:
      // The flag drives the indicator, while the answer tells the editor to switch its own mode.
      // The two agree because EditSection starts both from the same state.
      st.WORD_WRAP = !st.WORD_WRAP;
      s.Say(kStatusRow, 10, st.WORD_WRAP ? "WRP" : "   ");
      s.SetCursor(keep.row, keep.col);
      return answer::kToggleWrap;
    case 6:
      st.SCRL_ON = !st.SCRL_ON;
      s.Say(kStatusRow, 5, st.SCRL_ON ? "SCR" : "   ");
      s.SetCursor(keep.row, keep.col);
      return answer::kToggleScroll;
    case 2: return MarkBlock(rt, st, line, column);
    case 7:
      // Pastes by typing the block in, then reformats. The block is cleared afterwards, so a
      // second F7 brings in no text.
      rt.type_ahead().Feed(st.CLP);
      rt.type_ahead().Feed(KeyEvent::Ctrl('B'));
      st.CLP.clear();
      return answer::kIgnore;
    case 8: return ReadFileIn(rt, st);
    case 9: return WriteEntry(rt, st, mode == platform::memo_mode::kChanged);
    default: return answer::kDefault;
  }
}

// st.TEXT stays untouched for the whole edit: F9 writes it, the hangup hook compares with it, and
// abandoning returns it. What a save leaves behind in st.section_left lets the next call recognise
// that the save failed.
std::string EditSection(Runtime& rt, AppState& st, bool* saved) {
  platform::WaitContext ctx(rt, "ZZ_MEMO");
  Screen& s = rt.screen();
  AppState::SectionLeft& left = st.section_left;
  // A save that failed gives the same text back over the screen the editor left: it opens
  // again as it stood before the save, status row, cursor and view included.
  const bool again = left.saved && left.text == st.TEXT && s.SaveAll().cells == left.at_end.cells;
  std::optional<platform::MemoPlace> start;
  if (again) {
    s.Restore(left.before_writing);
    start = left.place;
    st.WORD_WRAP = left.place.wrap;
    st.SCRL_ON = left.place.scroll;
  } else {
    // The editor opens with wrap on and scroll off; the indicators say so.
    st.WORD_WRAP = true;
    st.SCRL_ON = false;
    s.Say(kStatusRow, 5, "   ");
    s.Say(kStatusRow, 10, "WRP");
  }
  // Forgotten as soon as it is used, so that an abandoned edit leaves nothing to reopen from.
  // `start` is a copy and survives this; before_writing is filled again by the key handler on the
  // way out.
  left = {};
  platform::Window window{6, 2, 21, 78};
  // A terminal that goes away meanwhile takes nothing typed with it.
  rt.PushHangupHook([&rt, &st] {
    // No text, or text equal to what was given, means there is nothing to lose and no file is
    // made.
    std::optional<std::string> text = rt.EditedText();
    if (!text || *text == st.TEXT) return;
    std::string why;
    if (KeepSectionText(rt, *text, &why).empty()) {
      // Nowhere to keep it: at least the user hears of it, once the terminal is the shell's.
      rt.AddHangupNote("the section being edited could not be kept (" + why +
                       "): its changes are lost");
    }
  });
  platform::MemoEditResult r;
  try {
    r = platform::MemoEdit(
        rt, st.TEXT, window, true, kLineLength, 4,
        [&rt, &st](int mode, int line, int column) { return ZZ_MEMO(rt, st, mode, line, column); },
        start ? &*start : nullptr);
  } catch (...) {
    // The hook refers to an edit in progress and must come off on this way out too; otherwise a
    // later hangup would run it with no editor open.
    rt.PopHangupHook();
    throw;
  }
  rt.PopHangupHook();
  // The editor may have been left in the middle of a removal, and the flag would send the first
  // keys of the next edit to RemovalStep.
  st.DELETING = false;
  if (r.saved) {
    left.saved = true;
    left.text = r.text;
    left.place = r.place;
    // The screen as the editor leaves it. The next call compares its cells with those it finds, so
    // anything drawn in between makes that call a fresh opening.
    left.at_end = s.SaveAll();
  }
  if (saved) *saved = r.saved;
  return r.saved ? r.text : st.TEXT;
}

void HELP(Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "HELP");
  Screen& s = rt.screen();
  platform::SavedRegion screen = s.SaveAll();
  platform::CursorState cursor = s.cursor();
  s.SetColour(frame::ReversedColours(st));
  s.Clear();
  s.Box(1, 0, 23, 79, frame::kDoubleFrame);
  s.Say(2, frame::CentreColumn("Editor Help"), "Editor Help");
  // The full-width rule under the title, and the line between the two panels.
  s.Say(3, 0, "\xCC" + std::string(45, '\xCD') + "\xCB" + std::string(32, '\xCD') + "\xB9");
  // Column 46 is the divider, meeting the junctions drawn in rows 3 and 23. It leaves columns 1 to
  // 45 for the left panel and 47 to 78 for the right.
  for (int r = 4; r <= 22; ++r) s.Say(r, 46, "\xBA");
  s.Say(23, 46, "\xCA");
  enum class Kind { kText, kHeading, kSingle, kDouble };
  struct Row {
    int row;
    Kind kind;
    const char* text;
  };
  // Both edges are inclusive, hence the + 1. Rules fill the whole width and headings are centred
  // in it: "Moving Around", 13 characters in 45, starts 16 columns in, at column 17. Texts are not
  // cut, so each has to fit its panel.
  auto draw_panel = [&](int left, int right, const std::vector<Row>& rows) {
    int width = right - left + 1;
    for (const Row& r : rows) {
      switch (r.kind) {
        case Kind::kText: s.Say(r.row, left, r.text); break;
        case Kind::kHeading: {
          std::string t = r.text;
          s.Say(r.row, left + (width - static_cast<int>(t.size())) / 2, t);
          break;
        }
        case Kind::kSingle:
          s.Say(r.row, left, std::string(static_cast<size_t>(width), '\xC4'));
          break;
        case Kind::kDouble:
          s.Say(r.row, left, std::string(static_cast<size_t>(width), '\xCD'));
          break;
      }
    }
  };
  draw_panel(1, 45,
             {{4, Kind::kHeading, "Moving Around"},
              {5, Kind::kSingle, ""},
              {6, Kind::kText, "CTRL \x11\xC4 or CTRL A  Move left one word"},
              {7, Kind::kText, "CTRL \xC4\x10 or CTRL F  Move right one word"},
              {8, Kind::kText, "CTRL Home          Beginning of the Entry"},
              {9, Kind::kText, "CTRL End           End of the Entry"},
              {10, Kind::kText, "PageUp             Next edit window up"},
              {11, Kind::kText, "PageDown           Next edit window down"},
              {12, Kind::kDouble, ""},
              {13, Kind::kHeading, "Editing Commands"},
              {14, Kind::kSingle, ""},
              {15, Kind::kText, "CTRL Y or F3       Delete current line*"},
              {16, Kind::kText, "CTRL T             Delete word right*"},
              {17, Kind::kText, "CTRL B             Reformat text of Entry*"},
              {18, Kind::kText, "F4                 Insert blank line*"},
              {19, Kind::kDouble, ""},
              {20, Kind::kText, "*  Not Valid In Read,Find Or Erase Modes."},
              {21, Kind::kDouble, ""},
              {22, Kind::kText, "F10                General program help"}});
  draw_panel(47, 78,
             {{4, Kind::kHeading, "BlokZ Commands"},
              {5, Kind::kSingle, ""},
              {6, Kind::kText, "F2        Start/End BlokZ*"},
              {7, Kind::kText, "F7        Write BlokZ*"},
              {8, Kind::kDouble, ""},
              {9, Kind::kHeading, "File Commands"},
              {10, Kind::kSingle, ""},
              {11, Kind::kText, "F8        Read File*"},
              {12, Kind::kText, "F9        Write Entry To File"},
              {13, Kind::kDouble, ""},
              {14, Kind::kHeading, "Finishing Touches"},
              {15, Kind::kSingle, ""},
              {16, Kind::kText, "ALT W     Saves Entry*"},
              {17, Kind::kText, "ESC       Aborts Entry*"},
              {18, Kind::kDouble, ""},
              {19, Kind::kHeading, "Toggles"},
              {20, Kind::kSingle, ""},
              {21, Kind::kText, "F5        Toggles Word Wrap"},
              {22, Kind::kText, "F6        Toggles Scrolling"}});
  s.Say(24, 0, "Strike Any Key To Continue...");
  rt.WaitForKey();
  frame::SetStandardColours(rt, st);
  s.Clear();
  s.Restore(screen);
  s.SetCursor(cursor.row, cursor.col);
}

}  // namespace plans
