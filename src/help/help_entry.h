// The help entry: the fields of one record of the help table and the context key that finds it.
// Shared by the help subsystem and by the tool that writes the shipped help database.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace help {

struct HelpFieldDesc {
  const char* name;
  char type;
  int length;
  int decimals;
};

// The help table's structure, in its stored order.
inline constexpr std::array<HelpFieldDesc, 11> kHelpFields{{
    {"HELPKEY", 'C', 26, 0},   // context key; blank in a deleted entry
    {"HELPTITL", 'C', 30, 0},  // title, upper-cased in the window's title line
    {"HELPTEXT", 'M', 10, 0},  // running text; hard breaks start new lines
    {"HELPSUBJ", 'C', 30, 0},  // subject in the help index; empty: not listed
    {"HELPKWD1", 'C', 20, 0},  // keywords, in capitals
    {"HELPKWD2", 'C', 20, 0},
    {"HELPINDT", 'C', 26, 0},  // key of another entry whose text this one shows
    {"HELPTROW", 'N', 2, 0},   // stored window: top row, left column, height, width
    {"HELPLCOL", 'N', 2, 0},
    {"HELPNROW", 'N', 2, 0},
    {"HELPNCOL", 'N', 2, 0},
}};

inline constexpr int kNamePartWidth = 10;
inline constexpr int kPositionWidth = 6;
inline constexpr int kKeyWidth = 2 * kNamePartWidth + kPositionWidth;  // 26

// A name trimmed, upper-cased, cut at 10 and blank-padded to 10.
std::string NamePart(std::string_view name);
// The cursor position as the key holds it: row and column, three digits each ("010015").
std::string PositionString(int row, int col);
// The 26-character key: operation part, field part, and the position string or six blanks.
std::string ContextKey(std::string_view operation, std::string_view field,
                       std::string_view position = "");

}  // namespace help
