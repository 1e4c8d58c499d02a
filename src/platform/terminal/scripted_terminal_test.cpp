/*
 * Checks the scripted terminal on a hand-driven clock: a test queues input, idle time and
 * checkpoints, then drains them with Read as a program would. Entries come out in the order
 * queued, and waiting shows up as seconds on the ManualClock, so exact totals can be compared.
 * Clock and queue carry over between the steps of a test, so each expected total builds on the
 * reads before it.
 */
#include "platform/terminal/scripted_terminal.h"

#include <gtest/gtest.h>

#include "platform/screen/codepage.h"

namespace platform {
namespace {

TEST(ScriptedTerminal, DeliversQueuedEventsInOrder) {
  ManualClock clock;
  ScriptedTerminal t(clock);
  t.Type("Gé\r");
  t.Keys({KeyId::kPgDn, KeyId::kCtrlLeft});
  t.Codes({27, -9, 273});
  t.Mouse({MouseEvent::Button::kLeft, MouseEvent::Action::kPress, 2, 3});
  t.Hangup();
  // Three typed characters, two named keys, three codes, one mouse report and the hangup make ten;
  // the two UTF-8 bytes of é count as one event.
  EXPECT_EQ(t.pending_events(), 10u);
  const KeyEvent expected[] = {
      KeyEvent::Char('G'),
      KeyEvent::Char(0x82),
      KeyEvent::Named(KeyId::kEnter),
      KeyEvent::Named(KeyId::kPgDn),
      KeyEvent::Named(KeyId::kCtrlLeft),
      KeyEvent::Named(KeyId::kEsc),
      KeyEvent::Function(10),
      KeyEvent::Alt('W'),
  };
  for (const KeyEvent& k : expected) EXPECT_EQ(t.Read(-1)->key, k) << KeyName(k);
  std::optional<TerminalEvent> m = t.Read(-1);
  EXPECT_EQ(m->key.id, KeyId::kMouse);
  EXPECT_EQ(m->mouse.row, 2);
  EXPECT_EQ(t.Read(-1)->key.id, KeyId::kHangup);
  EXPECT_EQ(clock.slept(), 0);
}

TEST(ScriptedTerminal, TimeOnlyPassesOnTheClock) {
  ManualClock clock;
  ScriptedTerminal t(clock);
  EXPECT_FALSE(t.Read(0));
  EXPECT_EQ(clock.slept(), 0);
  EXPECT_FALSE(t.Read(1500));
  EXPECT_DOUBLE_EQ(clock.slept(), 1.5);
  // A key that comes after 2.5 s of nothing: two one-second waits run out first.
  t.Idle(2.5);
  t.Type("x");
  EXPECT_FALSE(t.Read(1000));
  EXPECT_FALSE(t.Read(1000));
  // Just 0.5 s of the idle time is left here, so this read waits less than its limit: 1.5 + 2.0 +
  // 0.5 = 4.0.
  EXPECT_EQ(t.Read(1000)->key, KeyEvent::Char('x'));
  EXPECT_DOUBLE_EQ(clock.slept(), 4.0);
  // A wait without limit sits the idle time out.
  t.Idle(10);
  t.Type("y");
  EXPECT_EQ(t.Read(-1)->key, KeyEvent::Char('y'));
  EXPECT_DOUBLE_EQ(clock.slept(), 14.0);
  // With the script empty, a wait without limit could never end, so it throws instead of hanging
  // the test.
  EXPECT_THROW(t.Read(-1), ScriptExhausted);
}

TEST(ScriptedTerminal, CheckpointsSeeTheScreenWhileTheProgramWaits) {
  ManualClock clock;
  ScriptedTerminal t(clock);
  CellGrid grid;
  std::string row = Utf8ToCp437("╔═ Menu ═╗");
  for (size_t i = 0; i < row.size(); ++i) {
    grid.at(3, 10 + static_cast<int>(i)) = {static_cast<uint8_t>(row[i]), 0x1E};
  }
  std::vector<std::string> seen;
  t.Checkpoint([&](ScriptedTerminal& s) { seen.push_back(s.Text(3, 10, 10)); });
  t.Type("a");
  t.Checkpoint([&](ScriptedTerminal& s) {
    seen.push_back(s.RowText(3).substr(0, 4));
    EXPECT_EQ(s.Attr(3, 10), 0x1E);
    EXPECT_EQ(s.cursor().row, 5);
    // Blank rows 0 to 2 come out as bare line ends, and row 3 keeps its leading blanks.
    EXPECT_EQ(s.ScreenText().substr(0, 4), "\n\n\n ");
  });
  t.Present(CellGrid(), CursorState());
  t.Present(grid, CursorState{5, 6, false});
  EXPECT_TRUE(t.Read(-1));
  EXPECT_THROW(t.Read(-1), ScriptExhausted);  // the last checkpoint runs first
  EXPECT_EQ(seen, (std::vector<std::string>{"╔═ Menu ═╗", "    "}));
  EXPECT_EQ(t.present_count(), 2);
}

}  // namespace
}  // namespace platform
