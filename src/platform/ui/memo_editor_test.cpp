/*
 * Drives the memo editor through scripted keystrokes and compares the saved text, the screen and
 * the calls made to its key function. Keys and checkpoints are queued before MemoEdit is called,
 * because that call returns only when a key or an answer saves or abandons the edit. Plain editing
 * cases are table rows run by a shared helper; tests of scrolling, drawing, fed keys and the
 * key-function protocol set up their own runtime and often look at the screen half way through.
 * Texts are mostly written in a readable notation, where | stands for a hard break and ~ for a
 * soft one.
 */
#include "platform/ui/memo_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/memo_notation.h"
#include "platform/testing/scripted_runtime.h"
#include "platform/ui/memo_text.h"

namespace platform {
namespace {

KeyEvent K(KeyId id) { return KeyEvent::Named(id); }
KeyEvent Ctrl(char c) { return KeyEvent::Ctrl(c); }

// The cast to uint8_t matters for bytes from 80h up: where char is signed they would otherwise
// widen to negative codes.
std::vector<KeyEvent> Chars(std::string_view s) {
  std::vector<KeyEvent> out;
  for (char c : s) out.push_back(KeyEvent::Char(static_cast<uint8_t>(c)));
  return out;
}

// Flattens the parts in order, so that a case can mix named keys and typed text in one expression.
std::vector<KeyEvent> Join(std::initializer_list<std::vector<KeyEvent>> parts) {
  std::vector<KeyEvent> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The window the cases edit in: rows 1 to 10, columns 0 to 39.
constexpr Window kWin{1, 0, 10, 39};

// One edit from opening to Ctrl-W, which the runner adds itself, so keys must not end the edit.
// The expected line and col count from 0 within the window, and hold as text positions only while
// the view has not scrolled; the texts here therefore have to fit ten rows and forty columns.
struct EditCase {
  const char* name;
  const char* text;            // readable form
  int width;                   // line length
  bool insert;                 // insert mode at the start
  std::vector<KeyEvent> keys;  // then Ctrl-W saves
  const char* out;             // readable form of the saved text
  int line;                    // cursor when Ctrl-W was read
  int col;
};

// Gives each case a fresh runtime, so that a switch changed by one (Ins, for instance) cannot leak
// into the next. The screen cursor can be checked after the edit because the editor draws after a
// key that goes on but not after one that saves, which leaves it where Ctrl-W found it.
void RunCases(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    ScriptedRuntime s;
    s.rt->SetInsert(c.insert);
    for (const KeyEvent& k : c.keys) s.term->Key(k);
    s.term->Key(Ctrl('W'));
    MemoEditResult r = MemoEdit(*s.rt, Stored(c.text), kWin, true, c.width);
    EXPECT_TRUE(r.saved) << c.name;
    EXPECT_EQ(Readable(r.text), c.out) << c.name;
    EXPECT_EQ(s.rt->screen().cursor_row() - kWin.top, c.line) << c.name;
    EXPECT_EQ(s.rt->screen().cursor_col() - kWin.left, c.col) << c.name;
    EXPECT_EQ(r.last_key, keys::kCtrlW) << c.name;
  }
}

TEST(MemoEditor, TypingWrapsReformatsAndBreaks) {
  RunCases({
      {"typing wraps with soft breaks", "", 10, true, Chars("hello world again"),
       "hello ~world ~again", 2, 5},
      {"loaded soft breaks stay where they stand", "a ~b ~c|d", 10, true, {}, "a ~b ~c|d", 0, 0},
      {"Ctrl-B re-wraps the paragraph", "a ~b ~c|d", 10, true, {Ctrl('B')}, "a b c|d", 0, 0},
      {"Enter splits the line with a hard break",
       "abcd",
       10,
       true,
       {K(KeyId::kRight), K(KeyId::kRight), K(KeyId::kEnter)},
       "ab|cd",
       1,
       0},
      {"Enter inside a wrapped paragraph ends it there",
       "hello ~world ~again",
       10,
       true,
       {K(KeyId::kDown), K(KeyId::kEnter)},
       "hello |world ~again",
       1,
       0},
      {"Tab types blanks to the next stop", "ab", 10, true,
       Join({{K(KeyId::kEnd), K(KeyId::kTab)}, Chars("x")}), "ab  x", 0, 5},
  });
}

// Insert or overwrite is a switch of the runtime, not of the editor: the runner sets it before the
// edit, and Ins flips that same switch.
TEST(MemoEditor, InsertAndOverwrite) {
  RunCases({
      {"overwrite replaces", "abc", 10, false, Join({{K(KeyId::kRight)}, Chars("X")}), "aXc", 0, 2},
      {"overwrite at the end appends", "ab", 10, false, Join({{K(KeyId::kEnd)}, Chars("X")}), "abX",
       0, 3},
      {"insert pushes along", "abc", 10, true, Join({{K(KeyId::kRight)}, Chars("X")}), "aXbc", 0,
       2},
      {"Ins switches to overwrite", "abc", 10, true,
       Join({{K(KeyId::kIns), K(KeyId::kRight)}, Chars("X")}), "aXc", 0, 2},
  });
}

// A soft break is not a character, so deleting across one takes a real character instead. In "aaa
// bb ~cc dd" End stops at column 6, on the blank; Del removes it, "aaa bbcc" fills exactly 8
// columns, and its blank may stand beyond the line length, so only "dd" wraps. Ctrl-T counts the
// rest of the word plus the blanks after it, 4 characters for "foo "; at a line end that count is
// 0 and the deletion becomes a join.
TEST(MemoEditor, DeletingKeys) {
  RunCases({
      {"Backspace across a soft break takes the blank before it",
       "hello ~world",
       10,
       true,
       {K(KeyId::kDown), K(KeyId::kBackspace)},
       "helloworld",
       0,
       5},
      {"Backspace across a hard break joins the lines",
       "ab|cd",
       10,
       true,
       {K(KeyId::kDown), K(KeyId::kBackspace)},
       "abcd",
       0,
       2},
      {"Backspace at the very start does nothing",
       "ab",
       10,
       true,
       {K(KeyId::kBackspace)},
       "ab",
       0,
       0},
      {"Del at the end of a paragraph joins the next",
       "ab|cd",
       10,
       true,
       {K(KeyId::kEnd), K(KeyId::kDel)},
       "abcd",
       0,
       2},
      {"End on a wrapped line is its blank, and Del there joins the words",
       "aaa bb ~cc dd",
       8,
       false,
       {K(KeyId::kEnd), K(KeyId::kDel)},
       "aaa bbcc ~dd",
       0,
       6},
      {"Ctrl-Y deletes the line",
       "one|two|three",
       10,
       true,
       {K(KeyId::kDown), Ctrl('Y')},
       "one|three",
       1,
       0},
      {"Ctrl-Y on the last line", "one|two", 10, true, {K(KeyId::kDown), Ctrl('Y')}, "one", 0, 0},
      {"Ctrl-Y in a paragraph closes it up",
       "aaa ~bbb ~ccc|d",
       4,
       true,
       {K(KeyId::kDown), Ctrl('Y')},
       "aaa ~ccc|d",
       1,
       0},
      {"Ctrl-T deletes the word and its blanks",
       "foo bar baz",
       20,
       true,
       {Ctrl('T')},
       "bar baz",
       0,
       0},
      {"Ctrl-T from inside a word",
       "foo bar",
       20,
       true,
       {K(KeyId::kRight), Ctrl('T')},
       "fbar",
       0,
       1},
      {"Ctrl-T at a line end joins the next line",
       "ab|cd",
       20,
       true,
       {K(KeyId::kEnd), Ctrl('T')},
       "abcd",
       0,
       2},
      {"Ctrl-N inserts a blank line above",
       "ab|cd",
       20,
       true,
       {K(KeyId::kDown), Ctrl('N')},
       "ab||cd",
       1,
       0},
  });
}

// An X typed after the moves shows in the text where the cursor really was. Up and Down keep the
// column they aim for: from column 6 the cursor is held to 2 on "ab", then returns to 6 on the
// longer line above. Typing resets that aim, so in the PgDn case the first X sets it to 1 and PgUp
// lands after the "a". Ctrl-Left from inside a word goes first to that word's own start, which is
// why two are needed to reach "two".
TEST(MemoEditor, MovementStopsAtTheEndsOfTheText) {
  const std::vector<KeyEvent> x = Chars("X");
  RunCases({
      {"up and left at the start", "ab|cd", 10, true, Join({{K(KeyId::kUp), K(KeyId::kLeft)}, x}),
       "Xab|cd", 0, 1},
      {"down and right at the end", "ab|cd", 10, true,
       Join({{K(KeyId::kCtrlEnd), K(KeyId::kDown), K(KeyId::kRight)}, x}), "ab|cdX", 1, 3},
      {"right runs over a line end", "ab|cd", 10, true,
       Join({{K(KeyId::kRight), K(KeyId::kRight), K(KeyId::kRight)}, x}), "ab|Xcd", 1, 1},
      {"left from a wrapped line's start lands on the blank above", "ab ~cd", 10, true,
       Join({{K(KeyId::kDown), K(KeyId::kLeft)}, x}), "abX cd", 0, 3},
      {"up keeps the column it aimed for", "abcdef|ab|abcdef", 10, true,
       Join({{K(KeyId::kCtrlEnd), K(KeyId::kUp), K(KeyId::kUp)}, x}), "abcdefX|ab|abcdef", 0, 7},
      {"PgDn and PgUp at the ends", "a|b|c", 10, true,
       Join({{K(KeyId::kPgDn), K(KeyId::kPgDn)}, x, {K(KeyId::kPgUp), K(KeyId::kPgUp)}, x}),
       "aX|b|Xc", 0, 2},
      {"Ctrl-Home after Ctrl-End", "ab|cd", 10, true,
       Join({{K(KeyId::kCtrlEnd), K(KeyId::kCtrlHome)}, x}), "Xab|cd", 0, 1},
      {"Home and End", "abc", 10, true, Join({{K(KeyId::kEnd)}, x, {K(KeyId::kHome)}, x}), "XabcX",
       0, 1},
      {"Ctrl-Right goes a word right, across lines", "one two|three", 20, true,
       Join({{K(KeyId::kCtrlRight), K(KeyId::kCtrlRight)}, x}), "one two|Xthree", 1, 1},
      {"Ctrl-F is word right too", "one two", 20, true, Join({{Ctrl('F')}, x}), "one Xtwo", 0, 5},
      {"Ctrl-A and Ctrl-Left go a word left", "one two three", 20, true,
       Join({{K(KeyId::kCtrlEnd), Ctrl('A')}, x, {K(KeyId::kCtrlLeft), K(KeyId::kCtrlLeft)}, x}),
       "one Xtwo Xthree", 0, 5},
  });
}

TEST(MemoEditor, FedKeysActByTheirCodeAsIfTyped) {
  // Fed code 1 is Home (typed Ctrl-A is word left), fed 2 is Ctrl-B (reformat, where a typed
  // Ctrl-Right moves), fed 23 saves.
  ScriptedRuntime s;
  s.rt->SetInsert(true);
  // Fed code 6 acts as End, not as the word-right of a typed Ctrl-F: Z lands after "cd", where
  // word-right from the start would have put it before the "c".
  s.rt->type_ahead().Feed(std::string("\x02\x06Z\x01Y\x17", 6));
  MemoEditResult r = MemoEdit(*s.rt, Stored("ab ~cd"), kWin, true, 10);
  EXPECT_TRUE(r.saved);
  EXPECT_EQ(Readable(r.text), "Yab cdZ");
}

TEST(MemoEditor, AStoredTextFedAsKeysIsTypedBackExactly) {
  // Reading a file into the editor feeds its bytes: CR LF and the soft pair must come out as
  // the breaks they were, however many keys wait.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "the quick brown fox jumps over the lazy dog ";
  // The expected text comes from MemoText with the length and tab width the editor will use, so
  // its soft breaks fall exactly where typing wraps. The two CR LF pairs put an empty line into
  // the round trip as well.
  MemoText wrapped(text + "\r\n\r\nlast line", 30, 4);
  std::string stored = wrapped.Stored();
  ScriptedRuntime s;
  // Insert mode is required here: the editor remembers an 8Dh as half of a soft pair only when it
  // was inserted. The LF that follows at the same place then removes it, while an LF straight
  // after Enter does nothing.
  s.rt->SetInsert(true);
  s.rt->type_ahead().Feed(stored);
  s.rt->type_ahead().Feed(KeyEvent::Ctrl('W'));
  MemoEditResult r = MemoEdit(*s.rt, "", kWin, true, 30);
  EXPECT_EQ(r.text, stored);

  // The same bytes again, this time as terminal keys instead of type-ahead, so both ways in must
  // give the same text.
  ScriptedRuntime typed;
  typed.rt->SetInsert(true);
  // Without the cast an 8Dh would reach FromCode as -115 instead of 141 where char is signed.
  for (char c : stored) typed.term->Key(KeyEvent::FromCode(static_cast<unsigned char>(c)));
  typed.term->Key(Ctrl('W'));
  EXPECT_EQ(MemoEdit(*typed.rt, "", kWin, true, 30).text, stored);
}

TEST(MemoEditor, ScrollModeMovesTheTextUnderAStillCursor) {
  ScriptedRuntime s;
  int calls = 0;
  KeyFunction fn = [&](int mode, int, int) {
    // A toggle answered at start-up brings another start-up call, so the counter lets only the
    // first one toggle. Toggling on each would run to the editor's limit of 64 calls and, that
    // being even, leave scroll mode off.
    if (mode == memo_mode::kStart && calls++ == 0) return memo_answer::kToggleScroll;
    return memo_answer::kDefault;
  };
  s.term->Keys({KeyId::kDown, KeyId::kDown});
  s.term->Checkpoint([&](ScriptedTerminal&) {
    EXPECT_EQ(s.Text(1, 0, 3), "l2 ");
    EXPECT_EQ(s.Text(3, 0, 3), "l4 ");
    EXPECT_EQ(s.rt->screen().cursor_row(), 1);
  });
  s.term->Keys({KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kUp});
  s.term->Checkpoint([&](ScriptedTerminal&) {
    // The text scrolls until its last line is at the top, and back.
    EXPECT_EQ(s.Text(1, 0, 3), "l4 ");
    EXPECT_EQ(s.Text(2, 0, 3), "l5 ");
    EXPECT_EQ(s.Text(3, 0, 3), "   ");
  });
  s.term->Key(Ctrl('W'));
  MemoEdit(*s.rt, Stored("l0|l1|l2|l3|l4|l5"), Window{1, 0, 3, 39}, false, 10, 4, fn);
}

TEST(MemoEditor, ReadOnlyMovesButChangesNothing) {
  ScriptedRuntime s;
  s.rt->SetInsert(true);
  std::vector<int> modes;
  KeyFunction fn = [&](int mode, int, int) {
    // Idle calls come before each wait and would only bury the modes under test.
    if (mode != memo_mode::kIdle) modes.push_back(mode);
    return memo_answer::kDefault;
  };
  s.term->Type("xyz");
  s.term->Keys({KeyId::kDel, KeyId::kBackspace, KeyId::kEnter, KeyId::kDown, KeyId::kTab});
  s.term->Key(Ctrl('Y'));
  s.term->Key(Ctrl('B'));
  s.term->Checkpoint([&](ScriptedTerminal&) {
    EXPECT_EQ(s.Text(1, 0, 5), "ab   ");
    EXPECT_EQ(s.Text(2, 0, 5), "cd   ");
    EXPECT_EQ(s.rt->screen().cursor_row(), 2);
  });
  s.term->Key(Ctrl('W'));
  const std::string given = "ab\ncd";  // a lone LF: loading makes it CR LF, viewing must not
  MemoEditResult r = MemoEdit(*s.rt, given, kWin, false, 10, 4, fn);
  EXPECT_TRUE(r.saved);
  // Saved is true, yet the text is the argument itself and not the editor's normalised copy,
  // because the edit was read-only.
  EXPECT_EQ(r.text, given);
  // Start-up, then each key that is no movement goes to the key function, unchanged.
  std::vector<int> expected(11, memo_mode::kUnchanged);
  // Ten keys are reported: three letters, Del, Backspace, Enter, Tab, Ctrl-Y, Ctrl-B and Ctrl-W.
  // With the start-up call that makes 11; Down is missing because the editor handles movement
  // itself.
  expected[0] = memo_mode::kStart;
  EXPECT_EQ(modes, expected);
}

// The text is drawn before the first key is read, so even an Esc already waiting leaves it on the
// screen. It is wrapped at 12 for viewing, but the returned text has no soft breaks added.
TEST(MemoEditor, AnEscWaitingDrawsTheTextAndReturnsAtOnce) {
  ScriptedRuntime s;
  s.rt->type_ahead().Feed(KeyEvent::FromCode(keys::kEsc));
  std::string given = "one two three four five six";
  MemoEditResult r = MemoEdit(*s.rt, given, Window{6, 1, 7, 12}, false, 12);
  EXPECT_FALSE(r.saved);
  EXPECT_EQ(r.text, given);
  EXPECT_EQ(r.last_key, keys::kEsc);
  EXPECT_EQ(s.Text(6, 1, 12), "one two     ");
  EXPECT_EQ(s.Text(7, 1, 12), "three four  ");
}

TEST(MemoEditor, DrawsOnlyInsideItsWindowInTheCurrentColour) {
  ScriptedRuntime s;
  Screen& screen = s.rt->screen();
  // A background of # in another colour makes a write outside the window visible. The reads below
  // take 8 cells from column 9: the six of the window and one on either side.
  for (int r = 0; r < kScreenRows; ++r) screen.Fill(r, 0, '#', kScreenCols, 0x07);
  screen.SetColour("W+/B");
  s.term->Key(Ctrl('W'));
  MemoEdit(*s.rt, Stored("abcdefghijkl|x|y|z"), Window{5, 10, 6, 15}, true, 20);
  EXPECT_EQ(s.Text(4, 9, 8), "########");
  EXPECT_EQ(s.Text(5, 9, 8), "#abcdef#");
  EXPECT_EQ(s.Text(6, 9, 8), "#x     #");
  EXPECT_EQ(s.Text(7, 9, 8), "########");
  // Column 12 is a blank past the end of "x", so padding must be painted too: bright white on blue
  // is 1Fh. Column 16 is the first cell right of the window and keeps its old 07h.
  EXPECT_EQ(screen.At(6, 12).attr, 0x1F);
  EXPECT_EQ(screen.At(6, 16).attr, 0x07);
}

TEST(MemoEditor, ScrollsHorizontallyToKeepTheCursorInView) {
  ScriptedRuntime s;
  s.term->Keys({KeyId::kEnd});
  s.term->Checkpoint([&](ScriptedTerminal&) {
    // End puts the cursor at column 11, one past the last character. With 6 columns shown, the
    // first visible one becomes 11 - 6 + 1 = 6, the "g", and the last cell stays blank for the
    // cursor.
    EXPECT_EQ(s.Text(5, 10, 6), "ghijk ");
    EXPECT_EQ(s.rt->screen().cursor_col(), 15);
  });
  s.term->Keys({KeyId::kHome});
  s.term->Checkpoint([&](ScriptedTerminal&) { EXPECT_EQ(s.Text(5, 10, 6), "abcdef"); });
  s.term->Key(Ctrl('W'));
  MemoEdit(*s.rt, "abcdefghijk", Window{5, 10, 6, 15}, true, 20);
}

// Unlike EditCase, the keys in then must end the edit themselves, except where the answer to F2
// already saves or abandons.
struct ProtocolCase {
  const char* name;
  int answer;                  // the answer to F2
  std::vector<KeyEvent> then;  // keys after F2
  bool saved;
  const char* out;
};

// At length 7 the second x makes "world xx" 8 characters, so "xx" wraps to a line of its own
// before F2 is pressed. Answering Backspace leaves "world x", which fits again and closes up; with
// wrap toggled off, "xx and more" stays one line of 11.
TEST(MemoEditor, ActsOnEachAnswerOfTheKeyFunction) {
  const ProtocolCase cases[] = {
      {"save", memo_answer::kSave, {}, true, "hello ~world ~xx"},
      {"abandon returns the given text", memo_answer::kAbandon, {}, false, "hello ~world "},
      {"ignore goes on", memo_answer::kIgnore, {Ctrl('W')}, true, "hello ~world ~xx"},
      {"a control code acts as that key: Ctrl-Y", keys::kCtrlY, {Ctrl('W')}, true, "hello ~world "},
      {"a control code acts as that key: Backspace",
       keys::kBackspace,
       {Ctrl('W')},
       true,
       "hello ~world x"},
      {"a control code acts as that key: Ctrl-N", 14, {Ctrl('W')}, true, "hello ~world ||xx"},
      {"toggled word wrap off, lines grow", memo_answer::kToggleWrap,
       Join({Chars(" and more"), {Ctrl('W')}}), true, "hello ~world ~xx and more"},
      {"default on a key of no meaning goes on",
       memo_answer::kDefault,
       {Ctrl('W')},
       true,
       "hello ~world ~xx"},
  };
  for (const ProtocolCase& c : cases) {
    ScriptedRuntime s;
    s.rt->SetInsert(true);
    s.term->Keys({KeyId::kCtrlEnd});
    s.term->Type("xx");
    s.term->Key(KeyEvent::Function(2));
    for (const KeyEvent& k : c.then) s.term->Key(k);
    KeyFunction fn = [&](int mode, int, int) {
      // Both tests are needed. F2 is still the last key during the idle call that follows it, so
      // without the mode test a toggle would be undone at once; without the key test Ctrl-W would
      // get this answer instead of the default that saves.
      if (mode == memo_mode::kChanged && s.rt->last_key() == keys::FunctionKey(2)) return c.answer;
      return memo_answer::kDefault;
    };
    MemoEditResult r = MemoEdit(*s.rt, Stored("hello ~world "), kWin, true, 7, 4, fn);
    EXPECT_EQ(r.saved, c.saved) << c.name;
    EXPECT_EQ(Readable(r.text), c.out) << c.name;
  }
}

TEST(MemoEditor, CallsTheKeyFunctionWithModesLineAndColumn) {
  ScriptedRuntime s;
  s.rt->SetInsert(true);
  struct Call {
    int mode, line, column, key;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  KeyFunction fn = [&](int mode, int line, int column) {
    // An idle call has no key of its own, and the last key would be the previous one, so 0 is
    // recorded for it.
    calls.push_back({mode, line, column, mode == memo_mode::kIdle ? 0 : s.rt->last_key()});
    if (mode == memo_mode::kUnchanged && s.rt->last_key() == keys::kEsc)
      return memo_answer::kIgnore;
    return memo_answer::kDefault;
  };
  s.term->Key(KeyEvent::Function(2));
  s.term->Keys({KeyId::kDown, KeyId::kEsc});
  s.term->Type("Z");
  s.term->Key(KeyEvent::Function(3));
  s.term->Key(KeyEvent::Alt('W'));
  s.term->Key(Ctrl('W'));
  MemoEditResult r = MemoEdit(*s.rt, Stored("ab|cd"), kWin, true, 10, 4, fn);
  EXPECT_TRUE(r.saved);
  EXPECT_EQ(Readable(r.text), "ab|Zcd");
  const std::vector<Call> expected = {
      {memo_mode::kStart, 1, 0, 0},
      {memo_mode::kIdle, 1, 0, 0},
      {memo_mode::kUnchanged, 1, 0, keys::FunctionKey(2)},
      {memo_mode::kIdle, 1, 0, 0},
      {memo_mode::kIdle, 2, 0, 0},
      {memo_mode::kUnchanged, 2, 0, keys::kEsc},  // Esc asks first; the answer kept it
      {memo_mode::kIdle, 2, 0, 0},
      {memo_mode::kIdle, 2, 1, 0},
      {memo_mode::kChanged, 2, 1, keys::FunctionKey(3)},
      {memo_mode::kIdle, 2, 1, 0},
      {memo_mode::kChanged, 2, 1, keys::kAltW},
      {memo_mode::kIdle, 2, 1, 0},
      {memo_mode::kChanged, 2, 1, keys::kCtrlW},  // Ctrl-W asks first; default saves
  };
  EXPECT_EQ(calls.size(), expected.size());
  // The shorter length bounds the loop, so a wrong number of calls still shows which one differs
  // without reading past either list.
  for (size_t i = 0; i < std::min(calls.size(), expected.size()); ++i) {
    EXPECT_EQ(calls[i], expected[i]) << "call " << i;
  }
}

TEST(MemoEditor, IdleComesOnlyWhenNoFedKeyWaitsSoScreenDrivenDeletionStaysInStep) {
  // A caller that takes a block out by reading the screen at the block start and feeding Del
  // (as the section editor does) must see each Del done before it looks again.
  ScriptedRuntime s;
  std::string block = "quick ";
  bool deleting = false;
  KeyFunction fn = [&](int mode, int, int) {
    // F2 is still the last key at the next idle call; without the mode test that call would start
    // over instead of looking at the screen.
    if (mode != memo_mode::kIdle && s.rt->last_key() == keys::FunctionKey(2)) {
      deleting = true;
      return keys::kCtrlB;
    }
    if (deleting) {
      // Row 1, column 4 is where Ctrl-Right left the cursor, on the q. Del removes characters in
      // place, so the next one to judge keeps arriving in this cell, and the editor redraws before
      // it calls the function.
      uint8_t ch = s.rt->screen().At(1, 4).ch;
      // Stops when the block is used up or a character that is not in the rest of it arrives. A
      // blank does not stop it, even where the block expects a letter.
      if (block.empty() || (ch != ' ' && block.find(static_cast<char>(ch)) == std::string::npos)) {
        deleting = false;
        return static_cast<int>(keys::kCtrlB);
      }
      if (ch == static_cast<uint8_t>(block[0])) block.erase(0, 1);
      // One Del for each look: the next idle call comes only once this key has been taken and the
      // type-ahead is empty. Six rounds remove "quick ", and the seventh finds the block empty.
      s.rt->type_ahead().Feed(KeyEvent::FromCode(keys::kDel));
      return static_cast<int>(keys::kCtrlB);
    }
    return memo_answer::kDefault;
  };
  s.term->Keys({KeyId::kCtrlRight});
  s.term->Key(KeyEvent::Function(2));
  s.term->Key(Ctrl('W'));
  MemoEditResult r = MemoEdit(*s.rt, Stored("the quick ~brown fox"), kWin, true, 10, 4, fn);
  EXPECT_EQ(Readable(r.text), "the brown ~fox");
}

}  // namespace
}  // namespace platform
