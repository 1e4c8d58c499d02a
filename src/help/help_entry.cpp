// Context keys of help entries.
#include "help/help_entry.h"

#include <cctype>
#include <cstdio>

namespace help {

// Builds fixed-width context keys from upper-cased, blank-padded names and a position, so that
// FindHelpEntry can split them by offset.
std::string NamePart(std::string_view name) {
  size_t b = name.find_first_not_of(' ');
  size_t e = name.find_last_not_of(' ');
  std::string out;
  if (b != std::string_view::npos) {
    for (char c : name.substr(b, e - b + 1)) {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  // Also cuts longer names, so names that differ only beyond this width share a key.
  out.resize(kNamePartWidth, ' ');
  return out;
}

// Row 10, column 15 gives "010015".
std::string PositionString(int row, int col) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d%03d", row, col);
  return buf;
}

std::string ContextKey(std::string_view operation, std::string_view field,
                       std::string_view position) {
  std::string key = NamePart(operation) + NamePart(field) + std::string(position);
  // An empty position becomes blanks, which FindHelpEntry accepts as its fallback entry.
  key.resize(kKeyWidth, ' ');
  return key;
}

}  // namespace help
