/*
 * Runs the ical command on small tables of plans and checks the calendars it writes, then that bad
 * options are refused. Plans go in through AddPlans, whose order fixes both the order of the
 * events and the ranks of alike plans with equal STARTs. The calendar comes back as a file in dir_
 * or as the captured standard output. One test has an independent parser read it and so checks its
 * meaning; another compares every byte except the time stamps.
 */
#include "companion/views/plan_ical.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "companion/companion_test_util.h"

namespace companion {
namespace {

// Text is given in the table's stored bytes, not UTF-8: \x82 comes out as é and \xe1 as ß. Dates
// are YYYYMMDD, and an empty one is blank.
TestPlan Plan(const std::string& title, const std::string& cls, const std::string& start,
              const std::string& end, double lesson, const std::string& goals) {
  // The goals are the second of the five sections; the others stay empty, so a DESCRIPTION can
  // hold only the lesson and the Goals.
  return {.title = title,
          .cls = cls,
          .start = start,
          .end = end,
          .lesson = lesson,
          .sections = {"", goals, "", "", ""}};
}

// What an independent reader (python3-icalendar) makes of a calendar file: one line per event,
// "UID|DTSTART|DTEND|SUMMARY|DESCRIPTION" with line ends in the description as "/".
std::string ReadWithPython(const fs::path& file) {
  const std::string script =
      "import sys, icalendar\n"
      "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
      "assert cal['VERSION'] == '2.0' and cal.get('PRODID')\n"
      "for e in cal.walk('VEVENT'):\n"
      "    assert e.get('DTSTAMP') is not None\n"
      "    print('|'.join([str(e['UID']), e['DTSTART'].dt.isoformat(), e['DTEND'].dt.isoformat(),\n"
      "                    str(e['SUMMARY']), str(e.get('DESCRIPTION', '')).replace('\\n', "
      "'/')]))\n";
  const fs::path py = file.parent_path() / "read_ical.py";
  // The temporary stream is closed at the end of this statement, so the script is on disk before
  // Python starts.
  std::ofstream(py) << script;
  std::string out;
  // Standard error is joined to the output so that a Python traceback shows in the failure message
  // below.
  FILE* p = popen(("/usr/bin/python3 " + py.string() + " " + file.string() + " 2>&1").c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A failed assert in the script ends Python with a nonzero status, which is how the checks on
  // VERSION, PRODID and DTSTAMP reach the test.
  EXPECT_EQ(pclose(p), 0) << out;
  return out;
}

class IcalTest : public CompanionTest {};

TEST_F(IcalTest, AnIndependentReaderFindsOneEventPerPlanAndTheUidsStay) {
  if (system("/usr/bin/python3 -c 'import icalendar' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-icalendar is not installed";
  }
  AddPlans(
      {Plan("Fractions", "Grade 5", "20261102", "20261104", 12, "Halves, quarters;\r\nand eighths"),
       Plan("Caf\x82", "French", "20261105", "", 3, ""),              // no END: one day
       Plan("Fractions", "Grade 5", "20261109", "20261103", 12, ""),  // END before START
       Plan("Undated", "Grade 5", "", "", 1, "")});
  ASSERT_EQ(Run({"ical", "--output", "plans.ics"}).exit, kExitOk);
  const std::string first = ReadWithPython(dir_ / "plans.ics");
  std::vector<std::string> lines;
  std::istringstream in(first);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u) << first;
  auto rest = [](const std::string& l) { return l.substr(l.find('|') + 1); };
  // DTEND is the day after the last one, so END 4 November reads as 5 November. Each / is a line
  // end, the stored CR LF counting as one.
  EXPECT_EQ(
      rest(lines[0]),
      "2026-11-02|2026-11-05|Fractions (Grade 5)|Lesson 12//Goals:/Halves, quarters;/and eighths");
  EXPECT_EQ(rest(lines[1]), "2026-11-05|2026-11-06|Café (French)|Lesson 3");
  EXPECT_EQ(rest(lines[2]), "2026-11-09|2026-11-10|Fractions (Grade 5)|Lesson 12");
  std::set<std::string> uids;
  for (const std::string& l : lines) uids.insert(l.substr(0, l.find('|')));
  EXPECT_EQ(uids.size(), 3u);  // the two alike plans have UIDs of their own

  // A second export, after a plan was added before them and one was moved, keeps the UIDs.
  AddPlans({Plan("Atoms", "Science", "20261101", "", 1, "")});
  RunResult r = Run({"ical", "--class", "grade 5"});
  ASSERT_EQ(r.exit, kExitOk);
  // The undated plan is counted because its class matches, while French and Science plans are not
  // chosen at all.
  EXPECT_EQ(r.err, "quillbinder-files: 2 events, 1 plan without a START left out\n");
  WriteFile(dir_ / "again.ics", r.out);
  const std::string second = ReadWithPython(dir_ / "again.ics");
  // Whole lines are compared, UID included; DTSTAMP is not among the printed fields, so the later
  // export time does not matter.
  EXPECT_EQ(second, lines[0] + "\n" + lines[2] + "\n");

  // Nor do the plans an export leaves out number the alike ones: the later Fractions keeps its
  // UID when the earlier one is not chosen.
  r = Run({"ical", "--from", "2026-11-06"});
  ASSERT_EQ(r.exit, kExitOk);
  WriteFile(dir_ / "later.ics", r.out);
  // Ranked among the chosen plans alone, this one would get rank 0 and the UID of lines[0].
  EXPECT_EQ(ReadWithPython(dir_ / "later.ics"), lines[2] + "\n");
}

TEST_F(IcalTest, TheCalendarKeepsItsBytesEventByEvent) {
  // The first record has the latest START, so the three alike plans get ranks 2, 0 and 1 in record
  // order.
  AddPlans({Plan("Fractions", "Grade 5", "20261109", "", 12, "Later of the alike"),
            Plan("Fractions", "Grade 5", "20261102", "20261104", 12,
                 "Halves, quarters; and eighths \\ a line long enough to be folded by the "
                 "writer at seventy-five octets\r\nCaf\x82 \xe1 la carte"),
            Plan("Fractions", "Grade 5", "20261102", "", 12, ""),        // same START: record order
            {.title = "Atoms", .start = "20261105", .end = "20261101"},  // no lesson, no class
            Plan("Undated", "Grade 5", "", "", 1, "")});
  RunResult r = Run({"ical", "--output", "plans.ics"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  std::string got = ReadFile(dir_ / "plans.ics");
  // The stamp is the time of the export.
  for (size_t at = 0; (at = got.find("DTSTAMP:", at)) != std::string::npos; at += 8) {
    // The replacement stops before the CR, so the line end is still compared.
    got.replace(at + 8, got.find('\r', at) - at - 8, "STAMP");
  }
  // The UIDs are spelled out because a changed one would make calendars that imported an earlier
  // export add events instead of updating them. In the long DESCRIPTION the first line breaks
  // after a blank at 70 octets and the second fills all 75, é counting as two. Atoms has neither
  // lesson, class nor goals, hence no parentheses and no DESCRIPTION.
  const std::string want =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillbinder//quillbinder-files//EN\r\n"
      "CALSCALE:GREGORIAN\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:b67e9fa5b3367499-2@quillbinder-files\r\n"
      "DTSTAMP:STAMP\r\n"
      "DTSTART;VALUE=DATE:20261109\r\n"
      "DTEND;VALUE=DATE:20261110\r\n"
      "SUMMARY:Fractions (Grade 5)\r\n"
      "DESCRIPTION:Lesson 12\\n\\nGoals:\\nLater of the alike\r\n"
      "TRANSP:TRANSPARENT\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:b67e9fa5b3367499-0@quillbinder-files\r\n"
      "DTSTAMP:STAMP\r\n"
      "DTSTART;VALUE=DATE:20261102\r\n"
      "DTEND;VALUE=DATE:20261105\r\n"
      "SUMMARY:Fractions (Grade 5)\r\n"
      "DESCRIPTION:Lesson 12\\n\\nGoals:\\nHalves\\, quarters\\; and eighths \\\\ a \r\n"
      " line long enough to be folded by the writer at seventy-five octets\\nCaf\u00e9 \r\n"
      " \u00df la carte\r\n"
      "TRANSP:TRANSPARENT\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:b67e9fa5b3367499-1@quillbinder-files\r\n"
      "DTSTAMP:STAMP\r\n"
      "DTSTART;VALUE=DATE:20261102\r\n"
      "DTEND;VALUE=DATE:20261103\r\n"
      "SUMMARY:Fractions (Grade 5)\r\n"
      "DESCRIPTION:Lesson 12\r\n"
      "TRANSP:TRANSPARENT\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:5e861183dcf396e1-0@quillbinder-files\r\n"
      "DTSTAMP:STAMP\r\n"
      "DTSTART;VALUE=DATE:20261105\r\n"
      "DTEND;VALUE=DATE:20261106\r\n"
      "SUMMARY:Atoms\r\n"
      "TRANSP:TRANSPARENT\r\n"
      "END:VEVENT\r\n"
      "END:VCALENDAR\r\n";
  EXPECT_EQ(got, want);
}

TEST_F(IcalTest, BadOptionsAreRefusedWithOneLine) {
  // A malformed value exits 2 as any wrong command line, on one line.
  constexpr int kMalformed = -2;
  // In the second case both dates are valid and only their order is wrong.
  struct Case {
    std::vector<std::string> args;
    int exit;
  } cases[] = {{{"ical", "--from", "2026-13-01"}, kMalformed},
               {{"ical", "--from", "2026-12-01", "--to", "2026-11-01"}, kMalformed},
               {{"ical", "--class"}, kExitUsage},
               {{"ical", "--colour", "red"}, kExitUsage}};
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exit, c.exit == kMalformed ? kExitUsage : c.exit) << c.args[1];
    EXPECT_EQ(r.out, "");
    // Both kinds exit with kExitUsage, so the number of lines tells them apart: one for a
    // malformed value, two for a missing value or an unknown option.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.exit == kExitUsage ? 2 : 1) << r.err;
  }
}

}  // namespace
}  // namespace companion
