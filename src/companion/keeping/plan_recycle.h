// The recycle table beside the plan table: the plans erased (and the new plans abandoned on the
// form) that the program kept before compacting the table, listed, put back, purged, checked
// and mended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companion/files/plan_check.h"
#include "companion/files/plan_files.h"
#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

// One kept plan, as listed: its number in the recycle table (1 = the first kept), the date it
// went, and its header in UTF-8.
struct RecycledPlan {
  uint32_t number = 0;
  platform::Date gone, start;
  double lesson = 0;
  std::string cls, title;
};

// The kept plans in the order they went. No recycle table is an empty list.
platform::Status ListRecycled(platform::FileSystem& fs, const PlanFiles& files,
                              std::vector<RecycledPlan>* plans);

// "   3  2026-12-21  lesson   12  2026-11-03  Grade 5  Fractions": one line of the list.
std::string FormatRecycled(const RecycledPlan& p);

struct RecoverResult {
  std::vector<RecycledPlan> recovered;
  bool written = false;  // the plan table was changed
};

// Puts the kept plans `numbers` back into the plan table with their sections (the writing path
// of import: index rebuilt, plan count raised) and drops them from the recycle table, the two
// as one step through the plan table's swap journal: a stop at any moment leaves each plan in
// one of the tables, never both, never neither.
// InvalidArgument naming the first number that is not in the list (nothing is written then).
platform::Status RecoverPlans(platform::FileSystem& fs, const PlanFiles& files,
                              const std::vector<uint32_t>& numbers, const platform::Date& today,
                              RecoverResult* result);

// Drops the kept plans that went before `before`; `*purged` receives how many. Their texts are
// overwritten in the recycle memo file once no record refers to them.
platform::Status PurgeRecycled(platform::FileSystem& fs, const PlanFiles& files,
                               const platform::Date& before, const platform::Date& today,
                               uint32_t* purged);

// Adds a kRecycleDamaged problem to `report` for a recycle table that cannot be read whole or
// added to (no recycle table is no problem), and a kKeptTwice problem for each kept plan that
// stands in the plan table too.
void CheckRecycle(platform::FileSystem& fs, const PlanFiles& files, CheckReport* report);

// Mends a damaged recycle table: copies of both files are kept, then every kept plan that can
// be read is written into a new recycle table (a text that cannot be read is left empty); one
// whose header cannot be read at all is set aside and the next erase starts a new one.
platform::Status RepairRecycle(platform::FileSystem& fs, const PlanFiles& files,
                               const platform::Date& today, const std::string& stamp,
                               RepairResult* result);

}  // namespace companion
