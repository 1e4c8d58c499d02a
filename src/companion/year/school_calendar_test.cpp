/*
 * Checks the school calendar from its text inputs to the answers a caller sees: parse weekday
 * names or calendar text, work out the repeating events, then compare the days. Several tests are
 * tables whose days_off column holds either the expected days or a piece of the refusal message,
 * and the parser's own result decides which reading applies. Days are compared as strings of ISO
 * dates, so a mismatch prints the dates themselves. Repeating events need ReadCalendar first and
 * WorkOut second, before their days are asked about. One test uses a child process to bound the
 * running time, and another runs Python to get a file from an independent writer.
 */
#include "companion/year/school_calendar.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/dos/file_system.h"

namespace companion {
namespace {

using platform::Date;

// Uses EXPECT, not ASSERT, because the fatal form returns without a value and compiles only in a
// void function. A bad literal therefore fails the test with its text but does not stop it.
Date D(const char* iso) {
  Date d;
  EXPECT_TRUE(ParseIsoDate(iso, &d)) << iso;
  return d;
}

// The days of [from, to] that are not school days, as "YYYY-MM-DD" joined by spaces.
std::string DaysOffIn(const SchoolCalendar& c, const char* from, const char* to) {
  std::string out;
  // Both ends are included, and a `from` after `to` gives an empty string.
  for (Date d = D(from); d <= D(to); d = d.AddDays(1)) {
    // Asks IsSchoolDay rather than IsDayOff, so the days the class does not meet are listed along
    // with the days off. Under Monday to Friday, weekends show up in the result.
    if (!c.IsSchoolDay(d)) out += (out.empty() ? "" : " ") + IsoDate(d);
  }
  return out;
}

TEST(SchoolCalendarTest, WeekdaysAreNamedByListsAndRangesOfDayNames) {
  struct Case {
    const char* text;
    const char* days_off;  // in the week of Monday 2026-09-07, or the refusal
  };
  // 2026-09-07 is a Monday, so the 12th and 13th are the weekend. "mon,wed,fri" leaves out Tuesday
  // the 8th and Thursday the 10th as well. "fri-mon" is refused rather than wrapped round the
  // weekend, and the empty text is refused because it names no day.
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
    // The parser's answer picks the comparison, and a wrong answer still fails: an accepted
    // "fri-mon" would compare dates with the refusal text, and a refused "mon-fri" would look for
    // dates in the message.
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
      // Splitting on spaces undoes the joining in DaysOffIn, which never puts a space inside a
      // date.
      std::istringstream in(off);
      for (std::string d; in >> d;) {
        // DayOfWeek() counts from 1 for Sunday to 7 for Saturday. For the first row this drops 26
        // and 27 December, which lie inside the range but are no weekdays.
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

// One event for each rule of what takes a day. Event 2 ends on the 28th, which is excluded, so it
// covers 25 to 27 November. Event 4 lasts 40 hours and ends at midnight as the 23rd begins, so it
// covers the 21st and 22nd only. Event 3 lasts three hours and takes nothing. In event 6 the line
// break and the one space after it are the fold and vanish; the second space stays, giving "a
// folded line". The backslash before a comma is iCalendar escaping and is not part of the name.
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
  // Needed for the yearly event alone: its days join the calendar only within the range given
  // here, which must reach both 2026-05-06 and 2031-05-06. The other events are fixed days and are
  // known once the file is read.
  cal.WorkOut(D("2026-01-01"), D("2031-12-31"));
  // 2026-10-17/18, 10-24/25, 11-28/29 and 10-31/11-01 are weekends.
  EXPECT_EQ(DaysOffIn(cal, "2026-10-12", "2026-10-16"), "2026-10-12");
  EXPECT_EQ(DaysOffIn(cal, "2026-10-19", "2026-10-23"), "2026-10-21 2026-10-22");
  // 2 November is a Monday, so it would be listed if the cancelled event counted.
  EXPECT_EQ(DaysOffIn(cal, "2026-11-02", "2026-11-06"), "");
  EXPECT_EQ(DaysOffIn(cal, "2026-11-23", "2026-11-27"), "2026-11-25 2026-11-26 2026-11-27");
  // 6 May is a Wednesday in 2026 and a Tuesday in 2031, so it is the event, not a weekend, that
  // makes these false. The day after stays a school day because the event has no end and lasts one
  // day.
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
  // Having no name does not make it less of a day off: this date was listed without a comment.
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

// A day named more than once keeps the first name given, however the ranges overlap.
TEST(SchoolCalendarTest, ADayNamedTwiceKeepsItsFirstName) {
  // The 12th has A, C and D, and keeps A; the 13th has A, B and D, and keeps A; the 14th has B and
  // D, and keeps B. The 15th is first listed without a name, which does not hold the place, so D
  // names it. The 16th has only D.
  SchoolCalendar cal;
  ASSERT_TRUE(ReadCalendar("2026-10-12..2026-10-13 # A\n2026-10-13..2026-10-14 # B\n"
                           "2026-10-12 # C\n2026-10-15\n2026-10-12..2026-10-16 # D\n",
                           &cal)
                  .ok());
  std::string names;
  for (Date d = D("2026-10-12"); d <= D("2026-10-16"); d = d.AddDays(1)) {
    names += cal.DayOffName(d) + ".";
  }
  EXPECT_EQ(names, "A.A.B.D.D.");
}

// Runs `work` in a child process that an alarm ends after `seconds`: false when it did not
// end by itself (a calendar that would take hours to work out).
bool EndsWithin(unsigned seconds, const std::function<void()>& work) {
  // The work runs in a copy of the process, so what it changes in memory, failed expectations
  // included, is lost to the parent. Only whether it ended in time comes back.
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(seconds);
    // An alarm that goes off here kills the child by SIGALRM, so it does not count as having
    // exited. Work that returns reaches _exit, which skips the exit handlers and the flushing of
    // stdio buffers inherited from the parent.
    work();
    ::_exit(0);
  }
  int status = 0;
  // The test for a positive pid comes first because fork gives -1 on failure, and waitpid takes -1
  // to mean whichever child ends next.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// `start` is put straight after DTSTART, so it brings its own separator: ":19000101T080000Z" for a
// time, ";VALUE=DATE:19000101" for a whole day. `more` must end with its own CRLF, or RRULE would
// run into it. BEGIN:VEVENT is the fourth line, the number the refusal in the test below expects.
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
  // 1 January 1900 was a Monday, as 2026-09-07 is. The weekly event that starts then and lasts 48
  // hours from 08:00 touches Monday, Tuesday and Wednesday, hence the 7th to the 9th. The event of
  // 3 January 1900 falls on Wednesdays, hence the 9th alone. The ten-minute event covers no whole
  // day however often it repeats, but an all-day event repeating hourly is refused.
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
    // Read again in this process, since the calendar filled in the child is gone.
    platform::Status s = ReadCalendar(c.calendar, &cal);
    if (!s.ok()) {
      EXPECT_NE(s.message().find(c.days_off), std::string::npos) << c.name << ": " << s.message();
      continue;
    }
    cal.WorkOut(D("2026-09-01"), D("2026-12-31"));
    EXPECT_EQ(DaysOffIn(cal, "2026-09-07", "2026-09-11"), c.days_off) << c.name;
    // After a single WorkOut the known range is exactly the range asked for. The short timed
    // events are not kept as repeating, so their calendar still knows its days up to
    // LastSchoolDate().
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

// Each component is read on its own; the answer is the one the whole file gives.
TEST(SchoolCalendarTest, EachComponentIsReadAsTheWholeFileWouldReadIt) {
  // 01:00 to 02:00 the next day at +03:00 is 22:00 on Sunday 2026-10-11 to 23:00 on Monday in
  // UTC: Monday is off, Tuesday is not (read without its zone, Tuesday would be off too).
  const std::string zone =
      "BEGIN:VTIMEZONE\nTZID:X-East\nBEGIN:STANDARD\nTZOFFSETFROM:+0300\nTZOFFSETTO:+0300\n"
      "DTSTART:19700101T000000\nEND:STANDARD\nEND:VTIMEZONE\n";
  // The trip lasts 25 hours, long enough for a timed event to take days off. The Sunday it starts
  // on in UTC lies before the week the cases look at.
  const std::string trip =
      "BEGIN:VEVENT\nUID:1\nSUMMARY:Trip\nDTSTART;TZID=X-East:20261012T010000\n"
      "DTEND;TZID=X-East:20261013T020000\nEND:VEVENT\n";
  // The alarm has an END line of its own, which must not be taken for the end of the event around
  // it.
  const std::string with_alarm =
      "BEGIN:VEVENT\nUID:2\nDTSTART;VALUE=DATE:20261014\nBEGIN:VALARM\nACTION:DISPLAY\n"
      "TRIGGER:-PT1H\nEND:VALARM\nEND:VEVENT\n";
  // Neither date may count: the 15th belongs to the to-do, and the 16th to an event that is not
  // directly in the calendar.
  const std::string todo_with_event =
      "BEGIN:VTODO\nDTSTART;VALUE=DATE:20261015\nBEGIN:VEVENT\nDTSTART;VALUE=DATE:20261016\n"
      "END:VEVENT\nEND:VTODO\n";
  const std::string head = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:x\n", tail = "END:VCALENDAR\n";
  struct Case {
    const char* name;
    std::string text;
    const char* days_off;  // weekdays off in 2026-10-12 .. 2026-10-16, or the refusal
  };
  const Case cases[] = {
      {"the zone first", head + zone + trip + tail, "2026-10-12"},
      {"the zone after the event that uses it", head + trip + zone + tail, "2026-10-12"},
      {"an alarm inside an event", head + with_alarm + tail, "2026-10-14"},
      {"a to-do, and an event inside it, are no days off", head + todo_with_event + tail, ""},
      {"an event after one inside a to-do is named by its own line",
       head + todo_with_event + "BEGIN:VEVENT\nSUMMARY:no start\nEND:VEVENT\n" + tail,
       "line 10: the event has no start date"},
      {"a line libical refuses after an event found wanting",
       head + "BEGIN:VEVENT\nEND:VEVENT\n" + trip + "no property\n" + tail,
       "line 12: libical cannot parse \"no property\""},
  };
  for (const Case& c : cases) {
    SchoolCalendar cal;
    platform::Status s = ReadCalendar(c.text, &cal);
    if (s.ok()) {
      EXPECT_EQ(DaysOffIn(cal, "2026-10-12", "2026-10-16"), c.days_off) << c.name;
    } else {
      EXPECT_NE(s.message().find(c.days_off), std::string::npos) << c.name << ": " << s.message();
    }
  }
}

// A calendar file held in memory, failing a read past `fail_at`.
class TextFile : public platform::File {
 public:
  explicit TextFile(std::string text, uint64_t fail_at = UINT64_MAX)
      : text_(std::move(text)), fail_at_(fail_at) {}
  // A read at or past the end succeeds with *got at 0, and one that crosses the end gives the
  // bytes there are. The check on the offset is needed because string::copy throws when the
  // position is past the end.
  platform::Status Read(uint64_t offset, size_t n, char* dst, size_t* got) override {
    // Judged by the end of the range asked for, not by the bytes the text has there, so a large
    // read can fail before its offset reaches `fail_at_`. With the default limit no read fails.
    if (offset + n > fail_at_) return platform::Status::IOError("the disk failed");
    *got = offset < text_.size() ? text_.copy(dst, n, offset) : 0;
    return platform::Status::OK();
  }
  platform::Status Write(uint64_t, std::string_view) override { return Refused(); }
  platform::Status Size(uint64_t* size) override {
    *size = text_.size();
    return platform::Status::OK();
  }
  platform::Status Truncate(uint64_t) override { return Refused(); }
  platform::Status Sync() override { return Refused(); }

 private:
  static platform::Status Refused() { return platform::Status::IOError("read only"); }
  std::string text_;
  uint64_t fail_at_;
};

// The byte order mark at the start of the text has a string literal to itself, because a hex
// escape takes in all the hex digits that follow and would swallow the B of BEGIN.
TEST(SchoolCalendarTest, ACalendarFileIsReadInPiecesToTheSameAnswer) {
  // Far longer than a piece read at a time: lines, and one folded name of 100,000 characters,
  // run across the pieces' ends.
  std::string text =
      "\xEF\xBB\xBF"
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
  const std::string long_name(100000, 'n');
  for (int i = 0; i < 3000; ++i) {
    // The events go round 700 days, so most days are named several times and the first name must
    // win. Event 1500 is put on day 800, past the others, so that its long name is the first one
    // for its day.
    const Date day = D("2026-01-05").AddDays(i == 1500 ? 800 : i % 700);
    text +=
        "BEGIN:VEVENT\r\nUID:" + std::to_string(i) + "\r\nDTSTART;VALUE=DATE:" + day.Dtos() +
        "\r\nSUMMARY:Day " + std::to_string(i) + "\r\n" +
        (i == 1500 ? " " + long_name.substr(0, 50000) + "\r\n " + long_name.substr(50000) + "\r\n"
                   : "") +
        (i % 500 == 0 ? "RRULE:FREQ=YEARLY\r\n" : "") + "END:VEVENT\r\n";
  }
  text += "END:VCALENDAR\r\n";
  SchoolCalendar whole, pieces;
  ASSERT_TRUE(ReadCalendar(text, &whole).ok());
  TextFile file(text);
  ASSERT_TRUE(ReadCalendar(file, &pieces).ok());
  // Both calendars need the same range, since the days of the yearly events depend on it. Those
  // are the events with numbers divisible by 500, the one with the long name among them.
  for (SchoolCalendar* c : {&whole, &pieces}) c->WorkOut(D("2026-01-01"), D("2030-12-31"));
  EXPECT_EQ(pieces.days_off(), whole.days_off());
  // The folds add nothing to the name, so the two halves join without a gap. Comparing inside
  // EXPECT_TRUE keeps a failure from printing 100,000 characters twice.
  EXPECT_TRUE(pieces.DayOffName(D("2026-01-05").AddDays(800)) == "Day 1500" + long_name);
  for (int i = 0; i < 700; i += 7) {
    const Date day = D("2026-01-05").AddDays(i);
    EXPECT_EQ(pieces.DayOffName(day), whole.DayOffName(day)) << IsoDate(day);
  }
  // 2029-01-05 is a Friday. IsDayOff would be false on a weekend even if the event had been worked
  // out.
  EXPECT_TRUE(pieces.IsDayOff(D("2029-01-05")));  // the yearly one of 2026-01-05

  // A read that fails is the file's failure, wherever it comes; the calendar is left as it was.
  for (uint64_t fail_at : {uint64_t{0}, uint64_t{100000}, uint64_t{text.size() - 10}}) {
    TextFile failing(text, fail_at);
    SchoolCalendar cal;
    platform::Status s = ReadCalendar(failing, &cal);
    EXPECT_EQ(s.code(), platform::Status::Code::kIOError) << fail_at << ": " << s.ToString();
    EXPECT_TRUE(cal.days_off().empty()) << fail_at;
  }
}

// A holiday file as another program writes it: python3-icalendar, with its own line folding,
// escapes, time zones and DTSTAMPs.
TEST(SchoolCalendarTest, AHolidayFileWrittenByPythonIcalendarIsReadRight) {
  // The process id keeps test runs going on at the same time from writing to the same file.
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
  // The dash makes Python read the script from standard input, with the path as sys.argv[1]. The
  // quotes round EOF stop the shell from expanding anything in the script, and 2>&1 brings
  // Python's error text into the pipe, where the check for the missing module looks for it.
  const std::string command =
      "/usr/bin/python3 - '" + path.string() + "' 2>&1 <<'EOF'\n" + script + "EOF\n";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  // Only the missing module skips the test. Another failure of the script fails it, with the
  // output as the message.
  if (::pclose(p) != 0) {
    if (output.find("No module named 'icalendar'") != std::string::npos) {
      GTEST_SKIP() << "python3-icalendar is not installed";
    }
    FAIL() << output;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Removed before the first assertion on the contents, so a failure there leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_NE(text.str().find("\r\n "), std::string::npos) << "the long title should be folded";

  SchoolCalendar cal;
  platform::Status s = ReadCalendar(text.str(), &cal);
  ASSERT_TRUE(s.ok()) << s.ToString();
  cal.WorkOut(D("2026-12-01"), D("2030-12-31"));
  // Weekends are listed here too. The winter break ends on 2 January, excluded, so the 2nd and 3rd
  // are off only as a weekend, like the 9th and 10th. The one-hour assembly leaves the 6th a
  // school day, while the closure from the 7th at 07:00 to the 8th at 15:00 lasts 32 hours and
  // takes both days.
  EXPECT_EQ(DaysOffIn(cal, "2026-12-21", "2027-01-15"),
            "2026-12-21 2026-12-22 2026-12-23 2026-12-24 2026-12-25 2026-12-26 2026-12-27 "
            "2026-12-28 2026-12-29 2026-12-30 2026-12-31 2027-01-01 2027-01-02 2027-01-03 "
            "2027-01-04 2027-01-07 2027-01-08 2027-01-09 2027-01-10 2027-01-11");
  // A count of 3 includes the first event, so it falls in 2027, 2028 and 2029. 11 January is a
  // Thursday in 2029 and a Friday in 2030, so no weekend hides the answer.
  EXPECT_FALSE(cal.IsSchoolDay(D("2029-01-11")));  // the third of three yearly ones
  EXPECT_TRUE(cal.IsSchoolDay(D("2030-01-11")));
}

}  // namespace
}  // namespace companion
