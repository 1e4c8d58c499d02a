// The settings record of COLOUR.SET, loaded into the application state.
#pragma once

#include <string>
#include <string_view>

#include "frame/app_state.h"
#include "planfiles/settings_record.h"
#include "platform/base/text.h"
#include "platform/base/value.h"
#include "platform/runtime.h"

namespace frame {

inline constexpr const char* kSettingsFile = "COLOUR.SET";

// A character field of the current record with its trailing blanks removed.
std::string TrimmedField(platform::Runtime& rt, std::string_view name);
// The same, blanks kept (as the fields are stored).
std::string Field(platform::Runtime& rt, std::string_view name);
using platform::TrimRight;

// The date format of a FORM letter (platform/base/date.h, which the companion shares).
using platform::DateFormatFromLetter;

// Whether `fn` (the settings' file name FN, trimmed) may name the plan files: empty, or a DOS
// name of one to eight characters with no extension and no separator, so that the plan files it
// names stand on the data drive and nowhere else ("../../zz" names nothing).
bool IsPlanFileName(std::string_view fn);

// Loads the settings record (the current record of the selected area) into the state, as the
// start-up does: printer codes, file names, count, colours, date format, headings, names. A file
// name that is no plan file name (IsPlanFileName) names no plan files: TT is ".dat", SS empty.
void LoadSettings(platform::Runtime& rt, AppState& st);

// Loads the ten section headings, on screen and on paper, from the current record.
void LoadHeadings(platform::Runtime& rt, AppState& st);

// Applies what a save of Default SetUp applies: colours, drive, file names, names, date format;
// then sets the standard colour string.
void ApplySavedSettings(platform::Runtime& rt, AppState& st);

}  // namespace frame
