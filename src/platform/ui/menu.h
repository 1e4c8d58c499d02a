// Light-bar menu: options at fixed positions, one highlighted, chosen with Enter or a letter.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime.h"

namespace platform {

struct MenuItem {
  int row = 0;
  int col = 0;
  std::string text;     // code page 437
  std::string message;  // shown on row 24 while the option is highlighted; may be empty
};

class LightBarMenu {
 public:
  static constexpr int kMaxItems = 32;

  // Adds an option and draws it at once in the standard colour, as it is declared. Options past
  // the 32nd are ignored.
  void Prompt(int row, int col, std::string text, std::string message = "");
  // Runs the menu starting on option `start` (clamped to 1..n). Up/Left and Down/Right move
  // without wrapping, Home and End go to the first and last option, Enter chooses, the first
  // letter of an option (either case) chooses it at once, PgUp and PgDn end the menu on the
  // highlighted option, Esc answers 0. The key that ended it is the runtime's last key.
  // `variable` names the menu variable for hot-key procedures.
  int Run(Runtime& rt, int start, const std::string& variable = "");
  const std::vector<MenuItem>& items() const { return items_; }

  explicit LightBarMenu(Runtime& rt) : rt_(rt) {}

 private:
  void Draw(int index, bool highlighted);
  void ShowMessage(int index);

  Runtime& rt_;
  std::vector<MenuItem> items_;
  size_t shown_message_length_ = 0;
};

}  // namespace platform
