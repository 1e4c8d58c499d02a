// Folding plan texts for matching.
#include "planfiles/text_match.h"

#include <cstring>

#include "planfiles/section_text.h"
#include "platform/base/text.h"
#include "platform/db/memo_format.h"

namespace planfiles {

namespace {

// The letters of code page 437 from 80h on, by their base letter.
std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<size_t>(c)] = static_cast<unsigned char>(c + 32);
  const char* const bases[] = {
      "\x80\x87"
      "c",  // Ç ç
      "\x81\x96\x97\x9A\xA3"
      "u",  // ü û ù Ü ú
      "\x82\x88\x89\x8A\x90"
      "e",  // é ê ë è É
      "\x83\x84\x85\x86\x8E\x8F\xA0\x91\x92"
      "a",  // â ä à å Ä Å á æ Æ
      "\x8B\x8C\x8D\xA1"
      "i",  // ï î ì í
      "\x93\x94\x95\x99\xA2"
      "o",  // ô ö ò Ö ó
      "\x98"
      "y",  // ÿ
      "\xA4\xA5"
      "n",  // ñ Ñ
      "\x9F"
      "f",  // ƒ
      "\xE1"
      "s",  // ß
  };
  for (const char* group : bases) {
    const size_t n = std::strlen(group);
    for (size_t i = 0; i + 1 < n; ++i) {
      t[static_cast<unsigned char>(group[i])] = static_cast<unsigned char>(group[n - 1]);
    }
  }
  return t;
}

}  // namespace

const std::array<unsigned char, 256> kFold = MakeFoldTable();

std::string FoldStored(std::string_view stored) {
  std::string out(stored.size(), ' ');
  for (size_t i = 0; i < stored.size(); ++i) {
    out[i] = static_cast<char>(kFold[static_cast<unsigned char>(stored[i])]);
  }
  // A soft break (8Dh 0Ah) is a line end, not an ì.
  for (size_t at = 0; (at = stored.find(platform::kSoftBreak, at)) != std::string_view::npos;
       at += 2) {
    out[at] = ' ';
  }
  return out;
}

bool FoldUtf8(std::string_view utf8, std::string* folded) {
  static const char kLatin1[] =
      "aaaaaaaceeeeiiiidnooooo\0ouuuuy\0saaaaaaaceeeeiiiidnooooo\0ouuuuy\0y";
  folded->clear();
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > utf8.size()) return false;
    if (n == 2) {
      const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      if (cp >= 0xC0 && cp <= 0xFF && kLatin1[cp - 0xC0] != '\0') {
        *folded += kLatin1[cp - 0xC0];
        i += n;
        continue;
      }
    }
    std::string stored, why;
    if (!Utf8ToStored(utf8.substr(i, n), &stored, &why)) return false;
    *folded += FoldStored(stored);
    i += n;
  }
  return true;
}

ClassMatcher::ClassMatcher(std::string_view wanted_utf8) : any_(wanted_utf8.empty()) {
  if (any_) return;
  possible_ = FoldUtf8(platform::TrimRight(std::string(wanted_utf8)), &wanted_);
}

bool ClassMatcher::Matches(std::string_view stored_class) const {
  if (any_) return true;
  if (!possible_) return false;
  return FoldStored(platform::TrimRight(std::string(stored_class))) == wanted_;
}

}  // namespace planfiles
