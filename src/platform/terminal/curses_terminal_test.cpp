/*
 * Runs a CursesTerminal against two pipes and compares the exact bytes it sends, and the events it
 * decodes, with what is expected. A test opens a PipeTerminal, paints a CellGrid with PutText,
 * presents it, then drains the output pipe with Output, which also sets the starting point for the
 * next check. Keys go the other way, through Send into Read. AfterLeaving and KeptRows cut out the
 * copy left on the ordinary screen. The locale and NO_COLOR are process-wide and must be set
 * before the PipeTerminal is built, because the terminal is opened in its constructor.
 */
#include "platform/terminal/curses_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/screen/codepage.h"

namespace platform {
namespace {

// A curses terminal on two pipes: what the program sends is read back from one, keys are
// written into the other.
class PipeTerminal {
 public:
  // Opens the terminal at once; a refusal leaves terminal_ null, so a test asserts ok() before it
  // uses t().
  explicit PipeTerminal(int rows = 25, int cols = 80, const char* term = "xterm-256color",
                        bool signals = false) {
    // EXPECT, not ASSERT: the fatal form returns from the function, which a constructor does not
    // allow.
    EXPECT_EQ(pipe(in_), 0);
    EXPECT_EQ(pipe(out_), 0);
    // Output reads until the pipe is empty. With a blocking read end, its last read would wait
    // forever, since the write end is still open.
    fcntl(out_[0], F_SETFL, O_NONBLOCK);
    fcntl(out_[1], F_SETPIPE_SZ, 1 << 20);  // a full screen never blocks the writer
    // Each stream takes over its descriptor, so fclose closes in_[0] and out_[1]; only the other
    // two ends are closed by number.
    fin_ = fdopen(in_[0], "r");
    fout_ = fdopen(out_[1], "w");
    CursesOptions o;
    o.in = fin_;
    o.out = fout_;
    o.term = term;
    // A pipe has no window size to ask for, so the test states one.
    o.rows = rows;
    o.cols = cols;
    o.require_tty = false;
    // The fixture chooses the locale; calling setlocale here would replace it with the one of the
    // user running the tests.
    o.set_locale = false;
    o.handle_signals = signals;
    terminal_ = CursesTerminal::Open(o, &error_);
  }
  // The terminal goes first, because its closing still writes to fout_. After Close() the reset
  // does nothing.
  ~PipeTerminal() {
    terminal_.reset();
    fclose(fin_);
    fclose(fout_);
    if (in_[1] >= 0) close(in_[1]);
    close(out_[0]);
  }
  CursesTerminal& t() { return *terminal_; }
  // Closes the terminal as the program's end does; Output then has what the closing sent.
  void Close() { terminal_.reset(); }
  bool ok() const { return terminal_ != nullptr; }
  // Writes straight to the descriptor, so the bytes are ready for Read as soon as this returns. A
  // failed ASSERT leaves only this function, not the calling test.
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(in_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Closing the only write end gives the terminal an end of input. The -1 keeps the destructor
  // from closing the same number again.
  void CloseInput() {
    close(in_[1]);
    in_[1] = -1;
  }
  // Everything sent to the terminal since the last call.
  std::string Output() {
    // Bytes still held in the stream's buffer would otherwise be missing here and turn up in a
    // later call.
    fflush(fout_);
    std::string s;
    char buf[4096];
    // An empty pipe makes read return -1 rather than 0 while the writer is open; both end the
    // loop.
    ssize_t n;
    while ((n = read(out_[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }

 private:
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  FILE* fin_ = nullptr;
  FILE* fout_ = nullptr;
  std::string error_;
  std::unique_ptr<CursesTerminal> terminal_;
};

// Converts first, so that one byte is one cell: "╔══╗" is 12 bytes of UTF-8 but fills 4 cells. The
// text must fit in the row, as nothing wraps.
void PutText(CellGrid& g, int row, int col, std::string_view utf8, uint8_t attr) {
  std::string cp = Utf8ToCp437(utf8);
  for (size_t i = 0; i < cp.size(); ++i) {
    g.at(row, col + static_cast<int>(i)) = {static_cast<uint8_t>(cp[i]), attr};
  }
}

// What was sent after the terminal left the alternate screen, that is, what stays on the
// user's screen.
std::string AfterLeaving(const std::string& out) {
  // Searches from the end, so the last departure counts if the output holds several. The sequence
  // is 8 bytes long, hence the 8 below.
  size_t at = out.rfind("\x1b[?1049l");
  return at == std::string::npos ? std::string() : out.substr(at + 8);
}

// The text with its SGR sequences removed.
std::string WithoutSgr(std::string_view s) {
  // Skips from ESC [ to the next 'm', so "\x1b[0;93;44mGo" gives "Go". It suits text whose only
  // sequences are SGR: any other would swallow the characters up to the next 'm'. An unfinished
  // sequence drops the rest.
  std::string text;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t end = s.find('m', i);
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    text += s[i];
  }
  return text;
}

class CursesTerminalTest : public testing::Test {
 protected:
  // Gives each test Unicode output by default; those for the fallback set "C" again before
  // opening. TearDown puts "C" back, so that no test inherits the setting.
  void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(CursesTerminalTest, SendsOnlyTheCellsThatChanged) {
  PipeTerminal p;
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p.t().unicode());
  CellGrid grid;
  // Fills every cell, 25 rows of 80, so a full repaint must carry at least 2000 characters; that
  // is where the size limits below come from.
  for (int r = 0; r < kScreenRows; ++r) PutText(grid, r, 0, std::string(80, 'x'), 0x1F);
  PutText(grid, 3, 10, "╔══╗", 0x1E);
  p.t().Present(grid, {});
  std::string full = p.Output();
  EXPECT_NE(full.find("╔══╗"), std::string::npos);
  EXPECT_GT(full.size(), 2000u);

  // One cell differs from the grid presented last, so a diff should send that cell and little
  // else.
  grid.at(12, 40).ch = 'Q';
  p.t().Present(grid, {});
  std::string one = p.Output();
  EXPECT_NE(one.find('Q'), std::string::npos);
  EXPECT_LT(one.size(), 64u);  // a move, a colour, the character, the cursor

  // An unchanged grid and cursor must send nothing at all, not even a cursor move.
  p.t().Present(grid, {});
  EXPECT_EQ(p.Output(), "");

  // After Invalidate everything goes out again.
  p.t().Invalidate();
  p.t().Present(grid, {});
  EXPECT_GT(p.Output().size(), 2000u);
}

TEST_F(CursesTerminalTest, ColoursFollowThePcOrder) {
  PipeTerminal p;
  ASSERT_TRUE(p.ok());
  struct Case {
    uint8_t attr;
    const char* fg;
    const char* bg;
  };
  // PC attributes count blue as 1 and red as 4, while SGR has red as 1 and blue as 4, so the
  // numbers must be swapped. For 0x1E the low digit E is bright yellow, 93, and the high digit 1
  // is a blue background, 44.
  const Case cases[] = {
      {0x04, "\x1b[31m", "\x1b[40m"},  // red on black
      {0x01, "\x1b[34m", "\x1b[40m"},  // blue
      {0x1E, "\x1b[93m", "\x1b[44m"},  // yellow on blue
      {0x47, "\x1b[37m", "\x1b[41m"},  // white on red
  };
  for (const Case& c : cases) {
    CellGrid grid;
    grid.at(0, 0) = {'A', c.attr};
    p.t().Present(grid, {});
    std::string out = p.Output();
    EXPECT_NE(out.find(c.fg), std::string::npos)
        << std::hex << int(c.attr) << testing::PrintToString(out);
    EXPECT_NE(out.find(c.bg), std::string::npos)
        << std::hex << int(c.attr) << testing::PrintToString(out);
  }
}

TEST_F(CursesTerminalTest, CursorBlinkAndBell) {
  PipeTerminal p;
  ASSERT_TRUE(p.ok());
  CellGrid grid;
  // In 0x9E the top bit is blink, the next three bits are 1 for blue, and E is yellow; hence 5, 93
  // and 44 below.
  grid.at(0, 0) = {'B', 0x9E};
  p.t().Present(grid, {5, 10, true});
  std::string out = p.Output();
  EXPECT_NE(out.find(";5m\x1b[93m\x1b[44mB"), std::string::npos) << testing::PrintToString(out);
  // Cursor positions count from 0 but the sequence counts from 1, so row 5, column 10 becomes
  // 6;11.
  size_t cursor_move = out.find("\x1b[6;11H");
  ASSERT_NE(cursor_move, std::string::npos);
  EXPECT_GT(cursor_move, out.find('B'));  // the cursor goes last
  p.t().Present(grid, {5, 10, false});
  EXPECT_NE(p.Output().find("\x1b[?25l"), std::string::npos);
  p.t().Bell();
  EXPECT_NE(p.Output().find('\a'), std::string::npos);
}

TEST_F(CursesTerminalTest, SuspendHandsTheTerminalBackAndResumeRepaints) {
  PipeTerminal p;
  ASSERT_TRUE(p.ok());
  // Switched on before suspending, so that Suspend has reporting to turn off and Resume has it to
  // restore.
  ASSERT_TRUE(p.t().SetMouse(true));
  CellGrid grid;
  PutText(grid, 7, 7, "plans", 0x07);
  p.t().Present(grid, {7, 7, false});
  p.Output();
  p.t().Suspend();
  std::string out = p.Output();
  EXPECT_NE(out.find("\x1b[?1003l"), std::string::npos);  // mouse off
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);  // out of the alternate screen
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);    // cursor visible
  p.t().Present(grid, {});                                // nothing is drawn over the shell
  EXPECT_EQ(p.Output(), "");
  // No Present follows: Resume itself must repaint the last grid and turn the mouse back on.
  p.t().Resume();
  out = p.Output();
  EXPECT_NE(out.find("\x1b[?1003h"), std::string::npos);
  EXPECT_NE(out.find("plans"), std::string::npos);
}

TEST_F(CursesTerminalTest, WithoutUtf8BoxesUseTheLineDrawingSet) {
  // Must come before the terminal opens, since the fixture has already chosen UTF-8.
  std::setlocale(LC_CTYPE, "C");
  PipeTerminal p;
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p.t().unicode());
  CellGrid grid;
  PutText(grid, 0, 0, "╔═╗é", 0x07);
  p.t().Present(grid, {});
  std::string out = p.Output();
  size_t shift_in = out.find("\x1b(0");
  // In the line-drawing set l, q and k are the top left corner, the horizontal line and the top
  // right corner. That set has single lines only, so the double box is drawn with them, and é
  // falls back to e.
  size_t corners = out.find("lqk");
  ASSERT_NE(corners, std::string::npos) << testing::PrintToString(out);
  EXPECT_LT(shift_in, corners);
  EXPECT_GT(out.find("\x1b(B", corners), corners);
  EXPECT_NE(out.find('e'), std::string::npos);
}

TEST_F(CursesTerminalTest, DecodesKeysAndRepaintsOnCtrlL) {
  PipeTerminal p;
  ASSERT_TRUE(p.ok());
  CellGrid grid;
  PutText(grid, 0, 0, "hello", 0x07);
  p.t().Present(grid, {});
  p.Output();

  // Two keys in one write: the modifier 5 is 1 plus 4 for Ctrl, and D is Left. The z must wait in
  // the decoder, so that the next Read finds it even with a timeout of 0.
  p.Send("\x1b[1;5Dz");
  EXPECT_EQ(p.t().Read(1000)->key, KeyEvent::Named(KeyId::kCtrlLeft));
  EXPECT_EQ(p.t().Read(0)->key, KeyEvent::Char('z'));
  EXPECT_FALSE(p.t().Read(0));

  // A lone Esc arrives after the short delay, not curses' second.
  p.Send("\x1b");
  // Esc also begins other keys' sequences, so it can be reported only after a pause. The 300 ms
  // limit shows that Read waits neither for its own 2000 ms timeout nor for curses' delay.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(p.t().Read(2000)->key, KeyEvent::Named(KeyId::kEsc));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  // Ctrl-L decodes to a repaint event that Read keeps to itself: the caller sees only a timeout,
  // while the last grid goes out again.
  p.Send("\x0c");
  EXPECT_FALSE(p.t().Read(50));
  EXPECT_NE(p.Output().find("hello"), std::string::npos);

  p.CloseInput();
  EXPECT_EQ(p.t().Read(-1)->key.id, KeyId::kHangup);
  EXPECT_EQ(p.t().Read(-1)->key.id, KeyId::kHangup);
}

TEST_F(CursesTerminalTest, SmallWindowShowsANoticeAndDropsKeys) {
  // One row short of the 25 needed.
  PipeTerminal p(24, 80);
  ASSERT_TRUE(p.ok());
  CellGrid grid;
  PutText(grid, 0, 0, "menu", 0x07);
  p.t().Present(grid, {});
  std::string out = p.Output();
  EXPECT_NE(out.find("Quillbinder needs a window of at least 80 x 25; this one is 80 x 24"),
            std::string::npos);
  EXPECT_EQ(out.find("menu"), std::string::npos);
  p.Send("x");
  EXPECT_FALSE(p.t().Read(50));
}

TEST_F(CursesTerminalTest, MouseReportingWhereTheTerminalHasIt) {
  {
    PipeTerminal p;
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p.t().SetMouse(true));
    EXPECT_NE(p.Output().find("\x1b[?1003h\x1b[?1006h"), std::string::npos);
    // The report is button 0, column 3, row 2, counted from 1, and the capital M is a press. The
    // expected event counts from 0 and has the row first: 1, 2.
    p.Send("\x1b[<0;3;2M");
    std::optional<TerminalEvent> e = p.t().Read(1000);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->mouse, (MouseEvent{MouseEvent::Button::kLeft, MouseEvent::Action::kPress, 1, 2}));
    EXPECT_TRUE(p.t().SetMouse(false));
    EXPECT_NE(p.Output().find("\x1b[?1003l\x1b[?1006l"), std::string::npos);
  }
  PipeTerminal vt(25, 80, "vt100");
  ASSERT_TRUE(vt.ok());
  EXPECT_FALSE(vt.t().SetMouse(true));
}

TEST_F(CursesTerminalTest, NoColorGivesTheMonochromeForm) {
  setenv("NO_COLOR", "1", 1);
  PipeTerminal p;
  // Cleared straight after opening and before any assertion can return, so that later tests still
  // get colours.
  unsetenv("NO_COLOR");
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p.t().Monochrome());
  CellGrid grid;
  // Black on a light background, which without colours can be shown only as reverse video, SGR 7.
  grid.at(0, 0) = {'E', 0x70};
  p.t().Present(grid, {});
  std::string out = p.Output();
  EXPECT_NE(out.find("7mE"), std::string::npos) << testing::PrintToString(out);
  for (const char* colour : {"[30m", "[37m", "[40m", "[47m", "[39;49m"}) {
    EXPECT_EQ(out.find(colour), std::string::npos) << colour;
  }
}

TEST_F(CursesTerminalTest, TerminationSignalBecomesAHangupEvent) {
  PipeTerminal p(25, 80, "xterm-256color", true);
  ASSERT_TRUE(p.ok());
  // The handler has run by the time raise returns. No key is sent, so Read(-1) can return only
  // because of the signal.
  raise(SIGTERM);
  std::optional<TerminalEvent> e = p.t().Read(-1);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->key.id, KeyId::kHangup);
}

TEST_F(CursesTerminalTest, OpeningFailsWithAReasonInsteadOfCrashing) {
  std::string error;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* in = fdopen(fds[0], "r");
  FILE* out = fdopen(fds[1], "w");
  CursesOptions o;
  o.in = in;
  o.out = out;
  o.set_locale = false;
  o.handle_signals = false;
  // require_tty is still true and pipes are not terminals. The reason must be that one whatever
  // $TERM holds, as term is null here.
  EXPECT_EQ(CursesTerminal::Open(o, &error), nullptr);
  EXPECT_NE(error.find("must be a terminal"), std::string::npos);
  o.require_tty = false;
  o.term = "no-such-terminal";
  EXPECT_EQ(CursesTerminal::Open(o, &error), nullptr);
  EXPECT_NE(error.find("no-such-terminal"), std::string::npos);
  // The streams stay the caller's after a failed Open, so they are closed here.
  fclose(in);
  fclose(out);
}

// The rows of a kept screen: what follows the clear sequence, split at each row's reset and
// line end, without their colours; `rest` what comes after the last. Nothing without a clear.
std::vector<std::string> KeptRows(const std::string& kept, std::string* rest = nullptr) {
  const std::string clear = "\x1b[H\x1b[2J";
  std::vector<std::string> rows;
  size_t at = kept.find(clear);
  if (at == std::string::npos) return rows;
  at += clear.size();
  // The separator is 6 bytes, 4 for the reset and 2 for the line end. Blank rows written as bare
  // line ends do not match it and so stay in `rest`.
  for (size_t end; (end = kept.find("\x1b[0m\r\n", at)) != std::string::npos; at = end + 6) {
    rows.push_back(WithoutSgr(std::string_view(kept).substr(at, end - at)));
  }
  if (rest != nullptr) *rest = kept.substr(at);
  return rows;
}

TEST_F(CursesTerminalTest, KeptScreenStaysOnTheOrdinaryScreenWithItsColours) {
  PipeTerminal p;
  ASSERT_TRUE(p.ok());
  p.t().KeepScreenOnClose(true);
  CellGrid grid;
  PutText(grid, 3, 0, "Goodbye ╔═╗", 0x1E);
  // Columns 70 to 72; with the '!' set at column 79 below, six blanks lie between them in the row
  // expected at the end.
  PutText(grid, 23, 70, "end", 0x47);
  PutText(grid, 24, 0, "Press any key", 0x07);
  p.t().Present(grid, {23, 0, true});
  grid.at(23, 79).ch = '!';  // presented last, even though never shown before closing
  p.t().Present(grid, {23, 0, true});
  p.Output();
  p.Close();
  std::string kept = AfterLeaving(p.Output());
  EXPECT_NE(kept.find("\x1b[0;93;44mGoodbye ╔═╗\x1b[0;37;40m"), std::string::npos)
      << testing::PrintToString(kept);
  EXPECT_NE(kept.find("\x1b[0;37;41mend"), std::string::npos);

  // The cleared screen, rows 0 to 23 in full where they were drawn, each reset before its line
  // end, and nothing after: the shell's next line is row 24, which the copy leaves out.
  std::string rest;
  std::vector<std::string> rows = KeptRows(kept, &rest);
  ASSERT_EQ(rows.size(), size_t(24)) << testing::PrintToString(kept);
  EXPECT_EQ(rest, "");
  EXPECT_EQ(rows[0], std::string(80, ' '));
  EXPECT_EQ(rows[3], "Goodbye ╔═╗" + std::string(69, ' '));
  EXPECT_EQ(rows[23], std::string(70, ' ') + "end      !");
}

TEST_F(CursesTerminalTest, KeptScreenEndsAtTheCursorsRowWithoutScrolling) {
  struct Case {
    const char* what;
    int window_rows;
    int last_text_row;  // rows 0 to this one show their number, the rest are blank
    int cursor_row;
    size_t rows_kept;
    size_t plain_lines;  // blank rows below them, written as bare line ends
  };
  // Rows 0 to the cursor's are kept, so cursor row 5 gives 6. On the last row of a 25-row window
  // only 24 fit, since one more line end would scroll; with 30 rows all 25 fit. Text to row 10
  // with the cursor on 23 gives 11 full rows and bare line ends for rows 11 to 23, which is 13.
  const Case cases[] = {
      {"rows below the cursor left out", 25, 24, 5, 6, 0},
      {"cursor on the last row of the window", 25, 24, 24, 24, 0},
      {"cursor on row 24 of a taller window", 30, 24, 24, 25, 0},
      {"blank rows down to the cursor left plain", 25, 10, 23, 11, 13},
      {"cleared, the cursor at the top", 25, -1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    PipeTerminal p(c.window_rows, 80);
    ASSERT_TRUE(p.ok());
    p.t().KeepScreenOnClose(true);
    CellGrid grid;
    // The blue background shows that a blank row counts as blank by its characters, whatever its
    // colour.
    for (Cell& cell : grid.cells) cell.attr = 0x17;  // cleared in white on blue
    for (int r = 0; r <= c.last_text_row; ++r) {
      PutText(grid, r, 0, "row " + std::to_string(r), 0x17);
    }
    p.t().Present(grid, {c.cursor_row, 7, true});
    p.Close();
    std::string kept = AfterLeaving(p.Output());
    std::string rest;
    std::vector<std::string> rows = KeptRows(kept, &rest);
    ASSERT_EQ(rows.size(), c.rows_kept) << c.what << testing::PrintToString(kept);
    // The cleared case keeps no rows, and back() on an empty vector is undefined.
    if (!rows.empty()) {
      std::string last = "row " + std::to_string(c.rows_kept - 1);
      last.resize(80, ' ');
      EXPECT_EQ(rows.back(), last) << c.what;
    }
    std::string plain;
    for (size_t i = 0; i < c.plain_lines; ++i) plain += "\r\n";
    EXPECT_EQ(rest, plain) << c.what;
  }
}

TEST_F(CursesTerminalTest, SuspendLeavesTheLastScreenOnTheOrdinaryScreen) {
  PipeTerminal p;
  ASSERT_TRUE(p.ok());
  CellGrid grid;
  PutText(grid, 0, 0, "menu", 0x07);
  p.t().Present(grid, {2, 0, true});
  p.Output();
  p.t().Suspend();
  std::string rest;
  // KeepScreenOnClose was not called: Suspend leaves the copy regardless. Row 0 comes in full, and
  // rows 1 and 2, down to the cursor, as the two bare line ends checked next.
  EXPECT_EQ(KeptRows(AfterLeaving(p.Output()), &rest),
            std::vector<std::string>{"menu" + std::string(76, ' ')});
  EXPECT_EQ(rest, "\r\n\r\n");
  p.t().Resume();
  p.t().Present(CellGrid{}, {});  // cleared, as before a shell
  p.Output();
  p.t().Suspend();
  EXPECT_TRUE(KeptRows(AfterLeaving(p.Output()), &rest).empty());
  EXPECT_EQ(rest, "\r\n");  // the shell's prompt on the row below the cursor
  p.t().Resume();
}

TEST_F(CursesTerminalTest, KeptScreenWithoutUnicodeOrColourUsesTheirFallbacks) {
  std::setlocale(LC_CTYPE, "C");
  setenv("NO_COLOR", "1", 1);
  PipeTerminal p;
  unsetenv("NO_COLOR");
  ASSERT_TRUE(p.ok());
  p.t().KeepScreenOnClose(true);
  CellGrid grid;
  PutText(grid, 0, 0, "┌─┐é", 0x70);
  p.t().Present(grid, {});
  p.Close();
  std::string kept = AfterLeaving(p.Output());
  // Reverse video for the light background, the line-drawing set switched on and off again.
  EXPECT_NE(kept.find("\x1b[0;7m\x1b(0lqk\x1b(Be\x1b[0m "), std::string::npos)
      << testing::PrintToString(kept);
}

TEST_F(CursesTerminalTest, ScreenVanishesAtCloseUnlessAskedToStay) {
  CellGrid grid;
  PutText(grid, 0, 0, "menu", 0x07);
  {
    PipeTerminal p;
    ASSERT_TRUE(p.ok());
    p.t().Present(grid, {});
    p.Close();
    std::string out = p.Output();
    // AfterLeaving returns an empty string when the terminal never left the alternate screen, so
    // without this check the next line would pass for the wrong reason.
    ASSERT_NE(out.find("\x1b[?1049l"), std::string::npos);
    EXPECT_EQ(AfterLeaving(out).find("menu"), std::string::npos);
  }
  {
    PipeTerminal p;  // asked, but nothing was ever presented
    ASSERT_TRUE(p.ok());
    p.t().KeepScreenOnClose(true);
    p.Close();
    // Not even a bare line end may appear, or the user's screen would move for a copy of nothing.
    EXPECT_EQ(AfterLeaving(p.Output()).find("\r\n"), std::string::npos);
  }
  {
    PipeTerminal p(24, 80);  // the window only ever showed the size notice
    ASSERT_TRUE(p.ok());
    p.t().KeepScreenOnClose(true);
    p.t().Present(grid, {});
    p.Close();
    EXPECT_EQ(AfterLeaving(p.Output()).find("menu"), std::string::npos);
  }
}

}  // namespace
}  // namespace platform
