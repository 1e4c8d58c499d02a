// Curses terminal: raw mode, the changed-cell display, colours, the size notice, signals and
// the input loop. The only file of the program that includes the curses header.
#include "platform/terminal/curses_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "platform/screen/codepage.h"
#include "platform/terminal/attr_style.h"
#include "platform/terminal/changed_cells.h"

namespace platform {
namespace {

constexpr std::string_view kMouseOn = "\x1b[?1003h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1003l\x1b[?1006l";

// Signal state. Handlers only set flags and wake the input loop through a pipe; the fatal ones
// also restore the terminal, for which they need the open terminal's descriptors.
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_hangup = 0;
int g_wake[2] = {-1, -1};
volatile sig_atomic_t g_restore_fd = -1;  // output of the open terminal, while mouse may be on
volatile sig_atomic_t g_curses_open = 0;

constexpr int kFlagSignals[] = {SIGWINCH, SIGHUP, SIGTERM, SIGINT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_old_flag[std::size(kFlagSignals)];
struct sigaction g_old_fatal[std::size(kFatalSignals)];

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

void OnFlagSignal(int sig) {
  int saved = errno;
  if (sig == SIGWINCH) {
    g_resized = 1;
  } else {
    g_hangup = 1;
  }
  if (g_wake[1] >= 0) {
    ssize_t ignored = write(g_wake[1], "", 1);
    (void)ignored;
  }
  errno = saved;
}

void OnFatalSignal(int sig) {
  // The screen must be usable for whatever report follows; curses is not signal-safe, but the
  // process is going down and an unrestored terminal is the worse outcome.
  if (g_restore_fd >= 0) WriteAll(g_restore_fd, kMouseOff);
  if (g_curses_open) {
    curs_set(1);
    endwin();
  }
  g_curses_open = 0;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == sig) sigaction(sig, &g_old_fatal[i], nullptr);
  }
  raise(sig);
}

// The handlers in place before curses started, put back when the terminal closes (curses puts
// in its own for some of these signals, which must not outlive it).
void SaveSignals() {
  for (size_t i = 0; i < std::size(kFlagSignals); ++i)
    sigaction(kFlagSignals[i], nullptr, &g_old_flag[i]);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], nullptr, &g_old_fatal[i]);
  }
}

void InstallSignals() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnFlagSignal;
  for (int sig : kFlagSignals) sigaction(sig, &sa, nullptr);
  struct sigaction fatal {};
  sigemptyset(&fatal.sa_mask);
  fatal.sa_handler = OnFatalSignal;
  fatal.sa_flags = SA_NODEFER;
  for (int sig : kFatalSignals) sigaction(sig, &fatal, nullptr);
}

void RestoreSignals() {
  for (size_t i = 0; i < std::size(kFlagSignals); ++i)
    sigaction(kFlagSignals[i], &g_old_flag[i], nullptr);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &g_old_fatal[i], nullptr);
  }
}

bool HasCapability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return s != nullptr && s != reinterpret_cast<char*>(-1) && *s != '\0';
}

bool TermCanReportMouse(std::string_view term) {
  if (HasCapability("kmous")) return true;
  for (std::string_view family : {"xterm", "screen", "tmux", "rxvt"}) {
    if (term.substr(0, family.size()) == family) return true;
  }
  return false;
}

// The SGR sequence that sets a cell's look from scratch.
std::string Sgr(const CellStyle& st, bool monochrome) {
  std::string s = "\x1b[0";
  if (st.bold) s += ";1";
  if (st.blink) s += ";5";
  if (st.reverse) s += ";7";
  if (!monochrome) {
    s += ";" + std::to_string(st.fg < 8 ? 30 + st.fg : 90 + st.fg - 8);
    s += ";" + std::to_string(st.bg < 8 ? 40 + st.bg : 100 + st.bg - 8);
  }
  return s + "m";
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct CursesTerminal::Impl {
  CursesOptions options;
  SCREEN* screen = nullptr;
  int in_fd = 0;
  int out_fd = 1;
  FILE* out_file = nullptr;
  bool utf8 = true;
  TerminalCaps caps;
  bool sixteen_pairs = false;  // pairs for 16 x 16 colours, else 8 x 8
  bool mouse_capable = false;
  bool mouse_on = false;
  bool suspended = false;
  bool hung_up = false;
  bool keep_screen = false;
  bool presented = false;

  int rows = kScreenRows;
  int cols = kScreenCols;
  bool too_small = false;
  bool notice_shown = false;

  KeyDecoder decoder;
  ChangedCells sent;  // what the terminal shows
  CellGrid last;      // the latest grid presented, to repaint from
  CursorState last_cursor;

  void QuerySize() {
    if (options.rows > 0 && options.cols > 0) {
      rows = options.rows, cols = options.cols;
      return;
    }
    struct winsize ws {};
    if ((ioctl(out_fd, TIOCGWINSZ, &ws) == 0 || ioctl(in_fd, TIOCGWINSZ, &ws) == 0) &&
        ws.ws_row > 0 && ws.ws_col > 0) {
      rows = ws.ws_row, cols = ws.ws_col;
    } else {
      rows = LINES, cols = COLS;
    }
  }

  // Takes the terminal's current size and shows the notice or the screen accordingly.
  void ApplySize() {
    QuerySize();
    if (rows != LINES || cols != COLS) resizeterm(rows, cols);
    too_small = rows < kScreenRows || cols < kScreenCols;
    Repaint();
  }

  void InitColours() {
    caps.blink = HasCapability("blink");
    const char* no_color = std::getenv("NO_COLOR");
    bool colour = has_colors() && !(no_color != nullptr && *no_color != '\0');
    if (colour) colour = start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64;
    if (!colour) {
      caps.monochrome = true;
      return;
    }
    sixteen_pairs = COLORS >= 16 && COLOR_PAIRS >= 256;
    caps.colours = sixteen_pairs ? 16 : 8;
    int n = sixteen_pairs ? 16 : 8;
    for (int bg = 0; bg < n; ++bg) {
      for (int fg = 0; fg < n; ++fg) {
        int pair = PairNumber(fg, bg);
        if (pair != 0)
          init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
      }
    }
  }

  // Pair 0 is fixed to white on black, the commonest look, so that one trades places with the
  // pair black on black would have had.
  int PairNumber(int fg, int bg) const {
    int n = sixteen_pairs ? 16 : 8;
    int pair = bg * n + fg;
    if (pair == 7) return 0;
    if (pair == 0) return 7;
    return pair;
  }

  void DrawCell(int row, int col, const Cell& cell) {
    CellStyle st = StyleFor(cell.attr, caps);
    attr_t a = A_NORMAL;
    if (st.bold) a |= A_BOLD;
    if (st.blink) a |= A_BLINK;
    if (st.reverse) a |= A_REVERSE;
    int pair = caps.monochrome ? 0 : PairNumber(st.fg, st.bg);
    if (utf8) {
      wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
      cchar_t cc;
      setcchar(&cc, text, a, static_cast<short>(pair), nullptr);
      mvwadd_wch(stdscr, row, col, &cc);
    } else {
      FallbackGlyph g = Cp437Fallback(cell.ch);
      chtype ch = g.line_drawing ? NCURSES_ACS(g.ch) : static_cast<unsigned char>(g.ch);
      mvwaddch(stdscr, row, col, ch | a | static_cast<chtype>(COLOR_PAIR(pair)));
    }
  }

  void DrawNotice() {
    werase(stdscr);
    std::string text = options.program_name + " needs a window of at least 80 x 25; this one is " +
                       std::to_string(cols) + " x " + std::to_string(rows);
    mvwaddnstr(stdscr, 0, 0, text.c_str(), cols);
    curs_set(0);
    clearok(curscr, TRUE);
    wnoutrefresh(stdscr);
    doupdate();
    sent.Invalidate();
    notice_shown = true;
  }

  void Show(const CellGrid& cells, const CursorState& cursor) {
    sent.Send(cells, [this](int r, int c, const Cell& cell) { DrawCell(r, c, cell); });
    notice_shown = false;
    curs_set(cursor.visible ? 1 : 0);
    wmove(stdscr, cursor.row, cursor.col);
    wnoutrefresh(stdscr);
    doupdate();
  }

  // Everything again from the last grid: after Ctrl-L, a resize, a shell.
  void Repaint() {
    if (suspended) return;
    if (too_small) {
      DrawNotice();
      return;
    }
    sent.Invalidate();
    clearok(curscr, TRUE);
    Show(last, last_cursor);
  }

  // The last grid as text for the ordinary screen, where curses no longer draws, as the
  // screen is left to the shell: cleared, then the rows from the top down to the cursor's row
  // where they were drawn, and the cursor at the start of the next line, where the shell goes
  // on (as a command processor does after a program: a line end, then its prompt). That line
  // is never below the window's last row, so nothing scrolls. Each row is written in full (a
  // coloured background reaches the last column) and reset before its line end, so that
  // nothing of its look spills onto the lines after it; blank rows just above the shell's
  // line are left plain, so that a cleared screen leaves no band of its colour there. Built
  // while curses still knows the terminal's clear and line-drawing sequences. Empty when the
  // screen was never shown (nothing presented, or the window too small).
  std::string ShellCopy() const {
    if (!presented || too_small) return "";
    std::string out =
        HasCapability("clear") ? tigetstr(const_cast<char*>("clear")) : "\x1b[H\x1b[2J";
    const int last_row = std::min(last_cursor.row, std::min(rows, kScreenRows + 1) - 2);
    int last_shown = last_row;
    while (last_shown >= 0 && RowIsBlank(last_shown)) --last_shown;
    std::string smacs, rmacs;
    if (!utf8 && HasCapability("smacs") && HasCapability("rmacs")) {
      smacs = tigetstr(const_cast<char*>("smacs"));
      rmacs = tigetstr(const_cast<char*>("rmacs"));
    }
    out.reserve(out.size() + kScreenRows * (kScreenCols + 16) * 2);
    for (int r = 0; r <= last_shown; ++r) {
      std::string sgr;
      bool alt = false;
      for (int c = 0; c < kScreenCols; ++c) {
        const Cell& cell = last.at(r, c);
        std::string cell_sgr = Sgr(StyleFor(cell.attr, caps), caps.monochrome);
        if (cell_sgr != sgr) {
          out += cell_sgr;
          sgr = std::move(cell_sgr);
        }
        if (utf8) {
          out += Cp437ToUtf8(std::string(1, static_cast<char>(cell.ch)));
          continue;
        }
        FallbackGlyph g = Cp437Fallback(cell.ch);
        char ch = g.ch;
        bool want_alt = false;
        if (g.line_drawing) {
          chtype mapped = NCURSES_ACS(g.ch);
          // Without a line-drawing set curses maps to ASCII look-alikes, shown as they are.
          want_alt = (mapped & A_ALTCHARSET) != 0 && !smacs.empty();
          if ((mapped & A_CHARTEXT) != 0) ch = static_cast<char>(mapped & A_CHARTEXT);
        }
        if (want_alt != alt) {
          out += want_alt ? smacs : rmacs;
          alt = want_alt;
        }
        out += ch;
      }
      if (alt) out += rmacs;
      out += "\x1b[0m\r\n";
    }
    for (int r = last_shown + 1; r <= last_row; ++r) out += "\r\n";
    return out;
  }

  // Only blanks (spaces or empty cells), whatever their colour.
  bool RowIsBlank(int row) const {
    for (int c = 0; c < kScreenCols; ++c) {
      uint8_t ch = last.at(row, c).ch;
      if (ch != ' ' && ch != 0 && ch != 255) return false;
    }
    return true;
  }

  // Leaves curses for the ordinary screen, which then shows the last screen when `keep`.
  void LeaveCurses(bool keep) {
    // The window may have changed size since the last grid was shown (a resize while nothing
    // was drawn): the copy must fit the window as it is now.
    QuerySize();
    too_small = rows < kScreenRows || cols < kScreenCols;
    std::string kept = keep ? ShellCopy() : std::string();
    if (mouse_on) SendMouse(false);
    curs_set(1);
    endwin();
    if (!kept.empty()) {
      std::fflush(out_file);  // what curses wrote goes first
      WriteAll(out_fd, kept);
    }
  }

  void SendMouse(bool on) {
    doupdate();  // what curses holds goes out before our own sequence
    WriteAll(out_fd, on ? kMouseOn : kMouseOff);
  }

  std::optional<TerminalEvent> Decoded(bool idle) {
    while (std::optional<TerminalEvent> e = decoder.Next(idle)) {
      if (e->key.id == KeyId::kRepaint) {
        Repaint();
        continue;
      }
      // Typed blind, under the notice: acting on them would surprise the user.
      if (too_small) continue;
      return e;
    }
    return std::nullopt;
  }

  void DrainWake() {
    char buf[64];
    while (read(g_wake[0], buf, sizeof buf) > 0) {
    }
  }

  std::optional<TerminalEvent> Hangup() {
    hung_up = true;
    return TerminalEvent{{KeyId::kHangup, 0, 0}, {}};
  }

  std::optional<TerminalEvent> Read(int timeout_ms) {
    double deadline = Now() + timeout_ms / 1000.0;
    for (;;) {
      if (hung_up || g_hangup) return Hangup();
      if (g_resized) {
        g_resized = 0;
        ApplySize();
      }
      if (std::optional<TerminalEvent> e = Decoded(false)) return e;

      double remaining_ms = (deadline - Now()) * 1000.0;
      int wait = -1;
      if (decoder.pending()) {
        wait = options.escape_delay_ms;
      } else if (timeout_ms >= 0) {
        wait = remaining_ms <= 0 ? 0 : static_cast<int>(remaining_ms) + 1;
      }
      pollfd fds[2] = {{in_fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
      int n = poll(fds, 2, wait);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Hangup();
      }
      if (fds[1].revents & POLLIN) DrainWake();
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[256];
        ssize_t got = read(in_fd, buf, sizeof buf);
        if (got > 0) {
          decoder.Feed(std::string_view(buf, static_cast<size_t>(got)));
          continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return Hangup();  // end of input or the terminal is gone
      }
      if (n == 0) {
        if (decoder.pending()) {
          if (std::optional<TerminalEvent> e = Decoded(true)) return e;
          continue;
        }
        if (timeout_ms >= 0) return std::nullopt;  // the wait was the time left
      }
    }
  }
};

std::unique_ptr<CursesTerminal> CursesTerminal::Open(const CursesOptions& options,
                                                     std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<CursesTerminal> {
    if (error != nullptr) *error = std::move(why);
    return nullptr;
  };
  if (g_curses_open) return fail("the terminal is already in use by this program");
  FILE* in = options.in != nullptr ? options.in : stdin;
  FILE* out = options.out != nullptr ? options.out : stdout;
  if (options.require_tty && (!isatty(fileno(in)) || !isatty(fileno(out)))) {
    return fail("standard input and output must be a terminal");
  }
  const char* term = options.term != nullptr ? options.term : std::getenv("TERM");
  if (term == nullptr || *term == '\0')
    return fail("TERM is not set, so the terminal type is unknown");
  if (options.set_locale) std::setlocale(LC_CTYPE, "");

  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->in_fd = fileno(in);
  impl->out_fd = fileno(out);
  impl->out_file = out;
  impl->utf8 = LocaleIsUtf8();
  impl->decoder = KeyDecoder(impl->utf8 ? InputEncoding::kUtf8 : InputEncoding::kLatin1);

  if (g_wake[0] < 0) {
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail("cannot create a pipe for signals");
  }
  if (options.handle_signals) SaveSignals();
  impl->screen = newterm(term, out, in);
  if (impl->screen == nullptr) return fail(std::string("unknown terminal type \"") + term + "\"");
  set_term(impl->screen);
  g_curses_open = 1;
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  impl->InitColours();
  impl->mouse_capable = TermCanReportMouse(term);

  g_resized = 0;
  g_hangup = 0;
  // After newterm, which puts in handlers of its own for some of these.
  if (options.handle_signals) InstallSignals();
  impl->QuerySize();
  if (impl->rows != LINES || impl->cols != COLS) resizeterm(impl->rows, impl->cols);
  impl->too_small = impl->rows < kScreenRows || impl->cols < kScreenCols;
  return std::unique_ptr<CursesTerminal>(new CursesTerminal(std::move(impl)));
}

CursesTerminal::CursesTerminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CursesTerminal::~CursesTerminal() {
  if (!impl_->suspended) impl_->LeaveCurses(impl_->keep_screen);
  g_restore_fd = -1;
  g_curses_open = 0;
  if (impl_->options.handle_signals) RestoreSignals();
  delscreen(impl_->screen);
}

void CursesTerminal::Present(const CellGrid& cells, const CursorState& cursor) {
  impl_->last = cells;
  impl_->last_cursor = cursor;
  impl_->presented = true;
  if (impl_->suspended) return;
  if (g_resized) {  // a resize during a long stretch without reads
    g_resized = 0;
    impl_->ApplySize();
    return;
  }
  if (impl_->too_small) {
    if (!impl_->notice_shown) impl_->DrawNotice();
    return;
  }
  impl_->Show(cells, cursor);
}

std::optional<TerminalEvent> CursesTerminal::Read(int timeout_ms) {
  return impl_->Read(timeout_ms);
}

void CursesTerminal::Invalidate() {
  impl_->sent.Invalidate();
  clearok(curscr, TRUE);
}

void CursesTerminal::Bell() {
  if (!impl_->suspended) beep();
}

void CursesTerminal::Suspend() {
  if (impl_->suspended) return;
  // Whatever runs meanwhile starts on the screen as the program left it.
  impl_->LeaveCurses(true);
  g_restore_fd = -1;
  impl_->suspended = true;
}

void CursesTerminal::Resume() {
  if (!impl_->suspended) return;
  impl_->suspended = false;
  reset_prog_mode();
  if (impl_->mouse_on) {
    impl_->SendMouse(true);
    g_restore_fd = impl_->out_fd;
  }
  impl_->ApplySize();  // the window may have changed size meanwhile
}

bool CursesTerminal::SetMouse(bool on) {
  if (!impl_->mouse_capable) return false;
  if (on != impl_->mouse_on && !impl_->suspended) impl_->SendMouse(on);
  impl_->mouse_on = on;
  g_restore_fd = on ? impl_->out_fd : -1;
  return true;
}

bool CursesTerminal::Monochrome() const { return impl_->caps.monochrome; }

void CursesTerminal::KeepScreenOnClose(bool keep) { impl_->keep_screen = keep; }

bool CursesTerminal::unicode() const { return impl_->utf8; }

}  // namespace platform
