// Light-bar menu.
#include "platform/ui/menu.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

constexpr int kMessageRow = 24;

// An option is chosen by the first character of its text, as it stands (blanks included).
char FirstLetter(const std::string& text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // code page 437 characters above 127 can be in a plain char. Empty text gives 0.
  return text.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

}  // namespace

void LightBarMenu::Prompt(int row, int col, std::string text, std::string message) {
  if (items_.size() >= static_cast<size_t>(kMaxItems)) return;
  items_.push_back(MenuItem{row, col, std::move(text), std::move(message)});
  Draw(static_cast<int>(items_.size()) - 1, false);
}

void LightBarMenu::Draw(int index, bool highlighted) {
  const MenuItem& item = items_[static_cast<size_t>(index)];
  Screen& s = rt_.screen();
  if (highlighted) {
    s.SayEnhanced(item.row, item.col, item.text);
  } else {
    s.Say(item.row, item.col, item.text);
  }
}

void LightBarMenu::ShowMessage(int index) {
  Screen& s = rt_.screen();
  const std::string& msg = items_[static_cast<size_t>(index)].message;
  // Clears the row only when the old message is longer and would leave a tail: after 28
  // characters, "Update" covers just 6. An empty message has length 0, so it also clears whatever
  // stood there.
  if (shown_message_length_ > msg.size()) {
    s.Say(kMessageRow, 0, std::string(shown_message_length_, ' '));
  }
  if (!msg.empty()) s.Say(kMessageRow, 0, msg);
  shown_message_length_ = msg.size();
}

int LightBarMenu::Run(Runtime& rt, int start, const std::string& variable) {
  if (items_.empty()) return 0;
  const int n = static_cast<int>(items_.size());
  // `current` counts from 0, while `start` and the result count from 1: with four options a start
  // of 9 gives index 3.
  int current = std::clamp(start, 1, n) - 1;
  rt.set_current_field(variable);
  Screen& s = rt.screen();
  // The old option is redrawn plain before the new one is lit. On the first call both are the same
  // option, and this order leaves it lit. The cursor is placed last, so it rests on the option and
  // not after the message.
  auto highlight = [&](int index) {
    Draw(current, false);
    current = index;
    Draw(current, true);
    ShowMessage(current);
    const MenuItem& item = items_[static_cast<size_t>(current)];
    s.SetCursor(item.row, item.col);
  };
  highlight(current);
  // Stays negative while the menu runs, as 0 is already the answer for Esc.
  int chosen = -1;
  while (chosen < 0) {
    KeyEvent key = rt.WaitForKey();
    switch (key.id) {
      case KeyId::kUp:
      case KeyId::kLeft:
        if (current > 0) highlight(current - 1);
        break;
      case KeyId::kDown:
      case KeyId::kRight:
        if (current < n - 1) highlight(current + 1);
        break;
      case KeyId::kHome: highlight(0); break;
      case KeyId::kEnd: highlight(n - 1); break;
      case KeyId::kEnter:
      case KeyId::kPgUp:
      case KeyId::kPgDn: chosen = current + 1; break;
      case KeyId::kEsc: chosen = 0; break;
      case KeyId::kChar: {
        char letter = static_cast<char>(std::toupper(key.ch));
        // The first match wins, so of two options with the same letter the later one can only be
        // chosen by moving to it. The break leaves this loop; `chosen` ends the outer one.
        for (int i = 0; i < n; ++i) {
          if (FirstLetter(items_[static_cast<size_t>(i)].text) == letter) {
            highlight(i);
            chosen = i + 1;
            break;
          }
        }
        break;
      }
      default: break;
    }
  }
  rt.set_current_field("");
  return chosen;
}

}  // namespace platform
