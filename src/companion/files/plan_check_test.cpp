/*
 * Builds a small set of plan files in a fresh directory, damages one of them at known bytes, and
 * compares what the check reports and the repair leaves with what is expected. The fixture
 * supplies the same four records to each test, and the table-driven tests rebuild the directory
 * for every case so that no damage carries over. Mendable damage goes through RepairPlanFiles
 * directly, where the fixes and kept copies can be inspected. Damage that cannot be mended goes
 * through the command, where the exit code and the untouched bytes matter.
 */
#include "companion/files/plan_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "companion/companion_test_util.h"
#include "platform/db/table.h"

namespace companion {
namespace {

// Offset of the first record: a 32-byte file header, eleven field descriptors of 32 bytes and one
// terminator, 32 + 352 + 1 = 385.
constexpr size_t kHeaderLength = 385;  // the plan table's
constexpr size_t kRecordLength = 133;

class PlanCheckTest : public CompanionTest {
 protected:
  // The count is 3 although four records are stored, because one sample plan is marked deleted.
  void SetUp() override {
    CompanionTest::SetUp();
    AddPlans(SamplePlans());
    SetPlanCount(3);
  }
  PlanFiles Files() const {
    PlanFiles f;
    f.table = Table().string();
    f.memo = Memo().string();
    f.index = Index().string();
    f.settings = (dir_ / "COLOUR.SET").string();
    return f;
  }
  // A damaged file must still give an OK status: the status only tells whether the check could be
  // carried out, and the damage is in the report.
  CheckReport Check() {
    CheckReport r;
    platform::Status s = CheckPlanFiles(pfs_, Files(), &r);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return r;
  }
  // A record appended behind the engine's back (the index does not hear of it).
  void AppendRawRecord(const std::string& title) {
    std::unique_ptr<platform::Table> t;
    ASSERT_TRUE(platform::Table::Open(pfs_, Table().string(), Memo().string(), true, &t).ok());
    std::string rec = t->BlankRecord();
    // Position 0 of a record is its deletion mark, so the title starts at 1; the blank mark keeps
    // the new record a live plan.
    rec.replace(1, title.size(), title);
    ASSERT_TRUE(t->Append(rec.data()).ok());
    ASSERT_TRUE(t->Sync().ok());
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> out;
    for (const StoredPlan& p : StoredPlans()) {
      std::string t = p.fixed.substr(0, 30);
      // Trailing blanks pad the 30-byte title field. For an all-blank title find_last_not_of gives
      // npos, and npos + 1 wraps to 0, so the result is empty.
      out.push_back(t.substr(0, t.find_last_not_of(' ') + 1));
    }
    return out;
  }

  platform::PosixFileSystem pfs_;
};

// The expected titles in record order, the marked record included. The third fills its field to
// the last byte, so it has no padding to trim.
const std::vector<std::string> kTitles = {"Volcanoes, \"hot\" rocks", "Atoms", std::string(30, 'M'),
                                          "fractions"};

TEST_F(PlanCheckTest, SoundFilesHaveNoProblems) {
  CheckReport r = Check();
  EXPECT_TRUE(r.sound()) << (r.problems.empty() ? "" : FormatProblem(r.problems[0]));
  EXPECT_EQ(r.records, 4u);
  EXPECT_EQ(r.plans, 3u);
  // The rebuilds count the marked records too; that count is sound as well.
  SetPlanCount(4);
  EXPECT_TRUE(Check().sound());
}

// Each kind of damage the repair claims to mend: found by the check, mended with a copy kept,
// and the plans all there afterwards.
TEST_F(PlanCheckTest, CheckFindsEachMendableDamageAndRepairMendsIt) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    ProblemKind kind;
    std::vector<std::string> titles;  // afterwards
    std::vector<const char*> copied;  // files kept before they changed
  };
  const Case cases[] = {
      {"count too high",
       [&] { SetU32(Table(), 4, 6); },
       ProblemKind::kCountTooHigh,
       kTitles,
       {"PLANS.DAT"}},
      {"count too low",  // an append whose count never reached the header
       [&] { SetU32(Table(), 4, 3); },
       ProblemKind::kRecordsBeyondCount,
       kTitles,
       {"PLANS.DAT"}},
      {"end byte missing",
       [&] { Shrink(Table(), 1); },
       ProblemKind::kMissingEndMarker,
       kTitles,
       {"PLANS.DAT"}},
      {"junk after the end byte",
       [&] { AppendBytes(Table(), "left over from a pack"); },
       ProblemKind::kBytesAfterRecords,
       kTitles,
       {"PLANS.DAT"}},
      {"half a record",
       [&] {
         // Dropping the end byte first puts the new bytes where a fifth record would begin: a
         // blank deletion mark and 12 characters, far short of a whole record.
         Shrink(Table(), 1);
         AppendBytes(Table(), " Half written");
       },
       ProblemKind::kBytesAfterRecords,
       kTitles,
       {"PLANS.DAT"}},
      {"index missing", [&] { fs::remove(Index()); }, ProblemKind::kIndexMissing, kTitles, {}},
      {"index damaged",
       [&] { SetBytes(Index(), 1024, std::string(8, '\xFF')); },
       ProblemKind::kIndexDamaged,
       kTitles,
       {"PLANS.NTX"}},
      {"index header damaged",
       [&] { SetBytes(Index(), 12, std::string(4, '\0')); },
       ProblemKind::kIndexDamaged,
       kTitles,
       {"PLANS.NTX"}},
      {"index out of date",
       [&] { AppendRawRecord("Added elsewhere"); },
       ProblemKind::kIndexOutOfDate,
       {kTitles[0], kTitles[1], kTitles[2], kTitles[3], "Added elsewhere"},
       {"PLANS.NTX", "COLOUR.SET"}},  // a fourth plan to count
      {"plan count", [&] { SetPlanCount(17); }, ProblemKind::kPlanCount, kTitles, {"COLOUR.SET"}},
      {"memo next free block",
       [&] { SetU32(Memo(), 0, 1); },
       ProblemKind::kMemoHeader,
       kTitles,
       {"PLANS.DBT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per case, so the directory is made anew here; otherwise a case
    // would start from the files the previous one repaired.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    MakeProgramDir(dir_);
    AddPlans(SamplePlans());
    SetPlanCount(3);
    // Taken before the damage, as the reference for the comparison after the repair.
    const std::vector<StoredPlan> plans = StoredPlans();
    c.damage();
    CheckReport before = Check();
    ASSERT_TRUE(before.Has(c.kind))
        << (before.problems.empty() ? "sound" : before.problems[0].text);
    for (const Problem& p : before.problems) EXPECT_TRUE(p.repairable) << FormatProblem(p);

    RepairResult r;
    ASSERT_TRUE(
        RepairPlanFiles(pfs_, Files(), platform::Date::FromDtos("20261221"), "STAMP", &r).ok());
    // The message is only evaluated when the expectation fails, so problems[0] is not touched on
    // an empty list.
    EXPECT_TRUE(r.after.sound()) << FormatProblem(r.after.problems[0]);
    EXPECT_TRUE(Check().sound());
    EXPECT_EQ(Titles(), c.titles);
    std::vector<StoredPlan> now = StoredPlans();
    // The out-of-date index case ends with five records, so the list is cut to the original four.
    // A list that came back shorter stays short and fails the comparison.
    now.resize(std::min(now.size(), plans.size()));
    EXPECT_EQ(now, plans);  // every field and section as it was
    // Both number and order of the copies are fixed. A missing index has nothing to copy, hence
    // its empty list.
    ASSERT_EQ(r.backups.size(), c.copied.size());
    for (size_t i = 0; i < c.copied.size(); ++i) {
      EXPECT_EQ(r.backups[i], (dir_ / (std::string(c.copied[i]) + ".STAMP.bak")).string());
      EXPECT_TRUE(fs::exists(r.backups[i]));
    }
  }
}

TEST_F(PlanCheckTest, AnIndexRebuiltForDamageKeepsItsKeyAndAMissingOneGetsTheTitle) {
  // Indexing on LESSON rather than TITLE lets the test tell an index rebuilt on its own key from
  // one given the default key.
  WithEngine(dir_, [](platform::WorkAreas& db) {
    db.Use("C:PLANS.dat");
    db.IndexOn("LESSON", "C:PLANS");
  });
  // The damage lies beyond the first 1024 bytes, so the header with the key expression can still
  // be read.
  SetBytes(Index(), 1024 + 2, "\xFF\xFF");  // a page's offset table
  RepairResult r;
  ASSERT_TRUE(RepairPlanFiles(pfs_, Files(), {}, "S1", &r).ok());
  ASSERT_EQ(r.done.size(), 1u);
  EXPECT_EQ(r.done[0], "PLANS.NTX: rebuilt on its own key (LESSON)");
  fs::remove(Index());
  ASSERT_TRUE(RepairPlanFiles(pfs_, Files(), {}, "S2", &r).ok());
  // The result object is used a second time, so the newest line is looked at rather than the
  // number of lines.
  EXPECT_EQ(r.done.back(), "PLANS.NTX: rebuilt on TITLE, the key a new plan table gets (TITLE)");
}

TEST_F(PlanCheckTest, DamageThatCannotBeMendedWithoutGuessingIsReportedAndLeftAlone) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    ProblemKind kind;
  };
  // The first two cases hit the same ten-byte memo reference of the first record: 1 + 30 + 30 + 8
  // + 8 + 2 + 4 is 83, as is 1 + 82. The field list case overwrites the type letter of the first
  // descriptor, 11 bytes into it.
  const Case cases[] = {
      {"memo reference not a number",
       [&] { SetBytes(Table(), kHeaderLength + 1 + 30 + 30 + 8 + 8 + 2 + 4, "      x123"); },
       ProblemKind::kMemoReference},
      {"memo reference past the end",
       [&] { SetBytes(Table(), kHeaderLength + 1 + 82, "      9999"); },
       ProblemKind::kMemoReference},
      {"memo cut short", [&] { Shrink(Memo(), 600); }, ProblemKind::kMemoReference},
      {"memo file missing", [&] { fs::remove(Memo()); }, ProblemKind::kMemoMissing},
      {"field list damaged", [&] { SetBytes(Table(), 32 + 11, "X"); },
       ProblemKind::kTableUnreadable},
      {"table missing", [&] { fs::remove(Table()); }, ProblemKind::kTableMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    MakeProgramDir(dir_);
    AddPlans(SamplePlans());
    SetPlanCount(3);
    c.damage();
    CheckReport before = Check();
    ASSERT_TRUE(before.Has(c.kind))
        << (before.problems.empty() ? "sound" : before.problems[0].text);
    // Some damage brings a mendable problem along, and the repair may then rightly change files.
    // Only when nothing is mendable must every file stay byte for byte the same.
    const bool some_mendable = std::any_of(before.problems.begin(), before.problems.end(),
                                           [](const Problem& p) { return p.repairable; });
    auto files = Snapshot();
    RunResult run = Run({"repair"});
    EXPECT_EQ(run.exit, kExitProblems) << run.out << run.err;
    EXPECT_NE(run.out.find("(repair cannot mend this)"), std::string::npos) << run.out;
    auto after = Snapshot();
    // The lock file belongs to the run of the command, not to the plan files, so it is left out of
    // the comparison.
    after.erase("PLANS.LCK");
    if (!some_mendable) {
      EXPECT_EQ(after, files);
    }
  }
}

TEST_F(PlanCheckTest, TheCommandReportsOneLinePerProblemAndItsExitSaysWhetherAllIsSound) {
  RunResult r = Run({"check"});
  EXPECT_EQ(r.exit, kExitOk);
  EXPECT_EQ(r.out, "PLANS.DAT: sound, 3 plans\n");
  SetPlanCount(9);
  // Two files are wrong at once, which also fixes the order of the lines: the table before the
  // settings.
  Shrink(Table(), 1);
  r = Run({"check"});
  EXPECT_EQ(r.exit, kExitProblems);
  EXPECT_EQ(r.out,
            "PLANS.DAT: the end-of-file byte after the last record is missing (repair mends this)\n"
            "COLOUR.SET: the plan count is 9, the table holds 3 plans (4 records with the marked "
            "ones) (repair mends this)\n");
  r = Run({"repair"});
  EXPECT_EQ(r.exit, kExitOk) << r.out;
  EXPECT_NE(r.out.find("mended COLOUR.SET: the plan count is now 3"), std::string::npos) << r.out;
  EXPECT_EQ(PlanCount(), 3);
}

}  // namespace
}  // namespace companion
