// Check and repair of the plan files: the table's header against its size and end byte, the
// memo file's header and every memo reference, the index against the table (the engine's
// structural check), and the plan count of the settings against the records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companion/files/plan_files.h"
#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

enum class ProblemKind {
  kTableMissing,
  kTableUnreadable,     // header or field descriptors damaged
  kNotPlanTable,        // readable, but not the plan fields
  kCountTooHigh,        // the header counts records the file does not hold
  kRecordsBeyondCount,  // whole records after the last one the header counts
  kMissingEndMarker,
  kBytesAfterRecords,  // a partial record, or bytes after the end-of-file byte
  kMemoMissing,
  kMemoHeader,     // next free block does not fit the file's size
  kMemoReference,  // a record's memo reference that is no memo of the file
  kMemoDeadSpace,  // whole blocks after the last text any record uses
  kIndexMissing,
  kIndexDamaged,
  kIndexOutOfDate,  // sound, but its entries are not the table's records
  kSettingsUnreadable,
  kPlanCount,       // the settings' plan count fits neither the plans nor all records
  kRecycleDamaged,  // the recycle table beside the plan table cannot be read or added to
  kKeptTwice,       // a kept plan stands in the plan table too
  kSwapPending,     // an interrupted rebuild's swap journal, to be finished
  kSwapUndecided,   // a swap journal whose files are not what it promised
  kWorkFiles,       // work files a stopped writer left that no journal names
};

struct Problem {
  ProblemKind kind;
  std::string file;  // the path of the file concerned
  std::string text;  // what is wrong, in words
  bool repairable = false;
};

struct CheckReport {
  std::vector<Problem> problems;
  uint32_t records = 0;     // the records the table holds (what its header count should say)
  uint32_t plans = 0;       // of those, the ones not marked deleted
  double count_wanted = 0;  // the plan count a repair writes: the plans, as many as the field holds
  bool sound() const { return problems.empty(); }
  bool Has(ProblemKind kind) const;
};

// Checks everything it can reach; a problem in one file does not stop the others being checked
// where they can be. The status reports failures to check (a read error), not problems found.
// With `for_change` only what a change of the plans stands on is checked: the table's count,
// end and layout and the memo file's header. A change carries the records' memo references
// and the plan count over as they are (and sets the count by its own), appends after dead
// space, and rebuilds the index from the table or, when no key changes, leaves it as it was.
platform::Status CheckPlanFiles(platform::FileSystem& fs, const PlanFiles& files,
                                CheckReport* report, bool for_change = false);

// One line for a problem: "PLANS.DAT: the header counts 12 records, the file holds 10 (repair
// mends this)".
std::string FormatProblem(const Problem& p);

struct RepairResult {
  CheckReport before, after;
  std::vector<std::string> done;     // one line per fix made
  std::vector<std::string> backups;  // the copies kept of the files changed
};

// First settles what an interrupted rebuild or writer left: a pending swap is finished; a
// journal that cannot be decided is set aside (renamed with ".KEPT" added) and the plan files
// are kept as they stand; leftover work files are removed. Then mends what can be mended
// without guessing: the table's record count, end byte and trailing
// bytes; the memo file's next free block, and its end cut after the last text a record uses
// (cut in place once its copy is kept: the next free block first, so every text stays
// readable at every moment); an index that is missing, damaged or out of date
// (rebuilt on its own key, or on TITLE as a new plan table's index when its key is unreadable);
// the plan count (set to the plans not marked deleted). Before a file is changed a copy of it
// is kept beside it; every change is written whole and renamed into place. `after` tells what
// is still wrong.
platform::Status RepairPlanFiles(platform::FileSystem& fs, const PlanFiles& files,
                                 const platform::Date& today, const std::string& stamp,
                                 RepairResult* result);

}  // namespace companion
