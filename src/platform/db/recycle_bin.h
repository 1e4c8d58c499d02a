// The recycle table: records a table is about to drop for good (a compaction of marked
// records), kept with their memo texts and the date they went, so that they can be put back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/db/table.h"
#include "platform/db/table_format.h"
#include "platform/dos/file_system.h"

namespace platform {

// The field that holds the date a record went; every other field is the source table's.
inline constexpr const char* kGoneField = "GONE";
// The field that holds the number a kept record is known by: given when it is kept (one more
// than the last record's), never changed until it is purged. A recycle table made before it
// existed has no such field; its records are known by their record numbers.
inline constexpr const char* kKeptField = "KEPT";
inline constexpr int kKeptWidth = 10;

// Host paths of a table's recycle table and its memo file: beside the table, with its base
// name and the extensions .RCY and .RCT, which no table, memo or index name uses.
struct RecyclePaths {
  std::string table;
  std::string memo;
};
RecyclePaths RecyclePathsFor(const std::string& table_path);

// The fields of the recycle table of a table with `fields`: the same, then GONE (a date) and
// KEPT (a number).
std::vector<FieldDesc> RecycleFields(const std::vector<FieldDesc>& fields);

// Appends every record of `from` that is marked deleted and holds anything (a record left
// wholly blank has nothing to put back), live in the recycle table, with its
// memo texts and GONE = `today`; creates the recycle table (both files, each whole) when it is
// missing. A recycle table without KEPT (made before it) is added to as it is. The texts go first
// and are made durable, then the records; each append raises the header count only after its record
// is written, so a crash at any moment leaves the recycle table whole (at worst with texts no
// record refers to) and `from` untouched. A recycle table that does not open, is not of `from`'s
// layout, or refuses appends (damaged) is a failure and nothing is added. `*kept` receives the
// records added.
Status RecycleMarked(FileSystem& fs, Table& from, const RecyclePaths& bin, const Date& today,
                     uint32_t* kept);

}  // namespace platform
