// The settings record (the one record of COLOUR.SET): the names of the fields the program and
// the companion read, and the fields the companion needs read at once.
#pragma once

#include <array>
#include <string>

#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace planfiles {

inline constexpr const char* kSettingsFile = "COLOUR.SET";

// Where the plan files are and how many plans they hold.
inline constexpr const char* kDataDrive = "DAT";  // drive letter, "Z" until chosen
inline constexpr const char* kBaseName = "FN";    // plan table's base name
inline constexpr const char* kPlanCount = "FET";  // plans kept, at most what the field holds
// The most the plan count holds in the shipped settings (FET is four digits); past it the
// count stays there rather than overflow. ReadSettings derives it from the field itself.
inline constexpr double kMaxPlanCount = 9999;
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

// The colours: text, inputs, border and background, input background.
inline constexpr const char* kTextColour = "SYA";
inline constexpr const char* kInputColour = "ENH";
inline constexpr const char* kBorderColour = "BOR";
inline constexpr const char* kInputBackground = "BAK";
// The printer: its type ("D" dot matrix, "L" laser), the dot-matrix codes, the laser sequences.
inline constexpr const char* kPrinterType = "LAZ";
inline constexpr const char* kElite = "ELITE";
inline constexpr const char* kPica = "PICA";
inline constexpr const char* kDoubleWide = "DW";
inline constexpr const char* kDoubleHigh = "DH";
inline constexpr const char* kCondensed = "CONDEN";
inline constexpr const char* kBoldOn = "BOLD";
inline constexpr const char* kBoldOff = "BOLDF";
inline constexpr const char* kLaserMargin = "MARG";
inline constexpr const char* kLaserStyle = "STYL";
inline constexpr const char* kLaserPoint = "PNT";
inline constexpr const char* kLaserPitch = "PITC";
inline constexpr const char* kLaserSymbols = "SYM";     // the font's symbol set
inline constexpr const char* kLaserSixtyLines = "SSL";  // 60 lines a page
inline constexpr const char* kLaserSpacing = "PFX";     // proportional or fixed

// The fields of the settings record the companion reads.
struct Settings {
  std::string DAT;  // data drive letter
  std::string FN;   // base name, trailing blanks removed
  double FET = 0;   // plan count
  // The largest count the field holds; the program keeps the count there, at most this.
  double max_count = kMaxPlanCount;
  std::string teacher, school;  // PROP and SCHO without trailing blanks; empty when absent
  std::string date_form;        // FORM: the date format letter; empty when absent
  // The section headings on paper (PMETHOD ...), stored bytes without trailing blanks; empty
  // when absent.
  std::array<std::string, 5> paper_headings;
};

// Reads the first record of the settings table at `path`. Corruption when it has no record or
// lacks DAT, FN or FET; PROP and SCHO are optional.
platform::Status ReadSettings(platform::FileSystem& fs, const std::string& path, Settings* out);

}  // namespace planfiles
