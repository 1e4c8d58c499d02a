// The recycle table's record: the plan record's fields, then the date the plan went.
#pragma once

#include "planfiles/plan_record.h"
#include "platform/db/recycle_bin.h"

namespace planfiles {

inline constexpr const char* kGone = platform::kGoneField;

// Whether `table` is a recycle table of plans: the plan fields (types and widths as the plan
// table's) and GONE, a date.
inline bool HasRecycleLayout(const platform::Table& table, std::string* why) {
  if (!HasPlanLayout(table, why)) return false;
  const int gone = table.FieldIndex(kGone);
  if (gone < 0 || table.fields()[static_cast<size_t>(gone)].type != 'D') {
    *why = std::string("it has no date field ") + kGone;
    return false;
  }
  return true;
}

}  // namespace planfiles
