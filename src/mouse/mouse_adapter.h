// Mouse adapter: turns the terminal's mouse reports into the keystrokes a keyboard user would
// type, so that no screen needs to know about the mouse.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/input/key.h"
#include "platform/runtime.h"
#include "platform/terminal/terminal.h"

namespace mouse {

// Motion events with one dominant axis that make one arrow key.
inline constexpr uint8_t kCountdown = 10;

// The adapter's own items. The count-downs carry over from one event to the next, so that an
// arrow needs ten motions along its axis however they are spread over time.
struct AdapterState {
  uint8_t horizontal_countdown = kCountdown;
  uint8_t vertical_countdown = kCountdown;
  uint8_t horizontal_direction = 0;  // 0 right, 1 left
  uint8_t vertical_direction = 2;    // 2 down, 3 up
  // The cell where movement was last counted; movement is measured from it. Until the first
  // report there is none, and that report only sets it.
  bool has_position = false;
  int row = 0;
  int col = 0;
};

// The event routine: one report, at most one key.
// - A press makes Enter (left), Esc (right) or F1 (middle) and nothing else: movement that
//   came with it is not counted now but with the next motion, as it is measured from the cell
//   where movement was last counted.
// - A release makes nothing.
// - A motion to another cell is one motion event, however far it went: the axis with the larger
//   movement (horizontal on a tie) loses one from its count-down; when that reaches 0, both
//   start again from 10 and the arrow of that axis's direction is the key.
std::optional<platform::KeyEvent> EventRoutine(AdapterState& state,
                                               const platform::MouseEvent& report);

// Switches the adapter on: turns on the terminal's mouse reporting and routes its reports
// through the event routine into the run-time's BIOS keyboard buffer. Answers false, and
// changes nothing, when the terminal cannot report the mouse. May be called any number of
// times (callers use it to learn whether there is a mouse); an adapter already on keeps its
// count-downs.
bool M_SET_ON(platform::Runtime& rt);

// Switches the adapter off: mouse reporting off and no handler left in the run-time. Keys
// already made stay in the BIOS buffer. Always true.
bool M_SET_OFF(platform::Runtime& rt);

}  // namespace mouse
