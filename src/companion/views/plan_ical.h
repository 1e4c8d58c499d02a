// The plans as an iCalendar file (RFC 5545), one all-day event per plan, for a teacher's
// calendar application.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companion/files/plan_files.h"
#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

struct IcalArgs {
  std::string cls;          // --class, UTF-8, the whole class text in any case; empty: all
  platform::Date from, to;  // --from, --to on START; blank: open
  std::string output;       // --output FILE; empty: standard output
};

struct IcalResult {
  uint32_t events = 0;
  uint32_t undated = 0;  // chosen plans left out for want of a START date
};

// The calendar of the plans `args` chooses, written through libical: per plan a VEVENT with
// DTSTART and DTEND as dates (END + 1, or START + 1 when END is blank or before START), the
// title and class as SUMMARY, the lesson number and the Goals as DESCRIPTION, and a UID made
// from the table's name and the plan's class, lesson and title (and how many such plans come
// before it), so a second export of the same plans carries the same UIDs and a calendar that
// imports it again updates its events, also when their dates were moved.
platform::Status WritePlansIcal(platform::FileSystem& fs, const PlanFiles& files,
                                const IcalArgs& args, std::string* ical, IcalResult* result);

}  // namespace companion
