// Scripted terminal: the back-end of the tests, fed a script of input events and keeping what
// was presented.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/clock.h"
#include "platform/terminal/terminal.h"

namespace platform {

// Thrown by a Read without a time-out when the script has no events left, so that a test whose
// keys run out ends instead of waiting for ever.
class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted()
      : std::runtime_error("the key script ran out while the program waited for a key") {}
};

// Events are read in the order they were queued. Time passes only on the given clock: a Read
// with a time-out that finds no event advances it by the time-out (so waits and pauses take no
// real time), and a queued Idle step lets time pass before the next event.
class ScriptedTerminal : public Terminal {
 public:
  // `clock` must outlive the terminal; with a ManualClock nothing in a test sleeps.
  explicit ScriptedTerminal(Clock& clock) : clock_(clock) {}

  // --- The script ---
  void Queue(const TerminalEvent& event);
  void Key(const KeyEvent& key) { Queue(TerminalEvent{key, {}}); }
  // Characters typed one by one, written in UTF-8 and turned into cp437 ("Größe");
  // CR is Enter, ESC is Esc, TAB is Tab, and other control bytes are their Ctrl-letter.
  void Type(std::string_view utf8);
  // Bytes as a UTF-8 terminal sends them (typed or pasted), decoded as the curses back-end
  // decodes them: transliterations, "?" for what has none, escape sequences as keys.
  void Send(std::string_view bytes);
  // Named keys: Keys({KeyId::kEnter, KeyId::kPgDn}).
  void Keys(std::initializer_list<KeyId> ids);
  // Keys by their documented codes, as the program would feed them: Codes({13, 3, -9}).
  void Codes(std::initializer_list<int> codes);
  void Mouse(const MouseEvent& mouse);
  // The terminal goes away (SIGHUP, SIGTERM): Read returns a KeyId::kHangup event.
  void Hangup() { Key({KeyId::kHangup, 0, 0}); }
  // `seconds` pass with no key: timed reads run out during it, a read without limit waits it out.
  void Idle(double seconds);
  // Runs `check` when the program is about to read the event queued next, that is, while it
  // waits for it; a checkpoint at the end of the script runs when the program waits once more.
  void Checkpoint(std::function<void(ScriptedTerminal&)> check);
  // Events (not checkpoints or idle steps) not yet read.
  size_t pending_events() const;

  // --- What was shown ---
  const CellGrid& grid() const { return grid_; }
  const CursorState& cursor() const { return cursor_; }
  // The 80 characters of a row as UTF-8, trailing blanks kept.
  std::string RowText(int row) const;
  // `length` characters from (row, col) as UTF-8.
  std::string Text(int row, int col, int length) const;
  // Every row, trailing blanks removed, joined with '\n': compare with an inline picture.
  std::string ScreenText() const;
  uint8_t Attr(int row, int col) const { return grid_.at(row, col).attr; }
  uint8_t Char(int row, int col) const { return grid_.at(row, col).ch; }

  // Keeps the text of every screen presented from now on, for Showed.
  void KeepHistory(bool on) { keep_history_ = on; }
  // Whether `utf8` appeared on a screen presented while the history was kept (or on the one
  // shown now): for messages that stand only for a pause, with no key read meanwhile.
  bool Showed(std::string_view utf8) const;

  // Events read so far; safe to read from another thread (a watchdog that detects a hang).
  uint64_t events_read() const { return events_read_.load(std::memory_order_relaxed); }

  int present_count() const { return present_count_; }
  int bell_count() const { return bell_count_; }
  int invalidate_count() const { return invalidate_count_; }
  bool suspended() const { return suspended_; }
  // The screen (as ScreenText) presented last before the latest Suspend: what a shell run
  // meanwhile starts on. Empty before the first Suspend.
  const std::string& screen_at_suspend() const { return screen_at_suspend_; }
  bool mouse_on() const { return mouse_on_; }
  bool keep_screen_on_close() const { return keep_screen_on_close_; }
  // What the test pretends the terminal can do.
  void set_monochrome(bool on) { monochrome_ = on; }
  void set_mouse_capable(bool on) { mouse_capable_ = on; }

  // --- Terminal ---
  void Present(const CellGrid& cells, const CursorState& cursor) override;
  std::optional<TerminalEvent> Read(int timeout_ms) override;
  void Invalidate() override { ++invalidate_count_; }
  void Bell() override { ++bell_count_; }
  void Suspend() override {
    suspended_ = true;
    screen_at_suspend_ = ScreenText();
  }
  void Resume() override { suspended_ = false; }
  bool SetMouse(bool on) override;
  bool Monochrome() const override { return monochrome_; }
  void KeepScreenOnClose(bool keep) override { keep_screen_on_close_ = keep; }

 private:
  struct Step {
    enum class Kind : uint8_t { kEvent, kCheckpoint, kIdle };
    Kind kind = Kind::kEvent;
    TerminalEvent event;
    std::function<void(ScriptedTerminal&)> check;
    double seconds = 0;
  };

  Clock& clock_;
  std::deque<Step> script_;
  CellGrid grid_;
  CursorState cursor_;
  int present_count_ = 0;
  int bell_count_ = 0;
  int invalidate_count_ = 0;
  bool suspended_ = false;
  std::string screen_at_suspend_;
  bool mouse_on_ = false;
  bool keep_screen_on_close_ = false;
  bool monochrome_ = false;
  bool mouse_capable_ = true;
  bool keep_history_ = false;
  std::atomic<uint64_t> events_read_{0};
  std::vector<std::string> history_;
};

}  // namespace platform
