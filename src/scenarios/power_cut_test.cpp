// The program itself on a file system that forgets at a power cut whatever was never made
// durable: adding a plan with a section, changing a plan's class and erasing a plan, each cut at
// every call that writes. After each cut the next start finds the plans of before or of after,
// each whole with its texts, and the files sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/db/ntx_check.h"
#include "platform/db/table.h"
#include "platform/db/work_areas.h"
#include "platform/dos/crash_file_system.h"
#include "program/program_test_fixture.h"

namespace scenarios {
namespace {

namespace fs = std::filesystem;
using program::ProgramTest;

using platform::CrashFileSystem;
using platform::KeyEvent;
using platform::KeyId;

// The program's view of a crash file system that outlives each run of the program.
class BorrowedFs : public platform::FileSystem {
 public:
  explicit BorrowedFs(CrashFileSystem& fs) : fs_(fs) {}
  platform::Status Open(const std::string& p, platform::OpenMode m,
                        std::unique_ptr<platform::File>* f) override {
    return fs_.Open(p, m, f);
  }
  bool Exists(const std::string& p) override { return fs_.Exists(p); }
  bool IsDirectory(const std::string& p) override { return fs_.IsDirectory(p); }
  platform::Status Remove(const std::string& p) override { return fs_.Remove(p); }
  platform::Status SyncDirectory(const std::string& d) override { return fs_.SyncDirectory(d); }
  platform::Status List(const std::string& d, std::vector<std::string>* n) override {
    return fs_.List(d, n);
  }
  platform::Status FreeBytes(const std::string& d, uint64_t* b) override {
    return fs_.FreeBytes(d, b);
  }

 protected:
  // The crash file system's own rename, whose directory sync the base class repeats.
  platform::Status RenameEntry(const std::string& a, const std::string& b) override {
    return fs_.Rename(a, b);
  }

 private:
  CrashFileSystem& fs_;
};

class PowerCutProgramTest : public ProgramTest {
 protected:
  // A start of the program on the crash file system.
  void NewRunOnCrashFs() {
    run_.reset();
    platform::FileSetup files;
    files.fs = std::make_unique<BorrowedFs>(*crash_);
    files.start_dir = dir_.string();
    files.env = [](const std::string&) { return std::optional<std::string>(); };
    run_ = std::make_unique<platform::ScriptedRuntime>(std::move(files));
  }
  // The program directory with the shipped files and two plans, durable in the crash file
  // system; the seed the sweeps start from.
  void Seed() {
    crash_->AddDirectory(dir_.string());
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.is_regular_file())
        crash_->SetDurable(e.path().string(), ReadFile(e.path().filename().string()));
    }
    NewRunOnCrashFs();
    CompleteSettings();
    platform::WorkAreas& db = rt().db();
    db.Select(1);
    db.Use("C:PLANS.dat", {"C:PLANS"});
    for (const char* title : {"Fractions", "Decimals"}) {
      db.Append();
      db.Replace("TITLE", platform::Value{std::string(title)});
      db.Replace("METHOD", platform::Value{std::string("Method of ") + title});
    }
    db.Close();
    SetSetting("FET", platform::Value{2.0});
    run_.reset();
    ASSERT_TRUE(crash_->SyncDirectory(dir_.string()).ok());
    crash_->PowerCut();
    for (const std::string& p : crash_->Paths()) seed_[p] = crash_->Contents(p);
  }
  void Restore() {
    run_.reset();
    crash_ = std::make_unique<CrashFileSystem>();
    crash_->AddDirectory(dir_.string());
    for (const auto& [p, bytes] : seed_) crash_->SetDurable(p, bytes);
  }

  // The live plans as "title|class|method", sorted, read by a start of the program's engine; false
  // with `why` when the files do not open or are unsound.
  bool LivePlans(std::vector<std::string>* plans, std::string* why) {
    plans->clear();
    NewRunOnCrashFs();
    std::string failure;
    for (auto k :
         {platform::FailureKind::kOpen, platform::FailureKind::kDb, platform::FailureKind::kMisc}) {
      rt().failures().Install(k, [&failure](const platform::Failure& f) {
        failure = f.info;
        return false;
      });
    }
    platform::WorkAreas& db = rt().db();
    db.Select(1);
    db.SetHideDeleted(true);
    if (!db.Use("C:PLANS.dat", {"C:PLANS"}) || !failure.empty()) {
      *why = "the plan files do not open: " + failure;
      return false;
    }
    for (db.GoTop(); !db.Eof(); db.Skip(1)) {
      std::string plan;
      for (const char* f : {"TITLE", "CLASS"}) {
        std::string text = std::get<std::string>(db.Get(f));
        plan += text.erase(text.find_last_not_of(' ') + 1) + "|";
      }
      plans->push_back(plan + std::get<std::string>(db.Get("METHOD")));
    }
    db.Close();
    run_.reset();
    std::unique_ptr<platform::Table> t;
    const std::string table = (dir_ / "PLANS.DAT").string();
    platform::Status s =
        platform::Table::Open(*crash_, table, (dir_ / "PLANS.DBT").string(), false, &t);
    platform::IndexCheckResult r;
    if (s.ok())
      s = platform::CheckIndexFile(*crash_, (dir_ / "PLANS.NTX").string(), t.get(), false, &r);
    if (!s.ok() || !failure.empty()) {
      *why = "unsound: " + (failure.empty() ? s.ToString() : failure);
      return false;
    }
    std::sort(plans->begin(), plans->end());
    return true;
  }

  // Runs `keys` as a start of the program, cut after `k` writing calls (-1: no cut).
  void RunCut(const std::function<void()>& keys, int64_t k) {
    Restore();
    NewRunOnCrashFs();
    crash_->CutAfter(k);
    keys();
    RunProgram();
    run_.reset();  // its last flush meets the cut too
  }

  // Sweeps the program's run of `keys`; the number of cuts tried.
  int Sweep(const char* what, const std::function<void()>& keys) {
    std::vector<std::string> before, after, plans;
    std::string why;
    Restore();
    EXPECT_TRUE(LivePlans(&before, &why)) << why;
    RunCut(keys, -1);
    EXPECT_TRUE(LivePlans(&after, &why)) << what << ": " << why;
    EXPECT_NE(before, after) << what << ": the keys did nothing";
    int cuts = 0;
    std::mt19937 rng(11);
    for (int64_t k = 0;; ++k) {
      RunCut(keys, k);
      const bool finished = !crash_->cut();
      // Every other cut keeps a random part of what was written and not synced.
      crash_->PowerCut(k % 2 == 1 ? &rng : nullptr);
      ++cuts;
      if (!LivePlans(&plans, &why)) {
        ADD_FAILURE() << what << ", cut after " << k << " writes: " << why;
        break;
      }
      if (finished) {
        EXPECT_EQ(plans, after) << what << ": the finished run is undone";
        break;
      }
      if (plans != before && plans != after) {
        ADD_FAILURE() << what << ", cut after " << k << " writes: the plans are neither of "
                      << "before nor of after";
        break;
      }
    }
    return cuts;
  }

  std::unique_ptr<CrashFileSystem> crash_ = std::make_unique<CrashFileSystem>();
  std::map<std::string, std::string> seed_;
};

TEST_F(PowerCutProgramTest, AddingChangingAndErasingPlansSurviveAPowerCutAtEveryWrite) {
  Seed();
  struct Case {
    const char* what;
    std::function<void(platform::ScriptedTerminal&)> keys;
  };
  const Case cases[] = {
      {"adding a plan with a section",
       [](platform::ScriptedTerminal& t) {
         t.Type("x");
         t.Type("a");
         t.Keys({KeyId::kEnter});
         t.Type("Percentages");
         t.Keys({KeyId::kPgDn, KeyId::kEnter});
         t.Type("By hundreds");
         t.Key(KeyEvent::Alt('W'));
         t.Keys({KeyId::kPgDn});
         t.Type("n");
       }},
      {"changing a plan's class",
       [](platform::ScriptedTerminal& t) {
         t.Type("x");
         t.Type("c");
         t.Keys({KeyId::kEnter, KeyId::kEnter, KeyId::kEnter});
         t.Type("Grade 5\r");
         t.Keys({KeyId::kEsc, KeyId::kEsc, KeyId::kEsc});
       }},
      {"erasing a plan",
       [](platform::ScriptedTerminal& t) {
         t.Type("x");
         t.Type("e");
         t.Keys({KeyId::kEnter});
         t.Type("y");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int cuts = Sweep(c.what, [&] {
      c.keys(term());
      ExitProgram();
    });
    EXPECT_GT(cuts, 5) << c.what;
    RecordProperty(c.what, cuts);
  }
}

}  // namespace
}  // namespace scenarios
