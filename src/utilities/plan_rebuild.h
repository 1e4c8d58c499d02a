// Rebuilding the plan table and its memo file (Build For Speed, Crunch File) so that a crash or
// a full disk at any moment leaves every plan whole with its memos.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace utilities {

enum class RebuildOrder {
  kPresent,  // records in their present order (Crunch File)
  kLesson,   // records sorted ascending on LESSON, equal numbers in their present order
};

struct RebuildPaths {
  std::string table;  // host path of the plan table
  std::string memo;   // host path of its memo file
  std::string work;   // host path of the work table (TEMP.DBF) beside them
};

struct RebuildResult {
  uint32_t records = 0;  // every record written, those marked deleted included
};

// Rewrites the table in `order` with its memo texts stored anew and compactly; deletion marks
// travel with their records. Each text and each record is written once: a new memo file and a
// new table under the work names (`work` and its .DBT), both durable, are put in place of the
// old pair through the pending-swap journal (platform/db/file_swap.h), so that a stop at any
// moment leaves the old pair, or the new pair, or a journal that the next open of the table
// finishes. Memory stays bounded: Build For Speed sorts through the external sorter. The work
// files exist only while the rebuild runs. Index files are not touched.
platform::Status RebuildPlanFiles(platform::FileSystem& fs, const RebuildPaths& paths,
                                  RebuildOrder order, const platform::Date& today,
                                  RebuildResult* result);

}  // namespace utilities
