// The companion's writers stopped by a power cut at each call that writes, on a file system that
// then forgets whatever was never made durable: after each cut the files open as the program
// opens them, check sound, and hold the plans (and the kept plans) of before or of after, whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "companion/companion_test_util.h"
#include "companion/files/plan_check.h"
#include "companion/keeping/plan_recycle.h"
#include "planfiles/settings_record.h"
#include "platform/db/file_swap.h"
#include "platform/db/recycle_bin.h"
#include "platform/dos/crash_file_system.h"

namespace companion {
namespace {

using platform::CrashFileSystem;
using platform::Status;

using Image = std::map<std::string, std::string>;  // path -> durable bytes

// A planted fault for the tests of the tests: the crash file system seen through a layer whose
// syncs of the files with a name ending in one of `endings` report success and do nothing, as a
// writer that forgot them would leave its files.
class SyncDroppingFs : public platform::FileSystem {
 public:
  SyncDroppingFs(CrashFileSystem& fs, std::vector<std::string> endings)
      : fs_(fs), endings_(std::move(endings)) {}
  Status Open(const std::string& p, platform::OpenMode m,
              std::unique_ptr<platform::File>* f) override {
    Status s = fs_.Open(p, m, f);
    for (const std::string& e : endings_) {
      if (s.ok() && p.size() >= e.size() && p.compare(p.size() - e.size(), e.size(), e) == 0) {
        *f = std::make_unique<Unsynced>(std::move(*f));
        break;
      }
    }
    return s;
  }
  bool Exists(const std::string& p) override { return fs_.Exists(p); }
  bool IsDirectory(const std::string& p) override { return fs_.IsDirectory(p); }
  Status Remove(const std::string& p) override { return fs_.Remove(p); }
  Status SyncDirectory(const std::string& d) override { return fs_.SyncDirectory(d); }
  Status List(const std::string& d, std::vector<std::string>* n) override { return fs_.List(d, n); }
  Status FreeBytes(const std::string& d, uint64_t* b) override { return fs_.FreeBytes(d, b); }

 protected:
  // The crash file system's own rename, whose directory sync the base class repeats.
  Status RenameEntry(const std::string& a, const std::string& b) override {
    return fs_.Rename(a, b);
  }

 private:
  struct Unsynced : platform::File {
    explicit Unsynced(std::unique_ptr<platform::File> f) : f_(std::move(f)) {}
    Status Read(uint64_t o, size_t n, char* d, size_t* g) override { return f_->Read(o, n, d, g); }
    Status Write(uint64_t o, std::string_view d) override { return f_->Write(o, d); }
    Status Size(uint64_t* s) override { return f_->Size(s); }
    Status Truncate(uint64_t s) override { return f_->Truncate(s); }
    Status Sync() override { return Status::OK(); }
    std::unique_ptr<platform::File> f_;
  };
  CrashFileSystem& fs_;
  std::vector<std::string> endings_;
};

// What the sweep compares: every record of the plan table and of the recycle table, each with
// its fixed fields as stored and its texts; the plan count of the settings; and, for init, the
// shipped files in the program directory ("missing", or "there: " and the bytes).
struct State {
  std::vector<std::string> plans, kept;
  double count = -1;
  std::string settings;  // the settings record but the plan count, as stored
  std::map<std::string, std::string> shipped;
  bool SamePlans(const State& o) const { return plans == o.plans && kept == o.kept; }
};

// Each record of the table at `table` (none when it is missing): its deletion mark and fixed
// fields as stored, then every text.
Status ReadRecords(platform::FileSystem& fs, const std::string& table, const std::string& memo,
                   std::vector<std::string>* out) {
  out->clear();
  if (!fs.Exists(table)) return Status::OK();
  std::unique_ptr<platform::Table> t;
  Status s = platform::Table::Open(fs, table, memo, false, &t);
  if (s.ok() && t->needs_repair()) s = Status::Corruption(table + ": counts records it lacks");
  std::string rec(s.ok() ? static_cast<size_t>(t->record_length()) : 0, ' ');
  for (uint32_t r = 1; s.ok() && r <= t->count(); ++r) {
    s = t->Read(r, rec.data());
    std::string line(1, rec[0]);
    for (size_t i = 0; s.ok() && i < t->fields().size(); ++i) {
      const platform::FieldDesc& f = t->fields()[i];
      platform::Value v;
      if (f.type != 'M') {
        line += "|" + rec.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.length));
      } else if ((s = t->Get(rec.data(), static_cast<int>(i), &v)).ok()) {
        line += "|" + std::get<std::string>(v);
      }
    }
    out->push_back(line);
  }
  return s;
}

class PowerCutCompanionTest : public CompanionTest {
 protected:
  // The seed on the host: plans with their texts and dates, two of them erased into the recycle
  // table, a backup of those, then two more plans; the plan count right, a CSV of the plans to
  // import; every file of the program directory and of the shipped files in `seed_`.
  void SetUp() override {
    CompanionTest::SetUp();
    std::vector<TestPlan> plans;
    for (int i = 0; i < 6; ++i) {
      TestPlan p;
      p.title = "Plan " + std::to_string(i);
      p.cls = "Grade 5";
      p.start = "2026110" + std::to_string(2 + i % 4);
      p.dates = 1;
      p.lesson = i;
      p.sections = {"Method " + p.title, "Goals\r\n" + p.title, "", std::string(600, 'm'),
                    "Evaluation \x82"};
      plans.push_back(p);
    }
    AddPlans({plans.begin(), plans.begin() + 4});
    WithEngine(dir_, [](platform::WorkAreas& db) {
      db.Use("C:PLANS.dat", {"C:PLANS"});
      for (uint32_t r : {1u, 3u}) {
        db.Goto(r);
        db.Delete();
      }
      uint32_t kept = 0;
      ASSERT_TRUE(db.RecycleMarked(&kept).ok());
      ASSERT_EQ(kept, 2u);
      db.Pack();
    });
    SetPlanCount(2);
    SetTeacher("Archived");
    archive_ = (MakeDir("archive") / "plans.tar.gz").string();
    ASSERT_EQ(Run({"backup", "--output", archive_}).exit, kExitOk);
    AddPlans({plans.begin() + 4, plans.end()});
    SetPlanCount(4);
    SetTeacher("Present");
    ASSERT_EQ(Run({"export", "--output", "in.csv"}).exit, kExitOk);
    RunResult check = Run({"check"});
    ASSERT_EQ(check.exit, kExitOk) << check.out << check.err;
    for (const fs::path& d : {dir_, fs::path(QB_SHARE_DIR)}) {
      for (const auto& e : fs::directory_iterator(d)) {
        if (e.is_regular_file()) seed_[e.path().string()] = ReadFile(e.path());
      }
    }
  }

  std::string Dir() const { return dir_.string(); }
  void SetTeacher(const std::string& name) {
    WithEngine(dir_, [&](platform::WorkAreas& db) {
      db.Use("COLOUR.SET");
      db.Replace("PROP", platform::Value{name});
    });
  }

  void Load(CrashFileSystem& fs, const Image& image) const {
    fs.AddDirectory(Dir());
    fs.AddDirectory(QB_SHARE_DIR);
    for (const auto& [path, bytes] : image) fs.SetDurable(path, bytes);
  }

  int RunOn(platform::FileSystem& fs, const std::vector<std::string>& args) const {
    Environment env;
    env.start_dir = Dir();
    env.share_dir = QB_SHARE_DIR;
    env.env = [](const std::string&) { return std::optional<std::string>(); };
    std::ostringstream out, err;
    std::istringstream in;
    return RunCompanion(args, env, fs, out, err, in);
  }

  // Opens the plan files as the program's start does: the engine's writable open under the
  // lock finishes a pending swap and rebuilds a marked index, then the work files a stopped
  // writer left are removed. Then the companion's own check (its problems in `problems`, the
  // first said in `why`) and what the files hold. False with `why` when they cannot be read.
  bool OpenAsTheProgram(CrashFileSystem& fs, State* state, std::vector<ProblemKind>* problems,
                        std::string* why) const {
    {
      platform::ManualClock clock(platform::Date::FromDtos("20261221"));
      platform::Drives drives(fs, Dir(),
                              [](const std::string&) { return std::optional<std::string>(); });
      platform::FailureHooks hooks;
      std::vector<std::string> failures;
      for (auto k : {platform::FailureKind::kExpr, platform::FailureKind::kUndef,
                     platform::FailureKind::kMisc, platform::FailureKind::kDb,
                     platform::FailureKind::kOpen, platform::FailureKind::kPrint}) {
        hooks.Install(k, [&failures](const platform::Failure& f) {
          failures.push_back(f.info.empty() ? platform::Describe(f.fault) : f.info);
          return false;
        });
      }
      platform::WorkAreas db(fs, clock, drives, hooks);
      db.Select(1);
      db.Use("C:PLANS.dat", {"C:PLANS"});
      db.CloseAll();
      if (!failures.empty()) {
        *why = "the program's open fails: " + failures.front();
        return false;
      }
    }
    PlanFiles files;
    Environment env;
    env.start_dir = Dir();
    env.env = [](const std::string&) { return std::optional<std::string>(); };
    Status s = LocatePlanFiles(fs, env, "", &files);
    std::vector<std::string> left;
    if (s.ok()) {
      s = platform::FindLeftoverWorkFiles(fs, {files.table, files.memo, files.index},
                                          platform::PendingSwapPath(files.table), &left);
    }
    for (const std::string& l : left) {
      if (s.ok()) s = fs.Remove(l);
    }
    CheckReport report;
    if (s.ok()) s = CheckPlanFiles(fs, files, &report);
    if (s.ok()) CheckRecycle(fs, files, &report);
    const platform::RecyclePaths bin = platform::RecyclePathsFor(files.table);
    if (s.ok()) s = ReadRecords(fs, files.table, files.memo, &state->plans);
    if (s.ok()) s = ReadRecords(fs, bin.table, bin.memo, &state->kept);
    std::unique_ptr<platform::Table> settings;
    if (s.ok()) s = platform::Table::Open(fs, files.settings, "", false, &settings);
    std::string rec(s.ok() ? static_cast<size_t>(settings->record_length()) : 0, ' ');
    if (s.ok()) s = settings->Read(1, rec.data());
    platform::Value count;
    if (s.ok()) s = settings->Get(rec.data(), settings->FieldIndex("FET"), &count);
    if (!s.ok()) {
      *why = s.ToString();
      return false;
    }
    state->count = std::get<double>(count);
    state->settings.clear();
    for (const platform::FieldDesc& f : settings->fields()) {
      if (f.name == planfiles::kPlanCount) continue;
      state->settings += rec.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.length));
    }
    for (const auto& [path, bytes] : seed_) {
      if (path.rfind(QB_SHARE_DIR, 0) != 0) continue;
      const std::string here = Dir() + "/" + BaseName(path);
      state->shipped[here] = fs.Exists(here) ? "there: " + fs.Contents(here) : "missing";
    }
    problems->clear();
    for (const Problem& p : report.problems) {
      problems->push_back(p.kind);
      if (why->empty()) *why = FormatProblem(p);
    }
    return true;
  }

  struct Operation {
    const char* name;
    std::vector<std::string> args;
    std::function<void(Image*)> seed;  // what this operation's seed differs in
    // restore puts the archived settings in place after the swap of the plan files, so a cut
    // between the two leaves the plans of the archive with the settings of before (and their
    // work copy beside them); a rerun of restore puts them in place.
    bool settings_may_lag = false;
  };

  static std::vector<Operation> Operations(const std::string& archive, const std::string& dir) {
    return {{"import", {"import", "in.csv"}, nullptr},
            {"copy", {"copy", "--start", "2027-01-04"}, nullptr},
            {"bump", {"bump", "--from", "2026-01-01", "--days", "3"}, nullptr},
            {"recover", {"recover", "2", "1"}, nullptr},
            {"purge", {"recover", "--purge-before", "2026-12-31"}, nullptr},
            {"restore", {"backup", "--restore", archive}, nullptr, true},
            // The help and the notes gone from a folder that has its plans.
            {"init", {"init"}, [dir](Image* image) {
               for (const char* f : {"HELP.DBT", "HELP.PLS", "READ1ST.DOC"})
                 image->erase(dir + "/" + f);
             }}};
  }

  struct SweepResult {
    int cuts = 0, bad = 0;
    int count_lagged = 0;     // cuts that left the plans of after with the plan count of before
    int settings_lagged = 0;  // ... with the settings of before
    std::string first_bad;
  };

  // Cuts the power after 0, 1, 2, ... writing calls of `op` until it runs to its end. With
  // `sync_dropped`, the files with those endings are never really synced.
  SweepResult Sweep(const Operation& op, bool keep_random_prefix,
                    const std::vector<std::string>& sync_dropped, bool ignore_directory_syncs) {
    SweepResult result;
    Image seed = seed_;
    if (op.seed) op.seed(&seed);
    State before, after;
    std::vector<ProblemKind> problems;
    std::string why;
    {
      CrashFileSystem fs;
      Load(fs, seed);
      EXPECT_TRUE(OpenAsTheProgram(fs, &before, &problems, &why)) << why;
      EXPECT_TRUE(problems.empty()) << op.name << ", before: " << why;
      EXPECT_EQ(RunOn(fs, op.args), kExitOk) << op.name;
      why.clear();
      EXPECT_TRUE(OpenAsTheProgram(fs, &after, &problems, &why)) << why;
      EXPECT_TRUE(problems.empty()) << op.name << ", after: " << why;
      EXPECT_FALSE(after.SamePlans(before) && after.shipped == before.shipped)
          << op.name << " changes nothing";
    }
    std::mt19937 rng(29);
    for (int64_t k = 0;; ++k) {
      CrashFileSystem fs;
      Load(fs, seed);
      fs.set_ignore_directory_syncs(ignore_directory_syncs);
      fs.CutAfter(k);
      SyncDroppingFs dropping(fs, sync_dropped);
      const int exit = sync_dropped.empty() ? RunOn(fs, op.args) : RunOn(dropping, op.args);
      const bool finished = !fs.cut();
      ++result.cuts;
      fs.PowerCut(keep_random_prefix ? &rng : nullptr);
      const std::string copies = UnfaithfulCopy(fs, seed);
      State now;
      why.clear();
      std::string problem;
      if (!OpenAsTheProgram(fs, &now, &problems, &why)) {
        problem = why;
      } else if (exit == kExitOk) {
        // Said done: done, durably, the plan count too.
        if (!problems.empty())
          problem = "done, yet check finds: " + why;
        else if (!now.SamePlans(after) || now.count != after.count ||
                 now.settings != after.settings || now.shipped != after.shipped) {
          problem = "done, yet undone";
        }
      } else {
        // The plan count is raised after the swap that puts the plans in place, so a cut
        // between the two leaves it counting the plans of before: check reports that and repair
        // mends it. Exactly that is let pass, and only with the plans of after in place.
        const bool count_lags = now.SamePlans(after) && now.count == before.count;
        result.count_lagged += count_lags && now.count != after.count;
        for (ProblemKind p : problems) {
          if (p != ProblemKind::kPlanCount || !count_lags) problem = "check finds: " + why;
        }
        if (!now.SamePlans(before) && !now.SamePlans(after)) {
          problem = "the plans are neither those of before nor those of after";
        }
        const bool settings_lag = now.SamePlans(after) && now.settings == before.settings &&
                                  before.settings != after.settings;
        result.settings_lagged += settings_lag;
        if (now.settings != before.settings && now.settings != after.settings) {
          problem = "the settings are neither those of before nor those of after";
        } else if (settings_lag && !op.settings_may_lag) {
          problem = "the plans of after with the settings of before";
        } else if (now.SamePlans(before) && now.settings != before.settings) {
          problem = "the settings of after with the plans of before";
        } else if (settings_lag && sync_dropped.empty() && !ignore_directory_syncs) {
          State again;
          if (RunOn(fs, op.args) != kExitOk || !OpenAsTheProgram(fs, &again, &problems, &why) ||
              !problems.empty() || !again.SamePlans(after) || again.settings != after.settings) {
            problem = "the settings lag, and a rerun does not put them in place";
          }
        }
        // init copies file by file: each shipped file is missing as before or whole.
        for (const auto& [path, bytes] : now.shipped) {
          if (bytes != before.shipped[path] && bytes != after.shipped[path]) {
            problem = path + " is neither missing nor whole";
          }
        }
      }
      if (problem.empty()) problem = copies;
      if (finished && exit != kExitOk && problem.empty()) problem = "ran to its end and failed";
      if (!problem.empty() && result.bad++ == 0) {
        result.first_bad = "cut after " + std::to_string(k) + ": " + problem;
      }
      if (finished) break;
    }
    return result;
  }

  // A copy kept before a file is replaced ("PLANS.DAT.20261221-093000.bak") that is there
  // holds the file as it was: what the seed held under its name. Empty when all are faithful.
  static std::string UnfaithfulCopy(CrashFileSystem& fs, const Image& seed) {
    for (const std::string& p : fs.Paths()) {
      if (p.size() < 4 || p.compare(p.size() - 4, 4, ".bak") != 0) continue;
      const std::string stamped = p.substr(0, p.size() - 4);
      const auto original = seed.find(stamped.substr(0, stamped.rfind('.')));
      if (original == seed.end() || fs.Contents(p) != original->second) {
        return p + " is no copy of the file it was kept of";
      }
    }
    return "";
  }

  Image seed_;
  std::string archive_;
};

TEST_F(PowerCutCompanionTest, ACutAtEveryWriteOfEveryWriterLeavesTheFilesOfBeforeOrOfAfter) {
  for (const Operation& op : Operations(archive_, Dir())) {
    for (bool prefix : {false, true}) {
      SCOPED_TRACE(std::string(op.name) + (prefix ? ", unsynced writes partly kept" : ""));
      SweepResult r = Sweep(op, prefix, {}, false);
      EXPECT_GE(r.cuts, 3);
      EXPECT_EQ(r.bad, 0) << r.first_bad << " (" << r.cuts << " cuts)";
      std::printf("%-8s %-14s %3d cut points, %2d with the plan count lagging, %2d the settings\n",
                  op.name, prefix ? "prefix kept" : "unsynced lost", r.cuts, r.count_lagged,
                  r.settings_lagged);
    }
  }
}

// The tests of the tests: writers that skip a sync are seen. The work files (the companion's
// ".new", the engine's ".$$$") are written whole and synced before they are put in place; never
// synced, a cut after the rename loses what they held. Directory syncs that do nothing let the
// entries of before come back after the writer said it was done.
TEST_F(PowerCutCompanionTest, PlantedFaultsAreSeen) {
  struct Fault {
    const char* what;
    std::vector<std::string> sync_dropped;
    bool directory_syncs_dropped;
  };
  const Fault faults[] = {{"the work files unsynced", {".new", ".$$$"}, false},
                          {"directory syncs dropped", {}, true}};
  for (const Fault& f : faults) {
    for (const Operation& op : Operations(archive_, Dir())) {
      SweepResult r = Sweep(op, false, f.sync_dropped, f.directory_syncs_dropped);
      std::printf("%-26s %-8s %3d of %3d cuts bad%s%s\n", f.what, op.name, r.bad, r.cuts,
                  r.bad ? ": " : "", r.first_bad.c_str());
      // A bump that moves no index key writes its dates into the table in place, durable by
      // the table's own sync: the directory entries it changes (its redo log, put in place and
      // removed) hold nothing the plans need once it is done.
      if (f.directory_syncs_dropped && std::string(op.name) == "bump") continue;
      EXPECT_GT(r.bad, 0) << f.what << ", " << op.name;
    }
  }
}

}  // namespace
}  // namespace companion
