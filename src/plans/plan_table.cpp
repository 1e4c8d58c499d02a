// The plan table's life.
#include "plans/plan_table.h"

namespace plans {

std::string PlanTableName(const frame::AppState& st) { return st.DD + ":" + st.TT; }
std::string PlanIndexName(const frame::AppState& st) { return st.DD + ":" + st.SS; }

void ReopenPlanTable(platform::Runtime& rt, const frame::AppState& st) {
  platform::WorkAreas& db = rt.db();
  db.Select(kPlanArea);
  db.Close();
  db.Use(PlanTableName(st), {PlanIndexName(st)});
  db.GoTop();
}

// Keeps the count in memory and the one in the settings table equal. The settings area has to be
// current for the Replace, and the plan area is left current afterwards, whichever area the caller
// had selected before.
void SetPlanCount(platform::Runtime& rt, frame::AppState& st, double count) {
  platform::WorkAreas& db = rt.db();
  st.FET = count;
  db.Select(kSettingsArea);
  db.Replace("FET", platform::Value{st.FET});
  db.Select(kPlanArea);
}

void ChangePlanCount(platform::Runtime& rt, frame::AppState& st, int delta) {
  SetPlanCount(rt, st, st.FET + delta);
}

}  // namespace plans
