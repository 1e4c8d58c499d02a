// Memo texts in tests written readably: '~' stands for a soft break, '|' for a hard one.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/memo_text.h"

namespace platform {

inline std::string Stored(std::string_view readable) {
  std::string out;
  for (char c : readable) {
    if (c == '~') {
      out += kSoftBreak;
    } else if (c == '|') {
      out += kHardBreak;
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string Readable(std::string_view stored) {
  std::string out;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored.substr(i, 2) == kSoftBreak) {
      out += '~';
      ++i;
    } else if (stored.substr(i, 2) == kHardBreak) {
      out += '|';
      ++i;
    } else {
      out += stored[i];
    }
  }
  return out;
}

}  // namespace platform
