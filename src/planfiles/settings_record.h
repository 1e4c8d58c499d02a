// The settings record (the one record of COLOUR.SET): the names of the fields the program and
// the companion read, and the fields the companion needs read at once.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace planfiles {

inline constexpr const char* kSettingsFile = "COLOUR.SET";

// Where the plan files are and how many plans they hold.
inline constexpr const char* kDataDrive = "DAT";   // drive letter, "Z" until chosen
inline constexpr const char* kBaseName = "FN";     // plan table's base name
inline constexpr const char* kPlanCount = "FET";   // plans kept, at most what the field holds
// The names on headings and print runs.
inline constexpr const char* kTeacher = "PROP";
inline constexpr const char* kSchool = "SCHO";
// The date format letter (B, F, I, G or American).
inline constexpr const char* kDateForm = "FORM";
// The ten section headings: on screen, then on paper, in the sections' order.
inline constexpr const char* kScreenHeadings[5] = {"SMETHOD", "SGOAL", "SOBJECT", "SMATERIAL",
                                                   "SEVAL"};
inline constexpr const char* kPaperHeadings[5] = {"PMETHOD", "PGOAL", "POBJECT", "PMATERIAL",
                                                  "PEVAL"};

// The fields of the settings record the companion reads.
struct Settings {
  std::string DAT;  // data drive letter
  std::string FN;   // base name, trailing blanks removed
  double FET = 0;   // plan count
  // The largest count the field holds; the program keeps the count there, at most this.
  double max_count = 9999;
  std::string teacher, school;  // PROP and SCHO without trailing blanks; empty when absent
  std::string date_form;        // FORM: the date format letter; empty when absent
  // The section headings on paper (PMETHOD ...), stored bytes without trailing blanks; empty
  // when absent.
  std::array<std::string, 5> paper_headings;
};

// The date format a FORM letter stands for: B and F British, I Italian, G German, any other
// American.
platform::DateFormat DateFormatFromLetter(std::string_view letter);

// Reads the first record of the settings table at `path`. Corruption when it has no record or
// lacks DAT, FN or FET; PROP and SCHO are optional.
platform::Status ReadSettings(platform::FileSystem& fs, const std::string& path, Settings* out);

}  // namespace planfiles
