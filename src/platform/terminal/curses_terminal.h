// Curses terminal: the back-end that shows the cell buffer on a real terminal.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal.h"

namespace platform {

struct CursesOptions {
  FILE* in = nullptr;          // standard input when null; read directly, never through curses
  FILE* out = nullptr;         // standard output when null
  const char* term = nullptr;  // the terminal type; $TERM when null
  // A fixed size instead of asking the terminal (benchmarks and tests that run on pipes).
  int rows = 0;
  int cols = 0;
  // Whether standard input and output must be terminals (false for pipes).
  bool require_tty = true;
  // setlocale(LC_CTYPE, "") first, so that the user's locale decides UTF-8 or the fallback.
  bool set_locale = true;
  // SIGWINCH, SIGHUP, SIGTERM and SIGINT set flags; SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT
  // restore the terminal before the signal takes its course.
  bool handle_signals = true;
  // Named in the notice shown while the window is too small.
  std::string program_name = "Quillbinder";
  int escape_delay_ms = kEscapeDelayMs;
};

// The terminal in raw mode (Ctrl-C is an ordinary key), without echo, in the alternate screen.
// Only one can be open at a time. The screen is drawn at the top left of a larger window; a
// window below 80 x 25 shows a one-line notice instead, keys typed meanwhile are dropped, and
// the screen comes back as soon as the window is large enough.
//
// The terminal is restored on every way out: the destructor, Suspend, and the fatal signals.
// The alternate screen vanishes with it unless the program asked to keep its last screen.
// SIGHUP, SIGTERM and SIGINT make Read return a KeyId::kHangup event (and keep returning it),
// as does the end of input, so that the program ends by its ordinary path.
class CursesTerminal : public Terminal {
 public:
  // Takes over the terminal. Nothing when there is none to take (input or output not a
  // terminal, TERM unset or unknown, another CursesTerminal open); `*error` then says why, in
  // a sentence fit for standard error. Nothing has been changed on the terminal in that case.
  static std::unique_ptr<CursesTerminal> Open(const CursesOptions& options, std::string* error);
  ~CursesTerminal() override;

  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  void Present(const CellGrid& cells, const CursorState& cursor) override;
  // Reads and decodes input; Ctrl-L and resizes are handled here (repaint from the last grid
  // presented) and never delivered.
  std::optional<TerminalEvent> Read(int timeout_ms) override;
  void Invalidate() override;
  void Bell() override;
  // The ordinary screen then shows the last grid presented, as at close with the screen kept,
  // so that what runs meanwhile starts on the screen the program left (a cleared one, say).
  void Suspend() override;
  void Resume() override;
  // Any-motion reporting in SGR form, where the terminal has mouse reporting (a kmous entry,
  // or a TERM of the xterm, screen, tmux or rxvt families).
  bool SetMouse(bool on) override;
  bool Monochrome() const override;
  // At close, after the terminal is back in its ordinary state, the ordinary screen is cleared
  // and the grid presented last is written to it where it was shown, in its colours (as SGR),
  // in Unicode or the fallback as the screen was shown: the rows from the top to the cursor's
  // row, each reset at its end, and the cursor at the start of the next line, never below the
  // window's last row, so that nothing scrolls. Nothing is written when nothing was presented
  // or the window was too small to show the screen.
  void KeepScreenOnClose(bool keep) override;

  // Whether the screen is shown in Unicode (UTF-8 locale) rather than the line-drawing and
  // ASCII fallback.
  bool unicode() const;

  struct Impl;

 private:
  explicit CursesTerminal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
