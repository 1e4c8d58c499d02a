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
// travel with their records. The table and its memo file are two files that no single rename
// can swap together, so the new memo texts are first written into blocks of the memo file that
// the old table cannot reach, and each table that is renamed into place refers only to blocks
// that hold its own texts at that moment:
//   1. the compact texts go past the end of the memo file (the old texts stay where they are);
//   2. a table referring to that copy is written as `work` and renamed over `table`;
//   3. the copy is moved down to block 1, where no table in place refers any more;
//   4. a table referring to blocks from 1 is renamed over `table`;
//   5. the memo file is cut after the compact texts.
// On a failure before step 2 the memo file is cut back and both files are as they were; after
// it the table in place is whole and the failure only leaves the memo file larger than needed.
// `work` exists only while the rebuild runs. Index files are not touched.
platform::Status RebuildPlanFiles(platform::FileSystem& fs, const RebuildPaths& paths,
                                  RebuildOrder order, const platform::Date& today,
                                  RebuildResult* result);

}  // namespace utilities
