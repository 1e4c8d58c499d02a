// plan_files_tool: the program's writes of the plan files without its screens, for the attack
// scripts that kill a writer at chosen system calls (tests/attack/rename_kill_sweep.sh).
//
//   plan_files_tool DIR setup    the first start's files: data drive C, PLANS from NEWUSER.DAT,
//                                its title index
//   plan_files_tool DIR build    Build For Speed as the Utilities menu runs it
//   plan_files_tool DIR crunch   Crunch File as the Utilities menu runs it
//   plan_files_tool DIR erase N  Erase Plan of record N: marked, kept in the recycle table, packed,
//                                the dropped texts cut off and the plan count lowered
//   plan_files_tool DIR open     what a start does to the files: takes their lock, removes
//                                leftover work files, cuts texts no plan uses off the memo
//                                file's end, opens the table with its index (which finishes a
//                                pending swap and rebuilds a marked index)
// Exit status 0 when done, 1 when the engine reported a failure (printed on stderr).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/failure.h"
#include "platform/db/file_swap.h"
#include "platform/db/memo.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_lock.h"
#include "platform/dos/file_system.h"
#include "utilities/plan_rebuild.h"

namespace {

using platform::Value;

int Usage() {
  std::fprintf(stderr, "usage: plan_files_tool DIR setup|build|crunch|erase N|open\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string dir = argv[1], command = argv[2];
  platform::PosixFileSystem fs;
  platform::SystemClock clock;
  platform::Drives drives(fs, dir, [](const std::string&) { return std::optional<std::string>(); });
  platform::FailureHooks hooks;
  int failures = 0;
  for (auto k :
       {platform::FailureKind::kExpr, platform::FailureKind::kUndef, platform::FailureKind::kMisc,
        platform::FailureKind::kDb, platform::FailureKind::kOpen, platform::FailureKind::kPrint}) {
    hooks.Install(k, [&failures](const platform::Failure& f) {
      std::fprintf(stderr, "plan_files_tool: %s\n",
                   f.info.empty() ? platform::Describe(f.fault) : f.info.c_str());
      ++failures;
      return false;
    });
  }
  platform::WorkAreas db(fs, clock, drives, hooks);
  db.Select(1);
  const std::string table = dir + "/PLANS.DAT", memo = dir + "/PLANS.DBT";
  platform::FileLock lock;
  if (command != "setup") {
    platform::Status s =
        lock.Acquire(platform::LockPathFor(table), platform::FileLock::Mode::kExclusive);
    if (!s.ok()) {
      std::fprintf(stderr, "plan_files_tool: %s\n", s.ToString().c_str());
      return 1;
    }
  }
  if (command == "setup") {
    db.Use("COLOUR.SET");
    db.Replace("DAT", Value{std::string("C")});
    db.Use("NEWUSER.DAT");
    db.CopyTo("C:PLANS.DAT");
    db.Use("C:PLANS.DAT");
    db.Zap();
    db.IndexOn("TITLE", "C:PLANS");
  } else if (command == "build" || command == "crunch") {
    db.MarkIndexForRebuild("C:PLANS");
    utilities::RebuildResult result;
    platform::Status s = utilities::RebuildPlanFiles(
        fs, {table, memo, dir + "/" + platform::kRebuildWorkTable},
        command == "build" ? utilities::RebuildOrder::kLesson : utilities::RebuildOrder::kPresent,
        clock.Today(), &result);
    if (!s.ok()) {
      std::fprintf(stderr, "plan_files_tool: %s\n", s.ToString().c_str());
      return 1;
    }
  } else if (command == "erase" && argc == 4) {
    if (db.Use("C:PLANS.DAT", {"C:PLANS"})) {
      db.Goto(static_cast<uint32_t>(std::atoi(argv[3])));
      db.Delete();
      uint32_t kept = 0;
      platform::Status s = db.RecycleMarked(&kept);
      if (!s.ok()) {
        std::fprintf(stderr, "plan_files_tool: %s\n", s.ToString().c_str());
        return 1;
      }
      db.Pack();
      db.Close();
      // As the program's reopen after a compaction: the dropped texts cut off, one plan fewer.
      uint64_t cut = 0;
      s = platform::ReclaimMemoTail(fs, table, memo, &cut);
      if (!s.ok()) std::fprintf(stderr, "plan_files_tool: %s\n", s.ToString().c_str());
      db.Use("COLOUR.SET");
      db.Replace("FET", Value{std::get<double>(db.Get("FET")) - 1});
    }
  } else if (command == "open") {
    std::vector<std::string> left;
    platform::Status s = platform::FindLeftoverWorkFiles(fs, {table, memo, dir + "/PLANS.NTX"},
                                                         platform::PendingSwapPath(table), &left);
    for (const std::string& p : left) fs.Remove(p).IgnoreError();  // as the program's start
    if (!s.ok()) std::fprintf(stderr, "plan_files_tool: %s\n", s.ToString().c_str());
    // The texts a stopped writer left after the last one a plan uses go, as at a start.
    uint64_t cut = 0;
    if (fs.Exists(memo)) platform::ReclaimMemoTail(fs, table, memo, &cut).IgnoreError();
    db.Use("C:PLANS.DAT", {"C:PLANS"});
  } else {
    return Usage();
  }
  db.CloseAll();
  return failures == 0 ? 0 : 1;
}
