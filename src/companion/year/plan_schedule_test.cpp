#include "companion/year/plan_schedule.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "companion/companion_test_util.h"
#include "companion/files/plan_check.h"
#include "companion/files/plan_index.h"
#include "platform/dos/file_lock.h"
#include "platform/testing/scripted_runtime.h"
#include "program/quillbnd.h"

namespace companion {
namespace {

// The header fields of a stored plan, as the tests compare them.
struct Header {
  std::string title, cls, start, end, dates, lesson;
};
Header HeaderOf(const StoredPlan& p) {
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  };
  return {trim(p.fixed.substr(0, 30)), trim(p.fixed.substr(30, 30)), p.fixed.substr(60, 8),
          p.fixed.substr(68, 8),       trim(p.fixed.substr(76, 2)),  trim(p.fixed.substr(78, 4))};
}

// "2026-09-01" to the stored "20260901".
std::string Dtos(const std::string& iso) {
  return iso.empty() ? "        " : iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2);
}

TestPlan Dated(const std::string& title, const std::string& start, const std::string& end,
               double lesson = 1, const std::string& cls = "Grade 5") {
  TestPlan p;
  p.title = title;
  p.cls = cls;
  p.start = Dtos(start);
  p.end = end.empty() ? "" : Dtos(end);
  p.dates = 5;
  p.lesson = lesson;
  p.sections = {"Method of " + title, "Goals of " + title, "", "Materials\r\nof " + title,
                "Evaluation\x8D\nof " + title};
  return p;
}

class SchedulePlansTest : public CompanionTest {
 protected:
  // The files of the directory but the lock file, which a run may leave behind empty.
  std::map<std::string, std::string> Files() {
    auto m = Snapshot();
    m.erase("PLANS.LCK");
    return m;
  }
  // The new START .. END of the copies (the plans after the first `originals`), in record order.
  std::vector<std::string> Spans(size_t originals) {
    std::vector<std::string> out;
    std::vector<StoredPlan> all = StoredPlans();
    for (size_t i = originals; i < all.size(); ++i) {
      Header h = HeaderOf(all[i]);
      out.push_back(h.start + ".." + h.end);
    }
    return out;
  }
  RunResult RunWithCalendar(std::vector<std::string> args, const std::string& calendar) {
    if (!calendar.empty()) {
      WriteFile(dir_ / "days_off.txt", calendar);
      args.push_back("--calendar");
      args.push_back("days_off.txt");
    }
    return Run(args);
  }
};

// The k-th school day of the old span lands on the k-th school day from the new start; END
// keeps the plan's length in school days.
TEST_F(SchedulePlansTest, CopiesKeepTheirPlaceAndLengthInSchoolDays) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> old_spans;
    const char* days_off;
    const char* weekdays;  // nullptr: Monday to Friday
    const char* start;
    std::vector<std::string> want;  // stored START..END of the copies in date order
  };
  // 2025-09-01 and 2026-09-07 are Mondays; 2026-09-01 is a Tuesday.
  const std::vector<std::pair<std::string, std::string>> week = {
      {"2025-09-01", "2025-09-01"}, {"2025-09-05", "2025-09-05"}, {"2025-09-08", "2025-09-09"}};
  const Case cases[] = {
      {"over a weekend",
       week,
       "",
       nullptr,
       "2026-09-01",
       {"20260901..20260901", "20260907..20260907", "20260908..20260909"}},
      {"over a holiday",
       week,
       "2026-09-07  # Labor Day\n",
       nullptr,
       "2026-09-01",
       {"20260901..20260901", "20260908..20260908", "20260909..20260910"}},
      {"over a multi-day break, the last plan then across a weekend",
       week,
       "2026-09-02..2026-09-04\n",
       nullptr,
       "2026-09-01",
       {"20260901..20260901", "20260910..20260910", "20260911..20260914"}},
      {"over the year end",
       week,
       "2026-12-24..2027-01-01\n",
       nullptr,
       "2026-12-21",
       {"20261221..20261221", "20270105..20270105", "20270106..20270107"}},
      {"from a start that is a day off",
       week,
       "",
       nullptr,
       "2026-09-05",
       {"20260907..20260907", "20260911..20260911", "20260914..20260915"}},
      {"with a break in the old span",
       week,
       "2025-09-02..2025-09-04\n",
       nullptr,
       "2026-09-01",
       {"20260901..20260901", "20260902..20260902", "20260903..20260904"}},
      {"three days a week",
       {{"2025-09-01", "2025-09-01"},
        {"2025-09-03", "2025-09-03"},
        {"2025-09-05", "2025-09-05"},
        {"2025-09-08", "2025-09-10"}},
       "",
       "mon,wed,fri",
       "2026-09-01",
       {"20260902..20260902", "20260904..20260904", "20260907..20260907", "20260909..20260911"}},
      {"a plan without an end, one that ends on a day off",
       {{"2025-09-01", ""}, {"2025-09-04", "2025-09-06"}},
       "",
       nullptr,
       "2026-09-01",
       {"20260901..        ", "20260904..20260907"}},
  };
  for (const Case& c : cases) {
    SetUp();  // a fresh directory for each case
    std::vector<TestPlan> plans;
    // Added in reverse, so that the copies' date order is not the record order.
    for (size_t i = c.old_spans.size(); i-- > 0;) {
      plans.push_back(
          Dated("Plan " + std::to_string(i), c.old_spans[i].first, c.old_spans[i].second));
    }
    AddPlans(plans);
    std::vector<std::string> args = {"copy", "--start", c.start};
    if (c.weekdays) args.insert(args.end(), {"--weekdays", c.weekdays});
    RunResult r = RunWithCalendar(args, c.days_off);
    ASSERT_EQ(r.exit, kExitOk) << c.name << ": " << r.err;
    EXPECT_EQ(Spans(plans.size()), c.want) << c.name;
  }
}

TEST_F(SchedulePlansTest, ACopyCarriesEverySectionANewClassAndNewLessonNumbersInDateOrder) {
  std::vector<TestPlan> plans = {Dated("Fractions", "2025-09-03", "2025-09-04", 7),
                                 Dated("Decimals", "2025-09-01", "2025-09-02", 3),
                                 Dated("Poems", "2025-09-01", "", 1, "English"),
                                 Dated("Undated", "", "", 9)};
  plans[1].sections[2] = std::string(1200, 'x');  // a section over several memo blocks
  AddPlans(plans);
  SetPlanCount(4);
  RunResult r = Run({"copy", "--class", "grade 5", "--start", "2026-09-01", "--new-class",
                     "Grade 6 élèves", "--renumber", "1"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(r.err,
            "quillbinder-files: copied 2 plans, 2026-09-01 .. 2026-09-04"
            " (1 plan without a start date left out)\n");
  std::vector<StoredPlan> all = StoredPlans();
  ASSERT_EQ(all.size(), 6u);
  const std::vector<StoredPlan> before = {all[0], all[1], all[2], all[3]};
  // The copies: Decimals first (its date is earlier), each section whole, DATES kept.
  struct Want {
    size_t from;
    const char *title, *start, *end, *lesson;
  };
  const Want want[] = {{1, "Decimals", "20260901", "20260902", "1"},
                       {0, "Fractions", "20260903", "20260904", "2"}};
  for (size_t i = 0; i < 2; ++i) {
    Header h = HeaderOf(all[4 + i]);
    EXPECT_EQ(h.title, want[i].title);
    EXPECT_EQ(h.cls, "Grade 6 \x82l\x8Aves");
    EXPECT_EQ(h.start, want[i].start);
    EXPECT_EQ(h.end, want[i].end);
    EXPECT_EQ(h.dates, "5");
    EXPECT_EQ(h.lesson, want[i].lesson);
    EXPECT_EQ(all[4 + i].sections, all[want[i].from].sections);
    EXPECT_FALSE(all[4 + i].deleted);
  }
  EXPECT_EQ(StoredPlans().size(), 6u);
  EXPECT_EQ(std::vector<StoredPlan>(all.begin(), all.begin() + 4), before);
  EXPECT_EQ(PlanCount(), 6);
  RunResult c = Run({"check"});
  EXPECT_EQ(c.exit, kExitOk) << c.out;
}

TEST_F(SchedulePlansTest, BumpMovesLaterPlansOfTheClassOverDaysOffForwardAndBack) {
  // Thursday 2026-11-26 and Friday 11-27 are off; 11-23 and 11-30 are Mondays.
  const std::vector<TestPlan> plans = {
      Dated("Before", "2026-11-20", "2026-11-20"), Dated("Mon-Wed", "2026-11-23", "2026-11-25"),
      Dated("On the holiday", "2026-11-26", ""), Dated("Mon-Tue", "2026-11-30", "2026-12-01"),
      Dated("Other class", "2026-11-30", "2026-11-30", 1, "Grade 4")};
  struct Case {
    std::vector<std::string> args;
    const char* summary;
    std::vector<std::string> want;  // START..END of every plan in record order
  };
  const Case cases[] = {
      {{"--from", "2026-11-23", "--days", "1"},
       "moved 3 plans by 1 school day, 2026-11-24 .. 2026-12-02",
       {"20261120..20261120", "20261124..20261130", "20261130..        ", "20261201..20261202",
        "20261130..20261130"}},
      {{"--from", "2026-11-30", "--days", "-1"},
       "moved 1 plan back by 1 school day, 2026-11-25 .. 2026-11-30",
       {"20261120..20261120", "20261123..20261125", "20261126..        ", "20261125..20261130",
        "20261130..20261130"}},
      {{"--from", "2026-11-23", "--days", "-3"},
       "moved 3 plans back by 3 school days, 2026-11-18 .. 2026-11-24",
       {"20261120..20261120", "20261118..20261120", "20261123..        ", "20261123..20261124",
        "20261130..20261130"}},
  };
  for (const Case& c : cases) {
    SetUp();
    AddPlans(plans);
    SetPlanCount(5);
    WriteFile(dir_ / "days_off.txt", "2026-11-26..2026-11-27\n");
    std::vector<std::string> args = {"bump", "--class", "Grade 5", "--calendar", "days_off.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Run(args);
    ASSERT_EQ(r.exit, kExitOk) << r.err;
    EXPECT_EQ(r.err, std::string("quillbinder-files: ") + c.summary + "\n");
    EXPECT_EQ(Spans(0), c.want) << c.summary;
    EXPECT_EQ(PlanCount(), 5);
    std::vector<StoredPlan> after = StoredPlans();
    ASSERT_EQ(after.size(), plans.size());
    for (size_t i = 0; i < plans.size(); ++i) {
      EXPECT_EQ(after[i].sections[0], plans[i].sections[0]);
      EXPECT_EQ(HeaderOf(after[i]).dates, "5");
    }
    EXPECT_EQ(Run({"check"}).exit, kExitOk);
  }
}

// A break longer than the first look around a plan: the days the bump looks at widen until
// the school day past the break is among them, forward and back.
TEST_F(SchedulePlansTest, ABumpWidensItsWindowAcrossALongBreak) {
  struct Case {
    const char* start;
    const char* days;
    const char* want;  // the new START..END
  };
  // The summer break runs from Monday 2026-06-22 to Friday 2026-09-04.
  const Case cases[] = {
      {"2026-06-19", "1", "20260907..20260907"},
      {"2026-06-18", "3", "20260908..20260908"},
      {"2026-09-07", "-1", "20260619..20260619"},
      {"2026-09-08", "-4", "20260617..20260617"},
  };
  for (const Case& c : cases) {
    SetUp();
    AddPlans({Dated("Plan", c.start, c.start)});
    SetPlanCount(1);
    RunResult r = RunWithCalendar({"bump", "--from", "2026-01-01", "--days", c.days},
                                  "2026-06-22..2026-09-04\n");
    ASSERT_EQ(r.exit, kExitOk) << r.err;
    EXPECT_EQ(Spans(0), std::vector<std::string>{c.want}) << c.start << " by " << c.days;
  }
}

// An event repeating without end is worked out over the days the command can reach; a copy or
// bump that would need days past them is refused with the reason, and never lands on the
// days past them as if they were school days.
TEST_F(SchedulePlansTest, ACalendarRepeatingWithoutEndIsKnownOnlyOverTheCommandsSpan) {
  AddPlans({Dated("Fractions", "2025-09-01", "2025-09-02"),
            Dated("Decimals", "2025-09-08", "2025-09-08")});
  SetPlanCount(2);
  auto daily_from = [](const char* date) {
    return std::string(
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:1\r\n"
               "DTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:") +
           date + "\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  };
  WriteFile(dir_ / "closed.ics", daily_from("20260101"));
  WriteFile(dir_ / "closing.ics", daily_from("20260904"));
  WriteFile(dir_ / "fridays.ics",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:1\r\n"
            "DTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:19000105\r\nRRULE:FREQ=WEEKLY\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n");
  struct Case {
    std::vector<std::string> args;
    const char* result;  // the summary, or the refusal
  };
  const Case cases[] = {
      {{"copy", "--start", "2026-09-01", "--calendar", "fridays.ics"},
       "would copy 2 plans, 2026-09-01 .. 2026-09-08"},
      {{"bump", "--from", "2025-09-01", "--days", "3", "--calendar", "fridays.ics"},
       "would move 2 plans by 3 school days, 2025-09-04 .. 2025-09-11"},
      {{"copy", "--start", "2027-09-01", "--calendar", "closed.ics"},
       "the calendar leaves no school day on or after 2027-09-01 up to 2028-09-15, the last day "
       "the calendar's repeating events are worked out for"},
      {{"copy", "--start", "2026-09-02", "--calendar", "closing.ics"},
       "the copies need 6 school days from 2026-09-02; the calendar has only 2 before "
       "2027-09-17, the last day"},
      {{"bump", "--from", "2025-09-01", "--days", "100", "--calendar", "closed.ics"},
       "would put it past 2030-07-10, the last day the calendar's repeating events are worked "
       "out for"},
  };
  const auto before = Files();
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--dry-run");
    RunResult r = Run(args);
    EXPECT_NE(r.err.find(c.result), std::string::npos) << c.result << "\n" << r.err;
    EXPECT_TRUE(Files() == before);
  }
}

TEST_F(SchedulePlansTest, ADryRunShowsOldAndNewDatesSideBySideAndWritesNothing) {
  AddPlans({Dated("Fractions", "2025-09-03", "2025-09-04", 7),
            Dated("Decimals", "2025-09-01", "2025-09-02", 3)});
  const auto before = Files();
  RunResult r = Run({"copy", "--start", "2026-09-01", "--renumber", "10", "--dry-run"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(r.out,
            "old START .. END             new START .. END          LESSON  TITLE\n"
            "2025-09-01 .. 2025-09-02  ->  2026-09-01 .. 2026-09-02     3->  10  Decimals\n"
            "2025-09-03 .. 2025-09-04  ->  2026-09-03 .. 2026-09-04     7->  11  Fractions\n");
  EXPECT_EQ(r.err,
            "quillbinder-files: would copy 2 plans, 2026-09-01 .. 2026-09-04; nothing was "
            "written (--dry-run)\n");
  EXPECT_TRUE(Files() == before);
  r = Run({"bump", "--from", "2025-09-03", "--days", "2", "--dry-run"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_NE(r.out.find("2025-09-03 .. 2025-09-04  ->  2025-09-05 .. 2025-09-08           7  "
                       "Fractions\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(Files() == before);
}

// --class chooses as search matches: case and accents folded, the class whole. The same rule
// holds for copy, bump, week and ical.
TEST_F(SchedulePlansTest, AClassIsChosenWithCaseAndAccentsFolded) {
  AddPlans({Dated("Dict\x82"
                  "e",
                  "2026-11-02", "2026-11-02", 1,
                  "Fran\x87"
                  "ais 9"),
            Dated("Conjugaison", "2026-11-03", "2026-11-03", 2,
                  "Fran\x87"
                  "ais 9"),
            Dated("Autre", "2026-11-04", "2026-11-04", 3,
                  "Fran\x87"
                  "ais 10"),
            Dated("Fractions", "2026-11-04", "2026-11-04", 4, "Grade 5")});
  for (const char* cls : {"FRAN\u00c7AIS 9", "fran\u00e7ais 9", "francais 9"}) {
    RunResult copy = Run({"copy", "--dry-run", "--class", cls, "--start", "2027-11-01"});
    EXPECT_EQ(copy.exit, kExitOk) << cls << ": " << copy.err;
    EXPECT_NE(copy.err.find("would copy 2 plans"), std::string::npos) << cls << ": " << copy.err;
    RunResult bump =
        Run({"bump", "--dry-run", "--class", cls, "--from", "2026-01-01", "--days", "1"});
    EXPECT_NE(bump.err.find("would move 2 plans"), std::string::npos) << cls << ": " << bump.err;
    RunResult ical = Run({"ical", "--class", cls});
    EXPECT_EQ(ical.exit, kExitOk) << cls << ": " << ical.err;
    EXPECT_NE(ical.err.find("2 events"), std::string::npos) << cls << ": " << ical.err;
    RunResult week = Run({"week", "2026-11-02", "--class", cls, "--output", "w.pdf"});
    EXPECT_NE(week.err.find("2 plans shown"), std::string::npos) << cls << ": " << week.err;
  }
}

TEST_F(SchedulePlansTest, BadInputIsRefusedWithOneLineAndNothingWritten) {
  AddPlans({Dated("Early", "1900-01-03", "1900-01-04"), Dated("Fractions", "2025-09-01", ""),
            Dated("Late", "9999-12-28", "9999-12-29", 9998)});
  SetPlanCount(3);
  WriteFile(dir_ / "backwards.txt", "# days off\n2026-12-24\n2026-12-31..2026-12-30\n");
  WriteFile(dir_ / "bad.ics",
            "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nDTSTART;VALUE=DATE:20261"
            "224\nDTEND;VALUE=DATE:20261226\nthis line is no property\n"
            "END:VEVENT\nEND:VCALENDAR\n");
  WriteFile(dir_ / "always_off.txt", "2026-01-01..9999-12-31\n");
  // A malformed value is a wrong command line (exit 2), said on one line like the rest.
  struct Case {
    std::vector<std::string> args;
    const char* why;
    int exit = kExitProblems;
  };
  const Case cases[] = {
      {{"copy", "--start", "2026-02-30"},
       "--start: \"2026-02-30\" is not a date (YYYY-MM-DD)",
       kExitUsage},
      {{"copy", "--start", "1899-12-31"}, "--start: 1899-12-31 is before 1900-01-01", kExitUsage},
      {{"copy", "--start", "2026-09-01", "--from", "2025-10-01", "--to", "2025-09-01"},
       "--to 2025-09-01 is before --from 2025-10-01",
       kExitUsage},
      {{"copy", "--start", "2026-09-01", "--lessons", "5..3"},
       "--lessons: 5..3 ends before",
       kExitUsage},
      {{"copy", "--start", "2026-09-01", "--lessons", "x"},
       "--lessons: \"x\" is not N..M",
       kExitUsage},
      {{"copy", "--start", "2026-09-01", "--weekdays", "mon,xyz"},
       "\"xyz\" is no day of the week",
       kExitUsage},
      {{"copy", "--start", "2026-09-01", "--weekdays", "mon,fri-wed"},
       "\"fri-wed\" runs backwards",
       kExitUsage},
      {{"copy", "--start", "2026-09-01", "--calendar", "backwards.txt"},
       "backwards.txt: line 3: the range 2026-12-31..2026-12-30 ends before it starts"},
      {{"copy", "--start", "2026-09-01", "--calendar", "bad.ics"},
       "bad.ics: line 6: libical cannot parse \"this line is no property\""},
      {{"copy", "--class", "Grade 5", "--from", "2025-01-01", "--start", "2026-09-01", "--calendar",
        "always_off.txt"},
       "the calendar leaves no school day on or after 2026-09-01"},
      {{"copy", "--start", "9999-12-01", "--lessons", "1"},
       "school days from 9999-12-01; the calendar has only 23 before 9999-12-31"},
      {{"bump", "--from", "1900-01-01", "--days", "-3"},
       "moving \"Early\" (1900-01-03) by 3 school days back would put it before 1900-01-01"},
      {{"bump", "--from", "2025-01-01", "--days", "3"},
       "moving \"Late\" (9999-12-28) by 3 school days would put it past 9999-12-31"},
      {{"bump", "--from", "2025-01-01", "--days", "x"},
       "--days: \"x\" is not a whole number",
       kExitUsage},
      {{"copy", "--start", "2026-09-01", "--new-class", std::string(31, 'C')},
       "--new-class: longer than 30 characters"},
      {{"copy", "--start", "2026-09-01", "--new-class", "\xE2\x82\xAC"},
       "--new-class: the text holds \"\xE2\x82\xAC\", which the plan files cannot store"},
      {{"copy", "--start", "2026-09-01", "--renumber", "9998"},
       "--renumber: lessons 9998 to 10000 do not fit in 4 places"},
      {{"copy", "--start", "2026-09-01", "--renumber", "999999999"},
       "--renumber: lessons 999999999 to 1000000001 do not fit in 4 places"},
      {{"copy", "--start", "2026-09-01", "--class", "Grade 9"}, "no plan is chosen"},
      {{"bump", "--from", "2026-01-01", "--days", "1", "--class", std::string(31, 'G')},
       "--class: longer than 30 characters"},
  };
  const auto before = Files();
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.why << "\n" << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_TRUE(Files() == before) << c.why;
  }
  // The command line itself wrong: a usage error.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"copy"},
           {"bump", "--from", "2026-01-01"},
           {"bump", "--from", "2026-01-01", "--days", "1", "--lessons", "1..2"},
           {"copy", "--start"}}) {
    EXPECT_EQ(Run(args).exit, kExitUsage) << args.back();
  }
  EXPECT_TRUE(Files() == before);
}

// More copies than the plan count can count: the copies are made and the count stops at the
// most its field holds, as it does for import and in the program, and the summary says so.
TEST_F(SchedulePlansTest, CopiesPastTheMostThePlanCountHoldsAreMadeAndTheCountStops) {
  AddPlans({Dated("Fractions", "2025-09-01", "2025-09-02"),
            Dated("Decimals", "2025-09-08", "2025-09-08")});
  SetPlanCount(9998);
  RunResult r = Run({"copy", "--start", "2026-09-01"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(r.err,
            "quillbinder-files: copied 2 plans, 2026-09-01 .. 2026-09-08; the plan count "
            "stays at 9999, the most its field holds\n");
  EXPECT_EQ(PlanCount(), 9999);
  EXPECT_EQ(StoredPlans().size(), 4u);
  SetPlanCount(9999);
  WriteFile(dir_ / "more.csv", "TITLE\nOne more\n");
  r = Run({"import", "more.csv"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(r.err,
            "quillbinder-files: 1 plan added; the plan count stays at 9999, the most its "
            "field holds\n");
}

// The whole way: a class of twenty plans copied into the next school year opens in the program,
// in date order under a date index, each plan with its sections.
TEST_F(SchedulePlansTest, AClassCopiedIntoTheNextYearOpensInTheProgramInDateOrder) {
  MakeProgramDir(dir_, "START");
  // Twenty school days from Tuesday 2025-09-02, added in a scrambled record order.
  std::vector<std::string> old_days;
  for (platform::Date d = platform::Date::FromDtos("20250902"); old_days.size() < 20;
       d = d.AddDays(1)) {
    if (d.DayOfWeek() != 1 && d.DayOfWeek() != 7) old_days.push_back(IsoDate(d));
  }
  std::vector<TestPlan> plans;
  for (int i = 0; i < 20; ++i) {
    const int n = (i * 7) % 20;
    char title[16];
    std::snprintf(title, sizeof title, "Lesson %02d", n + 1);
    TestPlan p = Dated(title, old_days[static_cast<size_t>(n)], old_days[static_cast<size_t>(n)],
                       n + 1, "Grade 5 Science");
    p.sections[2] = std::string("Outcomes of ") + title;
    plans.push_back(p);
  }
  // Two plans already in the new year's class, recorded before the copies, dated between them.
  plans.push_back(Dated("Field day", "2026-09-12", "2026-09-12", 0, "Grade 5 Science 2026"));
  plans.push_back(Dated("Science fair", "2026-09-26", "2026-09-26", 0, "Grade 5 Science 2026"));
  plans.push_back(Dated("Poems", "2026-09-02", "2026-09-02", 4, "English"));
  AddPlans(plans);
  SetPlanCount(23);
  WriteFile(dir_ / "2026-27.txt", "2026-09-07        # Labor Day\n2026-09-21..2026-09-22\n");
  RunResult r = Run({"copy", "--class", "Grade 5 Science", "--from", "2025-09-01", "--to",
                     "2026-06-30", "--start", "2026-09-01", "--new-class", "Grade 5 Science 2026",
                     "--calendar", "2026-27.txt"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(r.err, "quillbinder-files: copied 20 plans, 2026-09-01 .. 2026-10-01\n");

  // The new year's school days and what the chooser lists, in date order.
  const std::vector<std::string> new_days = {
      "09/01/26", "09/02/26", "09/03/26", "09/04/26", "09/08/26", "09/09/26", "09/10/26",
      "09/11/26", "09/14/26", "09/15/26", "09/16/26", "09/17/26", "09/18/26", "09/23/26",
      "09/24/26", "09/25/26", "09/28/26", "09/29/26", "09/30/26", "10/01/26"};
  std::vector<std::string> listed;
  for (int i = 0; i < 20; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%4d Lesson %02d", i + 1, i + 1);
    listed.push_back(line);
    if (new_days[static_cast<size_t>(i)] == "09/11/26") listed.push_back("   0 Field day");
    if (new_days[static_cast<size_t>(i)] == "09/25/26") listed.push_back("   0 Science fair");
  }
  platform::ScriptedRuntime run(ProgramSetup());
  platform::ScriptedTerminal& t = *run.term;
  t.Type("x");
  t.Checkpoint(
      [](platform::ScriptedTerminal& s) { EXPECT_EQ(s.Text(19, 2, 14), "Quils:      43"); });
  t.Type("fc");
  t.Type("science 2026\r");
  t.Checkpoint([&](platform::ScriptedTerminal& s) {
    for (size_t i = 0; i < listed.size(); ++i) {
      const int row = 2 + static_cast<int>(i % 16), col = i < 16 ? 11 : 43;
      const std::string entry = s.Text(row, col, 26);
      EXPECT_EQ(entry.substr(0, entry.find_last_not_of(' ') + 1), listed[i]) << "entry " << i;
    }
  });
  t.Keys({platform::KeyId::kEnter});
  size_t lesson = 0;
  for (size_t i = 0; i < listed.size(); ++i) {
    const bool copy = listed[i].find("Lesson") != std::string::npos;
    const std::string title = listed[i].substr(5);
    const std::string day = copy ? new_days[lesson++] : "";
    t.Checkpoint([=](platform::ScriptedTerminal& s) {
      EXPECT_NE(s.RowText(2).find("Title: " + title + " "), std::string::npos) << s.ScreenText();
      EXPECT_NE(s.RowText(2).find("Class: Grade 5 Science 2026"), std::string::npos);
      if (!copy) return;
      EXPECT_NE(s.RowText(4).find("Start: " + day + " To " + day + "   Days:  5"),
                std::string::npos)
          << s.RowText(4);
      for (const auto& [row, text] : std::vector<std::pair<int, std::string>>{{6, "Method of "},
                                                                              {10, "Goals of "},
                                                                              {13, "Outcomes of "},
                                                                              {17, "of "},
                                                                              {20, "of "}}) {
        EXPECT_EQ(s.Text(row, 1, static_cast<int>(text.size() + title.size())), text + title)
            << "row " << row << "\n"
            << s.ScreenText();
      }
    });
    t.Keys({platform::KeyId::kPgDn, platform::KeyId::kPgDn});
  }
  t.Keys({platform::KeyId::kEsc, platform::KeyId::kEsc});
  t.Keys({platform::KeyId::kEsc});
  t.Keys({platform::KeyId::kEnter});
  EXPECT_TRUE(RunsToEnd(run));
}

// A copy (texts appended to the memo file in place) and a bump (records rewritten in place
// through a redo log) stopped at each of their changes to a file, before it or just after it:
// the files, opened as the program opens them, hold the old plans or the new ones, whole and
// sound, the index agreeing with the table; a copy stopped before its swap leaves the memo
// file and the table file byte for byte as they were.
TEST_F(SchedulePlansTest, ACopyOrBumpStoppedAtAnyChangeLeavesTheOldPlansOrTheNewWhole) {
  struct Case {
    const char* name;
    const char* key;
    bool copy;
  };
  const Case cases[] = {{"copy, index on TITLE", "TITLE", true},
                        {"copy, index on START", "START", true},
                        {"bump, index on TITLE", "TITLE", false},
                        {"bump, index on START", "START", false}};
  std::vector<TestPlan> plans = {Dated("Fractions", "2025-09-03", "2025-09-04", 7),
                                 Dated("Decimals", "2025-09-01", "2025-09-02", 3),
                                 Dated("Percent", "2025-09-08", "", 9),
                                 Dated("Other class", "2025-09-05", "2025-09-05", 1, "Grade 6")};
  plans[0].sections[2] = std::string(1500, 'o');  // a text over several blocks
  for (const Case& c : cases) {
    ScheduleArgs args;
    args.copy = c.copy;
    args.cls = "Grade 5";
    if (c.copy) {
      args.start = platform::Date::FromDtos("20260901");
    } else {
      args.from = platform::Date::FromDtos("20250903");
      args.days = 1;
    }
    auto set_up = [&] {
      SetUp();
      MakeProgramDir(dir_, c.key);
      AddPlans(plans);
    };
    auto change = [&](platform::FileSystem& fs) {
      SchoolCalendar calendar;
      ScheduleResult result;
      return SchedulePlans(fs, LocateHere(fs), args, calendar, platform::Date::FromDtos("20261221"),
                           &result);
    };
    // What a full check finds, the plan count aside: a stop before it is raised leaves it for
    // repair, as it lives beside the program rather than with the plans.
    auto problems = [&] {
      platform::PosixFileSystem pfs;
      CheckReport report;
      EXPECT_TRUE(CheckPlanFiles(pfs, LocateHere(pfs), &report).ok());
      std::vector<std::string> out;
      for (const Problem& p : report.problems) {
        // The plan count lives beside the program and the work files a stop leaves are
        // removed by the program's next start: both are reported for repair, nothing else may be.
        if (p.kind != ProblemKind::kPlanCount && p.kind != ProblemKind::kWorkFiles) {
          out.push_back(FormatProblem(p));
        }
      }
      return out;
    };
    set_up();
    const std::vector<StoredPlan> before = StoredPlans();
    const std::string memo_before = ReadFile(Memo()), table_before = ReadFile(Table());
    {
      platform::PosixFileSystem pfs;
      platform::Status s = change(pfs);
      ASSERT_TRUE(s.ok()) << c.name << ": " << s.ToString();
    }
    const std::vector<StoredPlan> after = StoredPlans();
    ASSERT_NE(after, before) << c.name;
    if (!c.copy) {
      EXPECT_EQ(ReadFile(Memo()), memo_before) << c.name << ": a bump wrote the memo file";
    }
    bool stopped = true;
    int stops = 0;
    for (int k = 1; stopped; ++k) {
      for (bool before_change : {true, false}) {
        set_up();
        KillingFileSystem killing(k, before_change);
        stopped = false;
        try {
          change(killing).IgnoreError();  // judged by the files it leaves
        } catch (const KillingFileSystem::Stopped&) {
          stopped = true;
          ++stops;
        }
        const std::string where = std::string(c.name) + ", stopped " +
                                  (before_change ? "before" : "after") + " change " +
                                  std::to_string(k);
        {
          // The program's next start: its writable open under the lock finishes a pending swap
          // and the change made inside the files.
          platform::PosixFileSystem pfs;
          std::unique_ptr<platform::Table> t;
          EXPECT_TRUE(platform::Table::Open(pfs, Table().string(), Memo().string(), true, &t).ok())
              << where;
        }
        const std::vector<StoredPlan> now = StoredPlans();
        EXPECT_TRUE(now == before || now == after) << where;
        if (now == before) {
          EXPECT_EQ(ReadFile(Memo()), memo_before) << where;
          EXPECT_EQ(ReadFile(Table()), table_before) << where;
        }
        EXPECT_EQ(problems(), std::vector<std::string>{}) << where;
      }
    }
    EXPECT_GT(stops, 10) << c.name;  // the stops reached the writing, not only the reading
  }
}

// A copy merges the old index with the copies' keys: the index it leaves is byte for byte the
// one a whole build gives, equal keys included (the old plan first), and an old index that no
// longer agrees with the table (a title changed behind its back, so the merge would carry the
// old key on) is not believed.
TEST_F(SchedulePlansTest, TheIndexACopyLeavesIsTheOneAWholeBuildGives) {
  struct Case {
    const char* name;
    const char* key;
    bool stale;
  };
  for (const Case& c : {Case{"on TITLE", "TITLE", false}, Case{"on START", "START", false},
                        Case{"on TITLE, out of date", "TITLE", true}}) {
    SetUp();
    MakeProgramDir(dir_, c.key);
    AddPlans({Dated("Fractions", "2025-09-03", "2025-09-04", 7),
              Dated("Decimals", "2025-09-01", "2025-09-02", 3),
              Dated("Fractions", "2025-09-08", "", 9),
              Dated("Angles", "2025-09-05", "2025-09-05")});
    if (c.stale) {
      std::string table = ReadFile(Table());
      const size_t title = table.find("Decimals");
      ASSERT_NE(title, std::string::npos);
      table.replace(title, 8, "Zeppelin");
      std::ofstream(Table(), std::ios::binary | std::ios::trunc) << table;
    }
    ASSERT_EQ(Run({"copy", "--start", "2026-09-01"}).exit, kExitOk) << c.name;
    platform::PosixFileSystem pfs;
    std::unique_ptr<platform::Table> t;
    ASSERT_TRUE(platform::Table::Open(pfs, Table().string(), Memo().string(), false, &t).ok());
    const fs::path whole = dir_ / "WHOLE.NTX";
    ASSERT_TRUE(BuildPlanIndex(pfs, *t, whole.string(), IndexKey{c.key, false}).ok());
    EXPECT_EQ(t->count(), 8u) << c.name;
    EXPECT_EQ(ReadFile(Index()), ReadFile(whole)) << c.name;
  }
}

// A copy holds one plan's texts at a time: copying 120 MB of sections stays within 64 MB
// (holding the copies before writing them took more than the texts).
TEST_F(SchedulePlansTest, ACopyOfLargeTextsStaysWithinItsMemoryBound) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#else
  constexpr size_t kPlans = 120, kSectionBytes = 200 * 1024;  // 5 sections a plan: 120 MB
  {
    std::vector<TestPlan> plans;
    for (size_t i = 0; i < kPlans; ++i) {
      plans.push_back(Dated("Plan " + std::to_string(i), "2025-09-01", "2025-09-02"));
      for (std::string& text : plans.back().sections) {
        text.assign(kSectionBytes, static_cast<char>('a' + i % 26));
      }
    }
    AddPlans(plans);
  }
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    RunResult r = Run({"copy", "--start", "2026-09-01"});
    _exit(r.exit == kExitOk ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "max RSS in KB";
  EXPECT_EQ(StoredPlans().size(), 2 * kPlans);
  EXPECT_EQ(StoredPlans().back().sections[4], std::string(kSectionBytes, 'a' + (kPlans - 1) % 26));
#endif
}

}  // namespace
}  // namespace companion
