// Memo file reading and appending.
#include "platform/db/memo.h"

#include <algorithm>
#include <cstring>

#include "platform/db/coding.h"
#include "platform/db/file_swap.h"
#include "platform/db/memo_format.h"
#include "platform/db/table_format.h"

namespace platform {

Status MemoFile::Open(FileSystem& fs, const std::string& path, bool writable,
                      std::unique_ptr<MemoFile>* memo) {
  std::unique_ptr<File> f;
  Status s = fs.Open(path, writable ? OpenMode::kReadWrite : OpenMode::kRead, &f);
  if (!s.ok()) return s;
  uint64_t size = 0;
  s = f->Size(&size);
  if (!s.ok()) return s;
  char head[kMemoNextFreeBytes];
  s = ReadExact(*f, 0, sizeof head, head, kMemoDamaged);
  if (!s.ok()) return Status::Corruption(Fault::kMemoDamaged);
  uint32_t next_free = DecodeMemoNextFree(head);
  if (next_free == 0) return Status::Corruption(Fault::kMemoDamaged);
  // Our writes end the file inside block next_free - 1, other writers pad that block; a file
  // longer than that may hold texts past next_free, and one much shorter has a damaged header.
  const uint64_t end = static_cast<uint64_t>(next_free) * kMemoBlockSize;
  bool sound = size <= end && end <= size + kMemoBlockSize;
  memo->reset(new MemoFile(std::move(f), next_free, size, writable && sound));
  return Status::OK();
}

Status MemoFile::Create(FileSystem& fs, const std::string& path) {
  return ReplaceFileContents(fs, path, EncodeMemoHeader(1));
}

MemoFile::~MemoFile() {
  // Nothing can be reported from here: a writer that cares calls Sync.
  if (!gathered_.empty()) WriteGathered().IgnoreError();
}

Status MemoFile::WriteGathered() {
  if (gathered_.empty()) return Status::OK();
  Status s = file_->Write(gathered_offset_, gathered_);
  if (s.ok()) s = file_->Write(0, EncodeMemoNextFree(next_free_));
  if (!s.ok()) return s;
  file_->StartWriteBack(gathered_offset_, gathered_.size());
  gathered_.clear();
  return Status::OK();
}

Status MemoFile::Read(uint32_t block, std::string* text) {
  text->clear();
  if (!gathered_.empty()) {
    Status s = WriteGathered();
    if (!s.ok()) return s;
  }
  uint64_t offset = static_cast<uint64_t>(block) * kMemoBlockSize;
  if (block == 0 || block >= next_free_ || offset >= size_)
    return Status::Corruption(Fault::kMemoDamaged);
  constexpr size_t kLookup = 2048;        // most texts fit here
  constexpr size_t kStream = 256 * 1024;  // reading on through the file
  while (offset < size_) {
    const uint64_t window_end = window_offset_ + window_.size();
    if (offset < window_offset_ || offset >= window_end) {
      // A read that follows the window (the text it ran into, or the next one, which starts
      // at most a block past the window's end) is reading in file order: each such read reads
      // twice as far ahead, up to kStream, while a jump elsewhere starts small again. Texts
      // read far apart (a walk in index order, a few plans of a week, every fifth section)
      // thus stay small instead of reading the texts between them.
      bool onward =
          !window_.empty() && offset >= window_offset_ && offset < window_end + kMemoBlockSize;
      read_ahead_ = onward ? std::min(read_ahead_ * 2, kStream) : kLookup;
      window_.resize(read_ahead_);
      size_t got = 0;
      Status s = file_->Read(offset, window_.size(), window_.data(), &got);
      if (!s.ok()) return s;
      window_.resize(got);
      window_offset_ = offset;
      if (got == 0) break;
    }
    const char* from = window_.data() + (offset - window_offset_);
    size_t avail = window_.size() - static_cast<size_t>(offset - window_offset_);
    const void* end = std::memchr(from, kMemoTerminator, avail);
    if (end != nullptr) {
      text->append(from, static_cast<size_t>(static_cast<const char*>(end) - from));
      return Status::OK();
    }
    text->append(from, avail);
    offset += avail;
  }
  return Status::OK();
}

Status MemoFile::View(uint32_t block, std::string* spill, std::string_view* text) {
  if (!gathered_.empty()) {
    Status s = WriteGathered();
    if (!s.ok()) return s;
  }
  const uint64_t offset = static_cast<uint64_t>(block) * kMemoBlockSize;
  if (block != 0 && block < next_free_ && offset < size_ && offset >= window_offset_ &&
      offset < window_offset_ + window_.size()) {
    const char* from = window_.data() + (offset - window_offset_);
    const size_t avail = window_.size() - static_cast<size_t>(offset - window_offset_);
    if (const void* end = std::memchr(from, kMemoTerminator, avail)) {
      *text = std::string_view(from, static_cast<size_t>(static_cast<const char*>(end) - from));
      return Status::OK();
    }
  }
  Status s = Read(block, spill);
  *text = s.ok() ? std::string_view(*spill) : std::string_view();
  return s;
}

Status MemoFile::Prefetch(uint32_t first, uint32_t last) {
  constexpr uint64_t kMostBytes = 64 * 1024;
  constexpr uint64_t kBeyond = 3 * kMemoBlockSize;  // for the last text's own blocks
  if (first == 0 || last < first || first >= next_free_) return Status::OK();
  if (!gathered_.empty()) {
    Status s = WriteGathered();
    if (!s.ok()) return s;
  }
  const uint64_t offset = static_cast<uint64_t>(first) * kMemoBlockSize;
  const uint64_t bytes = static_cast<uint64_t>(last - first) * kMemoBlockSize + kBeyond;
  if (bytes > kMostBytes || offset >= size_) return Status::OK();
  if (offset >= window_offset_ && offset + bytes <= window_offset_ + window_.size()) {
    return Status::OK();
  }
  window_.resize(static_cast<size_t>(std::min<uint64_t>(bytes, size_ - offset)));
  size_t got = 0;
  Status s = file_->Read(offset, window_.size(), window_.data(), &got);
  if (!s.ok()) {
    window_.clear();
    return s;
  }
  window_.resize(got);
  window_offset_ = offset;
  read_ahead_ = kMemoBlockSize;  // a read on past this window starts small
  return Status::OK();
}

Status MemoFile::Append(std::string_view text, uint32_t* block) {
  if (!writable_) return Status::IOError("memo file is read-only");
  std::string stored = StorableMemoText(text);
  uint32_t first = next_free_;
  uint64_t blocks = MemoBlocks(stored.size());
  if (first + blocks > UINT32_MAX) return Status::IOError("memo file full");
  stored.append(2, kMemoTerminator);
  if (gather_) {
    constexpr size_t kPiece = 1 << 20;
    const uint64_t at = static_cast<uint64_t>(first) * kMemoBlockSize;
    if (gathered_.empty()) gathered_offset_ = at;
    gathered_.resize(static_cast<size_t>(at - gathered_offset_), '\0');  // the last block's rest
    gathered_ += stored;
    next_free_ = static_cast<uint32_t>(first + blocks);
    size_ = at + stored.size();
    window_.clear();
    dirty_ = true;
    *block = first;
    return gathered_.size() >= kPiece ? WriteGathered() : Status::OK();
  }
  uint64_t size_before = 0;
  Status s = file_->Size(&size_before);
  if (!s.ok()) return s;
  // Writing past a short last block leaves zeros in the gap, as the format expects.
  s = file_->Write(static_cast<uint64_t>(first) * kMemoBlockSize, stored);
  if (!s.ok()) {
    // A write cut short (a full disk) leaves no part of the text behind.
    file_->Truncate(size_before).IgnoreError();  // the write's own failure is the one to report
    return s;
  }
  s = file_->Write(0, EncodeMemoNextFree(static_cast<uint32_t>(first + blocks)));
  if (!s.ok()) return s;
  next_free_ = static_cast<uint32_t>(first + blocks);
  size_ = static_cast<uint64_t>(first) * kMemoBlockSize + stored.size();
  window_.clear();
  dirty_ = true;
  *block = first;
  return Status::OK();
}

Status MemoFile::Sync() {
  if (!dirty_) return Status::OK();
  Status s = WriteGathered();
  if (!s.ok()) return s;
  s = file_->Sync();
  if (s.ok()) dirty_ = false;
  return s;
}

namespace {

// Where the text at `highest` ends in the memo file `m` of `memo_size` bytes (the end of the
// header block for 0); `*known` false when it has no terminator.
Status FindTextEnd(File& m, uint64_t memo_size, uint32_t highest, uint64_t* end, bool* known) {
  *known = false;
  if (highest == 0) {
    *end = std::min<uint64_t>(kMemoBlockSize, memo_size);
    *known = true;
    return Status::OK();
  }
  // The last text runs to its first terminator byte; the second belongs to it when present.
  char buf[4096];
  for (uint64_t at = uint64_t{highest} * kMemoBlockSize; at < memo_size;) {
    size_t got = 0;
    Status s = m.Read(at, sizeof buf, buf, &got);
    if (!s.ok()) return s;
    if (got == 0) break;
    if (const void* p = std::memchr(buf, kMemoTerminator, got)) {
      uint64_t stop = at + static_cast<uint64_t>(static_cast<const char*>(p) - buf) + 1;
      char next = 0;
      size_t one = 0;
      if (m.Read(stop, 1, &next, &one).ok() && one == 1 && next == kMemoTerminator) ++stop;
      *end = stop;
      *known = true;
      return Status::OK();
    }
    at += got;
  }
  return Status::OK();  // no terminator: a damaged text, judged by check
}

// Cuts the memo file at `memo_path` at `end`, the end of the last text in use, when a whole block
// or more follows it: the next free block first, so that every text stays readable at every moment.
Status CutMemoAt(FileSystem& fs, const std::string& memo_path, uint64_t end, uint64_t* cut) {
  std::unique_ptr<File> m;
  uint64_t size = 0;
  Status s = fs.Open(memo_path, OpenMode::kReadWrite, &m);
  if (!s.ok()) return s;
  if (!(s = m->Size(&size)).ok()) return s;
  const uint64_t blocks = std::max<uint64_t>(1, (end + kMemoBlockSize - 1) / kMemoBlockSize);
  if (size <= blocks * kMemoBlockSize) return Status::OK();
  s = m->Write(0, EncodeMemoNextFree(static_cast<uint32_t>(blocks)));
  if (s.ok()) s = m->Sync();
  if (s.ok()) s = m->Truncate(std::max<uint64_t>(end, kMemoBlockSize));
  if (s.ok()) s = m->Sync();
  if (s.ok()) *cut = size - std::max<uint64_t>(end, kMemoBlockSize);
  return s;
}

// The memo file's size and next free block; `*read` false when its header cannot be read.
Status ReadMemoHead(File& m, uint64_t* size, uint32_t* next_free, bool* read) {
  *read = false;
  Status s = m.Size(size);
  if (!s.ok()) return s;
  char nf[kMemoNextFreeBytes];
  if (!ReadExact(m, 0, sizeof nf, nf, kMemoDamaged).ok()) return Status::OK();
  *next_free = DecodeMemoNextFree(nf);
  *read = true;
  return Status::OK();
}

}  // namespace

Status FindMemoTextsEnd(FileSystem& fs, const std::string& table_path, const std::string& memo_path,
                        uint64_t* end, bool* known) {
  *known = false;
  *end = kMemoBlockSize;
  std::unique_ptr<File> t, m;
  Status s = fs.Open(table_path, OpenMode::kRead, &t);
  if (!s.ok()) return s;
  uint64_t table_size = 0, memo_size = 0;
  TableHeader h;
  char start[kTableHeaderSize];
  std::string head;
  if (!(s = t->Size(&table_size)).ok()) return s;
  if (!ReadExact(*t, 0, sizeof start, start, "table header").ok() ||
      !DecodeTableHeaderStart(std::string_view(start, sizeof start), &h).ok()) {
    return Status::OK();
  }
  head.resize(h.header_length);
  if (!ReadExact(*t, 0, head.size(), head.data(), "table header").ok() ||
      !DecodeFieldDescriptors(head, &h).ok() || h.record_length == 0) {
    return Status::OK();
  }
  std::vector<int> memo_offsets;
  for (const FieldDesc& f : h.fields) {
    if (f.type == 'M') memo_offsets.push_back(f.offset);
  }
  if (memo_offsets.empty()) return Status::OK();  // the memo file is none of this table's
  if (!(s = fs.Open(memo_path, OpenMode::kRead, &m)).ok()) return s;
  uint32_t next_free = 0;
  bool head_read = false;
  if (!(s = ReadMemoHead(*m, &memo_size, &next_free, &head_read)).ok() || !head_read) return s;

  // The highest block referred to, read in chunks of records.
  const uint64_t rl = h.record_length;
  const uint64_t whole = table_size > h.header_length ? (table_size - h.header_length) / rl : 0;
  uint32_t highest = 0;
  constexpr uint64_t kChunkRecords = 2048;
  std::string chunk;
  for (uint64_t first = 0; first < whole; first += kChunkRecords) {
    const uint64_t n = std::min(kChunkRecords, whole - first);
    chunk.resize(static_cast<size_t>(n * rl));
    if (!(s = ReadExact(*t, h.header_length + first * rl, chunk.size(), chunk.data(), "records"))
             .ok()) {
      return s;
    }
    for (uint64_t i = 0; i < n; ++i) {
      const char* rec = chunk.data() + i * rl;
      const bool counted = first + i < h.count;
      for (int off : memo_offsets) {
        uint32_t block = 0;
        const bool readable = DecodeMemoRef(rec + off, &block) && block < next_free &&
                              uint64_t{block} * kMemoBlockSize < memo_size;
        if (!readable && counted) return Status::OK();
        if (readable) highest = std::max(highest, block);
      }
    }
  }
  return FindTextEnd(*m, memo_size, highest, end, known);
}

Status ReclaimMemoTail(FileSystem& fs, const std::string& table_path, const std::string& memo_path,
                       uint64_t* cut) {
  *cut = 0;
  // While a swap of the plan files is pending, the memo file in place may be the new one and
  // the table still the old: the new texts past the old records' last block are not dead.
  if (fs.HasEntry(PendingSwapPath(table_path))) return Status::OK();
  uint64_t end = 0;
  bool known = false;
  Status s = FindMemoTextsEnd(fs, table_path, memo_path, &end, &known);
  if (!s.ok() || !known) return s;
  return CutMemoAt(fs, memo_path, end, cut);
}

void MemoRefs::Note(const char* record, const std::vector<int>& memo_offsets) {
  for (int off : memo_offsets) {
    uint32_t block = 0;
    if (DecodeMemoRef(record + off, &block)) {
      highest = std::max(highest, block);
    } else {
      sound = false;
    }
  }
}

Status ReclaimMemoTailAfter(FileSystem& fs, const std::string& memo_path, const MemoRefs& refs,
                            uint64_t* cut) {
  *cut = 0;
  if (!refs.sound) return Status::OK();
  std::unique_ptr<File> m;
  Status s = fs.Open(memo_path, OpenMode::kRead, &m);
  if (!s.ok()) return s;
  uint64_t size = 0;
  uint32_t next_free = 0;
  bool head_read = false;
  if (!(s = ReadMemoHead(*m, &size, &next_free, &head_read)).ok() || !head_read) return s;
  // A reference the file cannot answer leaves the end unknown, as for a full judgement.
  if (refs.highest >= next_free || uint64_t{refs.highest} * kMemoBlockSize >= size) {
    return Status::OK();
  }
  uint64_t end = 0;
  bool known = false;
  s = FindTextEnd(*m, size, refs.highest, &end, &known);
  m.reset();
  if (!s.ok() || !known) return s;
  return CutMemoAt(fs, memo_path, end, cut);
}

namespace {

// True when the last records of the table at `table_path` (up to kLastRecords of them, read from
// its end in one read) use the text that ends the memo file: then nothing past the texts in use
// could be cut, whatever the records before them refer to.
bool LastRecordsUseTheEnd(FileSystem& fs, const std::string& table_path, File& m,
                          uint64_t memo_size, uint32_t next_free) {
  constexpr uint64_t kLastRecords = 2048;
  std::unique_ptr<File> t;
  uint64_t table_size = 0;
  TableHeader h;
  char start[kTableHeaderSize];
  if (!fs.Open(table_path, OpenMode::kRead, &t).ok() || !t->Size(&table_size).ok() ||
      !ReadExact(*t, 0, sizeof start, start, "table header").ok() ||
      !DecodeTableHeaderStart(std::string_view(start, sizeof start), &h).ok()) {
    return false;
  }
  std::string head(h.header_length, '\0');
  if (!ReadExact(*t, 0, head.size(), head.data(), "table header").ok() ||
      !DecodeFieldDescriptors(head, &h).ok() || h.record_length == 0) {
    return false;
  }
  const uint64_t rl = h.record_length;
  const uint64_t whole = table_size > h.header_length ? (table_size - h.header_length) / rl : 0;
  const uint64_t n = std::min(kLastRecords, whole);
  std::string chunk(static_cast<size_t>(n * rl), '\0');
  if (!ReadExact(*t, h.header_length + (whole - n) * rl, chunk.size(), chunk.data(), "records")
           .ok()) {
    return false;
  }
  uint32_t highest = 0;
  for (uint64_t i = 0; i < n; ++i) {
    for (const FieldDesc& f : h.fields) {
      uint32_t block = 0;
      if (f.type == 'M' && DecodeMemoRef(chunk.data() + i * rl + f.offset, &block) &&
          block < next_free && uint64_t{block} * kMemoBlockSize < memo_size) {
        highest = std::max(highest, block);
      }
    }
  }
  uint64_t end = 0;
  bool known = false;
  if (highest == 0 || !FindTextEnd(m, memo_size, highest, &end, &known).ok() || !known) {
    return false;
  }
  return memo_size <= (end + kMemoBlockSize - 1) / kMemoBlockSize * kMemoBlockSize;
}

}  // namespace

Status ReclaimMemoTailAtOpen(FileSystem& fs, const std::string& table_path,
                             const std::string& memo_path, uint64_t* cut) {
  *cut = 0;
  std::unique_ptr<File> m;
  Status s = fs.Open(memo_path, OpenMode::kRead, &m);
  if (!s.ok()) return s;
  uint64_t size = 0;
  uint32_t next_free = 0;
  bool head_read = false;
  if (!(s = ReadMemoHead(*m, &size, &next_free, &head_read)).ok() || !head_read) return s;
  // The test MemoFile::Open makes before it allows appends.
  const uint64_t end = uint64_t{next_free} * kMemoBlockSize;
  const bool fits = next_free != 0 && size <= end && end <= size + kMemoBlockSize;
  if (fits && LastRecordsUseTheEnd(fs, table_path, *m, size, next_free)) return Status::OK();
  m.reset();
  return ReclaimMemoTail(fs, table_path, memo_path, cut);
}

}  // namespace platform
