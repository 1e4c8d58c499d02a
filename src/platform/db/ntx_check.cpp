// Structural check of an index file.
#include "platform/db/ntx_check.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/db/coding.h"
#include "platform/db/key_expr.h"
#include "platform/db/ntx_format.h"

namespace platform {
namespace {

struct Walker {
  File& file;
  const NtxHeader& h;
  uint64_t size;
  bool require_fill;
  std::set<uint32_t> seen;
  std::vector<std::pair<std::string, uint32_t>> entries;
  int leaf_depth = -1;

  Status Fail(const std::string& why) const {
    return Status::Corruption(Fault::kIndexCorrupted, std::string(kIndexCorrupted) + ": " + why);
  }

  Status Walk(uint32_t off, int depth) {
    if (depth > 32) return Fail("tree too deep");
    if (!seen.insert(off).second) return Fail("page reached twice");
    char b[kNtxPageSize];
    if (!ReadExact(file, off, kNtxPageSize, b, "page").ok()) return Fail("page past the end");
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
      if (i < p.n()) entries.emplace_back(p.keys.substr(i * h.key_size, h.key_size), p.recno[i]);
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
  if (!ReadExact(*f, 0, kNtxPageSize, b, "header").ok()) return Status::Corruption(Fault::kIndexCorrupted);
  NtxHeader h;
  s = DecodeNtxHeader(b, size, &h);
  if (!s.ok()) return s;
  if (h.max_items != (kNtxPageSize - 2) / (h.key_size + 10) - 1 || h.half != h.max_items / 2) {
    return Status::Corruption(Fault::kIndexCorrupted, std::string(kIndexCorrupted) + ": page sizes do not follow the key size");
  }
  Walker w{*f, h, size, require_fill, {}, {}, -1};
  s = w.Walk(h.root, 0);
  if (!s.ok()) return s;
  for (size_t i = 1; i < w.entries.size(); ++i) {
    if (!(w.entries[i - 1] < w.entries[i])) return w.Fail("keys out of order");
  }
  uint64_t free_pages = 0;
  for (uint32_t off = h.free_page; off != 0;) {
    if (off % kNtxPageSize != 0 || off + uint64_t{kNtxPageSize} > size) return w.Fail("bad free page");
    if (!w.seen.insert(off).second) return w.Fail("free page in use or listed twice");
    char link[4];
    if (!ReadExact(*f, off, 4, link, "free page").ok()) return w.Fail("bad free page");
    off = GetU32(link);
    ++free_pages;
  }
  if (table != nullptr) {
    KeyExpr expr;
    s = KeyExpr::Parse(h.expression, table->fields(), &expr);
    if (!s.ok()) return s;
    if (expr.size() != h.key_size) return w.Fail("key size does not match the expression");
    std::vector<std::pair<std::string, uint32_t>> want;
    std::string rec(static_cast<size_t>(table->record_length()), ' ');
    for (uint32_t r = 1; r <= table->count(); ++r) {
      s = table->Read(r, rec.data());
      if (!s.ok()) return s;
      std::string key;
      expr.Evaluate(rec.data(), &key);
      want.emplace_back(std::move(key), r);
    }
    std::sort(want.begin(), want.end());
    if (h.unique) {
      want.erase(std::unique(want.begin(), want.end(),
                             [](const auto& x, const auto& y) { return x.first == y.first; }),
                 want.end());
    }
    if (want != w.entries) {
      return Status::Corruption(Fault::kIndexStale, std::string(kIndexCorrupted) +
                                                        ": entries differ from the table's records");
    }
  }
  if (result != nullptr) {
    result->entries = w.entries.size();
    result->depth = w.leaf_depth + 1;
    result->pages = w.seen.size() - free_pages;
    result->free_pages = free_pages;
  }
  return Status::OK();
}

}  // namespace platform
