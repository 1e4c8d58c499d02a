// Putting several new files in place of old ones as one step: a small journal, written whole
// and durable before the first rename, lists the renames still to do with a fingerprint of
// each new file and of the file it replaces. A run stopped at any moment leaves either the old
// files (no journal yet) or the journal; whoever next holds the files' lock finishes the
// renames it lists before reading anything. A reader that does not hold the lock changes
// nothing: it reads the new files where the journal says they still wait.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace platform {

// The journal of pending renames for the table at `table_path`.
std::string PendingSwapPath(const std::string& table_path);

// Renames each (from, to) pair in order, every `from` complete and durable already, through a
// journal at `journal`; the journal is gone when this returns OK. Every file named lies in the
// journal's directory (InvalidArgument otherwise, before anything is written).
Status SwapInFiles(FileSystem& fs, const std::string& journal,
                   const std::vector<std::pair<std::string, std::string>>& renames);

// What a journal left behind means.
enum class SwapState {
  kNone,       // no journal
  kPending,    // renames still to do, each new file as the journal knows it: replayable
  kDone,       // every rename made; only the journal was left
  kUndecided,  // the files are not what the journal promised (damaged, deleted or put in
               // place by hand): nothing may be replayed or thrown away without a choice
};

struct PendingSwap {
  SwapState state = SwapState::kNone;
  std::string why;  // for kUndecided: what does not fit, for people
  // Host paths: the renames still to do (kPending), and every file the journal names.
  std::vector<std::pair<std::string, std::string>> to_do;
  std::vector<std::string> named;
};

// Reads and judges the journal at `journal` without changing anything. A journal of the
// earlier form (names only, no fingerprints) is judged by which of its new files are there:
// kPending when those gone form a first stretch of its list. Errors only for a journal that
// cannot be read at all.
Status InspectPendingSwap(FileSystem& fs, const std::string& journal, PendingSwap* swap);

// For the holder of the files' lock: finishes the renames of a pending journal and removes a
// journal whose renames are all done. OK when there is none. An undecided journal is kept and
// refused: Corruption (Fault::kSwapUndecided) with what does not fit.
Status FinishPendingSwap(FileSystem& fs, const std::string& journal);

// The path a reader without the lock reads for `path`: the new file a pending journal would
// put there, `path` itself otherwise. Corruption for an undecided journal.
Status PathAfterSwap(FileSystem& fs, const std::string& journal, const std::string& path,
                     std::string* read_path);

// The work table a rebuild writes beside the table it rebuilds (with its memo file and sort
// scratch file under the same base name).
inline constexpr const char* kRebuildWorkTable = "TEMP.DBF";

// The work files a stopped writer leaves beside the files at `files` (host paths of a table,
// its memo file and its index, in one directory): each of them with ".$$$" or ".new" added,
// the rebuild's work files (kRebuildWorkTable, its .DBT and .SRT, and those with ".$$$"), and
// the journal's own work file, found whatever the case of their names. A file the journal at
// `journal` still names is no leftover, and none is while a journal cannot be read. Host
// paths, in the directory's order.
Status FindLeftoverWorkFiles(FileSystem& fs, const std::vector<std::string>& files,
                             const std::string& journal, std::vector<std::string>* found);

}  // namespace platform
