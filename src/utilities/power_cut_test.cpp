// Every writer of the plan files stopped by a power cut at each call that writes, on a file
// system that then forgets whatever was never made durable: after each cut the files open as
// the program opens them, are sound, and hold the plans of before or of after, whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/base/failure.h"
#include "platform/db/db_test_util.h"
#include "platform/db/file_swap.h"
#include "platform/db/ntx_check.h"
#include "platform/db/table.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/crash_file_system.h"
#include "platform/dos/drives.h"
#include "utilities/plan_rebuild.h"

namespace utilities {
namespace {

using platform::CrashFileSystem;
using platform::Status;
using platform::Value;

using Image = std::map<std::string, std::string>;  // path -> durable bytes
constexpr const char* kSections[] = {"METHOD", "GOALS", "OUTCOMES", "MATERIALS", "EVALUATION"};

// The engine on drive C ("c") of a crash file system, with every failure recorded and answered
// "give up", as a program whose power is going would see it.
struct Engine {
  explicit Engine(CrashFileSystem& fs)
      : drives(fs, "c", [](const std::string&) { return std::optional<std::string>(); }),
        db(fs, clock, drives, hooks) {
    for (platform::FailureKind k : {platform::FailureKind::kExpr, platform::FailureKind::kUndef,
                                    platform::FailureKind::kMisc, platform::FailureKind::kDb,
                                    platform::FailureKind::kOpen, platform::FailureKind::kPrint}) {
      hooks.Install(k, [this](const platform::Failure& f) {
        failures.push_back(f.info.empty() ? platform::Describe(f.fault) : f.info);
        return false;
      });
    }
  }
  platform::ManualClock clock{platform::Date::FromDtos("20261221")};
  platform::Drives drives;
  platform::FailureHooks hooks;
  platform::WorkAreas db;
  std::vector<std::string> failures;
};

std::string Section(int plan, int section, int edit) {
  return "plan " + std::to_string(plan) + " section " + std::to_string(section) + " edit " +
         std::to_string(edit) + "\r\n" +
         std::string(static_cast<size_t>(60 * ((plan + section) % 9)), 'x');
}

Image Capture(CrashFileSystem& fs) {
  Image image;
  for (const std::string& p : fs.Paths()) image[p] = fs.Contents(p);
  return image;
}

void Load(CrashFileSystem& fs, const Image& image) {
  fs.AddDirectory("c");
  for (const auto& [path, bytes] : image) fs.SetDurable(path, bytes);
}

// Opens the plan files as the program does (writable, with the index: a pending swap is
// finished, a marked index rebuilt), then reads every plan with its texts and checks the index
// entry by entry against the table. Each plan is "mark|title|lesson|five texts", in file order.
// False with `why` when anything is unsound.
bool OpenAsTheProgram(CrashFileSystem& fs, std::vector<std::string>* plans, std::string* why) {
  plans->clear();
  {
    Engine e(fs);
    e.db.Select(1);
    if (!e.db.Use("C:PLANS.DBF", {"C:PLANS"}) || !e.failures.empty()) {
      *why = "the program's open fails: " + (e.failures.empty() ? "" : e.failures.front());
      return false;
    }
    e.db.Close();
    if (!e.failures.empty()) {
      *why = "closing fails: " + e.failures.front();
      return false;
    }
  }
  std::unique_ptr<platform::Table> t;
  Status s = platform::Table::Open(fs, "c/PLANS.DBF", "c/PLANS.DBT", false, &t);
  if (!s.ok() || t->needs_repair()) {
    *why = "the table: " + (s.ok() ? std::string("header count beyond the records") : s.ToString());
    return false;
  }
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  for (uint32_t r = 1; r <= t->count(); ++r) {
    s = t->Read(r, rec.data());
    std::string plan(1, rec[0]);
    for (const char* f :
         {"TITLE", "LESSON", "METHOD", "GOALS", "OUTCOMES", "MATERIALS", "EVALUATION"}) {
      Value v;
      if (s.ok()) s = t->Get(rec.data(), t->FieldIndex(f), &v);
      if (const std::string* text = std::get_if<std::string>(&v)) plan += "|" + *text;
      if (const double* d = std::get_if<double>(&v)) plan += "|" + std::to_string(*d);
    }
    if (!s.ok()) {
      *why = "record " + std::to_string(r) + ": " + s.ToString();
      return false;
    }
    plans->push_back(plan);
  }
  platform::IndexCheckResult r;
  s = platform::CheckIndexFile(fs, "c/PLANS.NTX", t.get(), false, &r);
  if (!s.ok()) {
    *why = "the index: " + s.ToString();
    return false;
  }
  return true;
}

// The plan files with `count` plans (plan 1 erased), indexed on TITLE, every section edited
// twice so the memo file holds dead texts too; all durable.
Image SeedPlans(int count) {
  CrashFileSystem fs;
  fs.AddDirectory("c");
  {
    Engine e(fs);
    EXPECT_TRUE(platform::Table::Create(fs, "c/PLANS.DBF", "c/PLANS.DBT", platform::PlanFields(),
                                        e.clock.Today())
                    .ok());
    e.db.Select(1);
    e.db.Use("C:PLANS.DBF");
    e.db.IndexOn("TITLE", "C:PLANS");
    for (int i = 0; i < count; ++i) {
      e.db.Append();
      e.db.Replace("TITLE", Value{"Plan " + std::to_string(count - i)});
      e.db.Replace("LESSON", Value{static_cast<double>((i * 5) % count)});
      for (int edit = 0; edit < 2; ++edit) {
        for (int m = 0; m < 5; ++m) e.db.Replace(kSections[m], Value{Section(i, m, edit)});
      }
      if (i == 1) e.db.Delete();
    }
    e.db.Close();
    EXPECT_TRUE(e.failures.empty());
  }
  // Nothing unsynced may be part of the seed, not even a removed index marker.
  EXPECT_TRUE(fs.SyncDirectory("c").ok());
  fs.PowerCut();
  return Capture(fs);
}

struct Operation {
  const char* name;
  std::function<void(CrashFileSystem&)> run;
};

// The program's writes, as it makes them through the engine.
std::vector<Operation> Operations() {
  auto with_plans = [](std::function<void(Engine&)> body) {
    return [body](CrashFileSystem& fs) {
      Engine e(fs);
      e.db.Select(1);
      if (!e.db.Use("C:PLANS.DBF", {"C:PLANS"})) return;
      body(e);
      e.db.FlushAll();
      e.db.Close();
    };
  };
  auto rebuild = [](RebuildOrder order) {
    return [order](CrashFileSystem& fs) {
      // As Utilities does: the index is marked first, rebuilt by the next open.
      {
        Engine e(fs);
        e.db.MarkIndexForRebuild("C:PLANS");
        if (!e.failures.empty()) return;
      }
      RebuildResult result;
      (void)RebuildPlanFiles(fs, {"c/PLANS.DBF", "c/PLANS.DBT", "c/TEMP.DBF"}, order,
                             platform::Date::FromDtos("20261221"), &result);
    };
  };
  return {
      {"adding a plan", with_plans([](Engine& e) {
         e.db.AppendMarked();
         e.db.Replace("TITLE", Value{std::string("A new plan")});
         for (int m = 0; m < 5; ++m)
           (void)e.db.ReplaceDurably(kSections[m], Value{Section(99, m, 0)});
         e.db.Recall();
       })},
      {"changing a title", with_plans([](Engine& e) {
         e.db.Goto(3);
         e.db.Replace("TITLE", Value{std::string("Changed")});
       })},
      {"saving a section", with_plans([](Engine& e) {
         e.db.Goto(3);
         (void)e.db.ReplaceDurably("GOALS", Value{std::string(900, 'g')});
       })},
      {"erasing a plan", with_plans([](Engine& e) {
         e.db.Goto(4);
         e.db.Delete();
       })},
      {"erasing with the compaction", with_plans([](Engine& e) {
         e.db.Goto(4);
         e.db.Delete();
         uint32_t kept = 0;
         if (e.db.RecycleMarked(&kept).ok()) e.db.Pack();
       })},
      {"indexing", with_plans([](Engine& e) { e.db.IndexOn("TITLE", "C:PLANS"); })},
      {"Crunch File", rebuild(RebuildOrder::kPresent)},
      {"Build For Speed", rebuild(RebuildOrder::kLesson)},
  };
}

// The live plans, whatever their order in the file (a rebuild sorts them): a record marked
// deleted is no plan, whether erased or not yet kept.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](const std::string& p) { return p[0] != ' '; }),
          v.end());
  std::sort(v.begin(), v.end());
  return v;
}

// What a planted fault in the file system does to every operation: how many cuts left the files
// unsound or neither before nor after.
struct SweepResult {
  int cuts = 0;
  int bad = 0;
  std::string first_bad;
};

// A plan added and made durable after the operation, in the files it left: the power cut
// that follows must keep both, so an operation that only seemed to finish is seen.
void AddAPlanAfterwards(CrashFileSystem& fs) {
  Engine e(fs);
  e.db.Select(1);
  if (!e.db.Use("C:PLANS.DBF", {"C:PLANS"})) return;
  e.db.Append();
  e.db.Replace("TITLE", Value{std::string("Added afterwards")});
  (void)e.db.ReplaceDurably("METHOD", Value{std::string("kept")});
  e.db.Close();
}

// Cuts the power after 0, 1, 2, ... writing calls of `op` until it runs to its end; that last
// run is followed by AddAPlanAfterwards and a cut as well.
SweepResult Sweep(const Operation& op, const Image& seed, bool keep_random_prefix,
                  bool ignore_directory_syncs) {
  SweepResult result;
  std::vector<std::string> before, after, last;
  std::string why;
  {
    CrashFileSystem fs;
    Load(fs, seed);
    EXPECT_TRUE(OpenAsTheProgram(fs, &before, &why)) << why;
    op.run(fs);
    EXPECT_TRUE(OpenAsTheProgram(fs, &after, &why)) << op.name << ": " << why;
    AddAPlanAfterwards(fs);
    EXPECT_TRUE(OpenAsTheProgram(fs, &last, &why)) << op.name << ": " << why;
  }
  std::mt19937 rng(29);
  auto judge = [&](int64_t k, bool ok, bool same, const std::string& open_problem,
                   const char* what) {
    std::string problem = !ok ? open_problem : !same ? what : "";
    if (!problem.empty() && result.bad++ == 0) {
      result.first_bad = "cut after " + std::to_string(k) + ": " + problem;
    }
  };
  for (int64_t k = 0;; ++k) {
    CrashFileSystem fs;
    Load(fs, seed);
    fs.set_ignore_directory_syncs(ignore_directory_syncs);
    fs.CutAfter(k);
    op.run(fs);
    const bool finished = !fs.cut();
    ++result.cuts;
    fs.PowerCut(keep_random_prefix ? &rng : nullptr);
    std::vector<std::string> plans;
    std::string problem;
    const bool ok = OpenAsTheProgram(fs, &plans, &problem);
    if (finished) {
      // Done and said so: the files are those of after, in their order, marks and all.
      judge(k, ok, plans == after, problem, "the finished operation is undone");
      break;
    }
    judge(k, ok, Sorted(plans) == Sorted(before) || Sorted(plans) == Sorted(after), problem,
          "the plans are neither those of before nor those of after");
  }
  // Once more to its end, and a plan added in what it left.
  CrashFileSystem fs;
  Load(fs, seed);
  fs.set_ignore_directory_syncs(ignore_directory_syncs);
  op.run(fs);
  AddAPlanAfterwards(fs);
  fs.PowerCut(keep_random_prefix ? &rng : nullptr);
  std::vector<std::string> plans;
  std::string problem;
  const bool ok = OpenAsTheProgram(fs, &plans, &problem);
  judge(result.cuts, ok, Sorted(plans) == Sorted(last), problem,
        "a plan made durable after the operation is lost");
  return result;
}

class PowerCutTest : public ::testing::TestWithParam<size_t> {};

TEST_P(PowerCutTest, ACutAtEveryWriteLeavesSoundFilesWithThePlansOfBeforeOrOfAfter) {
  const Image seed = SeedPlans(6);
  const Operation op = Operations()[GetParam()];
  for (bool prefix : {false, true}) {
    SCOPED_TRACE(std::string(op.name) + (prefix ? ", unsynced writes partly kept" : ""));
    SweepResult r = Sweep(op, seed, prefix, false);
    EXPECT_GE(r.cuts, 3);
    EXPECT_EQ(r.bad, 0) << r.first_bad << " (" << r.cuts << " cuts)";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, PowerCutTest, ::testing::Range<size_t>(0, 8),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           std::string n = Operations()[param.param].name;
                           for (char& c : n)
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

// The tests of the tests: a file system that says it synced a directory and did not makes the
// swaps and renames visible as losses.
TEST(PowerCutPlantedFaultTest, DirectorySyncsThatDoNothingAreSeen) {
  const Image seed = SeedPlans(6);
  int bad = 0;
  for (const Operation& op : Operations()) bad += Sweep(op, seed, false, true).bad;
  EXPECT_GT(bad, 0);
}

}  // namespace
}  // namespace utilities
