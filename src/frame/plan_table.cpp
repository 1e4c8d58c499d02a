// The plan table's life.
#include "frame/plan_table.h"

#include <algorithm>

namespace plans {

std::string PlanTableName(const frame::AppState& st) { return st.DD + ":" + st.TT; }
std::string PlanIndexName(const frame::AppState& st) { return st.DD + ":" + st.SS; }

namespace {

// Keeps the lock on the plan files for as long as the program has them open, so that the
// companion command refuses to change them meanwhile. A lock that cannot be had (the companion
// is at work, or the directory is read-only) does not stop the program; the next reopen tries
// again.
void HoldPlanLock(platform::Runtime& rt, const frame::AppState& st) {
  std::string path;
  if (!rt.drives().Resolve(PlanTableName(st), &path).ok()) return;
  const std::string lock_path = platform::LockPathFor(path);
  platform::FileLock& lock = rt.data_lock();
  if (lock.held() && lock.path() == lock_path) return;
  lock.Acquire(lock_path, platform::FileLock::Mode::kExclusive).IgnoreError();  // as said above
}

}  // namespace

void ReopenPlanTable(platform::Runtime& rt, const frame::AppState& st) {
  platform::WorkAreas& db = rt.db();
  db.Select(kPlanArea);
  db.Close();
  HoldPlanLock(rt, st);
  db.Use(PlanTableName(st), {PlanIndexName(st)});
  db.GoTop();
}

void SetPlanCount(platform::Runtime& rt, frame::AppState& st, double count) {
  platform::WorkAreas& db = rt.db();
  // The count field holds four digits: past 9999 plans it stays at 9999 rather than overflow
  // and end the program.
  st.FET = std::clamp(count, 0.0, kMaxPlanCount);
  db.Select(kSettingsArea);
  db.Replace("FET", platform::Value{st.FET});
  db.Select(kPlanArea);
}

void ChangePlanCount(platform::Runtime& rt, frame::AppState& st, int delta) {
  SetPlanCount(rt, st, st.FET + delta);
}

}  // namespace plans
