// Index file B-tree: lower-bound searches, insert with page splits, delete with borrowing and
// merging, and bulk loading of sorted keys into evenly filled pages.
#include "platform/db/ntx_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "platform/db/coding.h"

namespace platform {
namespace {

Status Corrupt() { return Status::Corruption(Fault::kIndexCorrupted); }
constexpr int kMaxDepth = 32;

// Generations are unique in the process, so a cursor never matches another index object.
uint64_t NextGeneration() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
// About 2 MB of page bytes: more would serve few seeks from memory the first time (the system
// keeps the file in its own cache) and cost a fresh memory page for every four pages read.
constexpr size_t kCachedPages = 2048;

void EraseItem(NtxPage& p, size_t i, size_t ks, size_t child_at) {
  p.keys.erase(i * ks, ks);
  p.recno.erase(p.recno.begin() + static_cast<ptrdiff_t>(i));
  p.child.erase(p.child.begin() + static_cast<ptrdiff_t>(child_at));
}

void InsertItem(NtxPage& p, size_t i, std::string_view key, uint32_t recno, size_t child_at,
                uint32_t child) {
  p.keys.insert(i * key.size(), key.data(), key.size());
  p.recno.insert(p.recno.begin() + static_cast<ptrdiff_t>(i), recno);
  p.child.insert(p.child.begin() + static_cast<ptrdiff_t>(child_at), child);
}

std::string_view KeyAt(const NtxPage& p, size_t i, size_t ks) {
  return std::string_view(p.keys.data() + i * ks, ks);
}

// The bytes at `p` read as a big-endian number, whose order is the bytes' order.
template <typename T>
T Ordered(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof v == 8) v = __builtin_bswap64(v);
    if constexpr (sizeof v == 4) v = __builtin_bswap32(v);
  }
  return v;
}

// Byte order of two keys of `n` bytes, as memcmp's sign. Keys are short and met in binary
// searches, so they are compared as numbers eight, then four bytes at a time, without a call
// and with a branch only where a run of bytes differs.
int CompareKeys(const char* a, const char* b, size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    const uint64_t x = Ordered<uint64_t>(a), y = Ordered<uint64_t>(b);
    if (x != y) return x < y ? -1 : 1;
  }
  uint64_t x = 0, y = 0;
  if (n >= 4) {
    x = Ordered<uint32_t>(a);
    y = Ordered<uint32_t>(b);
    a += 4, b += 4, n -= 4;
  }
  for (; n > 0; ++a, ++b, --n) {
    x = x << 8 | static_cast<unsigned char>(*a);
    y = y << 8 | static_cast<unsigned char>(*b);
  }
  return (x > y) - (x < y);
}

int Compare(const NtxPageView& p, size_t i, std::string_view key, uint32_t recno) {
  const int c = CompareKeys(p.key(i), key.data(), p.key_size());
  const uint32_t r = p.recno(i);
  return c != 0 ? c : (r > recno) - (r < recno);
}

// The number of leading items of `p` for which `before(compare result)` holds, found without a
// branch on the comparisons (their outcome is a coin toss the processor cannot predict).
template <typename Before>
size_t Partition(const NtxPageView& p, std::string_view key, uint32_t recno, Before before) {
  size_t n = p.n();
  if (n == 0) return 0;
  size_t base = 0;
  while (n > 1) {
    const size_t half = n / 2;
    base = before(Compare(p, base + half, key, recno)) ? base + half : base;
    n -= half;
  }
  return base + (before(Compare(p, base, key, recno)) ? 1 : 0);
}

// The first item not before (key, recno), and the first one after it.
size_t LowerBound(const NtxPageView& p, std::string_view key, uint32_t recno) {
  return Partition(p, key, recno, [](int c) { return c < 0; });
}

size_t UpperBound(const NtxPageView& p, std::string_view key, uint32_t recno) {
  return Partition(p, key, recno, [](int c) { return c <= 0; });
}

// Writes pages of a new index file in the order they are made, children before parents.
class BulkLoader {
 public:
  BulkLoader(File& file, const NtxHeader& h, KeySource& keys) : file_(file), h_(h), keys_(keys) {}

  Status Emit(uint64_t size, int height, const std::vector<uint64_t>& capacity, uint32_t* offset) {
    NtxPage page;
    if (height == 1) {
      page.child.assign(size + 1, 0);
      for (uint64_t i = 0; i < size; ++i) {
        Status s = Take(&page);
        if (!s.ok()) return s;
      }
    } else {
      const uint64_t sub = capacity[static_cast<size_t>(height - 1)];
      uint64_t k = (size + 1 + sub) / (sub + 1);  // ceil((size + 1) / (sub + 1))
      if (k < 2) k = 2;
      uint64_t total = size - (k - 1);
      for (uint64_t i = 0; i < k; ++i) {
        uint64_t part = total / k + (i < total % k ? 1 : 0);
        uint32_t child = 0;
        Status s = Emit(part, height - 1, capacity, &child);
        if (!s.ok()) return s;
        page.child.push_back(child);
        if (i + 1 < k) {
          s = Take(&page);
          if (!s.ok()) return s;
        }
      }
    }
    return Write(page, offset);
  }

  Status Finish() {
    if (out_.empty()) return Status::OK();
    Status s = file_.Write(written_, out_);
    // The build syncs the whole file at its end: the disk may start on each piece at once.
    if (s.ok()) file_.StartWriteBack(written_, out_.size());
    written_ += out_.size();
    out_.clear();
    return s;
  }

 private:
  // The next pair, skipping later records of a key in a unique index.
  Status Take(NtxPage* page) {
    while (true) {
      std::string_view key;
      uint32_t recno = 0;
      bool done = false;
      Status s = keys_.Next(&key, &recno, &done);
      if (!s.ok()) return s;
      if (done) return Status::Corruption("index keys ran out");
      if (h_.unique && have_prev_ && key == prev_) continue;
      if (h_.unique) {
        prev_.assign(key);
        have_prev_ = true;
      }
      page->keys.append(key);
      page->recno.push_back(recno);
      return Status::OK();
    }
  }

  Status Write(const NtxPage& page, uint32_t* offset) {
    *offset = next_offset_;
    next_offset_ += kNtxPageSize;
    size_t at = out_.size();
    out_.resize(at + kNtxPageSize);
    EncodeNtxPage(page, h_, out_.data() + at);
    if (out_.size() >= 256 * kNtxPageSize) return Finish();
    return Status::OK();
  }

  File& file_;
  const NtxHeader& h_;
  KeySource& keys_;
  std::string prev_;
  bool have_prev_ = false;
  std::string out_;
  uint64_t written_ = kNtxPageSize;
  uint32_t next_offset_ = kNtxPageSize;
};

}  // namespace

Status NtxIndex::Open(FileSystem& fs, const std::string& path, bool writable, uint32_t max_recno,
                      std::unique_ptr<NtxIndex>* index) {
  std::unique_ptr<NtxIndex> x(new NtxIndex());
  x->path_ = path;
  x->writable_ = writable;
  x->max_recno_ = max_recno;
  x->generation_ = NextGeneration();
  Status s = fs.Open(path, writable ? OpenMode::kReadWrite : OpenMode::kRead, &x->file_);
  if (!s.ok()) return s;
  s = x->file_->Size(&x->file_size_);
  if (!s.ok()) return s;
  char page[kNtxPageSize];
  if (!ReadExact(*x->file_, 0, kNtxPageSize, page, kIndexCorrupted).ok()) return Corrupt();
  s = DecodeNtxHeader(page, x->file_size_, &x->header_);
  if (!s.ok()) return s;
  x->fresh_table_.resize(2 * (x->header_.max_items + 1u));
  for (size_t i = 0; i <= x->header_.max_items; ++i) {
    PutU16(&x->fresh_table_[2 * i], static_cast<uint16_t>(NtxFreshSlot(x->header_, i)));
  }
  // The depth of the leftmost leaf is every leaf's depth; pages are checked against it.
  uint32_t off = x->header_.root;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) return Corrupt();
    NtxPage p;
    if (!ReadExact(*x->file_, off, kNtxPageSize, page, kIndexCorrupted).ok()) return Corrupt();
    s = DecodeNtxPage(page, x->header_, x->file_size_, max_recno, &p);
    if (!s.ok()) return s;
    if (p.leaf()) {
      x->leaf_depth_ = depth;
      break;
    }
    off = p.child[0];
  }
  *index = std::move(x);
  return Status::OK();
}

namespace {

// A sorter's pairs as a build takes them.
class SortedKeys : public KeySource {
 public:
  explicit SortedKeys(KeySorter& sorter) : sorter_(sorter) {}
  uint64_t size() const override { return sorter_.size(); }
  Status Next(std::string_view* key, uint32_t* recno, bool* done) override {
    return sorter_.Next(key, recno, done);
  }
  Status Rewind() override { return sorter_.Rewind(); }

 private:
  KeySorter& sorter_;
};

}  // namespace

Status NtxIndex::Build(FileSystem& fs, const std::string& path, NtxHeader header, KeySorter& keys) {
  SortedKeys sorted(keys);
  return Build(fs, path, std::move(header), sorted);
}

Status NtxIndex::Build(FileSystem& fs, const std::string& path, NtxHeader header, KeySource& keys) {
  uint64_t n = keys.size();
  Status s;
  if (header.unique) {
    n = 0;
    std::string prev;
    for (bool first = true;; first = false) {
      std::string_view key;
      uint32_t recno = 0;
      bool done = false;
      s = keys.Next(&key, &recno, &done);
      if (!s.ok()) return s;
      if (done) break;
      if (first || key != prev) ++n;
      prev.assign(key);
    }
    s = keys.Rewind();
    if (!s.ok()) return s;
  }
  std::vector<uint64_t> capacity = {0, header.max_items};
  while (capacity.back() < n) {
    capacity.push_back((header.max_items + 1ull) * capacity.back() + header.max_items);
  }
  const int height = static_cast<int>(capacity.size()) - 1;

  std::string tmp = path + ".$$$";
  std::unique_ptr<File> f;
  s = fs.Open(tmp, OpenMode::kCreate, &f);
  if (!s.ok()) return s;
  BulkLoader loader(*f, header, keys);
  uint32_t root = 0;
  s = loader.Emit(n, height, capacity, &root);
  if (s.ok()) s = loader.Finish();
  if (s.ok()) {
    header.root = root;
    header.free_page = 0;
    char page[kNtxPageSize];
    EncodeNtxHeader(header, page);
    s = f->Write(0, std::string_view(page, kNtxPageSize));
  }
  if (s.ok()) s = f->Sync();
  f.reset();
  if (s.ok()) s = fs.Rename(tmp, path);
  if (!s.ok()) fs.Remove(tmp).IgnoreError();  // the old index stands; the failure is returned
  return s;
}

Status NtxIndex::ReadPage(uint32_t offset, char* page) {
  if (!read_ahead_) return ReadExact(*file_, offset, kNtxPageSize, page, kIndexCorrupted);
  if (offset < ahead_offset_ || offset + uint64_t{kNtxPageSize} > ahead_offset_ + ahead_.size()) {
    constexpr uint64_t kPiece = 64 * kNtxPageSize;
    ahead_.resize(static_cast<size_t>(std::min<uint64_t>(kPiece, file_size_ - offset)));
    Status s = ReadExact(*file_, offset, ahead_.size(), ahead_.data(), kIndexCorrupted);
    if (!s.ok()) {
      ahead_.clear();
      return s;
    }
    ahead_offset_ = offset;
  }
  std::memcpy(page, ahead_.data() + (offset - ahead_offset_), kNtxPageSize);
  return Status::OK();
}

Status NtxIndex::Fetch(uint32_t offset, int depth, NtxPageCache::Page** page) {
  if (depth > leaf_depth_) return Corrupt();
  NtxPageCache::Page* p = cache_.Find(offset);
  if (p == nullptr) {
    if (offset == 0 || offset % kNtxPageSize != 0 ||
        static_cast<uint64_t>(offset) + kNtxPageSize > file_size_ || freed_.count(offset) != 0) {
      return Corrupt();
    }
    NtxPageCache::Page& added = cache_.Add(offset);
    const char* bytes = added.bytes.data();
    Status s = ReadPage(offset, added.bytes.data());
    const size_t n = GetU16(bytes);
    if (s.ok() && n <= header_.max_items &&
        std::memcmp(bytes + 2, fresh_table_.data(), 2 * (n + 1)) == 0) {
      // Every item lies where the layout puts it; record numbers and children are checked as
      // they are used, the whole page before it changes.
      added.bytes_current = true;
    } else {
      // Laid out by another program: checked whole and read through its offset table once.
      if (s.ok()) s = CheckNtxPage(bytes, header_, file_size_, max_recno_);
      if (!s.ok()) {
        cache_.Drop(offset);
        return Corrupt();
      }
      DecodeCheckedNtxPage(bytes, header_, &added.page);
      added.decoded = added.checked = true;
    }
    p = &added;
  }
  // Balanced tree: leaves exactly at the leaf depth, so no descent can loop.
  if (NtxPageView(*p, header_).leaf() != (depth == leaf_depth_)) return Corrupt();
  *page = p;
  return Status::OK();
}

Status NtxIndex::Fetch(uint32_t offset, int depth, NtxPageView* page) {
  NtxPageCache::Page* p = nullptr;
  Status s = Fetch(offset, depth, &p);
  if (!s.ok()) return s;
  if (p->bytes_current) {
    // A binary search visits the page in an order no prefetcher foresees: ask for all of it
    // at once rather than wait for one line after another.
    for (size_t at = 0; at < kNtxPageSize; at += 64) __builtin_prefetch(p->bytes.data() + at);
  }
  *page = NtxPageView(*p, header_);
  return s;
}

Status NtxIndex::Load(uint32_t offset, int depth, NtxPage** page) {
  NtxPageCache::Page* p = nullptr;
  Status s = Fetch(offset, depth, &p);
  if (!s.ok()) return s;
  if (!p->checked) {
    if (!CheckNtxPage(p->bytes.data(), header_, file_size_, max_recno_).ok()) return Corrupt();
    p->checked = true;
  }
  if (!p->decoded) {
    DecodeCheckedNtxPage(p->bytes.data(), header_, &p->page);
    p->decoded = true;
  }
  *page = &p->page;
  return Status::OK();
}

NtxPageCache::Page& NtxIndex::Decoded(uint32_t offset) {
  NtxPageCache::Page* p = cache_.Find(offset);
  if (p == nullptr) {
    p = &cache_.Add(offset);  // a new page: its caller fills it
    p->page = NtxPage();
    p->decoded = p->checked = true;
  } else if (!p->decoded) {
    DecodeCheckedNtxPage(p->bytes.data(), header_, &p->page);
    p->decoded = true;
  }
  return *p;
}

NtxPage& NtxIndex::Dirty(uint32_t offset) {
  dirty_[offset] = true;
  header_dirty_ = true;
  generation_ = NextGeneration();
  NtxPageCache::Page& p = Decoded(offset);
  p.bytes_current = false;  // the decoded form leads until the page is written
  return p.page;
}

Status NtxIndex::Allocate(uint32_t* offset) {
  if (header_.free_page != 0) {
    uint32_t off = header_.free_page;
    uint32_t next = 0;
    if (auto it = freed_.find(off); it != freed_.end()) {
      next = it->second;
      freed_.erase(it);
    } else {
      char b[4];
      if (!ReadExact(*file_, off, 4, b, kIndexCorrupted).ok()) return Corrupt();
      next = GetU32(b);
      if (next == off || (next != 0 && (next % kNtxPageSize != 0 ||
                                        static_cast<uint64_t>(next) + kNtxPageSize > file_size_))) {
        return Corrupt();
      }
    }
    header_.free_page = next;
    *offset = off;
  } else {
    uint64_t end = (file_size_ + kNtxPageSize - 1) / kNtxPageSize * kNtxPageSize;
    if (end + kNtxPageSize > UINT32_MAX) return Status::IOError("index file full");
    *offset = static_cast<uint32_t>(end);
    file_size_ = end + kNtxPageSize;
  }
  NtxPage& p = Dirty(*offset);
  p = NtxPage();
  p.child.assign(1, 0);
  return Status::OK();
}

void NtxIndex::Free(uint32_t offset) {
  cache_.Drop(offset);
  generation_ = NextGeneration();
  dirty_.erase(offset);
  freed_[offset] = header_.free_page;
  header_.free_page = offset;
  header_dirty_ = true;
}

// Runs only between operations, when no page is in use.
Status NtxIndex::Trim() {
  while (cache_.size() > kCachedPages) {
    const uint32_t offset = cache_.Victim();
    if (dirty_.count(offset) != 0) {
      Status s = Flush();
      if (!s.ok()) return s;
    }
    cache_.Drop(offset);
  }
  return Status::OK();
}

Status NtxIndex::Seek(std::string_view key, uint32_t recno, IndexEntry* out, bool* found) {
  *found = false;
  Status s = Trim();
  if (!s.ok()) return s;
  const size_t ks = header_.key_size;
  std::string full(key.substr(0, ks));
  full.resize(ks, '\0');  // a leading part sorts before every key that starts with it
  uint32_t off = header_.root;
  for (int depth = 0;; ++depth) {
    NtxPageView p;
    s = Fetch(off, depth, &p);
    if (!s.ok()) return s;
    size_t lo = LowerBound(p, full, recno);
    if (lo < p.n()) {
      s = TakeEntry(p, lo, out);
      if (!s.ok()) return s;
      *found = true;
    }
    if (p.leaf()) return Status::OK();
    off = p.child(lo);
  }
}

Status NtxIndex::Last(IndexEntry* out, bool* found) {
  *found = false;
  Status s = Trim();
  if (!s.ok()) return s;
  uint32_t off = header_.root;
  for (int depth = 0;; ++depth) {
    NtxPageView p;
    s = Fetch(off, depth, &p);
    if (!s.ok()) return s;
    const size_t n = p.n();
    if (n > 0) {
      s = TakeEntry(p, n - 1, out);
      if (!s.ok()) return s;
      *found = true;
    }
    if (p.leaf()) return Status::OK();
    off = p.child(n);
  }
}

Status NtxIndex::After(const IndexEntry& at, IndexEntry* out, bool* found) {
  std::string key = at.key;
  key.resize(header_.key_size, '\0');
  if (at.recno == UINT32_MAX) {
    *found = false;
    return Status::OK();
  }
  return Seek(key, at.recno + 1, out, found);
}

Status NtxIndex::Before(const IndexEntry& at, IndexEntry* out, bool* found) {
  *found = false;
  Status s = Trim();
  if (!s.ok()) return s;
  std::string key = at.key;
  key.resize(header_.key_size, '\0');
  uint32_t off = header_.root;
  for (int depth = 0;; ++depth) {
    NtxPageView p;
    s = Fetch(off, depth, &p);
    if (!s.ok()) return s;
    size_t lo = LowerBound(p, key, at.recno);
    if (lo > 0) {
      s = TakeEntry(p, lo - 1, out);
      if (!s.ok()) return s;
      *found = true;
    }
    if (p.leaf()) return Status::OK();
    off = p.child(lo);
  }
}

Status NtxIndex::FetchLast(const NtxCursor& c, NtxPageView* page) {
  return Fetch(c.path.back().first, static_cast<int>(c.path.size()) - 1, page);
}

Status NtxIndex::SetEntry(NtxCursor* c, const NtxPageView* page) {
  NtxPageView p;
  if (page == nullptr) {
    Status s = FetchLast(*c, &p);
    if (!s.ok()) return s;
    page = &p;
  }
  const size_t i = c->path.back().second;
  if (i >= page->n()) return Corrupt();
  Status s = TakeEntry(*page, i, &c->entry);
  if (s.ok()) c->generation = generation_;
  return s;
}

Status NtxIndex::TakeEntry(const NtxPageView& p, size_t i, IndexEntry* out) const {
  const uint32_t recno = p.recno(i);
  if (recno == 0 || recno > max_recno_) return Corrupt();
  out->key.assign(p.key_view(i));
  out->recno = recno;
  return Status::OK();
}

// From page `offset` (one below the cursor's last page) down to the first or last entry of its
// leftmost or rightmost leaf.
Status NtxIndex::DescendEdge(NtxCursor* c, uint32_t offset, bool leftmost) {
  for (;;) {
    NtxPageView p;
    Status s = Fetch(offset, static_cast<int>(c->path.size()), &p);
    if (!s.ok()) return s;
    const size_t n = p.n();
    if (p.leaf()) {
      if (n == 0) return Corrupt();  // only the root may be an empty leaf
      c->path.emplace_back(offset, leftmost ? 0 : static_cast<uint32_t>(n - 1));
      return SetEntry(c, &p);
    }
    const uint32_t slot = leftmost ? 0 : static_cast<uint32_t>(n);
    c->path.emplace_back(offset, slot);
    offset = p.child(slot);
  }
}

Status NtxIndex::CursorSeek(NtxCursor* c, std::string_view key, uint32_t recno, bool* found) {
  *found = false;
  c->path.clear();
  Status s = Trim();
  if (!s.ok()) return s;
  const size_t ks = header_.key_size;
  std::string full(key.substr(0, ks));
  full.resize(ks, '\0');
  uint32_t off = header_.root;
  NtxPageView p;  // pages stay put in the cache until the next operation's Trim
  for (int depth = 0;; ++depth) {
    s = Fetch(off, depth, &p);
    if (!s.ok()) return s;
    const size_t lo = LowerBound(p, full, recno);
    c->path.emplace_back(off, static_cast<uint32_t>(lo));
    if (p.leaf()) break;
    off = p.child(lo);
  }
  // Past the end of the leaf: the answer is the nearest page above with an entry to the right.
  while (c->path.back().second >= p.n()) {
    c->path.pop_back();
    if (c->path.empty()) return Status::OK();
    s = FetchLast(*c, &p);
    if (!s.ok()) return s;
  }
  *found = true;
  return SetEntry(c, &p);
}

Status NtxIndex::CursorLast(NtxCursor* c, bool* found) {
  *found = false;
  c->path.clear();
  Status s = Trim();
  if (!s.ok()) return s;
  NtxPageView root;
  s = Fetch(header_.root, 0, &root);
  if (!s.ok() || root.n() == 0) return s;
  s = DescendEdge(c, header_.root, false);
  if (s.ok()) *found = true;
  return s;
}

Status NtxIndex::CursorLocate(NtxCursor* c, std::string_view key_in, uint32_t recno, bool* found) {
  std::string key(key_in.substr(0, header_.key_size));
  key.resize(header_.key_size, '\0');
  // Every entry of the key comes after (key, 0), whatever order its records are in.
  Status s = CursorSeek(c, key, 0, found);
  while (s.ok() && *found && c->entry.key == key) {
    if (c->entry.recno == recno) return s;
    s = CursorNext(c, found);
  }
  *found = false;
  c->path.clear();
  return s;
}

Status NtxIndex::CursorNext(NtxCursor* c, bool* found) {
  *found = false;
  if (!c->on_entry()) return Status::OK();
  Status s = Trim();
  if (!s.ok()) return s;
  NtxPageView p;
  s = FetchLast(*c, &p);
  if (!s.ok()) return s;
  uint32_t& slot = c->path.back().second;
  if (!p.leaf()) {
    // The next entry is the first of the subtree right of this one.
    ++slot;
    if (slot > p.n()) return Corrupt();
    s = DescendEdge(c, p.child(slot), true);
    if (s.ok()) *found = true;
    return s;
  }
  if (slot + 1 < p.n()) {
    ++slot;
  } else {
    // Up to the first page whose entry right of the child we came from exists.
    for (;;) {
      c->path.pop_back();
      if (c->path.empty()) return Status::OK();
      s = FetchLast(*c, &p);
      if (!s.ok()) return s;
      if (c->path.back().second < p.n()) break;
    }
  }
  *found = true;
  return SetEntry(c, &p);
}

Status NtxIndex::CursorPrev(NtxCursor* c, bool* found) {
  *found = false;
  if (!c->on_entry()) return Status::OK();
  Status s = Trim();
  if (!s.ok()) return s;
  NtxPageView p;
  s = FetchLast(*c, &p);
  if (!s.ok()) return s;
  uint32_t& slot = c->path.back().second;
  if (!p.leaf()) {
    // The entry before is the last of the subtree left of this one.
    s = DescendEdge(c, p.child(slot), false);
    if (s.ok()) *found = true;
    return s;
  }
  if (slot > 0) {
    --slot;
  } else {
    // Up to the first page with an entry left of the child we came from.
    for (;;) {
      c->path.pop_back();
      if (c->path.empty()) return Status::OK();
      if (c->path.back().second > 0) {
        --c->path.back().second;
        break;
      }
    }
  }
  *found = true;
  return SetEntry(c);
}

Status NtxIndex::Insert(std::string_view key_in, uint32_t recno) {
  if (!writable_) return Status::IOError("index opened read-only");
  std::string key(key_in.substr(0, header_.key_size));
  key.resize(header_.key_size, ' ');
  Status s;
  if (header_.unique) {
    IndexEntry e;
    bool found = false;
    s = Seek(key, 0, &e, &found);
    if (!s.ok()) return s;
    if (found && e.key == key) return Status::OK();
  }
  s = Trim();
  if (!s.ok()) return s;
  if (recno > max_recno_) max_recno_ = recno;
  Promoted up;
  s = InsertInto(header_.root, 0, key, recno, &up);
  if (!s.ok() || !up.split) return s;
  uint32_t root = 0;
  s = Allocate(&root);
  if (!s.ok()) return s;
  NtxPage& r = Dirty(root);
  r.child = {header_.root, up.right};
  r.recno = {up.recno};
  r.keys = up.key;
  header_.root = root;
  ++leaf_depth_;
  return Status::OK();
}

Status NtxIndex::InsertInto(uint32_t offset, int depth, std::string_view key, uint32_t recno,
                            Promoted* up) {
  NtxPage* p = nullptr;
  Status s = Load(offset, depth, &p);
  if (!s.ok()) return s;
  size_t i = UpperBound(NtxPageView(*p, header_), key, recno);
  if (p->leaf()) {
    InsertItem(Dirty(offset), i, key, recno, i + 1, 0);
  } else {
    Promoted sub;
    s = InsertInto(p->child[i], depth + 1, key, recno, &sub);
    if (!s.ok() || !sub.split) return s;
    InsertItem(Dirty(offset), i, sub.key, sub.recno, i + 1, sub.right);
  }
  if (p->n() <= header_.max_items) return Status::OK();

  // Split: the lower half stays, the middle item moves up, the upper half goes to a new page.
  uint32_t right = 0;
  s = Allocate(&right);
  if (!s.ok()) return s;
  NtxPage& l = Decoded(offset).page;
  NtxPage& r = Decoded(right).page;
  const size_t ks = header_.key_size;
  const size_t n = l.n(), mid = n / 2;
  up->split = true;
  up->key.assign(KeyAt(l, mid, ks));
  up->recno = l.recno[mid];
  up->right = right;
  r.keys.assign(l.keys, (mid + 1) * ks, std::string::npos);
  r.recno.assign(l.recno.begin() + static_cast<ptrdiff_t>(mid + 1), l.recno.end());
  r.child.assign(l.child.begin() + static_cast<ptrdiff_t>(mid + 1), l.child.end());
  l.keys.resize(mid * ks);
  l.recno.resize(mid);
  l.child.resize(mid + 1);
  return Status::OK();
}

Status NtxIndex::Remove(std::string_view key_in, uint32_t recno) {
  if (!writable_) return Status::IOError("index opened read-only");
  Status s = Trim();
  if (!s.ok()) return s;
  std::string key(key_in.substr(0, header_.key_size));
  key.resize(header_.key_size, ' ');
  bool removed = false;
  s = RemoveFrom(header_.root, 0, key, recno, &removed);
  if (!s.ok()) return s;
  NtxPage* root = nullptr;
  s = Load(header_.root, 0, &root);
  if (!s.ok()) return s;
  if (root->n() == 0 && !root->leaf()) {
    uint32_t old = header_.root;
    header_.root = root->child[0];
    --leaf_depth_;
    Free(old);
  }
  return Status::OK();
}

Status NtxIndex::RemoveFrom(uint32_t offset, int depth, std::string_view key, uint32_t recno,
                            bool* removed) {
  NtxPage* p = nullptr;
  Status s = Load(offset, depth, &p);
  if (!s.ok()) return s;
  const NtxPageView view(*p, header_);
  const size_t i = LowerBound(view, key, recno);
  if (i < p->n() && Compare(view, i, key, recno) == 0) {
    *removed = true;
    if (p->leaf()) {
      EraseItem(Dirty(offset), i, header_.key_size, i + 1);
      return Status::OK();
    }
    // A branch item gives way to its in-order predecessor, the last item of its left subtree.
    IndexEntry pred;
    s = RemoveLast(p->child[i], depth + 1, &pred);
    if (!s.ok()) return s;
    NtxPage& d = Dirty(offset);
    std::memcpy(d.keys.data() + i * header_.key_size, pred.key.data(), header_.key_size);
    d.recno[i] = pred.recno;
    return FixChild(offset, depth, i);
  }
  if (p->leaf()) return Status::OK();
  s = RemoveFrom(p->child[i], depth + 1, key, recno, removed);
  if (!s.ok() || !*removed) return s;
  return FixChild(offset, depth, i);
}

Status NtxIndex::RemoveLast(uint32_t offset, int depth, IndexEntry* out) {
  NtxPage* p = nullptr;
  Status s = Load(offset, depth, &p);
  if (!s.ok()) return s;
  if (p->leaf()) {
    if (p->n() == 0) return Corrupt();
    size_t last = p->n() - 1;
    out->key.assign(KeyAt(*p, last, header_.key_size));
    out->recno = p->recno[last];
    EraseItem(Dirty(offset), last, header_.key_size, last + 1);
    return Status::OK();
  }
  size_t n = p->n();
  s = RemoveLast(p->child[n], depth + 1, out);
  if (!s.ok()) return s;
  return FixChild(offset, depth, n);
}

Status NtxIndex::FixChild(uint32_t parent_off, int depth, size_t i) {
  const size_t ks = header_.key_size;
  NtxPage* parent = nullptr;
  Status s = Load(parent_off, depth, &parent);
  if (!s.ok()) return s;
  uint32_t c_off = parent->child[i];
  NtxPage* c = nullptr;
  s = Load(c_off, depth + 1, &c);
  if (!s.ok()) return s;
  if (c->n() >= header_.half) return Status::OK();

  NtxPage* left = nullptr;
  NtxPage* right = nullptr;
  uint32_t l_off = i > 0 ? parent->child[i - 1] : 0;
  uint32_t r_off = i < parent->n() ? parent->child[i + 1] : 0;
  if (l_off != 0) {
    s = Load(l_off, depth + 1, &left);
    if (!s.ok()) return s;
  }
  if (r_off != 0) {
    s = Load(r_off, depth + 1, &right);
    if (!s.ok()) return s;
  }
  NtxPage& P = Dirty(parent_off);
  NtxPage& C = Dirty(c_off);
  if (left != nullptr && left->n() > header_.half) {
    NtxPage& L = Dirty(l_off);
    size_t last = L.n() - 1;
    InsertItem(C, 0, KeyAt(P, i - 1, ks), P.recno[i - 1], 0, L.child.back());
    std::memcpy(P.keys.data() + (i - 1) * ks, L.keys.data() + last * ks, ks);
    P.recno[i - 1] = L.recno[last];
    EraseItem(L, last, ks, last + 1);
    return Status::OK();
  }
  if (right != nullptr && right->n() > header_.half) {
    NtxPage& R = Dirty(r_off);
    InsertItem(C, C.n(), KeyAt(P, i, ks), P.recno[i], C.n() + 1, R.child[0]);
    std::memcpy(P.keys.data() + i * ks, R.keys.data(), ks);
    P.recno[i] = R.recno[0];
    EraseItem(R, 0, ks, 0);
    return Status::OK();
  }
  // Merge with a sibling: left page, separator, right page become one page.
  size_t sep = left != nullptr ? i - 1 : i;
  uint32_t keep_off = left != nullptr ? l_off : c_off;
  uint32_t drop_off = left != nullptr ? c_off : r_off;
  if (drop_off == 0) return Status::OK();  // a lone child of the root: the root collapses
  NtxPage& K = Dirty(keep_off);
  NtxPage& D = Decoded(drop_off).page;
  if (K.n() + 1 + D.n() > header_.max_items) return Status::OK();
  K.keys.append(KeyAt(P, sep, ks));
  K.recno.push_back(P.recno[sep]);
  K.keys.append(D.keys);
  K.recno.insert(K.recno.end(), D.recno.begin(), D.recno.end());
  K.child.insert(K.child.end(), D.child.begin(), D.child.end());
  EraseItem(P, sep, ks, sep + 1);
  Free(drop_off);
  return Status::OK();
}

Status NtxIndex::Flush() {
  if (!header_dirty_ && dirty_.empty() && freed_.empty()) return Status::OK();
  char bytes[kNtxPageSize];
  for (const auto& [off, unused] : dirty_) {
    NtxPageCache::Page& p = Decoded(off);  // a changed page stays cached until written
    EncodeNtxPage(p.page, header_, p.bytes.data());
    Status s = file_->Write(off, std::string_view(p.bytes.data(), kNtxPageSize));
    if (!s.ok()) return s;
    p.bytes_current = true;
  }
  dirty_.clear();
  for (const auto& [off, next] : freed_) {
    std::memset(bytes, 0, kNtxPageSize);
    PutU32(bytes, next);
    Status s = file_->Write(off, std::string_view(bytes, kNtxPageSize));
    if (!s.ok()) return s;
  }
  freed_.clear();
  ++header_.version;
  EncodeNtxHeader(header_, bytes);
  Status s = file_->Write(0, std::string_view(bytes, kNtxPageSize));
  if (!s.ok()) return s;
  header_dirty_ = false;
  unsynced_ = true;
  return Status::OK();
}

Status NtxIndex::Sync() {
  Status s = Flush();
  if (!s.ok() || !unsynced_) return s;
  s = file_->Sync();
  if (s.ok()) unsynced_ = false;
  return s;
}

}  // namespace platform
