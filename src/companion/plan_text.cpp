// Code page 437 and UTF-8 for exported and imported plan texts.
#include "companion/plan_text.h"

#include <cstdint>
#include <cstring>

#include "platform/screen/codepage.h"

namespace companion {

std::string StoredToUtf8(std::string_view stored, bool soft_breaks) {
  std::string out;
  out.reserve(stored.size() + stored.size() / 8);
  for (size_t i = 0; i < stored.size(); ++i) {
    const auto b = static_cast<uint8_t>(stored[i]);
    if (b < 0x80) {
      // Texts are mostly ASCII: copy the run up to the next high byte at once, looking at
      // eight bytes at a time.
      size_t end = i + 1;
      constexpr uint64_t kHighBits = 0x8080808080808080ull;
      while (end + 8 <= stored.size()) {
        uint64_t word;
        std::memcpy(&word, stored.data() + end, sizeof word);
        if ((word & kHighBits) != 0) break;
        end += 8;
      }
      while (end < stored.size() && static_cast<uint8_t>(stored[end]) < 0x80) ++end;
      out.append(stored.data() + i, end - i);
      i = end - 1;
    } else if (soft_breaks && b == 0x8D && i + 1 < stored.size() && stored[i + 1] == '\n') {
      ++i;  // a soft break is layout, not text: the paragraph goes on
    } else {
      platform::AppendUtf8(platform::Cp437ToUnicode(b), out);
    }
  }
  return out;
}

bool Utf8ToStored(std::string_view utf8, std::string* stored, std::string* why, bool strict) {
  stored->clear();
  stored->reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      if (b == 0x1A) {
        *why = "holds the end-of-file character (1Ah)";
        return false;
      }
      *stored += static_cast<char>(b);
      ++i;
      continue;
    }
    platform::Utf8Char c = platform::DecodeUtf8(utf8.substr(i));
    if (c.kind != platform::Utf8Char::Kind::kOk) {
      if (strict) {
        *why = "is not valid UTF-8";
        return false;
      }
      *stored += '?';
      ++i;
      continue;
    }
    std::optional<uint8_t> byte = platform::UnicodeToCp437(c.cp);
    // Below 80h the code page's pictures stand for control bytes, which are exchanged as
    // themselves; taking the picture back would turn an arrow into a control byte.
    if (!byte || *byte < 0x80) {
      if (strict) {
        std::string ch(utf8.substr(i, c.length));
        *why = "holds \"" + ch + "\", which the plan files cannot store";
        return false;
      }
      *stored += platform::TransliterateToCp437(c.cp);
    } else {
      *stored += static_cast<char>(*byte);
    }
    i += c.length;
  }
  return true;
}

}  // namespace companion
