// Table: one open table file with its memo file; records by number, appends, memo texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/base/value.h"
#include "platform/db/memo.h"
#include "platform/db/table_format.h"
#include "platform/dos/file_system.h"

namespace platform {

inline constexpr const char* kTableDamaged = Describe(Fault::kTableDamaged);

class Table {
 public:
  // Opens the table at `path`; a table with memo fields also opens `memo_path`. Renames a
  // stopped rebuild left pending (see file_swap.h) are finished first, then a change made in
  // place that a stop interrupted (see in_place_change.h). A file whose
  // header counts more records than it holds opens with the records present and refuses every
  // write (needs_repair), so nothing is written into a file that failed to read.
  static Status Open(FileSystem& fs, const std::string& path, const std::string& memo_path,
                     bool writable, std::unique_ptr<Table>* table);
  // Writes a new empty table (and an empty memo file when a field is a memo), each written
  // whole and renamed into place. `fields` need no offsets.
  static Status Create(FileSystem& fs, const std::string& path, const std::string& memo_path,
                       std::vector<FieldDesc> fields, const Date& today);

  const std::vector<FieldDesc>& fields() const { return header_.fields; }
  // The field's position, case-insensitive; -1 when the table has no such field.
  int FieldIndex(std::string_view name) const;
  uint32_t count() const { return header_.count; }
  int header_length() const { return header_.header_length; }
  int record_length() const { return header_.record_length; }
  bool has_memo() const { return memo_ != nullptr; }
  bool writable() const { return writable_; }
  bool needs_repair() const { return needs_repair_; }
  const std::string& path() const { return path_; }
  // Grows with every write, append and zap: what was read before is stale once it moved.
  uint64_t changes() const { return changes_; }
  // The date the header gets when this run changes the file.
  void set_today(const Date& today) { today_ = today; }

  // Reads record `recno` (1..count) into `record` (record_length bytes). Sequential reads are
  // served from a read-ahead window.
  Status Read(uint32_t recno, char* record);
  // Record `recno` where the read-ahead window holds it, without a copy: good until the next
  // read, write or append on this table.
  Status View(uint32_t recno, const char** record);
  // Records from `recno` on as the read-ahead window holds them, without a copy: `*count`
  // (at least 1) records lie end to end at `*records`. Good until the next read, write or
  // append on this table. A run of these calls reads the table in large pieces.
  Status ViewRun(uint32_t recno, const char** records, uint32_t* count);
  // Copies up to `n` records from `recno` on into `records` (n * record_length bytes), past the
  // read-ahead window; `*count` (at least 1) tells how many the file held. It changes nothing
  // of the table, so several threads may each read their stretch of one table at once.
  Status CopyRecords(uint32_t recno, uint32_t n, char* records, uint32_t* count) const;
  // Overwrites record `recno` in place.
  Status Write(uint32_t recno, const char* record);
  // Writes a new last record and the end-of-file byte, then the new count and date in the header.
  Status Append(const char* record);
  // Drops every record: the file becomes header and end-of-file byte.
  Status Zap();
  // A record whose every field is blank, flag live.
  std::string BlankRecord() const;

  // The value of field `index` of `record`; a memo field reads its text from the memo file.
  Status Get(const char* record, int index, Value* value);
  // Stores `value` in field `index` of `record` (a memo field appends the text to the memo
  // file and stores its block, an empty text stores no memo).
  Status Set(char* record, int index, const Value& value);
  // The memo text at `block` (0 = none).
  Status ReadMemo(uint32_t block, std::string* text);
  // ReadMemo without a copy where it can (see MemoFile::View); `*text` is valid until the next
  // memo read.
  Status ViewMemo(uint32_t block, std::string* spill, std::string_view* text);
  Status AppendMemo(std::string_view text, uint32_t* block);
  // Memo texts appended from now on are written in large pieces (see MemoFile::GatherAppends).
  void GatherMemoAppends() {
    if (memo_) memo_->GatherAppends();
  }
  // Reads memo blocks `first` to `last` ahead in one read (see MemoFile::Prefetch).
  Status PrefetchMemo(uint32_t first, uint32_t last) {
    return memo_ ? memo_->Prefetch(first, last) : Status::OK();
  }

  // Makes every write durable; cheap when nothing changed since the last call.
  Status Sync();

 private:
  Table() = default;
  Status CheckWritable() const;
  // Reads up to `per` records from `recno` into the window.
  Status FillWindow(uint32_t recno, size_t per);
  Status TouchHeader();

  std::unique_ptr<File> file_;
  std::unique_ptr<MemoFile> memo_;
  TableHeader header_;
  std::string path_;
  Date today_;
  bool writable_ = false;
  bool needs_repair_ = false;
  bool dirty_ = false;
  uint64_t changes_ = 0;
  bool trimmed_ = false;  // bytes after the last record were cut off in this run
  // Read-ahead window: records [window_first_, window_first_ + window_count_).
  std::string window_;
  uint32_t window_first_ = 0;
  uint32_t window_count_ = 0;
};

}  // namespace platform
