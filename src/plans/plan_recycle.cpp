// The recycle step before the plan table is compacted.
#include "plans/plan_recycle.h"

#include "frame/plan_table.h"
#include "frame/screen_conventions.h"
#include "platform/db/work_areas.h"

namespace plans {

bool RecycleMarkedPlans(platform::Runtime& rt, frame::AppState& st) {
  platform::WorkAreas& db = rt.db();
  db.Select(frame::kPlanArea);
  uint32_t kept = 0;
  platform::Status s = db.RecycleMarked(&kept);
  if (s.ok()) return true;
  // A plan goes for good only when the user says so.
  platform::Screen& screen = rt.screen();
  frame::WIN2(rt, st);
  frame::SayCentred(screen, 11, "The Recycle File Could Not Be Written!");
  frame::SayCentred(screen, 12, "{Erase Without Keeping A Copy? (Y/N)}");
  for (;;) {
    const platform::KeyEvent k = rt.WaitForKey();
    if (k.id != platform::KeyId::kChar) continue;
    if (k.ch == 'Y' || k.ch == 'y' || k.ch == 'N' || k.ch == 'n') {
      db.Select(frame::kPlanArea);
      return k.ch == 'Y' || k.ch == 'y';
    }
  }
}

}  // namespace plans
