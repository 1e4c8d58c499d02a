// WorkAreas: the numbered work areas, each with one open table and its indexes, the current
// area, and the global switches. This is the boundary the application calls: failures go to
// the installed FailureHooks (an open is retried while the open handler answers true), so the
// application's code reads as plain steps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/failure.h"
#include "platform/base/status.h"
#include "platform/base/value.h"
#include "platform/db/record_filter.h"

namespace platform {

class Clock;
class Drives;
class FileSystem;
class IndexCarryOver;
class NtxUnpublished;
class KeyExpr;
struct IndexEntry;

// Descriptions handed to the handlers, beside those of the format files.
inline constexpr const char* kOpenError = Describe(Fault::kOpenError);
inline constexpr const char* kDatabaseRequired = Describe(Fault::kDatabaseRequired);
inline constexpr const char* kExclusiveRequired = Describe(Fault::kExclusiveRequired);
inline constexpr const char* kZeroLengthKey = Describe(Fault::kZeroLengthKey);
inline constexpr const char* kExpressionError = Describe(Fault::kExpressionError);
inline constexpr const char* kUndefinedIdentifier = Describe(Fault::kUndefinedIdentifier);
inline constexpr const char* kWriteError = Describe(Fault::kWriteError);
inline constexpr const char* kIndexRequired = Describe(Fault::kIndexRequired);

class WorkAreas {
 public:
  static constexpr int kAreaCount = 250;

  // All references must outlive this object. The header's last-update date is clock.Today().
  WorkAreas(FileSystem& fs, Clock& clock, const Drives& drives, FailureHooks& hooks);
  ~WorkAreas();  // closes every area
  WorkAreas(const WorkAreas&) = delete;
  WorkAreas& operator=(const WorkAreas&) = delete;

  // --- Areas ---
  // Makes area `area` (1..kAreaCount) current; 0 selects the lowest unused area.
  void Select(int area);
  int selected() const { return current_; }
  // True when the current area has a table open.
  bool Used() const;
  // The name the current area's table was opened by, empty when none is open.
  const std::string& TableName() const;

  // Opens table `name` (a DOS name, ".DBF" added when it has no extension) in the current
  // area, closing what was open there, with the index files `indexes` (".NTX" added; the
  // first one controls the order), and goes to the first record in index order. A file that
  // cannot be opened calls the open handler (MODEL "USE", _1 the name as given with its drive
  // and extension) and is tried again while it answers true. A damaged index is reported as
  // "index file corrupted". False when the table is not open in the end.
  bool Use(std::string_view name, const std::vector<std::string>& indexes = {},
           bool shared = false);
  void Close();
  void CloseAll();

  // --- Switches ---
  void SetHideDeleted(bool on) { hide_deleted_ = on; }
  bool hide_deleted() const { return hide_deleted_; }
  // Index builds keep only the first record of equal keys.
  void SetUnique(bool on) { unique_ = on; }
  bool unique() const { return unique_; }

  // --- Movement (all honour the filter and the hide-deleted switch) ---
  void GoTop();
  void GoBottom();
  // Goes to record `recno` whatever the filter; past the last record is end-of-file.
  void Goto(uint32_t recno);
  // Moves `n` records in index order: end-of-file after the last (on the phantom record),
  // start-of-file before the first (staying on the first).
  void Skip(int64_t n = 1);
  bool Eof() const;
  bool Bof() const;
  bool Found() const;
  // The current record number; record count + 1 on the phantom record at end-of-file.
  uint32_t RecNo() const;
  uint32_t RecCount() const;
  bool Deleted() const;

  // Seeks `key` in the controlling index: a character value matches as a leading part, a
  // number or date as the whole key. Returns the found flag; not found is end-of-file.
  bool Seek(const Value& key);

  // --- Fields ---
  bool HasField(std::string_view name) const;
  // A field of the current record by name (case-insensitive). The phantom record reads every
  // field blank. A name that is no field calls the undefined-name handler.
  Value Get(std::string_view name);
  // Replaces a field or memo of the current record; the open indexes follow at once. Nothing
  // happens at end-of-file.
  void Replace(std::string_view name, const Value& value);
  // Replace, with the record and memo made durable at once; a write that fails (a full disk)
  // is answered, not handed to the error handler, with the file and the cause in its message,
  // so that the caller can keep the value and offer the save again. The files stay as they
  // were when the value could not be written.
  Status ReplaceDurably(std::string_view name, const Value& value);
  int FieldCount() const;
  // Name of field `i` (1-based); empty when there is none.
  std::string FieldName(int i) const;
  int HeaderSize() const;
  int RecordSize() const;

  // --- Records ---
  // Appends a blank record and makes it current.
  void Append();
  // Append, with the new record marked deleted from its first write: for a record that only
  // counts once it is kept (Recall), so that a stop before then leaves no blank live record.
  void AppendMarked();
  void Delete();
  void Recall();
  // Record locks: single user, so always granted.
  bool Lock() { return Used(); }
  // Drops marked records (the table is written anew and renamed over the old one), cuts the
  // memo file after the last text a remaining record uses (ReclaimMemoTailAfter) and writes the
  // open indexes anew: each carried over from its old file (index_carry_over.h) when that holds
  // exactly the kept records' keys, else built from the table; the same bytes either way.
  // Needs an exclusive open.
  void Pack();
  // Keeps the marked records of the current table, with their memo texts, in its recycle
  // table (recycle_bin.h) before a Pack drops them. The failure is returned, not handed to the
  // handlers: the caller decides whether the compaction goes on. `*kept` receives the count.
  Status RecycleMarked(uint32_t* kept);
  // Drops every record and rebuilds the open indexes. Needs an exclusive open.
  void Zap();
  // Counts the records that pass the filter and the hide-deleted switch.
  uint32_t Count();

  void SetFilter(Filter filter);
  void ClearFilter();

  // --- Indexes ---
  // Builds index file `file` (".NTX" added) on `expression` over every record and makes it
  // the only open index of the area, then goes to the first record.
  void IndexOn(std::string_view expression, std::string_view file);
  // Rebuilds every open index with its stored key.
  void Reindex();
  // Marks index file `file` (".NTX" added) so that the next open rebuilds it from its table:
  // for a caller about to change the table behind the engine's back (a rebuild of the files).
  void MarkIndexForRebuild(std::string_view file);

  // --- Copies and structure ---
  // Copies the visible records (deletion marks travel) to a new table `name`, in index order,
  // or sorted ascending on `sort_field` when it is given; memo texts are written anew and
  // compactly. The new file replaces an old one of that name only when complete.
  void CopyTo(std::string_view name, std::string_view sort_field = "");
  // Appends the visible records of table `name`, matching fields by name.
  void AppendFrom(std::string_view name);
  // Creates table `name` (and an empty memo file when needed) with the structure described by
  // the records of table `structure` (fields FIELD_NAME, FIELD_TYPE, FIELD_LEN, FIELD_DEC).
  void CreateFrom(std::string_view name, std::string_view structure);

  // --- Files ---
  bool FileExists(std::string_view name) const;
  bool EraseFile(std::string_view name) const;
  bool RenameFile(std::string_view from, std::string_view to, bool replace = false) const;
  // Free bytes of drive `letter`; 0 when the drive does not exist.
  uint64_t FreeBytes(char letter) const;

  // Writes every changed buffer and makes it durable; cheap when nothing changed. Run before
  // every wait for input.
  void FlushAll();

 private:
  // An open index and an area's state, defined in work_area_state.h: only the engine sees them.
  struct Index;
  struct Area;

  Area* Current();
  const Area* Current() const;
  Area* Need();  // the current area with a table, or "database required" raised
  bool Fail(FailureKind kind, Fault fault, std::vector<std::string> extra = {});
  // The same with a description that names more than the fault (the file, the system's words).
  bool FailSaying(FailureKind kind, Fault fault, std::string info,
                  std::vector<std::string> extra = {});
  bool CheckWrite(const Status& s);
  Status OpenIndex(Area& a, const std::string& name, const std::string& path, Index* out);
  Status Resolve(std::string_view name, std::string* path) const;
  void Position(Area& a, uint32_t recno);
  void SetEof(Area& a);
  Status Visible(Area& a, uint32_t recno, std::string* record, bool* visible);
  // Visible without a copy of the record, for scans that only count or mark.
  Status Passes(Area& a, uint32_t recno, bool* visible);
  // The first visible entry at or after / before `from` in the controlling index.
  Status VisibleAfter(Area& a, IndexEntry from, bool inclusive, IndexEntry* out, bool* found);
  Status VisibleBefore(Area& a, IndexEntry from, IndexEntry* out, bool* found);
  // From the cursor's entry (present when `f`), the first visible entry going forward or back.
  Status FirstVisible(Area& a, bool forward, bool f, IndexEntry* out, bool* found);
  // Passes for the records from `first` on that the table's read-ahead window holds: `*count`
  // of them, (*pass)[i] 1 when record first + i passes.
  Status PassesRun(Area& a, uint32_t first, uint32_t* count, std::vector<unsigned char>* pass);
  // Fills a.passing from one read of the table in file order.
  Status FindPassing(Area& a);
  IndexEntry EntryOf(const Area& a, const Index& x, uint32_t recno, const std::string& rec) const;
  Status RebuildIndexes(Area& a);
  // For a pack of `records` records, before the packed table is in place: the index written
  // from its old self where that holds the kept records' keys (`*carried` then written), else
  // left to build. It touches nothing but `x`'s index file and its own, so that it may run
  // beside the pass.
  void CarryIndexOver(const Index& x, IndexCarryOver& carry, uint32_t records,
                      NtxUnpublished* carried);
  // Then, on the packed table: each index carried over published, each other one built from
  // the table; every index open again after success.
  Status PutIndexesInPlace(Area& a, std::vector<NtxUnpublished>& carried);
  Status BuildIndex(Area& a, const std::string& path, const KeyExpr& expr,
                    const std::string& expression, bool unique);
  Status FlushArea(Area& a, bool sync);
  // Before the first change to a table with indexes since they were last made durable: a
  // marker file beside each index says its pages may not match the table. A program killed
  // before the changes are durable leaves the marker, and the next open rebuilds the index
  // from the table instead of trusting pages that were half written.
  Status BeginChange(Area& a);
  void AppendRecord(bool marked);
  Status RecoverIndex(Area& a, const std::string& path);

  FileSystem& fs_;
  Clock& clock_;
  const Drives& drives_;
  FailureHooks& hooks_;
  // While set, write failures are kept here by CheckWrite instead of raised.
  bool keep_write_errors_ = false;
  bool flushing_ = false;  // FlushAll is at work (its failure handler may wait for a key)
  Status kept_write_error_;
  std::vector<Area> areas_;
  int current_ = 1;
  bool hide_deleted_ = false;
  bool unique_ = false;
  uint64_t next_table_id_ = 1;
};

}  // namespace platform
