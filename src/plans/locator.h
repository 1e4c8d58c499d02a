// The plan locator: the paged list of plans (plan page), the chooser around it with its lesson
// and title lookups, and the browser that walks from plan to plan.
#pragma once

#include <functional>
#include <string>

#include "frame/app_state.h"
#include "platform/runtime.h"
#include "platform/ui/menu.h"

namespace plans {

enum class PageVariant {
  kSearch,    // 30 plans a page and the two lookup items (Change, Erase)
  kListOnly,  // 32 plans a page (Read)
};

// What the using Part does with the chosen plan: kResume continues the chooser, kLeave ends the
// using Part (an erase done).
enum class AfterChoice { kResume, kLeave };

struct ChooserSetup {
  std::string title;        // "}Quillbinder Change{"
  std::string empty_table;  // "You Have No Quillbinder To Change!"
  PageVariant variant = PageVariant::kSearch;
};

// Runs the chooser on the plan table (area 1, the filter in force kept). Returns when the user
// leaves with Esc (true) or the using Part's action answers kLeave (false), or at once after the
// empty-table message (true).
bool RunChooser(platform::Runtime& rt, frame::AppState& st, const ChooserSetup& setup,
                const std::function<AfterChoice()>& act);

// Draws a plan page from the current record and defines its items; QQ becomes the number of
// listed plans + 1. The table ends just after the last listed plan.
void DrawPlanPage(platform::Runtime& rt, frame::AppState& st, PageVariant variant,
                  platform::LightBarMenu& menu);

// Walks from the chosen plan: shows it with `show` (which sets BEE), then Home, PgUp, PgDn and
// End (or the mouse menu) move. `owns_filter`: the browser clears a lookup filter when it ends.
void BrowsePlans(platform::Runtime& rt, frame::AppState& st, const std::function<void()>& show,
                 bool owns_filter);

}  // namespace plans
