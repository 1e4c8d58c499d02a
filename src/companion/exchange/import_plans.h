// Import: plans from a CSV file (as export writes it) appended to the plan table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/files/plan_files.h"
#include "companion/files/plan_index.h"
#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

struct ImportOptions {
  bool skip_bad = false;  // add the good rows of a file that has bad ones
  // Refuse text with characters code page 437 lacks, rather than store their transliteration
  // as the program does when they are typed.
  bool strict = false;
};

struct ImportResult {
  uint32_t added = 0;                // plans appended
  uint32_t counted = 0;              // of those, not marked deleted: what the plan count rose by
  std::vector<std::string> refused;  // "line 7: TITLE: longer than 30 characters"
  bool written = false;              // the files were changed
  double count_capped_at = 0;        // the most the plan count holds, when it stopped there
};

// Checks every row of `csv` against the plan fields (the header line names the columns, in
// any order and case; a missing column leaves that field blank; a DELETED column marks plans):
// a title or class longer than its field, a date that is no YYYY-MM-DD date, a number that is
// not whole or does not fit, a row of the wrong width, and with `strict` a character code page
// 437 lacks (without it such a character is stored transliterated, as Utf8ToStored says).
// Sections are wrapped as the section editor wraps them (soft breaks at 75 columns), as the
// export leaves the wrap out. With any row refused and no `skip_bad`, nothing is written. Otherwise
// the good rows are appended in file order, the index is rebuilt on its own key and the plan count
// raised by the plans added, through WritePlanChanges, so that every moment leaves files that fit
// together. A file whose header line is unusable, and plan files that need repair first, are
// failures; refused rows are not.
platform::Status ImportPlans(platform::FileSystem& fs, const PlanFiles& files, std::string_view csv,
                             const ImportOptions& options, const platform::Date& today,
                             ImportResult* result);

// The writing path that import and the other subcommands that change plans share.
//
// Opens the plan table read-only, once the files are fit to be changed: a plan table whose
// count, end or memo header is in doubt, or an index whose key cannot be read, is a failure
// (Corruption, "repair first"); a wrong plan count or a damaged section is not, as the change
// carries them over as they are. `*key` is the key of the index, which the change rebuilds
// the index on (the whole index is not read here: see CheckPlanFiles' `for_change`).
platform::Status OpenForChange(platform::FileSystem& fs, const PlanFiles& files,
                               std::unique_ptr<platform::Table>* table, IndexKey* key);

// A plan to append, in stored form: its record with blank memo references, and the texts of its
// memo fields by field index (an empty text stores no memo).
struct NewPlan {
  std::string record;
  std::vector<std::pair<int, std::string>> memos;
  bool deleted = false;
};

// What one change does: records rewritten in place (the whole record, its memo references
// kept), then plans appended in order.
struct PlanChanges {
  std::vector<std::pair<uint32_t, std::string>> rewritten;
  std::vector<NewPlan> added;
  // Plans appended after `added`, made one at a time so that a change of many plans holds one
  // at a time: called once, with the function that appends a plan.
  std::function<platform::Status(const std::function<platform::Status(const NewPlan&)>& append)>
      more_added;
  // Other files written whole under work names beside the table (a recycle table rewritten
  // without the plans put back), each (work, final), renamed in the same step as the plan
  // files; removed when the change fails before that step.
  std::vector<std::pair<std::string, std::string>> also_replaced;
};

struct WriteResult {
  uint32_t counted = 0;  // plans appended and not marked deleted: what the plan count rose by
  bool written = false;  // the change is made (or, after a failure, left for the next open)
  // The most the plan count's field holds, when the plans added would have taken the count
  // past it and it stopped there (as the program's count does); 0 otherwise.
  double count_capped_at = 0;
};

// "; the plan count stays at 9999, the most its field holds": said after a summary when the
// count stopped at `max_count`, nothing when `max_count` is 0.
std::string CountCappedNote(double max_count);

// Writes `changes`, changing only what they change, as one step through the engine's swap
// journal (with changes.also_replaced), so that a stop at any moment leaves the old files or
// (the journal written) the new ones, which the next open of the table finishes putting in
// place:
// - plans appended: their texts go on the end of the memo file itself, after a record of where
//   it ended (a stop before the swap has the next open cut it back there); the table and the
//   index (rebuilt on `key`) are written whole under work names and swapped in;
// - records rewritten alone (nothing appended): the memo file is not touched; the new records
//   go into a redo log and, when a key of the index changed, a new index under a work name;
//   the swap puts both in place and the log is then written into the table, by this run or,
//   after a stop, by the next open.
// Then the plan count is raised by the plans appended, at most to what its field holds.
platform::Status WritePlanChanges(platform::FileSystem& fs, const PlanFiles& files,
                                  const IndexKey& key, const PlanChanges& changes,
                                  const platform::Date& today, WriteResult* result);

}  // namespace companion
