// The section texts every output is tested with: how each stored form reads as paragraphs.
// Shared by the tests of each output (CSV, JSON Lines, xlsx, the week sheet, search, iCalendar,
// the print run), so that they cannot disagree on what a section says.
#pragma once

#include <string>
#include <vector>

namespace planfiles {

struct SectionTextCase {
  const char* what;
  std::string stored;      // the section as the table holds it
  std::string paragraphs;  // its text as UTF-8 paragraphs, the stored line ends kept
  std::string word;        // a word of it to search for
};

inline std::vector<SectionTextCase> SectionTextCases() {
  return {
      {"soft break between words",
       "voyelles \x8D\naccentu\x82"
       "es",
       "voyelles accentu\u00e9es", "voyelles"},
      {"soft break inside a word", "photo\x8D\nsynthesis", "photosynthesis", "photosynthesis"},
      {"\u00ec and \u00e0 before a hard break", "Luned\x8D\r\nl\x85\r\nMarted\x8D",
       "Luned\u00ec\r\nl\u00e0\r\nMarted\u00ec", "marted"},
      {"bare LF", "prima\nseconda", "prima\nseconda", "seconda"},
      {"bare CR", "erste\rzweite", "erste\rzweite", "zweite"},
      {"CR LF", "first\r\nsecond", "first\r\nsecond", "second"},
      {"a lone 8Dh", "cos\x8D fatto", "cos\u00ec fatto", "fatto"},
      {"every letter group",
       "letters \x80\x87 \x81\x96\x97\x9A\xA3 \x82\x88\x89\x8A\x90 "
       "\x83\x84\x85\x86\x8E\x8F\xA0\x91\x92 "
       "\x8B\x8C\x8D\xA1 \x93\x94\x95\x99\xA2 \x98 \xA4\xA5 \xE1",
       "letters \u00c7\u00e7 \u00fc\u00fb\u00f9\u00dc\u00fa \u00e9\u00ea\u00eb\u00e8\u00c9 "
       "\u00e2\u00e4\u00e0\u00e5\u00c4\u00c5\u00e1\u00e6\u00c6 \u00ef\u00ee\u00ec\u00ed "
       "\u00f4\u00f6\u00f2\u00d6\u00f3 \u00ff \u00f1\u00d1 \u00df",
       "letters"},
      // A character code page 437 has no form for is stored as the program stores it typed.
      {"no code page 437 form", "2,50 EUR", "2,50 EUR", "EUR"},
  };
}

}  // namespace planfiles
