// Type-ahead buffer: keys the program feeds, read before anything the terminal delivers.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/input/key.h"

namespace platform {

class TypeAhead {
 public:
  // Feeds keys as if typed; there is no length limit.
  void Feed(const KeyEvent& key) { keys_.push_back(key); }
  // Each byte becomes the key of its code (13 is Enter, 3 PgDn, letters themselves).
  void Feed(std::string_view codes);
  // Replaces what is waiting (the "keyboard" command clears the buffer first).
  void Replace(std::string_view codes) {
    keys_.clear();
    Feed(codes);
  }
  std::optional<KeyEvent> Pop();
  void Clear() { keys_.clear(); }
  bool empty() const { return keys_.empty(); }
  size_t size() const { return keys_.size(); }

 private:
  std::deque<KeyEvent> keys_;
};

}  // namespace platform
