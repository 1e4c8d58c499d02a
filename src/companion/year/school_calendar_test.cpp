#include "companion/year/school_calendar.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace companion {
namespace {

using platform::Date;

Date D(const char* iso) {
  Date d;
  EXPECT_TRUE(ParseIsoDate(iso, &d)) << iso;
  return d;
}

// The days of [from, to] that are not school days, as "YYYY-MM-DD" joined by spaces.
std::string DaysOffIn(const SchoolCalendar& c, const char* from, const char* to) {
  std::string out;
  for (Date d = D(from); d <= D(to); d = d.AddDays(1)) {
    if (!c.IsSchoolDay(d)) out += (out.empty() ? "" : " ") + IsoDate(d);
  }
  return out;
}

TEST(SchoolCalendarTest, WeekdaysAreNamedByListsAndRangesOfDayNames) {
  struct Case {
    const char* text;
    const char* days_off;  // in the week of Monday 2026-09-07, or the refusal
  };
  const Case cases[] = {
      {"mon-fri", "2026-09-12 2026-09-13"},
      {"mon,wed,fri", "2026-09-08 2026-09-10 2026-09-12 2026-09-13"},
      {"Monday-Wednesday,SAT", "2026-09-10 2026-09-11 2026-09-13"},
      {"sun", "2026-09-07 2026-09-08 2026-09-09 2026-09-10 2026-09-11 2026-09-12"},
      {"mon,xyz", "\"xyz\" is no day of the week"},
      {"fri-mon", "\"fri-mon\" runs backwards"},
      {"", "\"\" is no day of the week"},
  };
  for (const Case& c : cases) {
    uint8_t mask = 0;
    std::string why;
    SchoolCalendar cal;
    if (ParseWeekdays(c.text, &mask, &why)) {
      cal.set_weekdays(mask);
      EXPECT_EQ(DaysOffIn(cal, "2026-09-07", "2026-09-13"), c.days_off) << c.text;
    } else {
      EXPECT_NE(why.find(c.days_off), std::string::npos) << c.text << ": " << why;
    }
  }
}

TEST(SchoolCalendarTest, ADateListNamesDaysAndRangesWithCommentsOrRefusesTheFirstBadLine) {
  struct Case {
    const char* text;
    const char* days_off;  // weekdays off in 2026-12-21 .. 2027-01-08, or the refusal
  };
  const Case cases[] = {
      {"# winter break\n2026-12-21..2026-12-31\n\n  2027-01-01   # New Year\r\n",
       "2026-12-21 2026-12-22 2026-12-23 2026-12-24 2026-12-25 2026-12-28 2026-12-29 "
       "2026-12-30 2026-12-31 2027-01-01"},
      {"2027-01-05 .. 2027-01-06\n2027-01-06..2027-01-07\n", "2027-01-05 2027-01-06 2027-01-07"},
      {"", ""},
      {"2026-12-24\n2026-12-31..2026-12-30\n",
       "line 2: the range 2026-12-31..2026-12-30 ends before it starts"},
      {"# ok\n2026-02-30\n", "line 2: \"2026-02-30\" is not a date (YYYY-MM-DD)"},
      {"2026-12-24..\n", "line 1: \"\" is not a date"},
      {"24.12.2026\n", "line 1: \"24.12.2026\" is not a date"},
  };
  for (const Case& c : cases) {
    SchoolCalendar cal;
    platform::Status s = ReadCalendar(c.text, &cal);
    if (s.ok()) {
      std::string off = DaysOffIn(cal, "2026-12-21", "2027-01-08");
      // Weekends are off anyway; only the weekdays show what the file said.
      std::string weekdays;
      std::istringstream in(off);
      for (std::string d; in >> d;) {
        if (D(d.c_str()).DayOfWeek() != 1 && D(d.c_str()).DayOfWeek() != 7) {
          weekdays += (weekdays.empty() ? "" : " ") + d;
        }
      }
      EXPECT_EQ(weekdays, c.days_off) << c.text;
    } else {
      EXPECT_EQ(s.code(), platform::Status::Code::kInvalidArgument);
      EXPECT_NE(s.message().find(c.days_off), std::string::npos) << c.text << ": " << s.message();
      EXPECT_TRUE(cal.days_off().empty()) << "a refused file changed the calendar";
    }
  }
}

constexpr const char* kICalendar =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:2.0\r\n"
    "PRODID:-//School//Holidays//EN\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:1\r\nDTSTAMP:20260101T000000Z\r\n"
    "SUMMARY:Teacher day (all day\\, one day)\r\n"
    "DTSTART;VALUE=DATE:20261012\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:2\r\nDTSTAMP:20260101T000000Z\r\n"
    "SUMMARY:Thanksgiving break\r\n"
    "DTSTART;VALUE=DATE:20261125\r\n"
    "DTEND;VALUE=DATE:20261128\r\n"  // the end date is not a day of the event
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:3\r\nDTSTAMP:20260101T000000Z\r\n"
    "SUMMARY:Parents' evening (timed\\, within a day)\r\n"
    "DTSTART:20261015T180000\r\nDTEND:20261015T210000\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:4\r\nDTSTAMP:20260101T000000Z\r\n"
    "SUMMARY:Field trip (timed\\, over two days\\, ends at midnight)\r\n"
    "DTSTART:20261021T080000\r\nDTEND:20261023T000000\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:5\r\nDTSTAMP:20260101T000000Z\r\n"
    "SUMMARY:Cancelled closure\r\nSTATUS:CANCELLED\r\n"
    "DTSTART;VALUE=DATE:20261102\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:6\r\nDTSTAMP:20260101T000000Z\r\n"
    "SUMMARY:Founders' day\\, every year (a folded\r\n"
    "  line)\r\n"
    "DTSTART;VALUE=DATE:20260506\r\n"
    "RRULE:FREQ=YEARLY\r\n"
    "END:VEVENT\r\n"
    "END:VCALENDAR\r\n";

TEST(SchoolCalendarTest, AnICalendarFileMakesAllDayAndMultiDayEventsDaysOff) {
  SchoolCalendar cal;
  ASSERT_TRUE(ReadCalendar(kICalendar, &cal).ok());
  cal.WorkOut(D("2026-01-01"), D("2031-12-31"));
  // 2026-10-17/18, 10-24/25, 11-28/29 and 10-31/11-01 are weekends.
  EXPECT_EQ(DaysOffIn(cal, "2026-10-12", "2026-10-16"), "2026-10-12");
  EXPECT_EQ(DaysOffIn(cal, "2026-10-19", "2026-10-23"), "2026-10-21 2026-10-22");
  EXPECT_EQ(DaysOffIn(cal, "2026-11-02", "2026-11-06"), "");
  EXPECT_EQ(DaysOffIn(cal, "2026-11-23", "2026-11-27"), "2026-11-25 2026-11-26 2026-11-27");
  EXPECT_FALSE(cal.IsSchoolDay(D("2026-05-06")));
  EXPECT_FALSE(cal.IsSchoolDay(D("2031-05-06")));
  EXPECT_TRUE(cal.IsSchoolDay(D("2031-05-07")));
}

TEST(SchoolCalendarTest, DaysOffKeepTheNamesTheCalendarGivesThem) {
  SchoolCalendar list;
  ASSERT_TRUE(ReadCalendar("2026-12-21..2026-12-31  # Winter break\n2027-01-04\n"
                           "2027-01-05 # Caf\xc3\xa9 day\n2027-01-06 # \xe9t\xe9\n",
                           &list)
                  .ok());
  EXPECT_EQ(list.DayOffName(D("2026-12-28")), "Winter break");
  EXPECT_EQ(list.DayOffName(D("2027-01-04")), "");
  EXPECT_EQ(list.DayOffName(D("2027-01-05")), "Caf\xc3\xa9 day");
  EXPECT_EQ(list.DayOffName(D("2027-01-06")), "");  // not UTF-8: no name rather than mojibake
  EXPECT_TRUE(list.IsDayOff(D("2027-01-04")));
  EXPECT_FALSE(list.IsDayOff(D("2026-12-26")));  // a Saturday is no meeting day to take off
  EXPECT_FALSE(list.IsDayOff(D("2027-01-07")));
  SchoolCalendar ics;
  ASSERT_TRUE(ReadCalendar(kICalendar, &ics).ok());
  EXPECT_EQ(ics.DayOffName(D("2026-11-26")), "Thanksgiving break");
  EXPECT_EQ(ics.DayOffName(D("2026-10-12")), "Teacher day (all day, one day)");  // unescaped
  ics.WorkOut(D("2031-01-01"), D("2031-12-31"));  // a yearly event is worked out where asked
  EXPECT_EQ(ics.DayOffName(D("2031-05-06")), "Founders' day, every year (a folded line)");
}

// Runs `work` in a child process that an alarm ends after `seconds`: false when it did not
// end by itself (a calendar that would take hours to work out).
bool EndsWithin(unsigned seconds, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(seconds);
    work();
    ::_exit(0);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

std::string OneEvent(const std::string& start, const std::string& rule,
                     const std::string& more = "") {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:1\r\n"
         "DTSTAMP:20260101T000000Z\r\nDTSTART" +
         start + "\r\n" + more + "RRULE:" + rule + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// An event that repeats without end is worked out over the days asked for only; one that
// cannot take a whole day is never expanded, however often it repeats.
TEST(SchoolCalendarTest, RepeatingEventsAreWorkedOutOnlyOverTheDaysAskedFor) {
  struct Case {
    const char* name;
    std::string calendar;
    const char* days_off;  // weekdays off in 2026-09-07 .. 2026-09-11, or the refusal
  };
  const Case cases[] = {
      {"a timed event every second since 1900", OneEvent(":19000101T080000Z", "FREQ=SECONDLY"), ""},
      {"a ten-minute event every minute",
       OneEvent(":19000101T080000Z", "FREQ=MINUTELY", "DTEND:19000101T081000Z\r\n"), ""},
      {"an all-day event every day from 1900", OneEvent(";VALUE=DATE:19000101", "FREQ=DAILY"),
       "2026-09-07 2026-09-08 2026-09-09 2026-09-10 2026-09-11"},
      {"every Wednesday", OneEvent(";VALUE=DATE:19000103", "FREQ=WEEKLY"), "2026-09-09"},
      {"a two-day timed event every week",
       OneEvent(":19000101T080000Z", "FREQ=WEEKLY", "DTEND:19000103T080000Z\r\n"),
       "2026-09-07 2026-09-08 2026-09-09"},
      {"an all-day event every hour", OneEvent(";VALUE=DATE:19000101", "FREQ=HOURLY"),
       "line 4: the event takes whole days but repeats more often than daily"},
  };
  for (const Case& c : cases) {
    SchoolCalendar cal;
    EXPECT_TRUE(EndsWithin(10, [&] {
      SchoolCalendar child;
      if (ReadCalendar(c.calendar, &child).ok()) child.WorkOut(D("2026-09-01"), D("2026-12-31"));
    })) << c.name;
    platform::Status s = ReadCalendar(c.calendar, &cal);
    if (!s.ok()) {
      EXPECT_NE(s.message().find(c.days_off), std::string::npos) << c.name << ": " << s.message();
      continue;
    }
    cal.WorkOut(D("2026-09-01"), D("2026-12-31"));
    EXPECT_EQ(DaysOffIn(cal, "2026-09-07", "2026-09-11"), c.days_off) << c.name;
    if (cal.repeats()) {
      EXPECT_EQ(IsoDate(cal.known_first()), "2026-09-01") << c.name;
      EXPECT_EQ(IsoDate(cal.known_last()), "2026-12-31") << c.name;
    } else {
      EXPECT_EQ(cal.known_last(), LastSchoolDate()) << c.name;
    }
  }
  // A calendar of fixed dates knows every day.
  SchoolCalendar fixed;
  ASSERT_TRUE(ReadCalendar("2026-09-09\n", &fixed).ok());
  EXPECT_FALSE(fixed.repeats());
  EXPECT_EQ(fixed.known_first(), FirstSchoolDate());
  EXPECT_EQ(fixed.known_last(), LastSchoolDate());
}

TEST(SchoolCalendarTest, AnICalendarFileLibicalCannotReadIsRefusedWithItsLine) {
  struct Case {
    std::string text;
    const char* why;
  };
  const std::string head = "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\n";
  const std::string tail = "END:VEVENT\nEND:VCALENDAR\n";
  const Case cases[] = {
      {head + "DTSTART;VALUE=DATE:20261012\nthis is no property\n" + tail,
       "line 5: libical cannot parse \"this is no property\""},
      {head + "SUMMARY:no start\n" + tail, "line 3: the event has no start date"},
      {head + "DTSTART;VALUE=DATE:20261399\n" + tail, "line 3:"},
      {head + "DTSTART;VALUE=DATE:20261012\nDTEND;VALUE=DATE:20261010\n" + tail,
       "line 3: the event ends before it starts"},
      {head + "DTSTART;VALUE=DATE:20261012\nEND:VEVENT\n", "ends before its END:VCALENDAR"},
      {head + "DTSTART;VALUE=DATE:20261012\n" + tail + "BEGIN:VEVENT\n", "line 7: text after"},
  };
  for (const Case& c : cases) {
    SchoolCalendar cal;
    platform::Status s = ReadCalendar(c.text, &cal);
    EXPECT_EQ(s.code(), platform::Status::Code::kInvalidArgument) << c.text;
    EXPECT_NE(s.message().find(c.why), std::string::npos) << c.text << "\n" << s.message();
    EXPECT_TRUE(cal.days_off().empty());
  }
}

// A holiday file as another program writes it: python3-icalendar, with its own line folding,
// escapes, time zones and DTSTAMPs.
TEST(SchoolCalendarTest, AHolidayFileWrittenByPythonIcalendarIsReadRight) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qb_calendar_" + std::to_string(getpid()) + ".ics");
  const std::string script =
      "import sys, datetime as dt\n"
      "from icalendar import Calendar, Event\n"
      "cal = Calendar(); cal.add('prodid', '-//Test//Holidays//EN'); cal.add('version', '2.0')\n"
      "def event(summary, start, end=None, **more):\n"
      "    e = Event(); e.add('summary', summary); e.add('dtstart', start)\n"
      "    if end is not None: e.add('dtend', end)\n"
      "    e.add('dtstamp', dt.datetime(2026, 1, 1, tzinfo=dt.timezone.utc))\n"
      "    e.add('uid', summary.replace(' ', '-') + '@test')\n"
      "    for k, v in more.items(): e.add(k, v)\n"
      "    cal.add_component(e)\n"
      "event('Winter break: a long title, with commas; and semicolons, ' * 3,\n"
      "      dt.date(2026, 12, 21), dt.date(2027, 1, 2))\n"
      "event('Staff training', dt.date(2027, 1, 4))\n"
      "event('Assembly', dt.datetime(2027, 1, 6, 9, 0), dt.datetime(2027, 1, 6, 10, 0))\n"
      "event('Snow closure', dt.datetime(2027, 1, 7, 7, 0, tzinfo=dt.timezone.utc),\n"
      "      dt.datetime(2027, 1, 8, 15, 0, tzinfo=dt.timezone.utc))\n"
      "event('Memorial day', dt.date(2027, 1, 11), rrule={'freq': 'yearly', 'count': 3})\n"
      "open(sys.argv[1], 'wb').write(cal.to_ical())\n";
  const std::string command =
      "/usr/bin/python3 - '" + path.string() + "' 2>&1 <<'EOF'\n" + script + "EOF\n";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  if (::pclose(p) != 0) {
    if (output.find("No module named 'icalendar'") != std::string::npos) {
      GTEST_SKIP() << "python3-icalendar is not installed";
    }
    FAIL() << output;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(path);
  ASSERT_NE(text.str().find("\r\n "), std::string::npos) << "the long title should be folded";

  SchoolCalendar cal;
  platform::Status s = ReadCalendar(text.str(), &cal);
  ASSERT_TRUE(s.ok()) << s.ToString();
  cal.WorkOut(D("2026-12-01"), D("2030-12-31"));
  EXPECT_EQ(DaysOffIn(cal, "2026-12-21", "2027-01-15"),
            "2026-12-21 2026-12-22 2026-12-23 2026-12-24 2026-12-25 2026-12-26 2026-12-27 "
            "2026-12-28 2026-12-29 2026-12-30 2026-12-31 2027-01-01 2027-01-02 2027-01-03 "
            "2027-01-04 2027-01-07 2027-01-08 2027-01-09 2027-01-10 2027-01-11");
  EXPECT_FALSE(cal.IsSchoolDay(D("2029-01-11")));  // the third of three yearly ones
  EXPECT_TRUE(cal.IsSchoolDay(D("2030-01-11")));
}

}  // namespace
}  // namespace companion
