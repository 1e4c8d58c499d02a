// Changes made inside a table's own files rather than to whole new copies, kept whole or not at
// all beside the swap journal (file_swap.h):
// - texts appended to the memo file, and records to the table file, in place: a cut-back
//   record, durable before the first byte is appended, says where the files ended; the swap
//   that puts the new index in place retires it (its journal renames the record away), so a
//   record still live at the next open means the swap never happened and the files are cut
//   back to their old ends;
// - bytes rewritten in a table in place: a redo log of (offset, bytes), durable under a work
//   name and renamed live by the same swap journal that puts the new index in place, is written
//   into the table after the swap and by the next open when a stop came between.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace platform {

// Where the memo file (and the table file, when records were appended in place too) of the
// table at `table_path` ended before an append in place, and the name the swap gives that record
// when it retires it.
std::string CutBackPath(const std::string& table_path);
std::string RetiredCutBackPath(const std::string& table_path);
// The redo log of bytes to write into the table at `table_path`.
std::string TableRedoPath(const std::string& table_path);

// Writes the cut-back record for the memo file at `memo_path` as it is now (its size and next
// free block), whole and durable, before anything is appended to it. With `table_recorded`, the
// table file's end is recorded too (its size, its header's date and count, the bytes after its
// last record) so that records may be appended to it in place, unless more than a few bytes
// follow its last record (records a stop left uncounted, which putting back would need kept
// whole): `*table_recorded` says whether it was.
Status WriteCutBack(FileSystem& fs, const std::string& table_path, const std::string& memo_path,
                    bool* table_recorded = nullptr);

// Puts the table file (when recorded) and the memo file back as the cut-back record says and
// removes the record: what a change that appended in place does when it fails before its swap,
// and what the next open does. OK when there is no record.
Status CutBack(FileSystem& fs, const std::string& table_path, const std::string& memo_path);

// One stretch of bytes to write at an offset of a file.
using FilePatch = std::pair<uint64_t, std::string>;

// Writes `patches` as a redo log at `path`, a work name, whole and durable; the log is live
// once renamed to TableRedoPath (which the swap journal does, so that a log cut short by a
// stop is never live).
Status WriteRedoLog(FileSystem& fs, const std::string& path, const std::vector<FilePatch>& patches);

// Writes the patches of the live redo log of the table at `table_path` into the table, makes
// them durable and removes the log. OK when there is none; Corruption for a damaged log, which
// is left as it is.
Status ApplyTableRedo(FileSystem& fs, const std::string& table_path);

// What every open of a table does after finishing a pending swap: a retired cut-back record is
// removed, a live one cuts the files back, a live redo log is written into the table.
Status FinishInPlaceChanges(FileSystem& fs, const std::string& table_path,
                            const std::string& memo_path);

}  // namespace platform
