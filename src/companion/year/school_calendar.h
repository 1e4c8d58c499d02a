// The school calendar: which days a class meets. The days of the week it meets on, and the days
// off a calendar file names (an iCalendar file of holidays, or a plain list of dates and ranges).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/status.h"

namespace platform {
class File;
}

namespace companion {

// The first and last date the plan files take for a school day (the stored form has four
// year digits; before 1900 is the clock that was never set).
platform::Date FirstSchoolDate();
platform::Date LastSchoolDate();

// "YYYY-MM-DD"; false when the text is not a calendar date in that form.
bool ParseIsoDate(std::string_view text, platform::Date* date);
std::string IsoDate(const platform::Date& date);

class SchoolCalendar {
 public:
  // A bit per day of the week, Date::DayOfWeek() 1 (Sunday) to 7 (Saturday) as bits 0 to 6.
  static constexpr uint8_t kMondayToFriday = 0x3E;

  // Monday to Friday, no days off.
  SchoolCalendar() = default;

  void set_weekdays(uint8_t mask) { weekdays_ = mask; }
  uint8_t weekdays() const { return weekdays_; }
  // Marks `from` to `to` (both included, from <= to) as days off; `name` (UTF-8, may be empty)
  // is what the calendar calls them ("Half term").
  void AddDaysOff(const platform::Date& from, const platform::Date& to, std::string name = {});
  // Adds the days off of `other` after this calendar's own, as adding each of them here in its
  // order would.
  void AddDaysOff(SchoolCalendar&& other);
  // The ranges of days off, merged and in date order (Julian day numbers, both ends included).
  const std::vector<std::pair<int64_t, int64_t>>& days_off() const { return off_; }

  // A day of a meeting weekday that no day off covers; never the blank date.
  bool IsSchoolDay(const platform::Date& date) const;
  // A day of a meeting weekday that a day off covers.
  bool IsDayOff(const platform::Date& date) const;
  // The name the calendar gives the day off covering `date` (the first one named), or "".
  std::string DayOffName(const platform::Date& date) const;
  // The school days from `from` to `to`, both included, in order (Julian day numbers); at most
  // `limit` of them.
  std::vector<int64_t> SchoolDays(const platform::Date& from, const platform::Date& to,
                                  size_t limit = SIZE_MAX) const;

  // Events that repeat without a bound in the file are worked out only over the days a command
  // asks about: WorkOut(from, to) makes their days off in [from, to] (and in the range worked
  // out before, the two joined) part of the calendar. Outside known_first() .. known_last() a
  // calendar with such events cannot tell a school day, and a command refuses a result there.
  // A calendar without repeating events knows every day from FirstSchoolDate() to
  // LastSchoolDate(), and WorkOut changes nothing.
  void WorkOut(const platform::Date& from, const platform::Date& to);
  platform::Date known_first() const;
  platform::Date known_last() const;
  // Whether the days past known_last() are unknown because events repeat past it (rather than
  // because the plan files end there).
  bool repeats() const { return repeating_ != nullptr; }

  struct RepeatingEvents;  // the parsed events, kept for WorkOut

  // The repeating events ReadCalendar found; nullptr for none.
  void set_repeating(std::shared_ptr<const RepeatingEvents> events);

 private:
  uint8_t weekdays_ = kMondayToFriday;
  std::vector<std::pair<int64_t, int64_t>> off_;
  struct Named {
    int64_t from, to;
    std::string name;
  };
  // In the order the calendar gives them, less those whose every day has a name already:
  // DayOffName gives the first, and a large calendar names the same days many times.
  std::vector<Named> names_;
  std::vector<std::pair<int64_t, int64_t>> named_;  // the days names_ cover, merged as off_
  std::shared_ptr<const RepeatingEvents> repeating_;
  int64_t known_first_ = 1, known_last_ = 0;  // Julian days; empty until WorkOut
};

// The days a class meets: "mon-fri", "mon,wed,fri", "mon-wed,fri" (three-letter or full English
// day names, any case). False, with `*why`, for an unknown name, a range that runs backwards, or
// no day at all.
bool ParseWeekdays(std::string_view text, uint8_t* mask, std::string* why);

// Adds the days off of a calendar file to `calendar`. An iCalendar file (it begins with
// BEGIN:VCALENDAR) is read through libical: every all-day event, and every timed event that
// lasts a day or longer, makes the days it covers days off; a timed event shorter than a day
// cannot take a school day, whatever its repeats, and is passed over unexpanded. Cancelled
// events do not count. An event with an RRULE is kept for SchoolCalendar::WorkOut; one that
// could take a day off and repeats more often than daily is refused (its line). An event's
// SUMMARY names its days. Any other file is a list of YYYY-MM-DD dates and FROM..TO ranges,
// one a line, blank lines and "#" comments ignored; a comment after a date or range names its
// days. InvalidArgument with
// "line N: why" for the first line that is none of these (a date that is not one, a range
// whose end is before its start, a line libical cannot parse, an event without a usable
// start); the calendar is then left as it was.
platform::Status ReadCalendar(std::string_view contents, SchoolCalendar* calendar);
// The same, read from `file` a piece at a time and each event parsed on its own: the memory
// taken is one event and what the answer keeps (the days off, the repeating events), whatever
// the file's size. A read failure is returned as the file gives it.
platform::Status ReadCalendar(platform::File& file, SchoolCalendar* calendar);

}  // namespace companion
