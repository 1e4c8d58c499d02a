// The week at a glance: a landscape PDF page per school week, a column per school day, and in
// each column the plans whose START..END covers that day, grouped by class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companion/files/plan_files.h"
#include "companion/year/school_calendar.h"
#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"
#include "platform/output/pdf_printer.h"

namespace companion {

struct WeekArgs {
  platform::Date date;   // a day of the first week; blank: today
  int weeks = 1;         // --weeks N, one page each
  std::string cls;       // --class, UTF-8, the whole class text in any case; empty: all
  std::string output;    // --output FILE; empty: week-YYYY-MM-DD.pdf (the first Monday)
  std::string calendar;  // --calendar FILE: the days off
  uint8_t weekdays = SchoolCalendar::kMondayToFriday;
};

// The Monday of the week holding `date`.
platform::Date MondayOf(const platform::Date& date);

// The heading of every page: the teacher's and the school's names as stored (code page 437),
// and the date format the teacher chose (the settings' FORM letter).
struct WeekHeading {
  std::string teacher, school;
  platform::DateFormat date_format = platform::DateFormat::kAmerican;
};

struct WeekResult {
  uint32_t pages = 0;
  uint32_t entries = 0;  // plans shown, once per day they cover
};

// Renders the weeks from the Monday of args.date into a complete PDF in `*pdf` (landscape
// `paper`). Each school day of `calendar` in the week gets a column headed by its weekday and
// date (day and month in `heading.date_format`), each day off of a meeting weekday a narrow
// shaded column with its name from the calendar ("no school" without one). A school day's
// column holds the plans not marked deleted of args.cls whose START..END covers the day (START
// alone when END is blank or earlier), grouped by class, each with its title (ended with "…"
// where it does not fit, the lesson number kept), lesson number and the first lines of its
// Goals and Method as the column allows; plans that do not fit are counted at the foot of the
// column ("+ 3 more plans"). Text is code page 437, drawn in the embedded DejaVu Sans, which
// has every one of its characters. NotFound when the font is missing; InvalidArgument for a
// --class text the files cannot hold.
platform::Status WriteWeekPdf(platform::FileSystem& fs, const PlanFiles& files,
                              const WeekArgs& args, const SchoolCalendar& calendar,
                              const WeekHeading& heading, platform::PaperSize paper,
                              std::string* pdf, WeekResult* result);

}  // namespace companion
