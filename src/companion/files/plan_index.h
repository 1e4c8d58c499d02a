// Writing the plan index anew over a table.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "planfiles/plan_record.h"
#include "platform/base/status.h"
#include "platform/db/table.h"
#include "platform/dos/file_system.h"

namespace companion {

// The key the program gives a new plan table's index.
inline constexpr const char* kDefaultPlanKey = planfiles::kTitleOrderKey;

// What an index file says of itself, as far as its header can be read.
struct IndexKey {
  std::string expression;
  bool unique = false;
};
// The key of the index at `path`; false when the header cannot be read or the key is not one
// the engine can evaluate on `table`.
bool ReadIndexKey(platform::FileSystem& fs, const std::string& path, const platform::Table& table,
                  IndexKey* key);

// Writes a complete index of every record of `table` at `path` (whole, then renamed into
// place), on `key`. With `replaced` (record numbers ascending), those records are indexed as
// given there instead of as the table holds them: an index for changes not yet written.
platform::Status BuildPlanIndex(
    platform::FileSystem& fs, platform::Table& table, const std::string& path, const IndexKey& key,
    const std::vector<std::pair<uint32_t, std::string>>* replaced = nullptr);

// As BuildPlanIndex after records were appended to `table` past `old_count`, the index at
// `old_index` being that of the records before: its entries, read in order, are merged with the
// sorted keys of the appended records, which gives the bytes a whole build gives without
// sorting every key again. The old index is believed only as far as it agrees with the table
// (every record once, each under its key, in key order); otherwise, and for a unique key, the
// index is built whole.
platform::Status BuildPlanIndexAfterAppend(platform::FileSystem& fs, platform::Table& table,
                                           const std::string& old_index, uint32_t old_count,
                                           const std::string& path, const IndexKey& key);

}  // namespace companion
