// Putting several new files in place of old ones as one step: a small journal, written whole
// and durable before the first rename, lists the renames still to do. A run stopped at any
// moment leaves either the old files (no journal yet) or the journal, and whoever next opens
// the files finishes the renames it lists before reading anything.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace platform {

// The journal of pending renames for the table at `table_path`.
std::string PendingSwapPath(const std::string& table_path);

// Renames each (from, to) pair in order, every `from` complete and durable already, through a
// journal at `journal`; the journal is gone when this returns OK.
Status SwapInFiles(FileSystem& fs, const std::string& journal,
                   const std::vector<std::pair<std::string, std::string>>& renames);

// Finishes the renames a journal at `journal` lists, when there is one: a pair whose `from` is
// gone was done already. Then removes the journal. OK when there is none.
Status FinishPendingSwap(FileSystem& fs, const std::string& journal);

}  // namespace platform
