// Colour strings: codes to PC attribute bytes.
#include "platform/screen/colour.h"

#include <cctype>
#include <string>

namespace platform {
namespace {

// The result is a view into the caller's text and lives no longer than it does.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The colour number (0..7) of a code without its "+" and "*" marks; -1 for an unknown code.
int ColourNumber(std::string_view code) {
  std::string up;
  for (char c : code) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Both letter orders are accepted for the two-letter codes.
  if (up == "N") return 0;
  if (up == "B") return 1;
  if (up == "G") return 2;
  // The numbers add up as bits, blue 1, green 2 and red 4, so blue with green is 3.
  if (up == "BG" || up == "GB") return 3;
  if (up == "R") return 4;
  if (up == "RB" || up == "BR") return 5;
  if (up == "GR" || up == "RG") return 6;
  if (up == "W") return 7;
  return -1;
}

// One side of a pair; colour is -1 when the code is empty or unknown.
struct Half {
  int colour;
  bool bright;
  bool blink;
};

// Marks count wherever they stand and blanks are dropped, so "+g r" reads as bright GR.
Half ParseHalf(std::string_view text) {
  Half h{-1, false, false};
  std::string code;
  for (char c : text) {
    if (c == '+') {
      h.bright = true;
    } else if (c == '*') {
      h.blink = true;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      code += c;
    }
  }
  h.colour = ColourNumber(code);
  return h;
}

}  // namespace

// "W+/B" gives 7, 08h for bright and 1 << 4, together 1Fh. A "+" on the background has no effect,
// while a "*" on either side sets the one blink bit.
uint8_t ParseColourPair(std::string_view pair) {
  pair = Trim(pair);
  size_t slash = pair.find('/');
  Half fg = ParseHalf(pair.substr(0, slash));
  Half bg =
      slash == std::string_view::npos ? Half{0, false, false} : ParseHalf(pair.substr(slash + 1));
  int f = fg.colour < 0 ? 7 : fg.colour;
  int b = bg.colour < 0 ? 0 : bg.colour;
  // An empty background ("W+") means black, as an empty foreground means white.
  int attr = f | (fg.bright ? 0x08 : 0) | (b << 4) | (fg.blink || bg.blink ? 0x80 : 0);
  return static_cast<uint8_t>(attr);
}

// Parts left blank keep the value from `base`: "W+/B,,GR" sets standard to 1Fh and border to 6 and
// leaves enhanced alone. Anything after a third comma is ignored.
ColourSet ParseColourString(std::string_view text, const ColourSet& base) {
  ColourSet result = base;
  int part = 0;
  size_t start = 0;
  while (part < 3) {
    size_t comma = text.find(',', start);
    std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    if (!Trim(piece).empty()) {
      uint8_t attr = ParseColourPair(piece);
      if (part == 0) result.standard = attr;
      if (part == 1) result.enhanced = attr;
      // The border has a foreground colour only, so the background and blink bits are cut off.
      if (part == 2) result.border = static_cast<uint8_t>(attr & 0x0F);
    }
    if (comma == std::string_view::npos) break;
    // After a trailing comma this equals the text's length, where substr still gives an empty
    // piece.
    start = comma + 1;
    ++part;
  }
  return result;
}

}  // namespace platform
