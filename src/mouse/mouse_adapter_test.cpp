#include "mouse/mouse_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/scripted_runtime.h"

namespace mouse {
namespace {

using platform::KeyEvent;
using platform::KeyId;
using platform::MouseEvent;
using Button = MouseEvent::Button;
using Action = MouseEvent::Action;

// One step of a pointer script: `times` reports, each `dcol`, `drow` cells from the last.
struct Step {
  int times = 1;
  int dcol = 0;
  int drow = 0;
  Action action = Action::kMotion;
  Button button = Button::kNone;
};

Step Right(int n) { return {n, 1, 0}; }
Step Left(int n) { return {n, -1, 0}; }
Step Down(int n) { return {n, 0, 1}; }
Step Up(int n) { return {n, 0, -1}; }
Step Moves(int n, int dcol, int drow) { return {n, dcol, drow}; }
Step Press(Button b, int dcol = 0, int drow = 0) { return {1, dcol, drow, Action::kPress, b}; }
Step Release(Button b) { return {1, 0, 0, Action::kRelease, b}; }

// Runs the script from the middle of the screen, after a first report that only places the
// pointer, and names the keys made, separated by spaces.
std::string KeysOf(AdapterState& state, const std::vector<Step>& script) {
  MouseEvent at{Button::kNone, Action::kMotion, 12, 40};
  std::string keys;
  auto feed = [&](const MouseEvent& e) {
    if (std::optional<KeyEvent> k = EventRoutine(state, e)) {
      keys += (keys.empty() ? "" : " ") + platform::KeyName(*k);
    }
  };
  feed(at);
  for (const Step& s : script) {
    for (int i = 0; i < s.times; ++i) {
      at.row += s.drow;
      at.col += s.dcol;
      at.action = s.action;
      at.button = s.button;
      feed(at);
    }
  }
  return keys;
}

TEST(EventRoutineTest, TurnsEventSequencesIntoKeys) {
  struct Case {
    const char* what;
    std::vector<Step> script;
    const char* keys;
  };
  const Case cases[] = {
      {"nine motions to the right make nothing", {Right(9)}, ""},
      {"the tenth makes one Right", {Right(10)}, "Right"},
      {"the next Right needs ten more", {Right(19)}, "Right"},
      {"twenty make two", {Right(20)}, "Right Right"},
      {"each axis and direction has its arrow", {Left(10), Down(10), Up(10)}, "Left Down Up"},
      {"nine right then ten down make a single Down", {Right(9), Down(10)}, "Down"},
      {"after the Down the right count starts again from ten",
       {Right(9), Down(10), Right(9)},
       "Down"},
      {"... and its tenth makes Right", {Right(9), Down(10), Right(10)}, "Down Right"},
      {"a tie counts as horizontal", {Moves(10, 1, 1)}, "Right"},
      {"a tie up and to the left is Left", {Moves(10, -1, -1)}, "Left"},
      {"the dominant axis counts, not the only one", {Moves(10, 1, -3)}, "Up"},
      {"the size of a motion does not matter", {Right(9), Moves(1, 30, 0)}, "Right"},
      {"a report in the same cell is no motion", {Right(9), Moves(3, 0, 0)}, ""},
      {"buttons make Enter, Esc and F1",
       {Press(Button::kLeft), Press(Button::kRight), Press(Button::kMiddle)},
       "Enter Esc F1"},
      {"releases make nothing",
       {Release(Button::kLeft), Release(Button::kRight), Release(Button::kMiddle)},
       ""},
      {"a press with motion counts only the press",
       {Right(9), Press(Button::kLeft, 2, 0)},
       "Enter"},
      {"presses leave the count-downs alone",
       {Right(5), Press(Button::kLeft), Release(Button::kLeft), Right(5)},
       "Enter Right"},
      // The motion that came with the press was not counted then; the next motion covers it,
      // and its direction is decided over both.
      {"movement of a press is measured with the next motion",
       {Down(9), Press(Button::kRight, 0, -5), Moves(1, 1, 0)},
       "Esc Up"},
  };
  for (const Case& c : cases) {
    AdapterState state;
    EXPECT_EQ(KeysOf(state, c.script), c.keys) << c.what;
  }
}

TEST(EventRoutineTest, TheFirstReportOnlyPlacesThePointer) {
  AdapterState state;
  MouseEvent far{Button::kNone, Action::kMotion, 0, 0};
  EXPECT_FALSE(EventRoutine(state, far));
  EXPECT_EQ(state.horizontal_countdown, kCountdown);
  EXPECT_EQ(state.vertical_countdown, kCountdown);
  // A first report that is a press is still a press, and places the pointer too.
  AdapterState pressed;
  EXPECT_EQ(EventRoutine(pressed, {Button::kLeft, Action::kPress, 3, 4}),
            KeyEvent::Named(KeyId::kEnter));
  EXPECT_TRUE(pressed.has_position);
  EXPECT_EQ(pressed.row, 3);
  EXPECT_EQ(pressed.col, 4);
}

class MouseAdapterTest : public testing::Test {
 protected:
  void Click(Button b) { s_.term->Mouse({b, Action::kPress, 5, 5}); }
  void Move(int n, int dcol) {
    for (int i = 0; i < n; ++i) {
      col_ += dcol;
      s_.term->Mouse({Button::kNone, Action::kMotion, 5, col_});
    }
  }
  // The next key, or nothing once the script has run out.
  std::optional<KeyEvent> Next() { return s_.rt->WaitKey(1); }

  platform::ScriptedRuntime s_;
  int col_ = 5;
};

TEST_F(MouseAdapterTest, WithoutMouseReportingTheAdapterStaysOffAndClicksAreNoKeys) {
  s_.term->set_mouse_capable(false);
  EXPECT_FALSE(M_SET_ON(*s_.rt));
  EXPECT_FALSE(s_.rt->mouse_handler());
  Click(Button::kLeft);
  s_.term->Type("a");
  EXPECT_EQ(Next(), KeyEvent::Char('a'));
}

TEST_F(MouseAdapterTest, ClicksAndMotionReachTheWaitAsKeysUntilSwitchedOff) {
  ASSERT_TRUE(M_SET_ON(*s_.rt));
  EXPECT_TRUE(s_.term->mouse_on());
  Click(Button::kLeft);
  Click(Button::kRight);
  Move(11, 1);  // the first places the pointer
  s_.term->Type("a");
  EXPECT_EQ(Next(), KeyEvent::Named(KeyId::kEnter));
  EXPECT_EQ(Next(), KeyEvent::Named(KeyId::kEsc));
  EXPECT_EQ(Next(), KeyEvent::Named(KeyId::kRight));
  EXPECT_EQ(Next(), KeyEvent::Char('a'));

  // Polling during a long run sees mouse keys too.
  Click(Button::kMiddle);
  EXPECT_EQ(s_.rt->PollKey(), KeyEvent::Function(1));

  EXPECT_TRUE(M_SET_OFF(*s_.rt));
  EXPECT_FALSE(s_.term->mouse_on());
  EXPECT_FALSE(s_.rt->mouse_handler());
  Click(Button::kLeft);
  s_.term->Type("b");
  EXPECT_EQ(Next(), KeyEvent::Char('b'));
}

TEST_F(MouseAdapterTest, SwitchingOnAgainKeepsTheCountDowns) {
  ASSERT_TRUE(M_SET_ON(*s_.rt));
  Move(10, 1);  // nine counted
  s_.term->Type("a");
  EXPECT_EQ(Next(), KeyEvent::Char('a'));
  ASSERT_TRUE(M_SET_ON(*s_.rt));  // as a form does to ask whether there is a mouse
  Move(1, 1);
  EXPECT_EQ(Next(), KeyEvent::Named(KeyId::kRight));
}

TEST_F(MouseAdapterTest, KeysAreReadFedFirstThenFromTheBiosBufferThenTyped) {
  ASSERT_TRUE(M_SET_ON(*s_.rt));
  s_.rt->bios_keys().Push(KeyEvent::Named(KeyId::kEsc));
  s_.rt->type_ahead().Feed("x");
  s_.term->Type("t");
  EXPECT_EQ(Next(), KeyEvent::Char('x'));
  EXPECT_EQ(Next(), KeyEvent::Named(KeyId::kEsc));
  EXPECT_EQ(Next(), KeyEvent::Char('t'));
}

TEST_F(MouseAdapterTest, AFullBufferDropsMouseKeysAndKeepsTheWaitingOnes) {
  ASSERT_TRUE(M_SET_ON(*s_.rt));
  platform::BiosKeyBuffer& bios = s_.rt->bios_keys();
  for (size_t i = 0; i < platform::kBiosKeyCapacity; ++i) {
    bios.Push(KeyEvent::Char(static_cast<uint8_t>('a' + i)));
  }
  // Reports that arrive while the program is busy go straight to the handler.
  s_.rt->mouse_handler()({Button::kLeft, Action::kPress, 1, 1}, bios);
  s_.rt->mouse_handler()({Button::kRight, Action::kPress, 1, 1}, bios);
  for (size_t i = 0; i < platform::kBiosKeyCapacity; ++i) {
    EXPECT_EQ(Next(), KeyEvent::Char(static_cast<uint8_t>('a' + i))) << i;
  }
  EXPECT_FALSE(Next());
}

}  // namespace
}  // namespace mouse
