// Type-ahead buffer.
#include "platform/input/type_ahead.h"

namespace platform {

void TypeAhead::Feed(std::string_view codes) {
  // Without the unsigned cast, byte 0xFF could arrive as -1, which FromCode turns into F2.
  for (char c : codes) keys_.push_back(KeyEvent::FromCode(static_cast<unsigned char>(c)));
}

std::optional<KeyEvent> TypeAhead::Pop() {
  if (keys_.empty()) return std::nullopt;
  KeyEvent k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace platform
