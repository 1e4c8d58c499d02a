// Mouse adapter: the event routine and the switches that install it in the run-time.
#include "mouse/mouse_adapter.h"

#include <cstdlib>

namespace mouse {
namespace {

using platform::KeyEvent;
using platform::KeyId;
using platform::MouseEvent;

// Indexed by the directions: right, left, down, up.
constexpr KeyId kArrows[4] = {KeyId::kRight, KeyId::kLeft, KeyId::kDown, KeyId::kUp};

// What the run-time calls with each report while the adapter is on.
struct InstalledRoutine {
  AdapterState state;
  void operator()(const MouseEvent& report, platform::BiosKeyBuffer& keys) {
    // A full buffer drops the key, as the keyboard would.
    if (std::optional<KeyEvent> key = EventRoutine(state, report)) keys.Push(*key);
  }
};

}  // namespace

std::optional<KeyEvent> EventRoutine(AdapterState& state, const MouseEvent& report) {
  if (!state.has_position) {
    state.has_position = true;
    state.row = report.row;
    state.col = report.col;
    if (report.action == MouseEvent::Action::kMotion) return std::nullopt;
  }

  if (report.action == MouseEvent::Action::kPress) {
    switch (report.button) {
      case MouseEvent::Button::kLeft: return KeyEvent::Named(KeyId::kEnter);
      case MouseEvent::Button::kRight: return KeyEvent::Named(KeyId::kEsc);
      case MouseEvent::Button::kMiddle: return KeyEvent::Function(1);
      case MouseEvent::Button::kNone: return std::nullopt;
    }
    return std::nullopt;
  }
  if (report.action == MouseEvent::Action::kRelease) return std::nullopt;

  int dx = report.col - state.col;
  int dy = report.row - state.row;
  state.row = report.row;
  state.col = report.col;
  // A report without movement (a button changing during a drag) is no motion.
  if (dx == 0 && dy == 0) return std::nullopt;

  state.horizontal_direction = dx < 0 ? 1 : 0;
  state.vertical_direction = dy < 0 ? 3 : 2;
  bool horizontal = std::abs(dx) >= std::abs(dy);
  uint8_t& countdown = horizontal ? state.horizontal_countdown : state.vertical_countdown;
  if (--countdown != 0) return std::nullopt;
  state.horizontal_countdown = kCountdown;
  state.vertical_countdown = kCountdown;
  return KeyEvent::Named(
      kArrows[horizontal ? state.horizontal_direction : state.vertical_direction]);
}

bool M_SET_ON(platform::Runtime& rt) {
  if (!rt.terminal().SetMouse(true)) return false;
  if (rt.mouse_handler().target<InstalledRoutine>() == nullptr) {
    rt.SetMouseHandler(InstalledRoutine{});
  }
  return true;
}

bool M_SET_OFF(platform::Runtime& rt) {
  rt.terminal().SetMouse(false);
  rt.SetMouseHandler(nullptr);
  return true;
}

}  // namespace mouse
