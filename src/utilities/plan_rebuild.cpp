// Build For Speed and Crunch File on the files themselves: the order of the records, the compact
// memo copy and the sequence of renames that keeps the table and its memo file a whole pair.
#include "utilities/plan_rebuild.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/db/coding.h"
#include "platform/db/memo.h"
#include "platform/db/memo_format.h"
#include "platform/db/table.h"
#include "platform/db/table_format.h"
#include "platform/db/table_writer.h"

namespace utilities {
namespace {

using platform::File;
using platform::FileSystem;
using platform::kMemoBlockSize;
using platform::Status;

constexpr size_t kChunkBytes = 1 << 20;

uint64_t BlockOffset(uint64_t block) { return block * kMemoBlockSize; }

Status WriteNextFree(File& memo, uint32_t next_free) {
  return memo.Write(0, platform::EncodeMemoNextFree(next_free));
}

// The records in memory with their memo references given as blocks counted from the start of
// the compact copy (1 = its first block; 0 = no memo).
struct Copy {
  std::vector<platform::FieldDesc> fields;
  std::vector<int> memo_offsets;  // record offsets of the memo references
  int record_length = 0;
  std::string records;             // every record, in the new order
  std::vector<uint32_t> refs;      // records x memo fields
  uint32_t count = 0;
};

// Writes the records as the work table with their memo references moved to start at block
// `base` (the block of the copy's first text), then renames it over the table. The rename
// replaces atomically, so the table in place is the old one or this one.
Status PlaceTable(FileSystem& fs, const RebuildPaths& paths, const Copy& c, uint32_t base,
                  const platform::Date& today) {
  std::unique_ptr<platform::TableWriter> w;
  // An empty memo path keeps the references as the records carry them.
  Status s = platform::TableWriter::Start(fs, paths.work, "", c.fields, today, &w);
  std::string rec;
  const size_t n = c.memo_offsets.size();
  for (uint32_t r = 0; s.ok() && r < c.count; ++r) {
    rec.assign(c.records, static_cast<size_t>(r) * static_cast<size_t>(c.record_length),
               static_cast<size_t>(c.record_length));
    for (size_t i = 0; i < n; ++i) {
      uint32_t ref = c.refs[static_cast<size_t>(r) * n + i];
      platform::EncodeMemoRef(ref == 0 ? 0 : ref + base - 1, rec.data() + c.memo_offsets[i]);
    }
    s = w->AddRecord(rec.data());
  }
  if (s.ok()) s = w->Finish();
  if (s.ok()) s = fs.Rename(paths.work, paths.table);
  return s;
}

// The text at `block` up to the first terminator or the end of the file. Texts are read in the
// new order of the records, which is no order of the file, so each read asks for little.
Status ReadText(File& memo, uint32_t block, uint32_t next_free, uint64_t size, std::string* text) {
  text->clear();
  uint64_t offset = BlockOffset(block);
  if (block >= next_free || offset >= size) return Status::Corruption(platform::Fault::kMemoDamaged);
  char buf[4096];
  while (offset < size) {
    size_t got = 0;
    Status s = memo.Read(offset, sizeof buf, buf, &got);
    if (!s.ok()) return s;
    if (got == 0) break;
    const void* end = std::memchr(buf, platform::kMemoTerminator, got);
    if (end != nullptr) {
      text->append(buf, static_cast<size_t>(static_cast<const char*>(end) - buf));
      return Status::OK();
    }
    text->append(buf, got);
    offset += got;
  }
  return Status::OK();
}

// Copies `bytes` bytes of the memo file from block `from` to block `to`; the two ranges must
// not overlap.
Status MoveBlocks(File& memo, uint64_t from, uint64_t to, uint64_t bytes) {
  std::string buf(kChunkBytes, '\0');
  for (uint64_t done = 0; done < bytes;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, bytes - done));
    Status s = platform::ReadExact(memo, BlockOffset(from) + done, n, buf.data(), "memo file");
    if (s.ok()) s = memo.Write(BlockOffset(to) + done, std::string_view(buf.data(), n));
    if (!s.ok()) return s;
    done += n;
  }
  return memo.Sync();
}

}  // namespace

Status RebuildPlanFiles(FileSystem& fs, const RebuildPaths& paths, RebuildOrder order,
                        const platform::Date& today, RebuildResult* result) {
  std::unique_ptr<platform::Table> old;
  Status s = platform::Table::Open(fs, paths.table, paths.memo, false, &old);
  if (!s.ok()) return s;

  Copy c;
  c.fields = old->fields();
  c.record_length = old->record_length();
  c.count = old->count();
  std::vector<int> memo_fields;
  for (size_t i = 0; i < c.fields.size(); ++i) {
    if (c.fields[i].type == 'M') {
      memo_fields.push_back(static_cast<int>(i));
      c.memo_offsets.push_back(c.fields[i].offset);
    }
  }

  // Every record, read once in file order, and the new order as record numbers, sorted stably
  // so that equal lessons keep their order.
  const size_t len = static_cast<size_t>(c.record_length);
  std::string all(static_cast<size_t>(c.count) * len, ' ');
  for (uint32_t r = 1; r <= c.count; ++r) {
    s = old->Read(r, all.data() + (r - 1) * len);
    if (!s.ok()) return s;
  }
  std::vector<uint32_t> recnos(c.count);
  for (uint32_t r = 0; r < c.count; ++r) recnos[r] = r + 1;
  if (order == RebuildOrder::kLesson) {
    const int lesson = old->FieldIndex("LESSON");
    if (lesson < 0) return Status::InvalidArgument("no LESSON field");
    std::vector<double> key(c.count + 1, 0);
    for (uint32_t r = 1; r <= c.count; ++r) {
      platform::Value v;
      s = old->Get(all.data() + (r - 1) * len, lesson, &v);
      if (!s.ok()) return s;
      if (const double* d = std::get_if<double>(&v)) key[r] = *d;
    }
    std::stable_sort(recnos.begin(), recnos.end(),
                     [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
  }

  std::unique_ptr<File> memo;
  uint64_t old_size = 0;
  uint32_t old_next_free = 1;
  uint32_t base = 1;  // the block where the compact copy starts
  if (!memo_fields.empty()) {
    s = fs.Open(paths.memo, platform::OpenMode::kReadWrite, &memo);
    char head[platform::kMemoNextFreeBytes];
    if (s.ok()) s = memo->Size(&old_size);
    if (s.ok()) s = platform::ReadExact(*memo, 0, sizeof head, head, "memo file");
    if (!s.ok()) return s;
    old_next_free = platform::DecodeMemoNextFree(head);
    // Past every block the old table can reach and past whatever the file holds.
    uint64_t end_block = (old_size + kMemoBlockSize - 1) / kMemoBlockSize;
    uint64_t start = std::max<uint64_t>({old_next_free, end_block, 1});
    if (start > UINT32_MAX) return Status::IOError("memo file full");
    base = static_cast<uint32_t>(start);
  }

  // 1. The records in their new order and the compact copy of their texts past the end.
  c.records.reserve(static_cast<size_t>(c.count) * static_cast<size_t>(c.record_length));
  c.refs.reserve(static_cast<size_t>(c.count) * memo_fields.size());
  std::string buf, text;
  uint64_t written = 0;  // bytes of the copy written so far, from its first block
  uint64_t next = 1;     // the copy's next free block, counted from 1
  auto flush = [&]() -> Status {
    if (buf.empty()) return Status::OK();
    Status st = memo->Write(BlockOffset(base) + written, buf);
    written += buf.size();
    buf.clear();
    return st;
  };
  std::string rec;
  for (uint32_t r : recnos) {
    rec.assign(all, (r - 1) * len, len);
    for (size_t i = 0; s.ok() && i < memo_fields.size(); ++i) {
      uint32_t block = 0;
      if (!platform::DecodeMemoRef(rec.data() + c.memo_offsets[i], &block)) {
        s = Status::Corruption(platform::Fault::kMemoDamaged);
        break;
      }
      text.clear();
      if (block != 0) s = ReadText(*memo, block, old_next_free, old_size, &text);
      if (!s.ok()) break;
      std::string stored = platform::StorableMemoText(text);
      if (stored.empty()) {
        c.refs.push_back(0);
        continue;
      }
      uint64_t at = written + buf.size();
      buf.append(static_cast<size_t>(BlockOffset(next - 1) - at), '\0');
      buf += stored;
      buf.append(2, platform::kMemoTerminator);
      c.refs.push_back(static_cast<uint32_t>(next));
      next += platform::MemoBlocks(stored.size());
      if (base + next > UINT32_MAX) s = Status::IOError("memo file full");
      if (s.ok() && buf.size() >= kChunkBytes) s = flush();
    }
    if (!s.ok()) break;
    c.records.append(rec);
  }
  result->records = c.count;
  old.reset();
  const uint32_t blocks = static_cast<uint32_t>(next - 1);  // blocks of the copy
  auto undo = [&](Status failure) {
    // Best effort: the table in place still refers only to blocks below the old next free
    // block, so a memo whose tail or next-free word could not be put back loses nothing.
    if (memo) {
      memo->Truncate(old_size).IgnoreError();
      WriteNextFree(*memo, old_next_free).IgnoreError();
      memo->Sync().IgnoreError();
    }
    fs.Remove(paths.work).IgnoreError();
    return failure;
  };
  if (memo) {
    if (s.ok()) s = flush();
    // The next free block covers the copy before any table refers to it, so that a text added
    // later never lands on it.
    if (s.ok()) s = memo->Sync();
    if (s.ok()) s = WriteNextFree(*memo, base + blocks);
    if (s.ok()) s = memo->Sync();
  }
  if (!s.ok()) return undo(s);

  // 2. The table referring to the copy past the end replaces the old one.
  s = PlaceTable(fs, paths, c, base, today);
  if (!s.ok()) return undo(s);
  if (!memo) return Status::OK();

  // 3. The copy moves down to block 1. Where it would overlap itself (the old file was no
  // bigger than the copy) it first moves once more past its own end.
  const uint64_t copy_bytes = written;
  if (blocks >= base) {
    const uint32_t further = base + blocks;
    s = MoveBlocks(*memo, base, further, copy_bytes);
    if (s.ok()) s = WriteNextFree(*memo, further + blocks);
    if (s.ok()) s = memo->Sync();
    if (s.ok()) s = PlaceTable(fs, paths, c, further, today);
    if (s.ok()) base = further;
  }
  if (s.ok()) s = MoveBlocks(*memo, base, 1, copy_bytes);
  // 4. The table referring to blocks from 1.
  if (s.ok()) s = PlaceTable(fs, paths, c, 1, today);
  // 5. The file ends after the copy.
  if (s.ok()) s = WriteNextFree(*memo, 1 + blocks);
  if (s.ok()) s = memo->Sync();
  if (s.ok()) s = memo->Truncate(BlockOffset(1) + copy_bytes);
  if (s.ok()) s = memo->Sync();
  // From here on the table in place is whole whatever failed; only the work table goes.
  if (!s.ok()) fs.Remove(paths.work).IgnoreError();  // the failure returned is what matters
  return s;
}

}  // namespace utilities
