// Work areas: opening and closing tables with their indexes, movement in index order under the
// filter and the hide-deleted switch, field access, index upkeep, packs, copies and builds.
#include "platform/db/work_areas.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/db/index_carry_over.h"
#include "platform/db/key_sorter.h"
#include "platform/db/memo.h"
#include "platform/db/recycle_bin.h"
#include "platform/db/table_writer.h"
#include "platform/db/work_area_state.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_names.h"
#include "platform/dos/file_system.h"

namespace platform {
namespace {

// A message about files with each path cut to its file name ("/data/PLANS.DBT: No space
// left on device" -> "PLANS.DBT: No space left on device").
std::string WithFileNames(const std::string& message) {
  // A path runs from its first slash to the next colon or space, or to the end of the message, and
  // the search back from there finds its last slash. For "/data/PLANS.DBT: No" the end is 15 and
  // the last slash is at 5, so the nine characters from 6 are kept. The slash at i itself bounds
  // the backward search, so it cannot fail.
  std::string out;
  size_t i = 0;
  while (i < message.size()) {
    if (message[i] == '/') {
      size_t end = message.find_first_of(": ", i);
      if (end == std::string::npos) end = message.size();
      size_t slash = message.rfind('/', end - 1);
      out += message.substr(slash + 1, end - slash - 1);
      i = end;
    } else {
      out += message[i++];
    }
  }
  return out;
}

// The cursor still stands on `e`, so a step from `e` is a step of the cursor.
bool RestsOn(const NtxIndex& x, const NtxCursor& c, const IndexEntry& e) {
  // Record number and key must both match: several records can share a key, and Replace can give
  // the same record another key while the cursor still holds the old one.
  return x.CursorValid(c) && c.entry.recno == e.recno && c.entry.key == e.key;
}

// Tells each carry-over the records a pack drops, read apart from the pass (through reads of
// its own, which may run beside the pass's) so that the indexes may be carried over while it
// runs.
Status NoteDropped(const Table& table, std::vector<IndexCarryOver>& carries) {
  // A run is about 256 KB: with records of 133 bytes that is 262144 / 133 = 1971 records. A record
  // longer than the whole run still gets room for one.
  const size_t len = static_cast<size_t>(table.record_length());
  const uint32_t per = static_cast<uint32_t>(std::max<size_t>(1, (256 << 10) / len));
  std::string run(per * len, '\0');
  for (uint32_t r = 1; r <= table.count();) {
    uint32_t n = 0;
    // A read may return fewer records than asked for, as at the table's end, so r moves on by n
    // and not by the size of the run.
    Status s = table.CopyRecords(r, per, run.data(), &n);
    if (!s.ok()) return s;
    for (uint32_t i = 0; i < n; ++i) {
      if (run[i * len] != kDeletedFlag) continue;
      // Records are numbered from 1 and r is the run's first, so r + i is the number in the old
      // table. The numbers go out in rising order, to every index alike.
      for (IndexCarryOver& c : carries) c.Drop(r + i);
    }
    r += n;
  }
  return Status::OK();
}

}  // namespace

// There is one slot more than kAreaCount because areas are numbered from 1 and the number is used
// as the index without subtracting.
WorkAreas::WorkAreas(FileSystem& fs, Clock& clock, const Drives& drives, FailureHooks& hooks)
    : fs_(fs), clock_(clock), drives_(drives), hooks_(hooks), areas_(kAreaCount + 1) {}

WorkAreas::~WorkAreas() {
  // No handler can run while the owner goes away: make what can be made durable, quietly.
  for (Area& a : areas_) {
    // A synced flush that succeeds also removes the index change markers, so the next open does
    // not have to rebuild these indexes. After a failed one they stay.
    if (a.table) FlushArea(a, true).IgnoreError();
  }
}

// --- helpers ---

WorkAreas::Area* WorkAreas::Current() { return &areas_[static_cast<size_t>(current_)]; }
const WorkAreas::Area* WorkAreas::Current() const { return &areas_[static_cast<size_t>(current_)]; }

// Callers have to test for nullptr and stop. The fault has been raised by then, and whatever the
// handler answered, the operation is not tried again from here.
WorkAreas::Area* WorkAreas::Need() {
  Area* a = Current();
  if (a->table) return a;
  Fail(FailureKind::kDb, Fault::kDatabaseRequired);
  return nullptr;
}

// The result is the handler's answer. The loops in Use, IndexOn, CopyTo and the like, which call
// Raise themselves, read true as "try again" and false as "give up".
bool WorkAreas::Fail(FailureKind kind, Fault fault, std::vector<std::string> extra) {
  return hooks_.Raise(FailureOf(kind, fault, std::move(extra)));
}

bool WorkAreas::FailSaying(FailureKind kind, Fault fault, std::string info,
                           std::vector<std::string> extra) {
  Failure f = FailureOf(kind, fault, std::move(extra));
  f.info = std::move(info);
  return hooks_.Raise(std::move(f));
}

// Turns a status into a raised failure and tells the caller whether to go on; statuses of reads
// come through here too. A fault with a meaning of its own is raised as that fault, and a stale
// index is reported as a corrupted one. Everything else becomes a write error with the file names
// in its text.
bool WorkAreas::CheckWrite(const Status& s) {
  if (s.ok()) return true;
  switch (s.fault()) {
    case Fault::kIndexCorrupted:
    case Fault::kIndexStale: Fail(FailureKind::kDb, Fault::kIndexCorrupted); break;
    case Fault::kTableDamaged:
    case Fault::kTableShort:
    case Fault::kSwapUndecided:
    case Fault::kMemoDamaged:
    case Fault::kNumericOverflow: Fail(FailureKind::kDb, s.fault()); break;
    case Fault::kTypeMismatch: Fail(FailureKind::kMisc, Fault::kTypeMismatch); break;
    default:
      // During ReplaceDurably errors of this kind are held back for its caller, and only the first
      // is kept, since later ones tend to follow from it. The faults named in the cases above are
      // raised even then.
      if (keep_write_errors_) {
        if (kept_write_error_.ok()) kept_write_error_ = s;
      } else {
        FailSaying(FailureKind::kDb, Fault::kWriteError,
                   std::string(kWriteError) + ": " + WithFileNames(s.message()));
      }
      break;
  }
  return false;
}

// Runs Replace and a synced flush with write errors collected instead of raised, and returns the
// first of them. A fault that CheckWrite raises under its own name, such as a type mismatch, is
// not part of the returned status.
Status WorkAreas::ReplaceDurably(std::string_view name, const Value& value) {
  Area* a = Need();
  if (a == nullptr) return Status::InvalidArgument(kDatabaseRequired);
  keep_write_errors_ = true;
  kept_write_error_ = Status::OK();
  Replace(name, value);
  // The flag must still be set here, so that a failed flush is kept as well. After a failed write
  // the flush is left out, and the first error stands.
  if (kept_write_error_.ok()) CheckWrite(FlushArea(*a, true));
  keep_write_errors_ = false;
  // The exchange hands the error out and leaves the member OK, so that no old error remains for a
  // later call.
  return std::exchange(kept_write_error_, Status::OK());
}

Status WorkAreas::Resolve(std::string_view name, std::string* path) const {
  return drives_.Resolve(name, path);
}

// The end of file is a phantom record one past the last: with 3 records its number is 4. Its blank
// content lets Get read fields there without a case of its own. GoTop and GoBottom set bof again
// afterwards when no record is visible.
void WorkAreas::SetEof(Area& a) {
  a.recno = a.table->count() + 1;
  a.record = a.table->BlankRecord();
  a.eof = true;
  a.bof = false;
}

// Makes `recno` the current record without asking the filter or the hide-deleted switch; callers
// that care have judged the record before. The number must lie within the table.
void WorkAreas::Position(Area& a, uint32_t recno) {
  const char* at = nullptr;
  Status s = a.table->View(recno, &at);
  if (!s.ok()) {
    // The area is moved to the end of file before the failure is raised, so a handler that looks
    // at it finds a consistent position and not a number whose record could not be read.
    SetEof(a);
    CheckWrite(Status::Corruption(Fault::kTableDamaged));
    return;
  }
  // The bytes are copied because the view points into the table's own storage, while a.record has
  // to outlast later reads.
  a.record.assign(at, static_cast<size_t>(a.table->record_length()));  // keeps its storage
  a.recno = recno;
  a.eof = a.bof = false;
}

// Judges a record and leaves its bytes in `rec` for the caller. The deleted mark in byte 0 is
// tested first, so the filter is not run on a record that the switch hides anyway. Passes applies
// the same rule without the copy; the two must stay alike.
Status WorkAreas::Visible(Area& a, uint32_t recno, std::string* rec, bool* visible) {
  rec->resize(static_cast<size_t>(a.table->record_length()));
  Status s = a.table->Read(recno, rec->data());
  if (!s.ok()) return s;
  *visible = !(hide_deleted_ && (*rec)[0] == kDeletedFlag) &&
             (!a.filter || a.filter(RecordView(*a.table, a.table_id, recno, rec->data())));
  return Status::OK();
}

Status WorkAreas::Passes(Area& a, uint32_t recno, bool* visible) {
  const char* rec = nullptr;
  Status s = a.table->View(recno, &rec);
  if (!s.ok()) return s;
  *visible = !(hide_deleted_ && rec[0] == kDeletedFlag) &&
             (!a.filter || a.filter(RecordView(*a.table, a.table_id, recno, rec)));
  return Status::OK();
}

// The key comes from the bytes given, not from the file. Replace relies on this: called before and
// after the change, it yields the entry to remove and the one to insert.
IndexEntry WorkAreas::EntryOf(const Area&, const Index& x, uint32_t recno,
                              const std::string& rec) const {
  IndexEntry e;
  x.expr.Evaluate(rec.data(), &e.key);
  e.recno = recno;
  return e;
}

// Finds the first visible entry from `from` onwards, or strictly after it when `inclusive` is
// false. It only places the cursor on the first candidate; FirstVisible does the judging. GoTop
// passes an empty key with record 0, which comes before every real entry.
Status WorkAreas::VisibleAfter(Area& a, IndexEntry from, bool inclusive, IndexEntry* out,
                               bool* found) {
  NtxIndex& x = *a.indexes[0].file;
  NtxCursor& c = a.cursor;
  bool f = false;
  Status s;
  if (inclusive) {
    s = x.CursorSeek(&c, from.key, from.recno, &f);
  } else if (RestsOn(x, c, from)) {
    // The usual case in a run of Skips: the cursor was left on the current record, so one step
    // replaces a search down the tree.
    s = x.CursorNext(&c, &f);
  } else {
    // When the entry is missing, the search goes on from the next record number. UINT32_MAX is
    // left out because adding 1 would wrap to 0 and search from the front of that key; f then
    // stays false and no entry is found.
    s = x.CursorLocate(&c, from.key, from.recno, &f);
    if (s.ok() && f) {
      s = x.CursorNext(&c, &f);
    } else if (s.ok() && from.recno != UINT32_MAX) {
      // Not in the index (a unique index may lack it): the first entry after where it would be.
      s = x.CursorSeek(&c, from.key, from.recno + 1, &f);
    }
  }
  if (!s.ok()) return s;
  return FirstVisible(a, true, f, out, found);
}

// Mirror of VisibleAfter, strictly before `from`. It has no inclusive form: GoBottom passes an
// entry that lies behind the real ones instead.
Status WorkAreas::VisibleBefore(Area& a, IndexEntry from, IndexEntry* out, bool* found) {
  NtxIndex& x = *a.indexes[0].file;
  NtxCursor& c = a.cursor;
  bool f = false;
  Status s;
  if (RestsOn(x, c, from)) {
    s = x.CursorPrev(&c, &f);
  } else {
    s = x.CursorLocate(&c, from.key, from.recno, &f);
    // A missing entry is replaced by the first one behind its place, and the step back from there
    // gives the entry before it. When nothing lies behind, the last entry of the index is the
    // answer, which is how GoBottom gets its start.
    if (s.ok() && !f) s = x.CursorSeek(&c, from.key, from.recno, &f);
    if (s.ok()) s = f ? x.CursorPrev(&c, &f) : x.CursorLast(&c, &f);
  }
  if (!s.ok()) return s;
  return FirstVisible(a, false, f, out, found);
}

// Judges a stretch of records at once, beginning at `first`. ViewRun decides how many there are
// and reports it in `count`, so callers move on by that number.
Status WorkAreas::PassesRun(Area& a, uint32_t first, uint32_t* count,
                            std::vector<unsigned char>* pass) {
  const char* recs = nullptr;
  Status s = a.table->ViewRun(first, &recs, count);
  if (!s.ok()) return s;
  const uint32_t n = *count;
  const size_t len = static_cast<size_t>(a.table->record_length());
  pass->resize(n);
  if (!a.filter) {
    std::fill(pass->begin(), pass->end(), 1);
  } else if (auto* run = a.filter.target<RunFilterCall>()) {
    // A filter that can judge a whole run is recognised by the type of the callable stored in it
    // and gets the records in one call. Other filters are called once for each record.
    run->filter->JudgeRun(*a.table, a.table_id, first, recs, n, pass->data());
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      (*pass)[i] = a.filter(RecordView(*a.table, a.table_id, first + i, recs + i * len)) ? 1 : 0;
    }
  }
  // The switch is applied last here, while Passes tests it first. The verdict is the same, but in
  // this order the filter also sees marked records. Each byte in `pass` has to be 0 or 1, as
  // FindPassing and Count add them up.
  if (hide_deleted_) {
    for (uint32_t i = 0; i < n; ++i) {
      if (recs[i * len] == kDeletedFlag) (*pass)[i] = 0;
    }
  }
  return Status::OK();
}

// Reads the table once in file order and notes for each record whether it passes. The record
// number is the index, so 5 records need 6 slots and slot 0 stays false.
Status WorkAreas::FindPassing(Area& a) {
  const uint32_t n = a.table->count();
  a.passing.assign(static_cast<size_t>(n) + 1, false);
  a.passing_count = 0;
  std::vector<unsigned char> pass;
  for (uint32_t r = 1; r <= n;) {
    uint32_t got = 0;
    Status s = PassesRun(a, r, &got, &pass);
    if (!s.ok()) return s;
    for (uint32_t i = 0; i < got; ++i) {
      a.passing[r + i] = pass[i] != 0;
      a.passing_count += pass[i];
    }
    r += got;
  }
  // The switch's setting and the table's change count are stored with the result. FirstVisible
  // compares both, so neither a write nor a turn of the switch has to clear it. A filter cannot be
  // compared like that, which is why SetFilter and ClearFilter reset the flag.
  a.passing_valid = true;
  a.passing_hide = hide_deleted_;
  a.passing_changes = a.table->changes();
  return Status::OK();
}

// Walks from the entry the cursor stands on until one passes; `f` says whether there is such an
// entry at all. On success the cursor is left on the entry returned, so that the next step can
// start there without a search.
Status WorkAreas::FirstVisible(Area& a, bool forward, bool f, IndexEntry* out, bool* found) {
  // A walk that passed over this many records reads the whole table once in file order and
  // then looks at a record only when it passes.
  constexpr int kPassedBeforeScan = 256;
  NtxIndex& x = *a.indexes[0].file;
  NtxCursor& c = a.cursor;
  // With no filter and the switch off the first entry passes at once, so there is nothing to gain
  // from a noted result.
  const bool filtered = hide_deleted_ || a.filter;
  bool use_passing = filtered && a.passing_valid && a.passing_hide == hide_deleted_ &&
                     a.passing_changes == a.table->changes() &&
                     a.passing.size() == static_cast<size_t>(a.table->count()) + 1;
  std::string last;
  Status s;
  for (int passed = 0; f; ++passed) {
    // Without this a filter that no record meets would step through the entire index before
    // reporting that nothing was found.
    if (use_passing && a.passing_count == 0) break;  // nothing passes: no need to walk on
    bool visible = false;
    if (use_passing) {
      // The bound is tested because the number comes from the index, which may name a record the
      // table does not have. Such an entry counts as not visible here.
      visible = c.entry.recno < a.passing.size() && a.passing[c.entry.recno];
    } else {
      s = Passes(a, c.entry.recno, &visible);  // judged in place, not copied
      if (!s.ok()) return s;
    }
    if (visible) {
      *out = c.entry;
      *found = true;
      return Status::OK();
    }
    // The count starts at 0, so the scan comes when the 257th entry in a row has been judged and
    // rejected. Short walks thus pay only for the records they look at.
    if (filtered && !use_passing && passed == kPassedBeforeScan) {
      s = FindPassing(a);
      if (!s.ok()) return s;
      use_passing = true;
    }
    // The key is copied because the step overwrites c.entry. Going forward, "B" followed by "B" is
    // accepted, while "B" followed by "A" ends the walk with an error. A tree whose links lead
    // back to smaller keys could otherwise keep it going round.
    last.assign(c.entry.key);
    s = forward ? x.CursorNext(&c, &f) : x.CursorPrev(&c, &f);
    if (!s.ok()) return s;
    // Keys never go back in the walk's direction, or the tree is damaged. (Equal keys may hold
    // their records in any order.)
    if (f && (forward ? c.entry.key < last : last < c.entry.key)) {
      return Status::Corruption(Fault::kIndexCorrupted);
    }
  }
  *found = false;
  return s;
}

// The change marker of the index at `path`.
static std::string IndexMarker(const std::string& path) { return path + "~"; }

// Must succeed before the first index page of a change is written. One set of markers covers the
// changes that follow, until a synced FlushArea removes it. Every index of the area is marked,
// even if the change touches just one.
Status WorkAreas::BeginChange(Area& a) {
  if (a.changing || a.indexes.empty()) return Status::OK();
  for (const Index& x : a.indexes) {
    std::unique_ptr<File> marker;
    Status s = fs_.Open(IndexMarker(x.file->path()), OpenMode::kCreate, &marker);
    if (s.ok()) s = marker->Sync();
    // The marker's entry too: without it a power cut keeps half-updated index pages and drops
    // the only sign that they need rebuilding.
    if (s.ok()) s = fs_.SyncDirectory(DirectoryOf(x.file->path()));
    if (!s.ok()) return s;
  }
  // Set only when every marker is on the disk. After a failure the flag stays false, so the next
  // change tries again instead of going ahead unmarked.
  a.changing = true;
  return Status::OK();
}

// Rebuilds an index whose marker shows that a change was not completed. Only the first page of the
// old file is used, for the key expression and the unique flag; the entries are taken anew from
// the table.
Status WorkAreas::RecoverIndex(Area& a, const std::string& path) {
  std::unique_ptr<File> f;
  Status s = fs_.Open(path, OpenMode::kRead, &f);
  uint64_t size = 0;
  if (s.ok()) s = f->Size(&size);
  char page[kNtxPageSize];
  size_t got = 0;
  if (s.ok()) s = f->Read(0, kNtxPageSize, page, &got);
  // The file is closed before BuildIndex replaces it under the same path.
  f.reset();
  // Without a whole header page the key expression is unknown, so no rebuild is possible. The
  // marker stays in place.
  if (!s.ok() || got != kNtxPageSize) return Status::Corruption(Fault::kIndexCorrupted);
  NtxHeader header;
  s = DecodeNtxHeader(page, std::max<uint64_t>(size, kNtxPageSize), &header);
  if (!s.ok()) return Status::Corruption(Fault::kIndexCorrupted);
  KeyExpr expr;
  s = KeyExpr::Parse(header.expression, a.table->fields(), &expr);
  if (!s.ok()) return s;
  s = BuildIndex(a, path, expr, header.expression, header.unique);
  // The marker goes last. If the rebuild is interrupted, it is still there and the next open
  // starts over.
  if (s.ok()) s = fs_.Remove(IndexMarker(path));
  return s;
}

Status WorkAreas::OpenIndex(Area& a, const std::string& name, const std::string& path, Index* out) {
  // Recovery needs a table opened for writing, and it comes before NtxIndex::Open, so that the
  // half-changed file is not opened as it is.
  if (a.table->writable() && fs_.Exists(IndexMarker(path))) {
    Status s = RecoverIndex(a, path);
    if (!s.ok()) return s;
  }
  std::unique_ptr<NtxIndex> file;
  Status s = NtxIndex::Open(fs_, path, a.table->writable(), a.table->count(), &file);
  if (!s.ok()) return s;
  KeyExpr expr;
  s = KeyExpr::Parse(file->header().expression, a.table->fields(), &expr);
  if (!s.ok()) return s;
  // The key length worked out from this table's fields must equal the one the index was built
  // with. If a key field is 40 wide now but the index holds keys of 30, the two do not belong
  // together.
  if (expr.size() != file->key_size()) return Status::Corruption(Fault::kIndexCorrupted);
  // `out` is filled only once every check has passed, so a failed open leaves it as it was.
  out->file = std::move(file);
  out->expr = std::move(expr);
  out->name = name;
  return Status::OK();
}

// Writes out the indexes and, with `sync`, forces them and the table to the disk. It goes on after
// an error, so that one bad index does not keep the others from being written, and returns the
// first error.
Status WorkAreas::FlushArea(Area& a, bool sync) {
  Status result;
  for (Index& x : a.indexes) {
    Status s = sync ? x.file->Sync() : x.file->Flush();
    if (result.ok()) result = s;
  }
  if (sync) {
    Status s = a.table->Sync();
    if (result.ok()) result = s;
    // Markers may go only when the indexes and the table are both on the disk; removed sooner,
    // they would be missing after a power cut that lost index pages. A marker already gone is no
    // error, and one left behind leads to a rebuild at the next open.
    if (result.ok() && a.changing) {
      for (const Index& x : a.indexes) {
        Status r = fs_.Remove(IndexMarker(x.file->path()));
        if (result.ok() && r.code() != Status::Code::kNotFound) result = r;
      }
      a.changing = false;
    }
  }
  return result;
}

// --- areas ---

void WorkAreas::Select(int area) {
  // Area 0 asks for the lowest-numbered free area. When none is free the selection stays as it is,
  // and so it does for a number out of range.
  if (area == 0) {
    for (int i = 1; i <= kAreaCount; ++i) {
      if (!areas_[static_cast<size_t>(i)].table) {
        current_ = i;
        return;
      }
    }
    return;
  }
  if (area >= 1 && area <= kAreaCount) current_ = area;
}

bool WorkAreas::Used() const { return Current()->table != nullptr; }

const std::string& WorkAreas::TableName() const { return Current()->name; }

bool WorkAreas::Use(std::string_view name_in, const std::vector<std::string>& indexes,
                    bool shared) {
  // The area's table is closed before the new one is looked for, so a Use that fails leaves the
  // area empty and not with the former table.
  Close();
  Area& a = *Current();
  const std::string name = DefaultExtension(name_in, ".DBF");
  const std::string memo_name = ReplaceExtension(name, ".DBT");
  // A pass through this loop resolves the names afresh, so that what the handler changed before
  // asking for another try is taken into account.
  while (true) {
    std::string path, memo_path;
    std::unique_ptr<Table> table;
    Status s = Resolve(name, &path);
    if (s.ok()) s = Resolve(memo_name, &memo_path);
    if (s.ok()) s = Table::Open(fs_, path, memo_path, true, &table);
    if (s.ok() && table->needs_repair()) {
      // Records the header counts are missing (a file cut short): the table's fault, said
      // before its index, which then disagrees with it, is blamed.
      s = Status::Corruption(Fault::kTableShort);
    }
    if (s.ok()) {
      a.table = std::move(table);
      a.name = name;
      a.path = path;
      a.memo_path = memo_path;
      break;
    }
    // Damage is reported and not retried. Only failures that another try might cure, such as a
    // file not found, reach the Raise at the end of the loop.
    if (s.code() == Status::Code::kCorruption) {
      // The file is there but cannot be read as what it should be: say which, and what.
      const bool memo = s.fault() == Fault::kMemoDamaged;
      const Fault fault =
          memo || s.fault() == Fault::kTableShort || s.fault() == Fault::kSwapUndecided
              ? s.fault()
              : Fault::kTableDamaged;
      FailSaying(FailureKind::kDb, fault,
                 std::string(memo ? kMemoDamaged : kTableDamaged) + ": " +
                     ToUpperAscii(memo ? memo_name : name),
                 {memo ? memo_name : name});
      return false;
    }
    // The open reports "not found" for either file. If the table's file exists, the memo file must
    // be the missing one, and the message names that.
    bool memo_missing = s.code() == Status::Code::kNotFound && fs_.Exists(path);
    if (!hooks_.Raise(OpenFailure("USE", memo_missing ? memo_name : name))) return false;
  }
  a.table->set_today(clock_.Today());
  // The number is new for every open, and Pack takes a new one too. Filters receive it with each
  // record, so they can tell that they are looking at a different table.
  a.table_id = next_table_id_++;
  a.shared = shared;
  for (const std::string& n : indexes) {
    const std::string iname = DefaultExtension(n, ".NTX");
    while (true) {
      std::string path;
      Index x;
      Status s = Resolve(iname, &path);
      if (s.ok()) s = OpenIndex(a, iname, path, &x);
      if (s.ok()) {
        a.indexes.push_back(std::move(x));
        break;
      }
      if (s.code() == Status::Code::kCorruption) {
        // A table without one of the indexes asked for would show its records in another order or
        // miss later key changes, so the whole area is closed. The failure is raised first, while
        // the table is still open.
        FailSaying(FailureKind::kDb, Fault::kIndexCorrupted,
                   std::string(kIndexCorrupted) + ": " + ToUpperAscii(iname), {iname});
        Close();
        return false;
      }
      // These two codes mean that the index's key expression cannot be used with this table.
      // Another try would give the same answer, so it is not offered.
      if (s.code() == Status::Code::kNotSupported || s.code() == Status::Code::kInvalidArgument) {
        Fail(FailureKind::kMisc, Fault::kExpressionError, {iname});
        Close();
        return false;
      }
      if (!hooks_.Raise(OpenFailure("USE", iname))) {
        Close();
        return false;
      }
    }
  }
  GoTop();
  return Used();
}

void WorkAreas::Close() {
  Area& a = *Current();
  if (!a.table) return;
  Status s = FlushArea(a, true);
  // The area is emptied before a flush error is raised, so the handler finds it closed and cannot
  // start the same close again. Filter, cursor and found flag go with it.
  a = Area();
  CheckWrite(s);
}

void WorkAreas::CloseAll() {
  // Close works on the current area, so the selection is moved through the areas and put back at
  // the end.
  int keep = current_;
  for (int i = 1; i <= kAreaCount; ++i) {
    current_ = i;
    Close();
  }
  current_ = keep;
}

// --- movement ---

void WorkAreas::GoTop() {
  Area* a = Need();
  if (a == nullptr) return;
  Status s;
  bool found = false;
  uint32_t recno = 0;
  if (!a->indexes.empty()) {
    IndexEntry e;
    // An empty key with record 0 sorts before anything in the index, so the inclusive search
    // begins at the first entry.
    s = VisibleAfter(*a, IndexEntry{}, true, &e, &found);
    recno = e.recno;
  } else {
    std::string rec;
    for (uint32_t r = 1; s.ok() && r <= a->table->count() && !found; ++r) {
      s = Visible(*a, r, &rec, &found);
      recno = r;
    }
  }
  // An error and an empty result end alike: both eof and bof are true. That pair marks a table
  // with no visible record, whereas running off the end in Skip sets eof alone.
  if (!CheckWrite(s) || !found) {
    SetEof(*a);
    a->bof = true;
    return;
  }
  Position(*a, recno);
}

void WorkAreas::GoBottom() {
  Area* a = Need();
  if (a == nullptr) return;
  Status s;
  bool found = false;
  uint32_t recno = 0;
  if (!a->indexes.empty()) {
    // A key of 0xFF bytes with the highest record number lies behind the real entries, so the step
    // back from it reaches the last one.
    IndexEntry end{std::string(static_cast<size_t>(a->indexes[0].file->key_size()), '\xFF'),
                   UINT32_MAX};
    IndexEntry e;
    s = VisibleBefore(*a, end, &e, &found);
    recno = e.recno;
  } else {
    std::string rec;
    // The counter is unsigned. It runs down to 0 and the test r >= 1 stops it there; an empty
    // table starts at 0 and the loop does not run.
    for (uint32_t r = a->table->count(); s.ok() && r >= 1 && !found; --r) {
      s = Visible(*a, r, &rec, &found);
      recno = r;
    }
  }
  if (!CheckWrite(s) || !found) {
    SetEof(*a);
    a->bof = true;
    return;
  }
  Position(*a, recno);
}

void WorkAreas::Goto(uint32_t recno) {
  Area* a = Need();
  if (a == nullptr) return;
  // Only the range is tested, so Goto also reaches records that the filter or the hide-deleted
  // switch would pass over.
  if (recno == 0 || recno > a->table->count()) {
    SetEof(*a);
    return;
  }
  Position(*a, recno);
}

void WorkAreas::Skip(int64_t n) {
  Area* a = Need();
  if (a == nullptr) return;
  if (n == 0) {
    // A skip of 0 reads the current record again from the table, and clears bof on the way. At the
    // end of file there is no record to read.
    if (!a->eof) Position(*a, a->recno);
    return;
  }
  std::string rec;
  // Every step positions the area, because the next one starts from the record number and the key
  // of the record just reached. If a read fails midway, the area stays on the last record reached.
  for (int64_t step = 0; step < (n > 0 ? n : -n); ++step) {
    Status s;
    bool found = false;
    uint32_t recno = 0;
    if (n > 0) {
      if (a->eof) return;
      if (!a->indexes.empty()) {
        IndexEntry e;
        // The starting key is worked out from the record held in memory. After a Replace of the
        // key field the walk therefore goes on from the new place in the order.
        s = VisibleAfter(*a, EntryOf(*a, a->indexes[0], a->recno, a->record), false, &e, &found);
        recno = e.recno;
      } else {
        for (uint32_t r = a->recno + 1; s.ok() && r <= a->table->count() && !found; ++r) {
          s = Visible(*a, r, &rec, &found);
          recno = r;
        }
      }
      if (!CheckWrite(s)) return;
      if (!found) {
        SetEof(*a);
        return;
      }
    } else {
      // Going back from the phantom to the last visible record counts as one step. With 5 visible
      // records in file order, a skip of -3 from the end lands on 5, then 4, then 3.
      if (a->eof) {
        GoBottom();
        if (a->eof) return;
        continue;
      }
      if (!a->indexes.empty()) {
        IndexEntry e;
        s = VisibleBefore(*a, EntryOf(*a, a->indexes[0], a->recno, a->record), &e, &found);
        recno = e.recno;
      } else {
        // Not being at the end of file, recno is at least 1, so the subtraction cannot wrap. From
        // record 1 the loop starts at 0 and does not run.
        for (uint32_t r = a->recno - 1; s.ok() && r >= 1 && !found; --r) {
          s = Visible(*a, r, &rec, &found);
          recno = r;
        }
      }
      if (!CheckWrite(s)) return;
      if (!found) {
        // Stepping back past the first visible record stays on that record and reports bof.
        // Position clears the flag, so it has to be set afterwards.
        Position(*a, a->recno);
        a->bof = true;
        return;
      }
    }
    Position(*a, recno);
  }
}

// These queries raise nothing when no table is open. They answer as for an empty area: eof and bof
// true, found false, record 0.
bool WorkAreas::Eof() const { return Current()->table ? Current()->eof : true; }
bool WorkAreas::Bof() const { return Current()->table ? Current()->bof : true; }
bool WorkAreas::Found() const { return Current()->table ? Current()->found : false; }
uint32_t WorkAreas::RecNo() const { return Current()->table ? Current()->recno : 0; }
uint32_t WorkAreas::RecCount() const { return Current()->table ? Current()->table->count() : 0; }
bool WorkAreas::Deleted() const {
  const Area* a = Current();
  return a->table && !a->eof && a->record[0] == kDeletedFlag;
}

bool WorkAreas::Seek(const Value& value) {
  Area* a = Need();
  if (a == nullptr) return false;
  a->found = false;
  if (a->indexes.empty()) {
    Fail(FailureKind::kDb, Fault::kIndexRequired);
    return false;
  }
  std::string key;
  Status s = a->indexes[0].expr.SeekKey(value, &key);
  if (!s.ok()) {
    Fail(FailureKind::kMisc, Fault::kTypeMismatch);
    return false;
  }
  IndexEntry e;
  bool found = false;
  // Record 0 comes before the real record numbers, so the search begins at the first entry with
  // this key. Entries that do not pass are stepped over, possibly on to a different key.
  s = VisibleAfter(*a, IndexEntry{key, 0}, true, &e, &found);
  if (!CheckWrite(s)) return false;
  // Only the length of the sought key is compared, so "SMI" finds "SMITH". The test is needed
  // because the walk returns the next visible entry even when its key is another one.
  if (found && e.key.compare(0, key.size(), key) == 0) {
    Position(*a, e.recno);
    a->found = true;
  } else {
    SetEof(*a);
  }
  return a->found;
}

// --- fields ---

bool WorkAreas::HasField(std::string_view name) const {
  const Area* a = Current();
  return a->table && a->table->FieldIndex(name) >= 0;
}

// An unknown field or an unreadable value has been raised when this returns, and the result is an
// empty string whatever the field's type. At the end of file the fields come from the blank
// record.
Value WorkAreas::Get(std::string_view name) {
  Area* a = Need();
  if (a == nullptr) return std::string();
  int i = a->table->FieldIndex(name);
  if (i < 0) {
    Fail(FailureKind::kUndef, Fault::kUndefinedIdentifier, {std::string(name)});
    return std::string();
  }
  Value v;
  if (!CheckWrite(a->table->Get(a->record.data(), i, &v))) return std::string();
  return v;
}

void WorkAreas::Replace(std::string_view name, const Value& value) {
  Area* a = Need();
  if (a == nullptr) return;
  int i = a->table->FieldIndex(name);
  if (i < 0) {
    Fail(FailureKind::kUndef, Fault::kUndefinedIdentifier, {std::string(name)});
    return;
  }
  // The phantom record cannot be changed; the call ends there without a message.
  if (a->eof) return;
  // The old entries have to be worked out now, from the record before the change, as they are
  // needed later to find what to remove. Indexes whose expression does not use the field are left
  // alone.
  std::vector<std::pair<Index*, IndexEntry>> touched;
  for (Index& x : a->indexes) {
    for (int used : x.expr.fields_used()) {
      if (used == i) {
        touched.emplace_back(&x, EntryOf(*a, x, a->recno, a->record));
        break;
      }
    }
  }
  a->table->set_today(clock_.Today());  // the DATE command may have changed it
  if (!touched.empty() && !CheckWrite(BeginChange(*a))) return;
  // The change is made in a copy, so that if the value does not fit or the write fails, the
  // current record still shows what the table holds.
  std::string rec = a->record;
  if (!CheckWrite(a->table->Set(rec.data(), i, value))) return;
  if (!CheckWrite(a->table->Write(a->recno, rec.data()))) return;
  a->record = std::move(rec);
  for (auto& [x, old] : touched) {
    IndexEntry now = EntryOf(*a, *x, a->recno, a->record);
    // A changed field need not change the key, for example when the expression uses only part of
    // it. The index is then not touched.
    if (now.key == old.key) continue;
    Status s = x->file->Remove(old.key, old.recno);
    if (s.ok()) s = x->file->Insert(now.key, now.recno);
    if (!CheckWrite(s)) return;
  }
}

int WorkAreas::FieldCount() const {
  const Area* a = Current();
  return a->table ? static_cast<int>(a->table->fields().size()) : 0;
}

std::string WorkAreas::FieldName(int i) const {
  const Area* a = Current();
  // Fields are numbered from 1 here, while the table's list starts at 0. A number out of range
  // gives an empty name and raises nothing.
  if (!a->table || i < 1 || i > FieldCount()) return "";
  return a->table->fields()[static_cast<size_t>(i - 1)].name;
}

int WorkAreas::HeaderSize() const {
  return Current()->table ? Current()->table->header_length() : 0;
}

int WorkAreas::RecordSize() const {
  return Current()->table ? Current()->table->record_length() : 0;
}

// --- records ---

void WorkAreas::Append() { AppendRecord(false); }

void WorkAreas::AppendMarked() { AppendRecord(true); }

// The record is written to the table first and then entered in each index under the key of a blank
// record. Replace moves the entry when key fields are filled in. The new record becomes current
// even if the filter would hide it.
void WorkAreas::AppendRecord(bool marked) {
  Area* a = Need();
  if (a == nullptr) return;
  a->table->set_today(clock_.Today());
  if (!CheckWrite(BeginChange(*a))) return;
  std::string rec = a->table->BlankRecord();
  if (marked) rec[0] = kDeletedFlag;
  if (!CheckWrite(a->table->Append(rec.data()))) return;
  uint32_t recno = a->table->count();
  for (Index& x : a->indexes) {
    // The index was opened with the table's count as its highest record number, so the limit has
    // to be raised before an entry for the new record goes in.
    x.file->set_max_recno(recno);
    IndexEntry e = EntryOf(*a, x, recno, rec);
    if (!CheckWrite(x.file->Insert(e.key, e.recno))) return;
  }
  a->record = std::move(rec);
  a->recno = recno;
  a->eof = a->bof = false;
}

void WorkAreas::Delete() {
  Area* a = Need();
  if (a == nullptr || a->eof) return;
  std::string rec = a->record;
  // Only the mark in byte 0 changes. The index entries stay, and walks pass over the record while
  // the hide-deleted switch is on. Since no key changes, no change marker is needed. The area
  // stays on the record.
  rec[0] = kDeletedFlag;
  if (CheckWrite(a->table->Write(a->recno, rec.data()))) a->record = std::move(rec);
}

void WorkAreas::Recall() {
  Area* a = Need();
  if (a == nullptr || a->eof) return;
  std::string rec = a->record;
  rec[0] = kLiveFlag;
  if (CheckWrite(a->table->Write(a->recno, rec.data()))) a->record = std::move(rec);
}

// Takes every record, marked or filtered out ones included, so the index stays right when the
// filter or the switch changes. The sorter collects the keys in file order and then feeds them to
// the index in key order.
Status WorkAreas::BuildIndex(Area& a, const std::string& path, const KeyExpr& expr,
                             const std::string& expression, bool unique) {
  KeySorter sorter(fs_, path + ".SRT", expr.size());
  std::string rec(static_cast<size_t>(a.table->record_length()), ' ');
  std::string key;
  for (uint32_t r = 1; r <= a.table->count(); ++r) {
    Status s = a.table->Read(r, rec.data());
    if (!s.ok()) return s;
    key.clear();
    expr.Evaluate(rec.data(), &key);
    s = sorter.Add(key.data(), r);
    if (!s.ok()) return s;
  }
  Status s = sorter.Finish();
  if (!s.ok()) return s;
  return NtxIndex::Build(fs_, path, NewNtxHeader(expression, expr.size(), expr.decimals(), unique),
                         sorter);
}

Status WorkAreas::RebuildIndexes(Area& a) {
  for (Index& x : a.indexes) {
    // Path and header are copied out first, because they belong to the index object that is
    // released two lines further on.
    const std::string path = x.file->path();
    const NtxHeader header = x.file->header();
    x.file.reset();  // its cached pages belong to the file being replaced
    Status s = BuildIndex(a, path, x.expr, header.expression, header.unique);
    if (s.ok()) s = NtxIndex::Open(fs_, path, a.table->writable(), a.table->count(), &x.file);
    if (!s.ok()) {
      // After a failure the area goes on without any index. Keeping the others would be wrong
      // where they have not yet been rebuilt to match the table.
      a.indexes.clear();
      return s;
    }
  }
  return Status::OK();
}

void WorkAreas::Pack() {
  Area* a = Need();
  if (a == nullptr) return;
  if (a->shared) {
    Fail(FailureKind::kDb, Fault::kExclusiveRequired);
    return;
  }
  if (!a->table->writable()) {
    CheckWrite(Status::Corruption(Fault::kTableDamaged));
    return;
  }
  // Pending index pages are written out first, because the carry-over reads the old index files.
  // The markers then see to it that an interrupted pack ends in a rebuild at the next open.
  Status s = FlushArea(*a, false);
  if (s.ok()) s = BeginChange(*a);
  std::unique_ptr<TableWriter> w;
  if (s.ok()) s = TableWriter::Start(fs_, a->path, "", a->table->fields(), clock_.Today(), &w);
  std::vector<int> memo_offsets;
  for (const FieldDesc& f : a->table->fields()) {
    if (f.type == 'M') memo_offsets.push_back(f.offset);
  }
  // Collects the memo blocks that the kept records refer to. Since the records keep their
  // references, the memo file can only be cut behind the last block still in use.
  MemoRefs kept_refs;
  std::vector<IndexCarryOver> carries(a->indexes.size());
  std::vector<NtxUnpublished> carried(carries.size());
  const uint32_t records = a->table->count();
  // The indexes are carried over on a thread of their own while the pass writes the table,
  // where the file system takes files from several threads at once; else after the pass, while
  // the disk takes the table. Either way they are put in place after the table.
  auto carry = [this, a, &carries, &carried, records] {
    // Each entry of `carried` that is not written by the end tells PutIndexesInPlace to build that
    // index from the packed table, so giving up here loses time but no index.
    if (!NoteDropped(*a->table, carries).ok()) return;  // each is built from the table instead
    for (size_t i = 0; i < carries.size(); ++i) {
      CarryIndexOver(a->indexes[i], carries[i], records, &carried[i]);
    }
  };
  std::thread carrier;
  if (s.ok() && !carries.empty() && fs_.ConcurrentFiles()) {
    try {
      carrier = std::thread(carry);
    } catch (const std::system_error&) {
      // Carried over after the pass.
    }
  }
  const bool beside = carrier.joinable();
  const size_t len = static_cast<size_t>(a->table->record_length());
  std::string key;
  for (uint32_t r = 1; s.ok() && r <= records;) {
    const char* run = nullptr;
    uint32_t n = 0;
    s = a->table->ViewRun(r, &run, &n);
    if (!s.ok()) break;
    // The kept records go on to the new table in the stretches they lie in.
    uint32_t from = 0;
    // The loop runs one step past the run so that the last stretch is written too; the test i < n
    // keeps it from reading a record there. With 5 records and only i = 2 marked, step 2 writes
    // the records at 0 and 1, and step 5 those at 3 and 4.
    for (uint32_t i = 0; s.ok() && i <= n; ++i) {
      const char* rec = run + i * len;
      if (i < n && rec[0] != kDeletedFlag) {
        for (size_t x = 0; x < carries.size(); ++x) {
          key.clear();
          a->indexes[x].expr.Evaluate(rec, &key);
          // The carry-overs get the keys of the kept records in file order, which is also the
          // order of the new record numbers.
          carries[x].Keep(key);
        }
        kept_refs.Note(rec, memo_offsets);
        continue;
      }
      if (i > from) s = w->AddRecords(run + from * len, i - from);
      from = i + 1;
    }
    r += n;
  }
  // Told after a failed pass as well, and before the join: a carry-over running beside the pass
  // learns here that no more keys will come.
  for (IndexCarryOver& c : carries) c.KeysTaken(s.ok());
  if (s.ok()) s = w->WriteOut();
  // The thread must be joined on failure too. It uses local variables of this method, and
  // destroying a std::thread that is still joinable ends the program.
  if (beside) carrier.join();
  if (s.ok() && !beside) carry();
  if (s.ok()) s = w->Finish();
  if (s.ok() && !memo_offsets.empty()) {
    // The dropped records' texts at the memo file's end go with them: this pass has read every
    // record that stays, so the open of the files need not. A memo file that cannot be judged
    // is left for the table's open below to report.
    uint64_t cut = 0;
    ReclaimMemoTailAfter(fs_, a->memo_path, kept_refs, &cut).IgnoreError();
  }
  if (s.ok()) {
    std::unique_ptr<Table> fresh;
    s = Table::Open(fs_, a->path, a->memo_path, true, &fresh);
    if (s.ok()) {
      // The new table is opened before the old one is given up, so a failed open leaves the area
      // with its former table object.
      fs_.CloseReplaced(a->table->TakeFile());
      a->table = std::move(fresh);
      a->table->set_today(clock_.Today());
      a->table_id = next_table_id_++;
      s = PutIndexesInPlace(*a, carried);
    }
  }
  if (!CheckWrite(s)) return;
  // The records have new numbers now, so the old position means nothing any more.
  GoTop();
}

void WorkAreas::CarryIndexOver(const Index& x, IndexCarryOver& carry, uint32_t records,
                               NtxUnpublished* carried) {
  // May run on the carrier thread, so it writes only to the slot it was given. The new header
  // keeps expression and uniqueness; sizes come from the parsed expression.
  const NtxHeader old = x.file->header();
  const NtxHeader fresh =
      NewNtxHeader(old.expression, x.expr.size(), x.expr.decimals(), old.unique);
  // One that cannot be carried over is built from the packed table instead.
  carry.Write(fs_, *x.file, records, x.file->path(), fresh, carried).IgnoreError();
}

Status WorkAreas::PutIndexesInPlace(Area& a, std::vector<NtxUnpublished>& carried) {
  for (size_t i = 0; i < a.indexes.size(); ++i) {
    Index& x = a.indexes[i];
    const std::string path = x.file->path();
    const NtxHeader old = x.file->header();
    // Its cached pages belong to the file being replaced; its file is closed once replaced.
    std::unique_ptr<NtxIndex> replaced = std::move(x.file);
    Status s;
    // By now a.table is the packed table, so both ways give an index that matches it: a carried
    // one is put in place, a missing one is built here. The reopen further down uses the new
    // record count.
    if (carried[i].written()) {
      s = carried[i].Publish();
      fs_.CloseReplaced(replaced->TakeFile());
    } else {
      replaced.reset();
      s = BuildIndex(a, path, x.expr, old.expression, old.unique);
    }
    if (s.ok()) s = NtxIndex::Open(fs_, path, a.table->writable(), a.table->count(), &x.file);
    if (!s.ok()) {
      a.indexes.clear();
      return s;
    }
  }
  return Status::OK();
}

Status WorkAreas::RecycleMarked(uint32_t* kept) {
  *kept = 0;
  Area* a = Current();
  // Unlike most operations this one does not raise a failure when no table is open; the caller
  // gets it as a status. The flush before the work brings the area's pending changes to the files.
  if (a == nullptr || !a->table) return Status::InvalidArgument(kDatabaseRequired);
  Status s = FlushArea(*a, true);
  if (s.ok())
    s = platform::RecycleMarked(fs_, *a->table, RecyclePathsFor(a->path), clock_.Today(), kept);
  return s;
}

void WorkAreas::Zap() {
  Area* a = Need();
  if (a == nullptr) return;
  if (a->shared) {
    Fail(FailureKind::kDb, Fault::kExclusiveRequired);
    return;
  }
  // The markers come before the table is emptied. If a stop falls between that and the rebuild,
  // the old indexes would still name records that are gone.
  Status s = BeginChange(*a);
  if (s.ok()) s = a->table->Zap();
  if (s.ok()) s = RebuildIndexes(*a);
  if (!CheckWrite(s)) return;
  GoTop();
}

uint32_t WorkAreas::Count() {
  Area* a = Need();
  if (a == nullptr) return 0;
  uint32_t n = 0;
  std::vector<unsigned char> pass;
  for (uint32_t r = 1; r <= a->table->count();) {
    uint32_t got = 0;
    // A read error ends the count and returns what was counted so far, after the failure has been
    // raised. The current record does not move in any case.
    if (!CheckWrite(PassesRun(*a, r, &got, &pass))) return n;
    for (uint32_t i = 0; i < got; ++i) n += pass[i];
    r += got;
  }
  return n;
}

void WorkAreas::SetFilter(Filter filter) {
  Area* a = Need();
  if (a == nullptr) return;
  // The area stays where it is, even if the current record does not pass the new filter; the
  // filter takes effect with the next movement.
  a->filter = std::move(filter);
  a->passing_valid = false;
}

void WorkAreas::ClearFilter() {
  Area* a = Need();
  if (a == nullptr) return;
  a->filter = nullptr;
  a->passing_valid = false;
}

// --- indexes ---

void WorkAreas::IndexOn(std::string_view expression, std::string_view file) {
  Area* a = Need();
  if (a == nullptr) return;
  KeyExpr expr;
  Status s = KeyExpr::Parse(expression, a->table->fields(), &expr);
  // A blank expression is tested apart from the parser's verdict, so that it is reported as a
  // zero-length key and not as an error in the expression.
  if (expression.find_first_not_of(' ') == std::string_view::npos ||
      s.fault() == Fault::kZeroLengthKey) {
    Fail(FailureKind::kDb, Fault::kZeroLengthKey);
    return;
  }
  if (!s.ok()) {
    Fail(FailureKind::kMisc, Fault::kExpressionError, {std::string(expression)});
    return;
  }
  const std::string iname = DefaultExtension(file, ".NTX");
  std::string path;
  while (!(s = Resolve(iname, &path)).ok()) {
    if (!hooks_.Raise(OpenFailure("INDEX", iname))) return;
  }
  // The open indexes are flushed and then let go, as the new one takes their place. If the build
  // fails, the area has no index.
  s = FlushArea(*a, false);
  a->indexes.clear();
  // The unique setting in force now is stored in the index's header. Later rebuilds read it from
  // there and do not look at the setting again.
  if (s.ok()) s = BuildIndex(*a, path, expr, std::string(expression), unique_);
  Index x;
  if (s.ok()) s = OpenIndex(*a, iname, path, &x);
  if (!CheckWrite(s)) return;
  a->indexes.push_back(std::move(x));
  GoTop();
}

// Leaves only the marker; the rebuild happens in OpenIndex when the index is next opened with a
// writable table. No table has to be open for this call.
void WorkAreas::MarkIndexForRebuild(std::string_view file) {
  std::string path;
  Status s = Resolve(DefaultExtension(file, ".NTX"), &path);
  std::unique_ptr<File> marker;
  if (s.ok()) s = fs_.Open(IndexMarker(path), OpenMode::kCreate, &marker);
  if (s.ok()) s = marker->Sync();
  if (s.ok()) s = fs_.SyncDirectory(DirectoryOf(path));
  CheckWrite(s);
}

void WorkAreas::Reindex() {
  Area* a = Need();
  if (a == nullptr) return;
  if (!CheckWrite(RebuildIndexes(*a))) return;
  GoTop();
}

// --- copies and structure ---

void WorkAreas::CopyTo(std::string_view name_in, std::string_view sort_field) {
  Area* a = Need();
  if (a == nullptr) return;
  const std::string name = DefaultExtension(name_in, ".DBF");
  std::string path, memo_path;
  Status s;
  while (!(s = Resolve(name, &path)).ok() ||
         !(s = Resolve(ReplaceExtension(name, ".DBT"), &memo_path)).ok()) {
    if (!hooks_.Raise(OpenFailure("COPY", name))) return;
  }
  int sort_index = -1;
  if (!sort_field.empty()) {
    sort_index = a->table->FieldIndex(sort_field);
    // A memo field holds only a block number, so sorting by it would not order the texts. It is
    // refused like an unknown field.
    if (sort_index < 0 || a->table->fields()[static_cast<size_t>(sort_index)].type == 'M') {
      Fail(FailureKind::kUndef, Fault::kUndefinedIdentifier, {std::string(sort_field)});
      return;
    }
  }
  s = FlushArea(*a, false);
  std::unique_ptr<TableWriter> w;
  if (s.ok()) s = TableWriter::Start(fs_, path, memo_path, a->table->fields(), clock_.Today(), &w);
  std::vector<int> memo_fields;
  for (size_t i = 0; i < a->table->fields().size(); ++i) {
    if (a->table->fields()[i].type == 'M') memo_fields.push_back(static_cast<int>(i));
  }
  std::string rec(static_cast<size_t>(a->table->record_length()), ' '), text;
  // Writes the record's memos anew and points its memo fields at the new blocks.
  auto copy_memos = [&](std::string& r) -> Status {
    for (int i : memo_fields) {
      char* ref = r.data() + a->table->fields()[static_cast<size_t>(i)].offset;
      uint32_t block = 0;
      // A reference that cannot be read stops the copy instead of giving a record without its
      // text. An empty text gets block 0 from AddMemo and takes no room in the new file.
      if (!DecodeMemoRef(ref, &block)) return Status::Corruption(Fault::kMemoDamaged);
      Status st = a->table->ReadMemo(block, &text);
      if (st.ok()) st = w->AddMemo(text, &block);
      if (!st.ok()) return st;
      EncodeMemoRef(block, ref);
    }
    return Status::OK();
  };
  auto copy = [&](std::string& r) -> Status {
    Status st = copy_memos(r);
    return st.ok() ? w->AddRecord(r.data()) : st;
  };

  if (s.ok() && sort_index >= 0) {
    // Records are taken in file order, so the memo file is read front to back and the new
    // one written as it goes; the records themselves, memo blocks renumbered, are then
    // sorted (spilling to a scratch file) and written in key order.
    const FieldDesc& f = a->table->fields()[static_cast<size_t>(sort_index)];
    KeyExpr expr;
    // A field of type L is sorted by its single stored byte, without an expression. For other
    // types the field's name alone serves as the key expression.
    if (f.type != 'L') s = KeyExpr::Parse(f.name, a->table->fields(), &expr);
    const int width = f.type == 'L' ? 1 : expr.size();
    const size_t reclen = static_cast<size_t>(a->table->record_length());
    KeySorter sorter(fs_, path + ".SRT", width, 262144, reclen);
    std::string key;
    for (uint32_t r = 1; s.ok() && r <= a->table->count(); ++r) {
      bool visible = false;
      s = Visible(*a, r, &rec, &visible);
      if (!s.ok() || !visible) continue;
      key.clear();
      if (f.type == 'L') {
        key.assign(1, rec[static_cast<size_t>(f.offset)]);
      } else {
        expr.Evaluate(rec.data(), &key);
      }
      s = copy_memos(rec);
      // The record travels with its key as the payload, its memo references already renumbered, so
      // that it need not be read again after the sort.
      if (s.ok()) s = sorter.Add(key.data(), r, rec.data());
    }
    if (s.ok()) s = sorter.Finish();
    if (s.ok()) {
      s = sorter.DrainPayloads([&](const char* payload) { return w->AddRecord(payload); });
    }
  } else if (s.ok() && !a->indexes.empty()) {
    IndexEntry e;
    bool found = false;
    s = VisibleAfter(*a, IndexEntry{}, true, &e, &found);
    while (s.ok() && found) {
      // VisibleAfter judges the record in place and returns only its entry, so it is read here.
      // The current record is untouched, but the area's cursor moves along; the next Skip notices
      // that and searches for its place.
      s = a->table->Read(e.recno, rec.data());
      if (s.ok()) s = copy(rec);
      // `e` is both the start and the result. That works because the start is passed by value.
      if (s.ok()) s = VisibleAfter(*a, e, false, &e, &found);
    }
  } else {
    for (uint32_t r = 1; s.ok() && r <= a->table->count(); ++r) {
      bool visible = false;
      s = Visible(*a, r, &rec, &visible);
      if (s.ok() && visible) s = copy(rec);
    }
  }
  // After a failure the writer is destroyed unfinished, which removes its work files. Nothing has
  // appeared under the final names unless its renames had begun.
  if (s.ok()) s = w->Finish();
  CheckWrite(s);
}

void WorkAreas::AppendFrom(std::string_view name_in) {
  Area* a = Need();
  if (a == nullptr) return;
  const std::string name = DefaultExtension(name_in, ".DBF");
  std::unique_ptr<Table> src;
  while (true) {
    std::string path, memo_path;
    Status s = Resolve(name, &path);
    if (s.ok()) s = Resolve(ReplaceExtension(name, ".DBT"), &memo_path);
    if (s.ok()) s = Table::Open(fs_, path, memo_path, false, &src);
    if (s.ok()) break;
    if (!hooks_.Raise(OpenFailure("APPEND", name))) return;
  }
  // Target field -> source field of the same name and type.
  const auto& to = a->table->fields();
  // -1 marks a target field without a source field of the same name and type. It keeps its blank
  // value in the new records.
  std::vector<int> from(to.size(), -1);
  for (size_t j = 0; j < to.size(); ++j) {
    int i = src->FieldIndex(to[j].name);
    if (i >= 0 && src->fields()[static_cast<size_t>(i)].type == to[j].type) from[j] = i;
  }
  std::string in(static_cast<size_t>(src->record_length()), ' ');
  Status s = BeginChange(*a);
  for (uint32_t r = 1; s.ok() && r <= src->count(); ++r) {
    s = src->Read(r, in.data());
    if (!s.ok()) break;
    // Marked source records are left out only while the hide-deleted switch is on; otherwise they
    // arrive with their mark. The area's filter is not applied to the source.
    if (hide_deleted_ && in[0] == kDeletedFlag) continue;
    std::string rec = a->table->BlankRecord();
    rec[0] = in[0] == kDeletedFlag ? kDeletedFlag : kLiveFlag;
    for (size_t j = 0; s.ok() && j < to.size(); ++j) {
      if (from[j] < 0) continue;
      Value v;
      s = src->Get(in.data(), from[j], &v);
      if (!s.ok()) break;
      Status put = a->table->Set(rec.data(), static_cast<int>(j), v);
      if (!put.ok() && put.fault() != Fault::kNumericOverflow)
        s = put;  // a number too wide stays blank
    }
    if (s.ok()) s = a->table->Append(rec.data());
    uint32_t recno = a->table->count();
    for (Index& x : a->indexes) {
      if (!s.ok()) break;
      x.file->set_max_recno(recno);
      IndexEntry e = EntryOf(*a, x, recno, rec);
      s = x.file->Insert(e.key, e.recno);
    }
  }
  // An error part way leaves the records appended so far in the table, and the position does not
  // change.
  if (!CheckWrite(s)) return;
  GoBottom();
}

void WorkAreas::CreateFrom(std::string_view name_in, std::string_view structure) {
  const std::string name = DefaultExtension(name_in, ".DBF");
  const std::string sname = DefaultExtension(structure, ".DBF");
  while (true) {
    std::string spath, smemo, path, memo_path;
    std::unique_ptr<Table> src;
    Status s = Resolve(sname, &spath);
    if (s.ok()) s = Resolve(ReplaceExtension(sname, ".DBT"), &smemo);
    if (s.ok()) s = Table::Open(fs_, spath, smemo, false, &src);
    if (s.ok()) s = Resolve(name, &path);
    if (s.ok()) s = Resolve(ReplaceExtension(name, ".DBT"), &memo_path);
    std::vector<FieldDesc> fields;
    if (s.ok()) {
      int fn = src->FieldIndex("FIELD_NAME"), ft = src->FieldIndex("FIELD_TYPE");
      int fl = src->FieldIndex("FIELD_LEN"), fd = src->FieldIndex("FIELD_DEC");
      // The decimals column may be missing; fields then get 0 decimals. The other three are
      // required.
      if (fn < 0 || ft < 0 || fl < 0) s = Status::InvalidArgument("not a structure table");
      std::string rec(static_cast<size_t>(src ? src->record_length() : 0), ' ');
      for (uint32_t r = 1; s.ok() && r <= src->count(); ++r) {
        s = src->Read(r, rec.data());
        if (!s.ok() || (hide_deleted_ && rec[0] == kDeletedFlag)) continue;
        Value fname, type, length, decimals{0.0};
        s = src->Get(rec.data(), fn, &fname);
        if (s.ok()) s = src->Get(rec.data(), ft, &type);
        if (s.ok()) s = src->Get(rec.data(), fl, &length);
        if (s.ok() && fd >= 0) s = src->Get(rec.data(), fd, &decimals);
        if (!s.ok()) break;
        if (!std::holds_alternative<std::string>(fname) ||
            !std::holds_alternative<std::string>(type)) {
          s = Status::InvalidArgument("not a structure table");
          break;
        }
        FieldDesc f;
        // Names are brought to upper case and lose their trailing blanks, so "lesson   " becomes
        // "LESSON". Of the type only the first letter counts, and an empty type becomes a blank.
        std::string n = ToUpperAscii(std::get<std::string>(fname));
        while (!n.empty() && n.back() == ' ') n.pop_back();
        f.name = n;
        const std::string& t = std::get<std::string>(type);
        f.type = t.empty() ? ' ' : ToUpperAscii(t.substr(0, 1))[0];
        f.length =
            std::holds_alternative<double>(length) ? static_cast<int>(std::get<double>(length)) : 0;
        f.decimals = std::holds_alternative<double>(decimals)
                         ? static_cast<int>(std::get<double>(decimals))
                         : 0;
        fields.push_back(std::move(f));
      }
    }
    if (s.ok()) s = Table::Create(fs_, path, memo_path, std::move(fields), clock_.Today());
    if (s.ok()) return;
    if (!hooks_.Raise(OpenFailure("CREATE", name))) return;
  }
}

bool WorkAreas::FileExists(std::string_view name) const { return drives_.Exists(name); }
bool WorkAreas::EraseFile(std::string_view name) const { return drives_.Erase(name).ok(); }
bool WorkAreas::RenameFile(std::string_view from, std::string_view to, bool replace) const {
  return drives_.Rename(from, to, replace).ok();
}

uint64_t WorkAreas::FreeBytes(char letter) const {
  uint64_t bytes = 0;
  // A drive that cannot be asked looks the same to the caller as a full one: 0 bytes.
  if (!drives_.FreeBytes(letter, &bytes).ok()) return 0;
  return bytes;
}

void WorkAreas::FlushAll() {
  // A failed flush goes to the handler, whose own wait for a key flushes again: on a disk that
  // keeps failing that would recurse until the stack ran out. The handler's wait skips it.
  if (flushing_) return;
  flushing_ = true;
  // Clears the flag on every way out of the method, the early return after a failed flush
  // included. Left set, it would turn each later call into one that does nothing.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{flushing_};
  for (Area& a : areas_) {
    // The first area that fails ends the round, so a failing disk gives one message and not one
    // for each open table.
    if (a.table && !CheckWrite(FlushArea(a, true))) return;
  }
}

}  // namespace platform
