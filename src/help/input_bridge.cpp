// Input-setting bridge over the run-time's switches and hot-key table.
#include "help/input_bridge.h"

#include "platform/output/line_output.h"

namespace help {

bool HELP_CON(platform::Runtime& rt, std::optional<bool> on) {
  bool before = rt.output().console();
  if (on) rt.output().set_console(*on);
  return before;
}

bool HELP_DEL(platform::Runtime& rt, std::optional<bool> on) {
  bool before = rt.hide_deleted();
  if (on) rt.SetHideDeleted(*on);
  return before;
}

bool HELP_ESC(platform::Runtime& rt, std::optional<bool> on) {
  bool before = rt.switches().escape;
  if (on) rt.SetEscape(*on);
  return before;
}

bool HELP_SCO(platform::Runtime& rt, std::optional<bool> on) {
  bool before = rt.switches().scoreboard;
  // Storing the word changes the setting only; the scoreboard is not redrawn by the bridge.
  if (on) rt.SetScoreboardWord(*on);
  return before;
}

int16_t HELP_RLC(platform::Runtime& rt) {
  return rt.screen().cursor_visible() ? static_cast<int16_t>(0x0607) : kCursorHidden;
}

uint32_t HELP_KEY(platform::Runtime& rt, int key, std::optional<uint32_t> ref) {
  return rt.hot_keys().Exchange(static_cast<int16_t>(key), ref);
}

}  // namespace help
