// The recycle step before the plan table is compacted.
#include "plans/plan_recycle.h"

#include "frame/plan_table.h"
#include "frame/screen_conventions.h"
#include "platform/db/work_areas.h"

namespace plans {

void RecycleMarkedPlans(platform::Runtime& rt, frame::AppState& st) {
  platform::WorkAreas& db = rt.db();
  db.Select(frame::kPlanArea);
  uint32_t kept = 0;
  platform::Status s = db.RecycleMarked(&kept);
  if (s.ok()) return;
  // The plan goes regardless, as it always did; the user learns that this copy was not kept.
  platform::Screen& screen = rt.screen();
  frame::WIN2(rt, st);
  frame::SayCentred(screen, 11, "The Recycle File Could Not Be Written!");
  frame::SayCentred(screen, 12, "{The Erased Plan Is Not Kept}");
  frame::CloseMessage(rt);
  db.Select(frame::kPlanArea);
}

}  // namespace plans
