// Copy and bump: plans moved along the school calendar. A copy puts chosen plans into a new
// span (a new school year) keeping each one's place counted in school days; a bump moves
// every later plan by a number of school days in place (a snow day, an assembly).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "companion/files/plan_files.h"
#include "companion/year/school_calendar.h"
#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

// The command line of copy and bump, as given.
struct ScheduleArgs {
  bool copy = true;                            // copy, or bump
  std::string cls;                             // --class, UTF-8; empty: every class
  platform::Date from, to;                     // --from, --to (START); blank: open
  std::optional<std::pair<int, int>> lessons;  // --lessons N..M
  platform::Date start;                        // copy --start
  std::optional<std::string> new_class;        // copy --new-class, UTF-8
  std::optional<int> renumber;                 // copy --renumber
  int64_t days = 0;                            // bump --days
  std::string calendar;                        // --calendar FILE
  uint8_t weekdays = SchoolCalendar::kMondayToFriday;
  bool dry_run = false;
};

// One plan the command moves or copies: its old and new dates and lesson, and its title as
// UTF-8.
struct ScheduledPlan {
  uint32_t recno = 0;
  std::string title;
  platform::Date old_start, old_end, new_start, new_end;
  double old_lesson = 0, new_lesson = 0;
};

struct ScheduleResult {
  std::vector<ScheduledPlan> plans;  // in their new date order
  uint32_t undated = 0;              // chosen plans left out for want of a START date
  bool written = false;
  double count_capped_at = 0;  // as WriteResult says
};

// Copies or bumps as `args` say on the plan files (the lock already taken), using `calendar`,
// whose repeating events it works out over the span the move can reach; with args.dry_run
// only fills `result`. InvalidArgument, with one line saying why, when the input cannot be
// carried out: no plan is chosen, no school day is left in the target span, a date would fall
// before 1900-01-01, after 9999-12-31 or past the last day the calendar knows, the new class
// is longer than its field or holds a character the files cannot store, or a renumbered lesson
// does not fit. Nothing is written then. The change itself goes through the writing path
// import uses (WritePlanChanges): a copy appends its texts to the memo file in place, made and
// written one plan at a time, with a new table and index swapped in and the plan count raised
// by the copies, stopping at the most it holds; a bump rewrites the records it moves and, when
// their key changed, the index, never the memo file.
platform::Status SchedulePlans(platform::FileSystem& fs, const PlanFiles& files,
                               const ScheduleArgs& args, SchoolCalendar& calendar,
                               const platform::Date& today, ScheduleResult* result);

// "copied 37 plans, 2026-09-02 .. 2027-01-20", "moved 12 plans by 1 school day, ...", or with
// a dry run "would copy ...".
std::string ScheduleSummary(const ScheduleArgs& args, const ScheduleResult& result);
// The dry run's table: one line per plan with its old and new dates side by side.
std::string ScheduleTable(const ScheduleResult& result);

}  // namespace companion
