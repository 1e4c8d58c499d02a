// What an interrupted rebuild or writer leaves beside the plan files, through the companion's
// own entry point: check reports it and repair settles it, saying how.
#include <gtest/gtest.h>

#include "companion/companion.h"
#include "companion/companion_test_util.h"
#include "platform/db/file_swap.h"

namespace companion {
namespace {

// The posix file system with the first rename of TEMP.DBT refused, so that a swap stops with
// its journal written and nothing renamed, as a rebuild killed there leaves it.
class StopAtTheFirstRename : public platform::PosixFileSystem {
 protected:
  platform::Status RenameEntry(const std::string& from, const std::string& to) override {
    if (from.size() >= 8 && from.compare(from.size() - 8, 8, "TEMP.DBT") == 0 && !stopped_) {
      stopped_ = true;
      return platform::Status::IOError("killed");
    }
    return PosixFileSystem::RenameEntry(from, to);
  }
  bool stopped_ = false;
};

class LeftBehindTest : public CompanionTest {
 protected:
  // Two plans, and a new pair with a third one waiting under the work names behind a
  // journal (its texts after the old ones, so the old table reads in either memo file).
  void LeaveAPendingSwap() {
    AddPlans({{"Fractions"}, {"Decimals"}});
    plans_ = StoredPlans();
    fs::copy_file(dir_ / "PLANS.DAT", dir_ / "TEMP.DBF");
    fs::copy_file(dir_ / "PLANS.DBT", dir_ / "TEMP.DBT");
    WithEngine(dir_, [](platform::WorkAreas& db) {
      db.Use("C:TEMP.DBF");
      db.Append();
      db.Replace("TITLE", platform::Value{std::string("Percentages")});
      db.Replace("METHOD", platform::Value{std::string("By hundreds")});
    });
    StopAtTheFirstRename fs;
    const std::string d = dir_.string() + "/";
    ASSERT_FALSE(platform::SwapInFiles(
                     fs, d + "PLANS.DAT.SWP",
                     {{d + "TEMP.DBT", d + "PLANS.DBT"}, {d + "TEMP.DBF", d + "PLANS.DAT"}})
                     .ok());
    ASSERT_TRUE(fs::exists(dir_ / "PLANS.DAT.SWP"));
    ASSERT_EQ(StoredPlans().size(), 3u);  // a reader reads the new pair where it waits
  }
  std::string Said(const RunResult& r) const { return r.out + r.err; }
  std::vector<StoredPlan> plans_;
};

TEST_F(LeftBehindTest, APendingSwapIsReportedAndRepairFinishesIt) {
  LeaveAPendingSwap();
  RunResult check = Run({"check"});
  EXPECT_EQ(check.exit, kExitProblems);
  EXPECT_NE(Said(check).find("an interrupted rebuild left its new files to be put in place"),
            std::string::npos)
      << Said(check);
  RunResult repair = Run({"repair"});
  EXPECT_EQ(repair.exit, kExitOk) << Said(repair);
  EXPECT_FALSE(fs::exists(dir_ / "PLANS.DAT.SWP"));
  EXPECT_FALSE(fs::exists(dir_ / "TEMP.DBF"));
  EXPECT_EQ(StoredPlans().size(), 3u);
  EXPECT_EQ(Run({"check"}).exit, kExitOk);
}

// A journal that cannot be decided is never called sound: check says why, repair says its
// choice (the files as they stand, the journal set aside) and the work files go.
TEST_F(LeftBehindTest, AJournalThatCannotBeDecidedIsReportedKeptAndSetAsideByRepair) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    const char* why;
  };
  const Case cases[] = {
      {"a damaged journal",
       [](const fs::path& d) { std::ofstream(d / "PLANS.DAT.SWP", std::ios::app) << "x"; },
       "the journal is cut short"},
      {"the new table deleted by hand after the memo file's rename",
       [](const fs::path& d) {
         fs::rename(d / "TEMP.DBT", d / "PLANS.DBT");
         fs::remove(d / "TEMP.DBF");
       },
       "TEMP.DBF is gone while PLANS.DAT is still the file it was to replace"},
      {"a journal line naming an absolute path",
       [](const fs::path& d) { std::ofstream(d / "PLANS.DAT.SWP") << "TEMP.DBF\t/tmp/x\nend\n"; },
       "outside its directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"PLANS.DAT.SWP", "PLANS.DAT.SWP.KEPT", "TEMP.DBF", "TEMP.DBT"}) {
      fs::remove(dir_ / f);
    }
    MakeProgramDir(dir_);
    LeaveAPendingSwap();
    c.damage(dir_);
    const std::string journal = ReadFile(dir_ / "PLANS.DAT.SWP");
    RunResult check = Run({"check"});
    EXPECT_EQ(check.exit, kExitProblems);
    EXPECT_NE(Said(check).find(c.why), std::string::npos) << Said(check);
    EXPECT_NE(Said(check).find("sets the journal aside as PLANS.DAT.SWP.KEPT"), std::string::npos);
    // The reading commands refuse rather than read the wrong files.
    EXPECT_NE(Run({"export"}).exit, kExitOk);
    RunResult repair = Run({"repair"});
    EXPECT_EQ(repair.exit, kExitOk) << Said(repair);
    EXPECT_NE(Said(repair).find("set aside as PLANS.DAT.SWP.KEPT"), std::string::npos)
        << Said(repair);
    EXPECT_EQ(ReadFile(dir_ / "PLANS.DAT.SWP.KEPT"), journal);
    EXPECT_FALSE(fs::exists(dir_ / "TEMP.DBT"));
    EXPECT_EQ(StoredPlans(), plans_);
    EXPECT_EQ(Run({"check"}).exit, kExitOk);
  }
}

TEST_F(LeftBehindTest, LeftoverWorkFilesAreReportedAndRepairRemovesThem) {
  AddPlans({{"Fractions"}});
  for (const char* f : {"TEMP.DBF.$$$", "TEMP.DBT.$$$", "PLANS.DBT.new"}) {
    std::ofstream(dir_ / f) << "half a copy";
  }
  RunResult check = Run({"check"});
  EXPECT_EQ(check.exit, kExitProblems);
  for (const char* f : {"TEMP.DBF.$$$", "TEMP.DBT.$$$", "PLANS.DBT.new"}) {
    EXPECT_NE(Said(check).find(f), std::string::npos) << Said(check);
  }
  EXPECT_EQ(Run({"repair"}).exit, kExitOk);
  for (const char* f : {"TEMP.DBF.$$$", "TEMP.DBT.$$$", "PLANS.DBT.new"}) {
    EXPECT_FALSE(fs::exists(dir_ / f)) << f;
  }
  EXPECT_EQ(Run({"check"}).exit, kExitOk);
}

}  // namespace
}  // namespace companion
