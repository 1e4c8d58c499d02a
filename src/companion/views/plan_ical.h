// The plans as an iCalendar file (RFC 5545), one all-day event per plan, for a teacher's
// calendar application.
#pragma once

#include <libical/ical.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "companion/exchange/export_plans.h"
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

struct IcalFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

// A VCALENDAR with this program's VERSION, PRODID and CALSCALE and no events yet.
std::unique_ptr<icalcomponent, IcalFree> NewPlanCalendar();

// One chosen plan as an all-day VEVENT.
struct PlanEvent {
  std::string uid;
  std::string summary;  // UTF-8, for messages
  platform::Date start;
  std::unique_ptr<icalcomponent, IcalFree> event;  // the callee may take it
};

// The UID of a plan is made of the table's file name (in capitals) and the plan's class,
// lesson number and title, followed by its rank among the table's plans that have all three
// alike (0 for the one with the earliest START, then 1, ...; record order between equal
// STARTs). It does not depend on which plans an export chooses, nor on the dates or sections
// of a plan that has no alike; what changes it is an edit of the class, lesson or title, a
// renamed table, and, for alike plans only, one of them erased or moved before another.
//
// Calls `each` in record order with the event of every plan `args` chooses: DTSTART and DTEND
// as dates (END + 1, or START + 1 when END is blank or before START), the title and class as
// SUMMARY, the lesson number and the Goals as DESCRIPTION, `stamp` as DTSTAMP; `each` returns
// false to stop. Counts the events and the chosen plans without a START in `result`.
// InvalidArgument when --class cannot be stored.
platform::Status EachPlanEvent(platform::FileSystem& fs, const PlanFiles& files,
                               const IcalArgs& args, const icaltimetype& stamp,
                               const std::function<bool(PlanEvent&)>& each, IcalResult* result);

// The calendar of the plans `args` chooses, written through libical: one event per plan, as
// EachPlanEvent makes it, stamped now. A second export of the same plans carries the same UIDs,
// so a calendar that imports it again updates its events, also when their dates were moved.
// The events are made by a thread per usable processor (up to 16), each in a VEVENT of its own
// given plan after plan's values, in stretches of records of about 256 KB of text that go to
// `sink` in record order as each is done, so the calendar is never held whole.
platform::Status WritePlansIcal(platform::FileSystem& fs, const PlanFiles& files,
                                const IcalArgs& args, const ExportSink& sink, IcalResult* result);

}  // namespace companion
