// Terminal: the interface through which the cell buffer is shown and input arrives.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/input/key.h"
#include "platform/screen/cell.h"

namespace platform {

// A mouse report from the terminal, in screen cells (row 0..24, col 0..79).
struct MouseEvent {
  enum class Button : uint8_t { kNone, kLeft, kMiddle, kRight };
  enum class Action : uint8_t { kPress, kRelease, kMotion };
  Button button = Button::kNone;
  Action action = Action::kMotion;
  int row = 0;
  int col = 0;
  bool operator==(const MouseEvent&) const = default;
};

// One input event: a key, or (key.id == KeyId::kMouse) a mouse report.
struct TerminalEvent {
  KeyEvent key;
  MouseEvent mouse;
  // A typed "?" that stands for a character with no code page 437 form and no transliteration,
  // or for a malformed byte: the run-time sounds the bell for it when the bell is on.
  bool untranslatable = false;
  bool operator==(const TerminalEvent&) const = default;
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows the cells and the cursor; sends only what differs from what was last sent.
  virtual void Present(const CellGrid& cells, const CursorState& cursor) = 0;
  // The next input event. timeout_ms < 0 waits without limit, 0 only polls. Nothing when the
  // time ran out. Unknown escape sequences are dropped, never delivered.
  virtual std::optional<TerminalEvent> Read(int timeout_ms) = 0;
  // The next Present sends every cell (after Ctrl-L, a resize, or a shell).
  virtual void Invalidate() = 0;
  // Audible signal (the PC speaker's stand-in).
  virtual void Bell() = 0;
  // Hands the terminal back to the shell in its ordinary state, showing the screen presented
  // last (as a shell run on the program's own screen would find it), and takes it again.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // Turns mouse reporting (any motion) on or off; answers whether the terminal can report it.
  virtual bool SetMouse(bool on) = 0;
  // Whether the terminal shows the monochrome form (NO_COLOR, or no colours).
  virtual bool Monochrome() const = 0;
  // Asks that the screen presented last stay on the user's terminal, above the shell prompt,
  // when the terminal is closed at the program's end. Off at first; a terminal without a
  // screen of its own ignores it.
  virtual void KeepScreenOnClose(bool) {}
};

// A terminal that shows nothing and has no input: every Read runs out at once.
class NullTerminal : public Terminal {
 public:
  void Present(const CellGrid&, const CursorState&) override {}
  std::optional<TerminalEvent> Read(int) override { return std::nullopt; }
  void Invalidate() override {}
  void Bell() override {}
  void Suspend() override {}
  void Resume() override {}
  bool SetMouse(bool) override { return false; }
  bool Monochrome() const override { return false; }
};

}  // namespace platform
