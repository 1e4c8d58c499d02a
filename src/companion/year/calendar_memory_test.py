#!/usr/bin/env python3
"""A school calendar file is read in bounded memory, however large.

  calendar_memory_test.py QUILLBINDER_FILES SHARE_DIR SCRATCH_DIR [LIMIT_MB]

Writes a year planner of 60,000 events (22 MB: timed lessons in a time zone, with alarms and
folded descriptions, and among them whole days off, some repeating every year) and runs `week
--calendar` on it, reading back the run's peak resident memory: it stays under LIMIT_MB (64
unless given), where a calendar parsed whole into one tree takes several times that. The week
pages still mark the days off the file names, the repeating ones in a year worked out only
when asked for.
"""
import datetime
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from memory_test_util import measured_env, new_plan_table, peak, run  # noqa: E402

EVENTS = 60000
LIMIT_MB = 64
FIRST_DAY = datetime.date(2000, 1, 3)  # a Monday
LESSONS_A_DAY = 60
ZONE = ("BEGIN:VTIMEZONE", "TZID:Europe/London", "BEGIN:DAYLIGHT", "TZOFFSETFROM:+0000",
        "TZOFFSETTO:+0100", "TZNAME:BST", "DTSTART:19700329T010000",
        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "END:DAYLIGHT", "BEGIN:STANDARD",
        "TZOFFSETFROM:+0100", "TZOFFSETTO:+0000", "TZNAME:GMT", "DTSTART:19701025T020000",
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "END:STANDARD", "END:VTIMEZONE")


def school_day(n):
    """The n-th weekday from FIRST_DAY."""
    return FIRST_DAY + datetime.timedelta(days=n // 5 * 7 + n % 5)


def fold(line):
    """The line folded at 75 octets, as RFC 5545 writers fold."""
    out = []
    while len(line) > 75:
        out.append(line[:75])
        line = " " + line[75:]
    return out + [line]


def event_lines(i):
    """Event i: a lesson, or (one in 400) a named day off, one in 4,000 of them every year."""
    day = school_day(i // LESSONS_A_DAY)
    ymd = day.strftime("%Y%m%d")
    lines = ["BEGIN:VEVENT", f"UID:event-{i}@school.example", "DTSTAMP:20260101T000000Z"]
    if i % 400 == 200:
        lines += [f"DTSTART;VALUE=DATE:{ymd}", f"SUMMARY:Closure day {i}"]
        if i % 4000 == 200:
            lines.append("RRULE:FREQ=YEARLY")
    else:
        hour = 8 + i % 7
        lines += [f"DTSTART;TZID=Europe/London:{ymd}T{hour:02d}0000",
                  f"DTEND;TZID=Europe/London:{ymd}T{hour:02d}5000",
                  f"SUMMARY:Year {7 + i % 6} Mathematics (set {i % 5 + 1})",
                  f"LOCATION:Room {i % 40}"]
        lines += fold("DESCRIPTION:Fractions and ratio: worksheet 4\\, pages 12-14. Bring "
                      "calculators and last week's homework\\; the test is on Friday.")
        if i % 10 == 0:
            lines += ["BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Lesson",
                      "TRIGGER:-PT10M", "END:VALARM"]
        if i % 97 == 0:
            lines.append("STATUS:CANCELLED")
    return lines + ["CATEGORIES:School", "END:VEVENT"]


def write_calendar(path, events):
    """The calendar of `events` events at `path`, written a line at a time (a child's peak
    memory counts the highest its parent ever took)."""
    with open(path, "w", newline="", encoding="utf-8") as f:
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//School//Planner//EN\r\n")
        f.write("".join(z + "\r\n" for z in ZONE))
        for i in range(events):
            f.write("".join(line + "\r\n" for line in event_lines(i)))
        f.write("END:VCALENDAR\r\n")


def main():
    tool, share, scratch = (os.path.abspath(a) for a in sys.argv[1:4])
    limit_mb = float(sys.argv[4]) if len(sys.argv) > 4 else LIMIT_MB
    table = new_plan_table(tool, share, scratch)
    calendar = os.path.join(scratch, "planner.ics")
    write_calendar(calendar, EVENTS)

    env = measured_env()
    failures = []
    closure = 400 * 101 + 200  # a day off; the 5th yearly one, worked out in 2030
    yearly = 4000 * 4 + 200
    for event, date in ((closure, school_day(closure // LESSONS_A_DAY)),
                        (yearly, school_day(yearly // LESSONS_A_DAY).replace(year=2030))):
        pdf = os.path.join(scratch, f"week-{event}.pdf")
        mb, _ = peak([tool, *table, "week", date.isoformat(), "--calendar", calendar,
                      "--output", pdf], scratch, env)
        if mb > limit_mb:
            failures.append(f"week --calendar took {mb:.0f} MB")
        if shutil.which("pdftotext"):
            page = run("pdftotext", "-layout", pdf, "-").stdout.decode()
            if f"Closure day {event}" not in " ".join(page.split()):  # the name may wrap
                failures.append(f"the week of {date} lacks its day off:\n{page[:2000]}")
    if failures:
        sys.exit("\n".join(failures))
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
