// CheckIndexFile: a full structural check of an index file against its table, for tests, the
// fuzz targets and anyone who doubts a file: every page well formed, all leaves at one depth,
// no page reached twice, keys in order across the tree, the free list sound, and exactly the
// entries the table's records give (only the first of each key when unique).
#pragma once

#include <string>

#include "platform/base/status.h"
#include "platform/db/table.h"
#include "platform/dos/file_system.h"

namespace platform {

struct IndexCheckResult {
  uint64_t entries = 0;
  int depth = 0;       // levels of pages
  uint64_t pages = 0;  // tree pages
  uint64_t free_pages = 0;
};

// Checks the index at `path`. With `table` the entries must be exactly the keys of its
// records under the stored expression; `require_fill` also asks every non-root page to hold
// at least half a page of items.
Status CheckIndexFile(FileSystem& fs, const std::string& path, Table* table, bool require_fill,
                      IndexCheckResult* result);

}  // namespace platform
