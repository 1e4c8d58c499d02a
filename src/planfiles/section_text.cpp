// A section's text between its stored form and what goes out and comes in.
#include "planfiles/section_text.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/bytes16.h"
#include "platform/db/memo_format.h"
#include "platform/screen/codepage.h"
#include "platform/ui/memo_text.h"

namespace planfiles {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The high bit of each byte of `word` that equals `c` is set, and perhaps bits above such a
// byte, never below the first one: the lowest set bit marks the first match exactly.
inline uint64_t BytesEqual(uint64_t word, uint8_t c) {
  const uint64_t v = word ^ (kOnes * c);
  return (v - kOnes) & ~v & kHighBits;
}

inline uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// How many bytes of a word come before the byte `mask` marks first.
inline size_t FirstMarked(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(mask)) / 8;
  } else {
    return 0;  // look at the word byte by byte
  }
}

// A high byte's UTF-8 could in principle hold a byte a CSV field is quoted for.
bool HighByteQuoted(uint8_t b) {
  const char32_t cp = platform::Cp437ToUnicode(b);
  return cp == ',' || cp == '"' || cp == '\r' || cp == '\n';
}

using platform::Bytes16;

// Nonzero bytes where the 16 bytes at `p` hold a quote or a high byte.
inline Bytes16 QuoteOrHigh(const char* p) {
  const Bytes16 v = platform::Load16(p);
  return (v == static_cast<uint8_t>('"')) | (v & static_cast<uint8_t>(0x80));
}

// Whether the 64 bytes at `p` hold no quote and no high byte.
inline bool Plain64(const char* p) {
  return !platform::AnyLane(QuoteOrHigh(p) | QuoteOrHigh(p + 16) | QuoteOrHigh(p + 32) |
                            QuoteOrHigh(p + 48));
}

// The number of bytes at `p` before the first quote or high byte, 16 when there is none.
inline size_t PlainQuoteFree(const char* p) {
  const Bytes16 stop = QuoteOrHigh(p);
  const uint64_t lo = platform::LowLanes(stop), hi = platform::HighLanes(stop);
  if ((lo | hi) == 0) return 16;
  if (lo != 0) return FirstMarked(lo);
  return 8 + FirstMarked(hi);
}

bool IsSoftBreakAt(std::string_view s, size_t i, bool soft_breaks) {
  return soft_breaks && static_cast<uint8_t>(s[i]) == 0x8D && i + 1 < s.size() && s[i + 1] == '\n';
}

// Whether the UTF-8 of `stored` holds a comma, a quote or a line-end byte.
bool NeedsCsvQuotes(std::string_view stored, bool soft_breaks) {
  const char* p = stored.data();
  const size_t n = stored.size();
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      const uint64_t w = LoadWord(p + i);
      const uint64_t mask = BytesEqual(w, ',') | BytesEqual(w, '"') | BytesEqual(w, '\r') |
                            BytesEqual(w, '\n') | (w & kHighBits);
      if (mask == 0) {
        i += 8;
        continue;
      }
      i += FirstMarked(mask);
    }
    const auto b = static_cast<uint8_t>(p[i]);
    if (b == ',' || b == '"' || b == '\r') return true;
    // The line feed of a soft break goes with it.
    if (b == '\n' && !(i > 0 && IsSoftBreakAt(stored, i - 1, soft_breaks))) return true;
    if (b >= 0x80 && !IsSoftBreakAt(stored, i, soft_breaks) && HighByteQuoted(b)) return true;
    ++i;
  }
  return false;
}

// Appends the UTF-8 of `stored`, each quote doubled.
void AppendUtf8Doubling(std::string_view stored, bool soft_breaks, std::string* out) {
  const char* p = stored.data();
  const size_t n = stored.size();
  size_t i = 0, run = 0;  // bytes from `run` to `i` are copied as they are
  while (i < n) {
    if (i + 64 <= n && Plain64(p + i)) {
      i += 64;
      continue;
    }
    if (i + 16 <= n) {
      const size_t plain = PlainQuoteFree(p + i);
      i += plain;
      if (plain == 16) continue;
    } else if (i + 8 <= n) {
      const uint64_t w = LoadWord(p + i);
      const uint64_t mask = BytesEqual(w, '"') | (w & kHighBits);
      if (mask == 0) {
        i += 8;
        continue;
      }
      i += FirstMarked(mask);
    }
    const auto b = static_cast<uint8_t>(p[i]);
    if (b == '"') {
      out->append(p + run, i + 1 - run);
      *out += '"';
      run = ++i;
    } else if (b >= 0x80) {
      out->append(p + run, i - run);
      if (IsSoftBreakAt(stored, i, soft_breaks)) {
        i += 2;
      } else {
        platform::AppendUtf8(platform::Cp437ToUnicode(b), *out);
        ++i;
      }
      run = i;
    } else {
      ++i;
    }
  }
  out->append(p + run, n - run);
}

}  // namespace

void AppendStoredAsCsvField(std::string_view stored, bool soft_breaks, std::string* out) {
  if (!NeedsCsvQuotes(stored, soft_breaks)) {
    AppendUtf8Doubling(stored, soft_breaks, out);  // there is no quote to double
    return;
  }
  *out += '"';
  AppendUtf8Doubling(stored, soft_breaks, out);
  *out += '"';
}

std::string StoredToUtf8(std::string_view stored, bool soft_breaks) {
  std::string out;
  out.reserve(stored.size() + stored.size() / 8);
  for (size_t i = 0; i < stored.size(); ++i) {
    const auto b = static_cast<uint8_t>(stored[i]);
    if (b < 0x80) {
      // Texts are mostly ASCII: copy the run up to the next high byte at once, looking at
      // eight bytes at a time.
      size_t end = i + 1;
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
      if ((b < 0x20 && b != '\r' && b != '\n' && b != '\t') || b == 0x7F) {
        char code[8];
        std::snprintf(code, sizeof code, "%02Xh", b);
        *why = std::string("holds the control character ") + code +
               ", which would reach a terminal as a command";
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

std::string ToParagraphs(std::string_view stored) { return platform::JoinSoftBreaks(stored); }

std::string ToUtf8Lines(std::string_view stored) {
  std::string out = StoredToUtf8(stored, true);
  // The line ends are closed up in place, a run of text between two CRs at a time: an export
  // of many plans passes every byte of their sections through here.
  size_t cr = out.find('\r');
  size_t kept = cr;
  while (cr != std::string::npos) {
    const bool pair = cr + 1 < out.size() && out[cr + 1] == '\n';
    if (!pair) out[kept++] = '\n';
    const size_t from = cr + 1;
    cr = out.find('\r', from);
    const size_t to = cr == std::string::npos ? out.size() : cr;
    std::memmove(out.data() + kept, out.data() + from, to - from);
    kept += to - from;
  }
  if (kept != std::string::npos) out.resize(kept);
  return out;
}

std::string ToOneLine(std::string_view stored) {
  const std::string joined = ToParagraphs(stored);
  std::string out;
  out.reserve(joined.size());
  for (char c : joined) {
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string FromOutsideText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  size_t start = 0;
  for (;;) {
    size_t end = text.find_first_of("\r\n", start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    size_t at = 0;
    while (line.size() - at > static_cast<size_t>(kEditorWidth)) {
      const size_t n = platform::WrapLength(line, at, kEditorWidth);
      out.append(line.substr(at, n));
      out += platform::kSoftBreak;
      at += n;
    }
    out.append(line.substr(at));
    if (end == std::string_view::npos) break;
    out += platform::kHardBreak;
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return out;
}

bool Utf8ToSection(std::string_view utf8, std::string* stored, std::string* why, bool strict) {
  std::string text;
  if (!Utf8ToStored(utf8, &text, why, strict)) return false;
  *stored = FromOutsideText(text);
  return true;
}

std::string ForTerminal(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t copied = 0;  // the bytes before this are in `out`; the rest go in runs
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    if (b >= 0x20 && b != 0x7F) continue;
    out.append(utf8.data() + copied, i - copied);
    copied = i + 1;
    // NUL has no picture in the code page (it shows blank); the open box shows it is there.
    platform::AppendUtf8(b == 0 ? U'\u2423' : platform::Cp437ToUnicode(b), out);
  }
  out.append(utf8.data() + copied, utf8.size() - copied);
  return out;
}

}  // namespace planfiles
