#include "companion/keeping/plan_recycle.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

#include "companion/companion_test_util.h"
#include "companion/exchange/import_plans.h"
#include "companion/year/plan_schedule.h"
#include "platform/db/recycle_bin.h"
#include "platform/testing/scripted_runtime.h"
#include "program/quillbnd.h"

namespace companion {
namespace {

using platform::KeyId;

TestPlan Plan(const std::string& title, double lesson, bool abandoned = false) {
  TestPlan p;
  p.title = title;
  p.cls = "Grade 5";
  p.start = "20261102";
  p.end = "20261104";
  p.dates = 3;
  p.lesson = lesson;
  p.sections = {"Method of " + title, "Goals of " + title, "Outcomes\r\nof " + title,
                "Materials\x8D\nof " + title, std::string(700, 'e')};
  p.deleted = abandoned;
  return p;
}

class RecycleTest : public CompanionTest {
 protected:
  fs::path Bin() const { return dir_ / "PLANS.RCY"; }
  fs::path BinMemo() const { return dir_ / "PLANS.RCT"; }

  // Runs the program on the plan files: past the title screen, `keys`, then out through the
  // exit question.
  void InProgram(const std::function<void(platform::ScriptedTerminal&)>& keys) {
    platform::ScriptedRuntime run(ProgramSetup());
    platform::ScriptedTerminal& t = *run.term;
    t.Type("x");
    keys(t);
    t.Keys({KeyId::kEsc});
    t.Keys({KeyId::kEnter});
    EXPECT_TRUE(RunsToEnd(run));
  }
  // Erase Plan on the first plan of the chooser.
  void EraseFirst() {
    InProgram([](platform::ScriptedTerminal& t) {
      t.Type("e");
      t.Keys({KeyId::kEnter});
      t.Type("y");
    });
  }
  // The titles in the list, in its order.
  std::vector<std::string> Listed() {
    RunResult r = Run({"recover", "--list"});
    EXPECT_EQ(r.exit, kExitOk) << r.err;
    std::vector<std::string> titles;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
      titles.push_back(line.substr(line.rfind("  ") + 2));
    return titles;
  }
};

TEST_F(RecycleTest, AnErasedPlanAndAnAbandonedOneComeBackWhole) {
  TestPlan blank;  // abandoned before anything was typed: nothing to keep
  blank.deleted = true;
  const std::vector<TestPlan> plans = {Plan("Alpha", 1), Plan("Beta", 2),
                                       Plan("Zebra draft", 0, true), blank};
  AddPlans(plans);
  SetPlanCount(2);
  const std::vector<StoredPlan> before = StoredPlans();
  EraseFirst();  // Alpha, first in title order; the abandoned records go with it
  ASSERT_EQ(StoredPlans().size(), 1u);
  EXPECT_EQ(PlanCount(), 1);

  EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha", "Zebra draft"}));
  RunResult list = Run({"recover", "--list"});
  EXPECT_NE(list.out.find("   1  2026-12-21  lesson    1  2026-11-02  Grade 5  Alpha"),
            std::string::npos)
      << list.out;

  RunResult r = Run({"recover", "1", "2"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  std::vector<StoredPlan> after = StoredPlans();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1], before[0]);  // Alpha, fields and sections byte for byte
  StoredPlan abandoned = before[2];
  abandoned.deleted = false;  // put back as a plan of its own
  EXPECT_EQ(after[2], abandoned);
  EXPECT_EQ(PlanCount(), 3);
  EXPECT_TRUE(Listed().empty());
  RunResult check = Run({"check"});
  EXPECT_EQ(check.exit, kExitOk) << check.out;

  // And the program shows Alpha again with its sections.
  InProgram([](platform::ScriptedTerminal& t) {
    t.Type("c");
    t.Keys({KeyId::kEnter});
    t.Checkpoint([](platform::ScriptedTerminal& s) {
      EXPECT_NE(s.RowText(2).find("Title: Alpha"), std::string::npos) << s.ScreenText();
      EXPECT_EQ(s.Text(6, 1, 15), "Method of Alpha") << s.ScreenText();
      EXPECT_EQ(s.Text(10, 1, 14), "Goals of Alpha");
    });
    t.Keys({KeyId::kEsc, KeyId::kEsc});
  });
}

TEST_F(RecycleTest, RefusedCommandsWriteNothing) {
  AddPlans({Plan("Alpha", 1), Plan("Beta", 2)});
  SetPlanCount(2);
  EraseFirst();
  // A malformed value exits 2 as any wrong command line, on one line.
  constexpr int kMalformed = -2;
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string err;
  } cases[] = {
      {{"recover", "2"}, kExitProblems, "no kept plan 2"},
      {{"recover", "0"}, kExitProblems, "no kept plan 0"},
      {{"recover", "--purge-before", "2026-02-30"}, kMalformed, "is not a date"},
      {{"recover"}, kExitUsage, "--list, --purge-before"},
      {{"recover", "--list", "1"}, kExitUsage, "--list, --purge-before"},
      {{"recover", "x1"}, kExitUsage, "unexpected x1"},
  };
  const auto files = Snapshot();
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exit, c.exit == kMalformed ? kExitUsage : c.exit) << c.args.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.exit == kExitUsage ? 2 : 1) << r.err;
    auto now = Snapshot();
    now.erase("PLANS.LCK");
    auto was = files;
    was.erase("PLANS.LCK");
    EXPECT_EQ(now, was) << c.args.back();
  }
}

TEST_F(RecycleTest, PurgeDropsOnlyWhatWentBeforeTheDateAndBlanksItsTexts) {
  AddPlans({Plan("Alpha", 1), Plan("Beta", 2)});
  SetPlanCount(2);
  EraseFirst();  // gone on 2026-12-21, the clock of the scripted run
  RunResult keep = Run({"recover", "--purge-before", "2026-12-21"});
  EXPECT_EQ(keep.exit, kExitOk);
  EXPECT_EQ(keep.err, "quillbinder-files: 0 plans purged\n");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha"}));
  RunResult purge = Run({"recover", "--purge-before", "2026-12-22"});
  EXPECT_EQ(purge.err, "quillbinder-files: 1 plan purged\n");
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(ReadFile(BinMemo()).find("Method of Alpha"), std::string::npos);
  EXPECT_EQ(Run({"check"}).exit, kExitOk);
}

TEST_F(RecycleTest, ADamagedRecycleTableAsksBeforeAnEraseAndRepairMendsIt) {
  AddPlans({Plan("Alpha", 1), Plan("Beta", 2), Plan("Gamma", 3)});
  SetPlanCount(3);
  EraseFirst();
  // The memo file's next free block pointed far past its end: appends are refused.
  SetU32(BinMemo(), 0, 4000);
  RunResult check = Run({"check"});
  EXPECT_EQ(check.exit, kExitProblems);
  EXPECT_NE(check.out.find("PLANS.RCT: the recycle memo file's header does not fit its size"),
            std::string::npos)
      << check.out;

  int told = 0;
  InProgram([&](platform::ScriptedTerminal& t) {
    t.Type("e");
    t.Keys({KeyId::kEnter});  // Beta
    t.Type("y");
    t.Checkpoint([&](platform::ScriptedTerminal& s) {
      told += s.RowText(11).find("The Recycle File Could Not Be Written!") != std::string::npos;
      told += s.RowText(12).find("{Erase Without Keeping A Copy? (Y/N)}") != std::string::npos;
    });
    t.Type("y");
  });
  EXPECT_EQ(told, 2);
  ASSERT_EQ(StoredPlans().size(), 1u);  // Beta went, as the user said
  EXPECT_EQ(PlanCount(), 1);

  RunResult repair = Run({"repair"});
  EXPECT_EQ(repair.exit, kExitOk) << repair.out;
  EXPECT_NE(repair.out.find("mended PLANS.RCY: written anew"), std::string::npos) << repair.out;
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha"}));
  EraseFirst();  // Gamma, kept this time
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_EQ(Run({"check"}).exit, kExitOk);
}

// Something that is no file under the recycle table's name: check says so, and an erase that
// cannot keep its plan asks first; N keeps the plan, Y erases it without a copy.
TEST_F(RecycleTest, ARecycleTableThatIsADirectoryIsReportedAndNoPlanGoesUnasked) {
  AddPlans({Plan("Alpha", 1), Plan("Beta", 2)});
  SetPlanCount(2);
  fs::create_directory(Bin());
  RunResult check = Run({"check"});
  EXPECT_EQ(check.exit, kExitProblems);
  EXPECT_NE(check.out.find("PLANS.RCY: is a directory, not a file of the recycle table, so no "
                           "erased plan can be kept until it is moved away (repair cannot mend "
                           "this)"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(Run({"repair"}).exit, kExitProblems);
  EXPECT_TRUE(fs::is_directory(Bin()));
  for (const char* answer : {"n", "y"}) {
    int asked = 0;
    InProgram([&](platform::ScriptedTerminal& t) {
      t.Type("e");
      t.Keys({KeyId::kEnter});
      t.Type("y");
      t.Checkpoint([&](platform::ScriptedTerminal& s) {
        asked += s.RowText(12).find("{Erase Without Keeping A Copy? (Y/N)}") != std::string::npos;
      });
      t.Type(answer);
    });
    EXPECT_EQ(asked, 1) << answer;
    const size_t left = answer[0] == 'n' ? 2 : 1;
    EXPECT_EQ(StoredPlans().size(), left) << answer;
    EXPECT_EQ(PlanCount(), static_cast<double>(left)) << answer;
  }
  EXPECT_FALSE(StoredPlans()[0].deleted);
}

// A child erases plan after plan (mark, keep in the recycle table, compact) and is killed at a
// random moment; every plan is then in the plan table or in the recycle table, whole.
TEST_F(RecycleTest, AKillDuringAnEraseNeverLosesAPlanFromBothTables) {
  std::vector<TestPlan> plans;
  for (int i = 0; i < 40; ++i) plans.push_back(Plan("Plan " + std::to_string(100 + i), i));
  AddPlans(plans);
  std::mt19937 random(24);
  for (int round = 0; round < 12; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      WithEngine(dir_, [](platform::WorkAreas& db) {
        db.Use("C:PLANS.dat", {"C:PLANS"});
        while (db.RecCount() > 0) {
          db.Goto(1);
          db.Delete();
          uint32_t kept = 0;
          if (!db.RecycleMarked(&kept).ok()) _exit(3);
          db.Pack();
        }
      });
      _exit(0);
    }
    usleep(std::uniform_int_distribution<useconds_t>(200, 20000)(random));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3);

    std::multiset<std::string> seen;
    for (const StoredPlan& p : StoredPlans()) {
      seen.insert(p.fixed.substr(0, 8) + "|" + p.sections[0] + "|" + p.sections[4]);
    }
    platform::PosixFileSystem pfs;
    std::unique_ptr<platform::Table> bin;
    if (fs::exists(Bin())) {
      ASSERT_TRUE(platform::Table::Open(pfs, Bin().string(), BinMemo().string(), false, &bin).ok());
      std::string rec(static_cast<size_t>(bin->record_length()), ' ');
      for (uint32_t r = 1; r <= bin->count(); ++r) {
        ASSERT_TRUE(bin->Read(r, rec.data()).ok());
        platform::Value method, evaluation;
        ASSERT_TRUE(bin->Get(rec.data(), bin->FieldIndex("METHOD"), &method).ok());
        ASSERT_TRUE(bin->Get(rec.data(), bin->FieldIndex("EVALUATION"), &evaluation).ok());
        seen.insert(rec.substr(1, 8) + "|" + std::get<std::string>(method) + "|" +
                    std::get<std::string>(evaluation));
      }
    }
    for (const TestPlan& p : plans) {
      EXPECT_GE(seen.count(p.title.substr(0, 8) + "|" + p.sections[0] + "|" + p.sections[4]), 1u)
          << p.title << " lost in round " << round;
    }
    RunResult check = Run({"check"});
    for (const char* bad : {"PLANS.RCY", "PLANS.RCT"}) {
      EXPECT_EQ(check.out.find(bad), std::string::npos) << check.out;
    }
  }
}

// "recover N" names one kept plan for as long as it is kept: numbers do not move up when others
// are put back, whether the recycle table was made with its numbers or before them.
TEST_F(RecycleTest, AKeptPlanKeepsItsNumberUntilItIsPurged) {
  for (bool made_before_numbers : {false, true}) {
    SetUp();
    AddPlans({Plan("P1", 1), Plan("P2", 2), Plan("P3", 3), Plan("P4", 4)});
    SetPlanCount(4);
    if (made_before_numbers) {
      // The recycle table as it was first made: the plan fields and GONE.
      platform::PosixFileSystem pfs;
      std::unique_ptr<platform::Table> plans;
      ASSERT_TRUE(
          platform::Table::Open(pfs, Table().string(), Memo().string(), false, &plans).ok());
      std::vector<platform::FieldDesc> fields = platform::RecycleFields(plans->fields());
      fields.pop_back();
      ASSERT_TRUE(platform::Table::Create(pfs, Bin().string(), BinMemo().string(), fields,
                                          platform::Date::FromDtos("20261221"))
                      .ok());
    }
    for (int i = 0; i < 3; ++i) EraseFirst();  // P1, P2, P3
    auto numbered = [&] {
      std::string out;
      std::istringstream in(Run({"recover", "--list"}).out);
      for (std::string line; std::getline(in, line);) {
        out += std::to_string(std::stoi(line)) + "=" + line.substr(line.rfind("  ") + 2) + " ";
      }
      return out;
    };
    const std::string layout = made_before_numbers ? "made before numbers" : "with numbers";
    EXPECT_EQ(numbered(), "1=P1 2=P2 3=P3 ") << layout;
    ASSERT_EQ(Run({"recover", "2"}).exit, kExitOk) << layout;
    EXPECT_EQ(numbered(), "1=P1 3=P3 ") << layout;
    RunResult again = Run({"recover", "2"});
    EXPECT_EQ(again.exit, kExitProblems) << layout;
    EXPECT_NE(again.err.find("no kept plan 2"), std::string::npos) << again.err;
    EraseFirst();  // P2 again, under a number of its own
    EXPECT_EQ(numbered(), "1=P1 3=P3 4=P2 ") << layout;
    ASSERT_EQ(Run({"recover", "3", "1"}).exit, kExitOk) << layout;
    EXPECT_EQ(numbered(), "4=P2 ") << layout;
    EXPECT_EQ(Run({"check"}).exit, kExitOk) << layout;
  }
}

// A plan put back while its kept copy stayed (a recover stopped between the two, as one could
// be before they went in one step) is reported, and no repair pretends to mend it.
TEST_F(RecycleTest, CheckReportsAPlanThatStandsInBothTables) {
  AddPlans({Plan("Alpha", 1), Plan("Beta", 2)});
  SetPlanCount(2);
  EraseFirst();
  const std::string kept = ReadFile(Bin());
  ASSERT_EQ(Run({"recover", "1"}).exit, kExitOk);
  EXPECT_EQ(Run({"check"}).exit, kExitOk);
  WriteFile(Bin(), kept);
  RunResult check = Run({"check"});
  EXPECT_EQ(check.exit, kExitProblems);
  EXPECT_NE(check.out.find("PLANS.RCY: kept plan 1 (\"Alpha\") stands in the plan table too, as "
                           "record 2; recovering it again would make two (repair cannot mend "
                           "this)"),
            std::string::npos)
      << check.out;
}

// Every writing command stopped at each of its renames, before it and just after it: the plan
// files then open sound, the index up to date with the table, and hold the change whole or not
// at all; a recover leaves each plan in exactly one of the two tables.
TEST_F(RecycleTest, AStopAtAnyRenameLeavesEachChangeWholeOrNotAtAll) {
  const platform::Date today = platform::Date::FromDtos("20261221");
  using Change = std::function<platform::Status(platform::FileSystem&, const PlanFiles&)>;
  auto schedule = [&](bool copy) -> Change {
    return [copy, today](platform::FileSystem& fs, const PlanFiles& files) {
      ScheduleArgs args;
      args.copy = copy;
      ParseIsoDate("2027-11-01", &args.start);
      if (!copy) ParseIsoDate("2026-11-02", &args.from);
      args.days = 1;
      SchoolCalendar calendar;
      ScheduleResult result;
      return SchedulePlans(fs, files, args, calendar, today, &result);
    };
  };
  const std::pair<const char*, Change> cases[] = {
      {"import",
       [&](platform::FileSystem& fs, const PlanFiles& files) {
         ImportResult result;
         return ImportPlans(fs, files, "TITLE,CLASS\nDelta,Grade 5\n", {}, today, &result);
       }},
      {"copy", schedule(true)},
      {"bump", schedule(false)},
      {"recover",
       [&](platform::FileSystem& fs, const PlanFiles& files) {
         RecoverResult result;
         return RecoverPlans(fs, files, {1}, today, &result);
       }},
  };
  // Two plans, and a third erased into the recycle table.
  auto set_up = [&] {
    SetUp();
    AddPlans({Plan("Alpha", 1), Plan("Beta", 2), Plan("Gamma", 3)});
    WithEngine(dir_, [](platform::WorkAreas& db) {
      db.Use("C:PLANS.dat", {"C:PLANS"});
      db.Goto(3);
      db.Delete();
      uint32_t kept = 0;
      ASSERT_TRUE(db.RecycleMarked(&kept).ok());
      db.Pack();
    });
    SetPlanCount(2);
  };
  auto state = [&] { return std::make_pair(StoredPlans(), Listed()); };
  // What check finds; the erase leaves the memo file's dead space behind, for the next
  // rebuild to cut.
  auto problems = [&] {
    platform::PosixFileSystem pfs;
    CheckReport report;
    EXPECT_TRUE(CheckPlanFiles(pfs, LocateHere(pfs), &report).ok());
    CheckRecycle(pfs, LocateHere(pfs), &report);
    std::vector<std::string> out;
    for (const Problem& p : report.problems) {
      // The plan count lives in the settings, beside the program rather than the plans; a stop
      // before it is raised leaves it for repair. The work files a stop leaves are reported for
      // repair too (the program's next start removes them).
      if (p.kind != ProblemKind::kPlanCount && p.kind != ProblemKind::kMemoDeadSpace &&
          p.kind != ProblemKind::kWorkFiles) {
        out.push_back(FormatProblem(p));
      }
    }
    return out;
  };
  for (const auto& [name, change] : cases) {
    set_up();
    const auto before = state();
    {
      platform::PosixFileSystem pfs;
      platform::Status s = change(pfs, LocateHere(pfs));
      ASSERT_TRUE(s.ok()) << name << ": " << s.ToString();
    }
    const auto after = state();
    ASSERT_NE(after, before) << name;
    bool stopped = true;
    for (int k = 1; stopped; ++k) {
      for (bool before_rename : {true, false}) {
        set_up();
        StoppingFileSystem stopping(k, before_rename);
        stopped = false;
        try {
          change(stopping, LocateHere(stopping)).IgnoreError();  // judged by the files it leaves
        } catch (const StoppingFileSystem::Stopped&) {
          stopped = true;
        }
        const std::string where = std::string(name) + " stopped " +
                                  (before_rename ? "before" : "after") + " rename " +
                                  std::to_string(k);
        const auto now = state();  // opened as the program opens them: a pending swap finished
        EXPECT_TRUE(now == before || now == after) << where;
        EXPECT_EQ(problems(), std::vector<std::string>{}) << where;
      }
    }
  }
}

}  // namespace
}  // namespace companion
