// Table file reading and writing.
#include "platform/db/table.h"

#include <algorithm>
#include <cstring>

#include "platform/db/coding.h"
#include "platform/db/file_swap.h"
#include "platform/db/in_place_change.h"
#include "platform/dos/file_names.h"

namespace platform {
namespace {
// Upper bound for one read-ahead, divided by the record length to get a record count: records of
// 100 bytes give 262144 / 100 = 2621 per window. A record longer than this still gets a window of
// one.
constexpr size_t kWindowBytes = 256 * 1024;
}  // namespace

Status Table::Open(FileSystem& fs, const std::string& path, const std::string& memo_path,
                   bool writable, std::unique_ptr<Table>* table) {
  // A rebuild stopped between its renames left a journal. A writer holds the files' lock and
  // puts the new files in place first; a reader may not hold it, so it changes nothing and
  // reads the new files where they wait.
  std::string read_path = path, read_memo = memo_path;
  const std::string journal = PendingSwapPath(path);
  Status s =
      writable ? FinishPendingSwap(fs, journal) : PathAfterSwap(fs, journal, path, &read_path);
  if (s.ok() && !writable && !memo_path.empty())
    s = PathAfterSwap(fs, journal, memo_path, &read_memo);
  // Then a change made inside the files (a copy's appended texts, a bump's redo log): cut back
  // or written on, as its swap went. A reader does it too, for a table read while a bump's log
  // waits would show the dates of before beside the index of after: both steps give the same
  // bytes however often they are done, and no writer can be at work meanwhile (a writer holds
  // the files' lock alone). Not while a journal is still pending (a reader's open leaves it):
  // the files it names are the journal's to judge.
  if (s.ok() && !fs.HasEntry(journal)) s = FinishInPlaceChanges(fs, path, memo_path);
  if (!s.ok()) return s;
  std::unique_ptr<Table> t(new Table());
  t->path_ = path;
  s = fs.Open(read_path, writable ? OpenMode::kReadWrite : OpenMode::kRead, &t->file_);
  if (!s.ok()) return s;
  uint64_t size = 0;
  s = t->file_->Size(&size);
  if (!s.ok()) return s;
  char start[kTableHeaderSize];
  s = ReadExact(*t->file_, 0, sizeof start, start, kTableDamaged);
  if (s.ok()) s = DecodeTableHeaderStart(std::string_view(start, sizeof start), &t->header_);
  if (!s.ok())
    return Status::Corruption(Fault::kTableDamaged,
                              std::string(kTableDamaged) + ": " + s.message());
  std::string head(t->header_.header_length, '\0');
  s = ReadExact(*t->file_, 0, head.size(), head.data(), kTableDamaged);
  if (s.ok()) s = DecodeFieldDescriptors(head, &t->header_);
  if (!s.ok())
    return Status::Corruption(Fault::kTableDamaged,
                              std::string(kTableDamaged) + ": " + s.message());

  uint64_t physical = size <= t->header_.header_length
                          ? 0
                          : (size - t->header_.header_length) / t->header_.record_length;
  if (t->header_.count > physical) {
    // Records the header promises are missing: read what is there, write nothing.
    t->header_.count = static_cast<uint32_t>(physical);
    t->needs_repair_ = true;
  }
  t->writable_ = writable && !t->needs_repair_;

  bool memo_fields = false;
  for (const FieldDesc& f : t->header_.fields) memo_fields = memo_fields || f.type == 'M';
  if (memo_fields) {
    s = MemoFile::Open(fs, read_memo, t->writable_, &t->memo_);
    if (!s.ok()) return s;
  }
  *table = std::move(t);
  return Status::OK();
}

Status Table::Create(FileSystem& fs, const std::string& path, const std::string& memo_path,
                     std::vector<FieldDesc> fields, const Date& today) {
  TableHeader h;
  h.fields = std::move(fields);
  Status s = LayoutTable(&h);
  if (!s.ok()) return s;
  h.updated = today;
  // The memo file comes first: if it cannot be made, no table file is written that would need it.
  if (h.version == kVersionMemo) {
    s = MemoFile::Create(fs, memo_path);
    if (!s.ok()) return s;
  }
  std::string bytes = EncodeTableHeader(h);
  bytes += kEndOfFile;
  return ReplaceFileContents(fs, path, bytes);
}

// Spaces around the name and letter case are ignored; the first match wins. Callers must rule out
// -1 before passing the result to Get or Set, which index the fields directly.
int Table::FieldIndex(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  for (size_t i = 0; i < header_.fields.size(); ++i) {
    if (EqualsIgnoreCase(header_.fields[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

Status Table::CheckWritable() const {
  // Tested first because Open also clears writable_ for such a table, and the damage is the more
  // useful answer.
  if (needs_repair_) return Status::Corruption(Fault::kTableDamaged);
  if (!writable_) return Status::IOError("table opened read-only");
  return Status::OK();
}

Status Table::Read(uint32_t recno, char* record) {
  const char* at = nullptr;
  Status s = View(recno, &at);
  if (s.ok()) std::memcpy(record, at, header_.record_length);
  return s;
}

// The pointer leads into the shared window and holds only until a later call refills it; Read
// copies the record out for callers that need it longer.
Status Table::View(uint32_t recno, const char** record) {
  if (recno == 0 || recno > header_.count) return Status::InvalidArgument("no such record");
  const size_t len = header_.record_length;
  if (recno < window_first_ || recno >= window_first_ + window_count_) {
    // Only a run of reads in file order is worth reading ahead; a lookup reads its record.
    bool sequential = window_count_ != 0 && recno == window_first_ + window_count_;
    // Reading record 1 and then 2 shows a run: the first call loads one record, the second a full
    // window starting at 2. An empty window never counts as a run, since its window_first_ may be
    // stale.
    Status s = FillWindow(recno, sequential ? std::max<size_t>(1, kWindowBytes / len) : 1);
    if (!s.ok()) return s;
  }
  *record = window_.data() + (recno - window_first_) * len;
  return Status::OK();
}

// Unlike View, this reads ahead at once. On success the count is at least 1 and may stop short of
// the table's end, so a caller goes on from recno plus count.
Status Table::ViewRun(uint32_t recno, const char** records, uint32_t* count) {
  if (recno == 0 || recno > header_.count) return Status::InvalidArgument("no such record");
  const size_t len = header_.record_length;
  if (recno < window_first_ || recno >= window_first_ + window_count_) {
    Status s = FillWindow(recno, std::max<size_t>(1, kWindowBytes / len));
    if (!s.ok()) return s;
  }
  *records = window_.data() + (recno - window_first_) * len;
  *count = window_first_ + window_count_ - recno;
  return Status::OK();
}

Status Table::CopyRecords(uint32_t recno, uint32_t n, char* records, uint32_t* count) const {
  *count = 0;
  if (n == 0 || recno == 0 || recno > header_.count)
    return Status::InvalidArgument("no such record");
  const size_t len = header_.record_length;
  n = std::min<uint32_t>(n, header_.count - recno + 1);
  size_t got = 0;
  Status s = file_->Read(header_.header_length + static_cast<uint64_t>(recno - 1) * len, n * len,
                         records, &got);
  if (!s.ok()) return s;
  *count = static_cast<uint32_t>(got / len);
  if (*count == 0) return Status::Corruption(Fault::kTableDamaged);
  return Status::OK();
}

Status Table::FillWindow(uint32_t recno, size_t per) {
  const size_t len = header_.record_length;
  // Clipped at the last record: with 10 records, a window from 8 holds at most 10 - 8 + 1 = 3.
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(per, header_.count - recno + 1));
  window_count_ = 0;  // nothing held should the read fail
  window_.resize(n * len);
  size_t got = 0;
  Status s = file_->Read(header_.header_length + static_cast<uint64_t>(recno - 1) * len,
                         window_.size(), window_.data(), &got);
  if (!s.ok()) return s;
  window_first_ = recno;
  // A short read keeps only its whole records: 250 bytes of 100-byte records count as 2. Not even
  // one is reported as damage, because the header promised the record.
  window_count_ = static_cast<uint32_t>(got / len);
  if (window_count_ == 0) return Status::Corruption(Fault::kTableDamaged);
  return Status::OK();
}

Status Table::TouchHeader() {
  // The first change of a run also cuts off anything after the last record.
  if (!trimmed_) {
    uint64_t end =
        header_.header_length + static_cast<uint64_t>(header_.count) * header_.record_length;
    uint64_t size = 0;
    Status s = file_->Size(&size);
    if (!s.ok()) return s;
    if (size != end + 1) {
      s = file_->Write(end, std::string_view(&kEndOfFile, 1));
      if (s.ok()) s = file_->Truncate(end + 1);
      if (!s.ok()) return s;
    }
    trimmed_ = true;
  }
  if (header_.updated != today_ && !today_.blank()) {
    header_.updated = today_;
    char b[7];
    EncodeDateAndCount(today_, header_.count, b);
    Status s = file_->Write(1, std::string_view(b, 3));
    if (!s.ok()) return s;
  }
  dirty_ = true;
  ++changes_;
  return Status::OK();
}

Status Table::Write(uint32_t recno, const char* record) {
  Status s = CheckWritable();
  if (!s.ok()) return s;
  if (recno == 0 || recno > header_.count) return Status::InvalidArgument("no such record");
  s = TouchHeader();
  if (!s.ok()) return s;
  const size_t len = header_.record_length;
  s = file_->Write(header_.header_length + static_cast<uint64_t>(recno - 1) * len,
                   std::string_view(record, len));
  if (!s.ok()) return s;
  // The window may hold the old copy of this record, so it is patched once the file write has
  // succeeded; otherwise View would return stale bytes.
  if (recno >= window_first_ && recno < window_first_ + window_count_) {
    std::memcpy(window_.data() + (recno - window_first_) * len, record, len);
  }
  return Status::OK();
}

Status Table::Append(const char* record) {
  Status s = CheckWritable();
  if (!s.ok()) return s;
  // One more would wrap the 32-bit count to 0.
  if (header_.count == UINT32_MAX) return Status::IOError("table full");
  s = TouchHeader();
  if (!s.ok()) return s;
  const size_t len = header_.record_length;
  // Record and end mark go in one write, starting where the old mark stood, so the file stays
  // terminated.
  std::string bytes(record, len);
  bytes += kEndOfFile;
  s = file_->Write(header_.header_length + static_cast<uint64_t>(header_.count) * len, bytes);
  if (!s.ok()) return s;
  // The count follows the record, so a crash in between leaves a record the header ignores.
  char b[7];
  EncodeDateAndCount(header_.updated, header_.count + 1, b);
  s = file_->Write(1, std::string_view(b, 7));
  if (!s.ok()) return s;
  // Raised last, so after a failed append the next one writes to the same place.
  ++header_.count;
  return Status::OK();
}

// The zero count is written before the file is cut, so a stop in between leaves records the header
// ignores. The window is emptied as its records are gone; the memo file is not touched.
Status Table::Zap() {
  Status s = CheckWritable();
  if (!s.ok()) return s;
  header_.count = 0;
  ++changes_;
  trimmed_ = true;
  window_count_ = 0;
  char b[7];
  EncodeDateAndCount(today_.blank() ? header_.updated : today_, 0, b);
  s = file_->Write(1, std::string_view(b, 7));
  if (s.ok()) s = file_->Write(header_.header_length, std::string_view(&kEndOfFile, 1));
  if (s.ok()) s = file_->Truncate(header_.header_length + 1u);
  dirty_ = true;
  return s;
}

std::string Table::BlankRecord() const { return std::string(header_.record_length, ' '); }

Status Table::Get(const char* record, int index, Value* value) {
  const FieldDesc& f = header_.fields[static_cast<size_t>(index)];
  if (f.type != 'M') {
    *value = DecodeField(f, record + f.offset);
    return Status::OK();
  }
  uint32_t block = 0;
  if (!DecodeMemoRef(record + f.offset, &block)) return Status::Corruption(Fault::kMemoDamaged);
  std::string text;
  Status s = ReadMemo(block, &text);
  if (!s.ok()) return s;
  *value = std::move(text);
  return Status::OK();
}

// Changes only the caller's buffer; Write or Append must store it. A memo text, though, goes to
// the memo file right away and the record receives its block number, with 0 standing for an empty
// text.
Status Table::Set(char* record, int index, const Value& value) {
  const FieldDesc& f = header_.fields[static_cast<size_t>(index)];
  if (f.type != 'M') return EncodeField(f, value, record + f.offset);
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return Status::InvalidArgument(Fault::kTypeMismatch);
  uint32_t block = 0;
  if (!text->empty()) {
    Status s = AppendMemo(*text, &block);
    if (!s.ok()) return s;
  }
  EncodeMemoRef(block, record + f.offset);
  return Status::OK();
}

Status Table::ReadMemo(uint32_t block, std::string* text) {
  text->clear();
  if (block == 0) return Status::OK();
  if (!memo_) return Status::Corruption(Fault::kMemoDamaged);
  return memo_->Read(block, text);
}

Status Table::ViewMemo(uint32_t block, std::string* spill, std::string_view* text) {
  *text = std::string_view();
  if (block == 0) return Status::OK();
  if (!memo_) return Status::Corruption(Fault::kMemoDamaged);
  return memo_->View(block, spill, text);
}

// Leaves dirty_ alone, which is why Sync calls on the memo file even when no record has changed.
Status Table::AppendMemo(std::string_view text, uint32_t* block) {
  Status s = CheckWritable();
  if (!s.ok()) return s;
  if (!memo_) return Status::InvalidArgument("table has no memo file");
  return memo_->Append(text, block);
}

// Memo texts go before the records that refer to them. If the memo sync fails, the table file is
// not synced and dirty_ stays set, so a later call tries again.
Status Table::Sync() {
  if (memo_) {
    Status s = memo_->Sync();
    if (!s.ok()) return s;
  }
  if (!dirty_) return Status::OK();
  Status s = file_->Sync();
  if (s.ok()) dirty_ = false;
  return s;
}

}  // namespace platform
