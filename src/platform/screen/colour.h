// Colour strings: "W+/B,N/W,B" parsed into the attribute bytes of the cell buffer.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The three parts of a colour string: standard (ordinary text), enhanced (entry fields and the
// highlighted menu option), border (no terminal counterpart; kept so it can be read back).
struct ColourSet {
  uint8_t standard = 0x07;  // W/N
  uint8_t enhanced = 0x70;  // N/W
  uint8_t border = 0x00;    // N
  bool operator==(const ColourSet&) const = default;
};

// One "fg/bg" pair. Codes in either case: N B G BG R RB GR W; "+" after the foreground makes it
// bright, "*" anywhere makes it blink; trailing blanks are ignored. A code that means nothing is
// taken as white for a foreground and black for a background, never an error.
uint8_t ParseColourPair(std::string_view pair);
// A whole string of up to three comma-separated parts; a part left out keeps its value in `base`.
ColourSet ParseColourString(std::string_view text, const ColourSet& base = ColourSet());

}  // namespace platform
