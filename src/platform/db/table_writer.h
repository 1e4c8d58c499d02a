// TableWriter: writes a whole new table (and memo file) sequentially through large buffers,
// for copies, sorts and packs; both files are renamed into place only when complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/db/table_format.h"
#include "platform/dos/file_system.h"

namespace platform {

class TableWriter {
 public:
  // Starts a table at `path` with `fields` (offsets are filled in); `memo_path` is written when
  // a field is a memo. An empty `memo_path` keeps the memo references of the records as they
  // are (a pack leaves the memo file alone). Nothing is visible under the final names until
  // Finish.
  static Status Start(FileSystem& fs, const std::string& path, const std::string& memo_path,
                      std::vector<FieldDesc> fields, const Date& today,
                      std::unique_ptr<TableWriter>* writer);
  ~TableWriter();

  const std::vector<FieldDesc>& fields() const { return header_.fields; }
  int record_length() const { return header_.record_length; }
  // Stores `text` as a new memo and returns its block (0 for an empty text).
  Status AddMemo(std::string_view text, uint32_t* block);
  // Appends one record of record_length bytes.
  Status AddRecord(const char* record) { return AddRecords(record, 1); }
  // Appends `n` records of record_length bytes each, laid one after the other.
  Status AddRecords(const char* records, uint32_t n);
  // Writes the table's last records, its end byte and the header with the final count, and
  // starts sending them to the disk without waiting, so that work done before Finish overlaps
  // the disk's. Nothing may be added afterwards.
  Status WriteOut();
  // WriteOut (when not done yet), then syncs and renames both files.
  Status Finish();

 private:
  TableWriter(FileSystem& fs) : fs_(fs) {}
  Status FlushTable();
  Status FlushMemo();

  FileSystem& fs_;
  TableHeader header_;
  std::string path_, memo_path_, tmp_path_, tmp_memo_path_;
  std::unique_ptr<File> file_, memo_;
  std::string buf_, memo_buf_;
  uint64_t written_ = 0, memo_written_ = 0;
  // Where the write-back already started ends (see File::StartWriteBack).
  uint64_t written_back_ = 0, memo_written_back_ = 0;
  uint32_t next_block_ = 1;
  bool written_out_ = false;
  bool finished_ = false;
};

}  // namespace platform
