// DOS file names: drive prefixes, extensions, the 8.3 rule. Every name the run-time derives from
// another (memo and index names from a table's name) is made here.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct DosName {
  char drive = 0;    // upper-case drive letter, 0 when the name has none
  std::string path;  // the rest, with '\' or '/' between directories
};

// "C:PLANS.dat" -> {'C', "PLANS.dat"}; "PLANS.dat" -> {0, "PLANS.dat"}.
DosName SplitDrive(std::string_view name);
// The extension of the last component, with its dot (".dat"); empty when there is none.
std::string Extension(std::string_view name);
// `name` with its extension replaced by `ext` (which includes the dot): PLANS.dat -> PLANS.dbt.
// A name without extension gets `ext` appended.
std::string ReplaceExtension(std::string_view name, std::string_view ext);
// `name` with `ext` appended when it has no extension yet (PLANS -> PLANS.NTX).
std::string DefaultExtension(std::string_view name, std::string_view ext);
// True when the last component obeys the 8.3 rule: 1-8 name characters, an optional dot and
// 0-3 extension characters, none of them blank, a control character or one of "*?/\:<>|+=;,[]\"".
bool IsValid83(std::string_view name);
// `name` cut to the 8.3 rule: at most eight characters before the first dot and three after it;
// anything further is ignored ("HELP.PLS.DBF" is HELP.PLS).
std::string Cut83(std::string_view name);
std::string ToUpperAscii(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform
