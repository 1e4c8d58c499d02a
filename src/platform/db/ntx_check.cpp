// Structural check of an index file.
#include "platform/db/ntx_check.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/db/coding.h"
#include "platform/db/key_expr.h"
#include "platform/db/key_sorter.h"
#include "platform/db/ntx_format.h"

namespace platform {
namespace {

struct Walker {
  File& file;
  const NtxHeader& h;
  uint64_t size;
  bool require_fill;
  // Each entry in the order of the walk; a failure it returns ends the walk.
  std::function<Status(std::string_view key, uint32_t recno)> emit;
  std::vector<bool> seen;  // by page number
  uint64_t pages = 0;
  uint64_t entries = 0;
  std::string last_key;
  uint32_t last_recno = 0;
  int leaf_depth = -1;

  // The page at `off`, from a window read in large pieces: a built index lies mostly in the
  // order of the walk. Null when the file ends before the page does.
  const char* ReadPage(uint64_t off) {
    constexpr size_t kWindow = 256 * 1024;
    if (off < window_off || off + kNtxPageSize > window_off + window.size()) {
      window.resize(kWindow);
      size_t got = 0;
      if (!file.Read(off, window.size(), window.data(), &got).ok()) got = 0;
      window.resize(got);
      window_off = off;
      if (got < kNtxPageSize) return nullptr;
    }
    return window.data() + (off - window_off);
  }
  std::string window;
  uint64_t window_off = 0;

  // False when the page at `off` was met before.
  bool Mark(uint32_t off) {
    const size_t page = off / kNtxPageSize;
    if (page >= seen.size()) seen.resize(page + 1, false);
    if (seen[page]) return false;
    seen[page] = true;
    ++pages;
    return true;
  }

  Status Fail(const std::string& why) const {
    return Status::Corruption(Fault::kIndexCorrupted, std::string(kIndexCorrupted) + ": " + why);
  }

  Status Walk(uint32_t off, int depth) {
    if (depth > 32) return Fail("tree too deep");
    if (!Mark(off)) return Fail("page reached twice");
    const char* b = ReadPage(off);
    if (b == nullptr) return Fail("page past the end");
    NtxPage p;
    Status s = DecodeNtxPage(b, h, size, UINT32_MAX, &p);
    if (!s.ok()) return Fail("malformed page");
    if (require_fill && depth > 0 && p.n() < h.half) return Fail("page less than half full");
    if (depth > 0 && p.n() == 0) return Fail("empty page below the root");
    if (p.leaf()) {
      if (leaf_depth < 0) leaf_depth = depth;
      if (leaf_depth != depth) return Fail("leaves at different depths");
    }
    for (size_t i = 0; i <= p.n(); ++i) {
      if (!p.leaf()) {
        s = Walk(p.child[i], depth + 1);
        if (!s.ok()) return s;
      }
      if (i < p.n()) {
        std::string_view key(p.keys.data() + i * h.key_size, h.key_size);
        if (entries > 0) {
          const int c = key.compare(last_key);
          if (c < 0 || (c == 0 && p.recno[i] <= last_recno)) return Fail("keys out of order");
        }
        last_key.assign(key);
        last_recno = p.recno[i];
        ++entries;
        if (emit) {
          s = emit(key, p.recno[i]);
          if (!s.ok()) return s;
        }
      }
    }
    return Status::OK();
  }
};

}  // namespace

Status CheckIndexFile(FileSystem& fs, const std::string& path, Table* table, bool require_fill,
                      IndexCheckResult* result) {
  std::unique_ptr<File> f;
  Status s = fs.Open(path, OpenMode::kRead, &f);
  if (!s.ok()) return s;
  uint64_t size = 0;
  s = f->Size(&size);
  if (!s.ok()) return s;
  char b[kNtxPageSize];
  if (!ReadExact(*f, 0, kNtxPageSize, b, "header").ok())
    return Status::Corruption(Fault::kIndexCorrupted);
  NtxHeader h;
  s = DecodeNtxHeader(b, size, &h);
  if (!s.ok()) return s;
  // The page capacity is the header's, as every reader takes it: writers differ in how they
  // derive it from the key size (some round it down to an even number), and the header
  // decoder has already made sure it fits a page.
  Walker w{*f, h, size, require_fill, nullptr, std::vector<bool>(size / kNtxPageSize + 1)};
  // With a table, its keys sorted in bounded memory are compared with the walk one by one.
  std::unique_ptr<KeySorter> want;
  if (table != nullptr) {
    KeyExpr expr;
    s = KeyExpr::Parse(h.expression, table->fields(), &expr);
    if (!s.ok()) return s;
    if (expr.size() != h.key_size) return w.Fail("key size does not match the expression");
    want = std::make_unique<KeySorter>(fs, path + ".CHK", h.key_size);
    std::string rec(static_cast<size_t>(table->record_length()), ' ');
    std::string key;
    for (uint32_t r = 1; r <= table->count(); ++r) {
      s = table->Read(r, rec.data());
      if (!s.ok()) return s;
      key.clear();
      expr.Evaluate(rec.data(), &key);
      s = want->Add(key.data(), r);
      if (!s.ok()) return s;
    }
    s = want->Finish();
    if (!s.ok()) return s;
  }
  std::string prev_want;
  bool have_prev = false;
  auto next_want = [&](std::string_view* key, uint32_t* recno, bool* done) -> Status {
    for (;;) {
      Status st = want->Next(key, recno, done);
      if (!st.ok() || *done) return st;
      // A unique index holds only the first record of each key.
      if (h.unique && have_prev && *key == prev_want) continue;
      prev_want.assign(*key);
      have_prev = true;
      return st;
    }
  };
  const Status differ =
      Status::Corruption(Fault::kIndexStale, std::string(kIndexCorrupted) +
                                                 ": entries differ from the table's records");
  if (want) {
    w.emit = [&](std::string_view key, uint32_t recno) -> Status {
      std::string_view k;
      uint32_t r = 0;
      bool done = false;
      Status st = next_want(&k, &r, &done);
      if (!st.ok()) return st;
      return !done && k == key && r == recno ? Status::OK() : differ;
    };
  }
  s = w.Walk(h.root, 0);
  if (!s.ok()) return s;
  if (want) {
    std::string_view k;
    uint32_t r = 0;
    bool done = false;
    s = next_want(&k, &r, &done);
    if (!s.ok()) return s;
    if (!done) return differ;  // records the index lacks
  }
  uint64_t free_pages = 0;
  for (uint32_t off = h.free_page; off != 0;) {
    if (off % kNtxPageSize != 0 || off + uint64_t{kNtxPageSize} > size)
      return w.Fail("bad free page");
    if (!w.Mark(off)) return w.Fail("free page in use or listed twice");
    char link[4];
    if (!ReadExact(*f, off, 4, link, "free page").ok()) return w.Fail("bad free page");
    off = GetU32(link);
    ++free_pages;
  }
  if (result != nullptr) {
    result->entries = w.entries;
    result->depth = w.leaf_depth + 1;
    result->pages = w.pages - free_pages;
    result->free_pages = free_pages;
  }
  return Status::OK();
}

}  // namespace platform
