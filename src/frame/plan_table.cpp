// The plan table's life.
#include "frame/plan_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include "frame/error_handlers.h"
#include "frame/screen_conventions.h"
#include "planfiles/settings_record.h"
#include "platform/base/text.h"
#include "platform/db/file_swap.h"
#include "platform/db/memo.h"
#include "platform/db/work_areas.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_names.h"

namespace frame {

std::string PlanTableName(const AppState& st) { return st.DD + ":" + st.TT; }
std::string PlanIndexName(const AppState& st) { return st.DD + ":" + st.SS; }

namespace {

// "Plan Files In Use By Process 1234" with the table's name, and Retry or Abort; true to retry.
bool AskLockRetry(platform::Runtime& rt, AppState& st, const std::string& table, long holder) {
  platform::WaitContext ctx(rt, "PLANLOCK");
  platform::Screen& s = rt.screen();
  platform::SavedRegion screen = s.SaveAll();
  frame::WIN2(rt, st);
  std::string by = holder > 0 ? "By Process " + std::to_string(holder) : "By Another Program";
  std::string line1 = "Plan Files " + table + " In Use " + by + "!";
  if (line1.size() > 70) line1 = "Plan Files In Use " + by + "!";
  const std::string line2 = "{R}etry,{A}bort? (R/A)";
  frame::SayCentred(s, 11, line1);
  frame::SayCentred(s, 12, line2);
  s.SetCursor(12, frame::CentreColumn(line2) + static_cast<int>(line2.size()));
  for (;;) {
    platform::KeyEvent k = rt.WaitForKey();
    if (k.id != platform::KeyId::kChar) continue;
    if (k.ch == 'R' || k.ch == 'r') {
      s.Restore(screen);
      return true;
    }
    if (k.ch == 'A' || k.ch == 'a') return false;
  }
}

// A lock that cannot be had for another reason than a holder (a read-only directory, a lock
// file that is a dangling link) is shown with its cause before anything is changed, as the
// other open failures are: Retry, or Abort ends the program. Without the lock a second program
// could change the same files at once.
void ReportLockFailure(platform::Runtime& rt, frame::AppState& st, const platform::Status& s) {
  // The cause alone: the message is "path: what", and the path is the table's, said anyway.
  std::string cause = s.message();
  const size_t colon = cause.rfind(": ");
  if (colon != std::string::npos) cause = cause.substr(colon + 2);
  platform::Failure f = platform::OpenFailure("USE", PlanTableName(st));
  f.fault = platform::Fault::kLockRequired;
  f.info = "no lock, " + cause + " ";
  if (!rt.failures().Raise(f)) {
    rt.screen().Clear();
    frame::EndProgram(rt, frame::kExitAfterFailure);
  }
}

// Keeps the lock on the plan files for as long as the program has them open, so that the
// companion command and a second program refuse to change them meanwhile. Files held by
// another program are refused with Retry or Abort, as is a lock that cannot be had at all
// (ReportLockFailure). No lock file is made for a table that is not there (a name the
// settings got wrong).
void HoldPlanLock(platform::Runtime& rt, frame::AppState& st) {
  std::string path;
  if (!rt.drives().Resolve(PlanTableName(st), &path).ok() || !rt.fs().Exists(path)) return;
  const std::string lock_path = platform::LockPathFor(path);
  platform::FileLock& lock = rt.data_lock();
  if (lock.held() && lock.path() == lock_path) return;
  for (;;) {
    platform::Status s = lock.Acquire(lock_path, platform::FileLock::Mode::kExclusive);
    if (s.ok()) return;
    if (s.code() != platform::Status::Code::kBusy) {
      ReportLockFailure(rt, st, s);
      continue;
    }
    const std::string table = platform::Upper(PlanTableName(st));
    if (!AskLockRetry(rt, st, table, platform::FileLock::HolderOf(lock_path))) {
      rt.screen().Clear();
      frame::EndProgram(rt, frame::kExitAfterFailure);
    }
  }
}

// A rebuild or an append stopped before its end leaves texts no plan uses after the last one:
// cut off while the program alone has the files, before the table opens. The whole table is
// read only when the memo header and the last records do not show the end in use. A memo
// file that cannot be judged is left for the table's own open to report.
void ReclaimMemoSpace(platform::Runtime& rt, const AppState& st) {
  if (!rt.data_lock().held()) return;
  const std::string table = PlanTableName(st);
  std::string table_path, memo_path;
  if (!rt.drives().Resolve(table, &table_path).ok() ||
      !rt.drives().Resolve(platform::ReplaceExtension(table, ".DBT"), &memo_path).ok() ||
      !rt.fs().Exists(table_path) || !rt.fs().Exists(memo_path)) {
    return;
  }
  uint64_t cut = 0;
  platform::ReclaimMemoTailAtOpen(rt.fs(), table_path, memo_path, &cut)
      .IgnoreError();  // the table's own open reports a memo file that cannot be judged
}

// Work files a killed rebuild, import or copy left beside the plan files (a whole copy of
// them, at worst) are removed while the program alone has the files; those a pending swap
// still needs stay, and the table's open finishes that swap.
void RemoveLeftoverWorkFiles(platform::Runtime& rt, const frame::AppState& st) {
  if (!rt.data_lock().held()) return;
  const std::string table = PlanTableName(st);
  std::string table_path, memo_path, index_path;
  if (!rt.drives().Resolve(table, &table_path).ok() ||
      !rt.drives().Resolve(platform::ReplaceExtension(table, ".DBT"), &memo_path).ok() ||
      !rt.drives()
           .Resolve(platform::DefaultExtension(PlanIndexName(st), ".NTX"), &index_path)
           .ok()) {
    return;
  }
  std::vector<std::string> leftovers;
  if (!platform::FindLeftoverWorkFiles(rt.fs(), {table_path, memo_path, index_path},
                                       platform::PendingSwapPath(table_path), &leftovers)
           .ok()) {
    return;  // a journal that cannot be read keeps everything; the table's open reports it
  }
  for (const std::string& path : leftovers) {
    rt.fs().Remove(path).IgnoreError();  // one that stays is found again at the next start
  }
}

}  // namespace

void ReopenPlanTable(platform::Runtime& rt, AppState& st, bool compacted) {
  platform::WorkAreas& db = rt.db();
  db.Select(kPlanArea);
  db.Close();
  // Judged once each time the program takes the files (at the start, or for another table):
  // while the program holds them nobody else leaves a stopped rebuild behind. A pack has cut
  // its dropped records' texts itself, having read every record.
  const std::string locked_before = rt.data_lock().path();
  HoldPlanLock(rt, st);
  if (rt.data_lock().path() != locked_before) RemoveLeftoverWorkFiles(rt, st);
  if (!compacted && rt.data_lock().path() != locked_before) ReclaimMemoSpace(rt, st);
  db.Use(PlanTableName(st), {PlanIndexName(st)});
  // A table the open-failure dialog brought back (Retry, a disk put in) is locked now.
  if (db.Used()) HoldPlanLock(rt, st);
  db.GoTop();
}

void SetPlanCount(platform::Runtime& rt, AppState& st, double count) {
  platform::WorkAreas& db = rt.db();
  // The count field holds four digits: past 9999 plans it stays at 9999 rather than overflow
  // and end the program.
  st.FET = std::clamp(count, 0.0, kMaxPlanCount);
  db.Select(kSettingsArea);
  db.Replace(planfiles::kPlanCount, platform::Value{st.FET});
  db.Select(kPlanArea);
}

void ChangePlanCount(platform::Runtime& rt, AppState& st, int delta) {
  SetPlanCount(rt, st, st.FET + delta);
}

}  // namespace frame
