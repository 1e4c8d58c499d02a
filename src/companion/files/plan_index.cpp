// Index builds for the companion's rewrites.
#include "companion/files/plan_index.h"

#include <memory>

#include "platform/db/key_expr.h"
#include "platform/db/key_sorter.h"
#include "platform/db/ntx_format.h"
#include "platform/db/ntx_index.h"

namespace companion {

using platform::Status;

bool ReadIndexKey(platform::FileSystem& fs, const std::string& path, const platform::Table& table,
                  IndexKey* key) {
  std::unique_ptr<platform::File> f;
  if (!fs.Open(path, platform::OpenMode::kRead, &f).ok()) return false;
  uint64_t size = 0;
  char page[platform::kNtxPageSize];
  platform::NtxHeader h;
  if (!f->Size(&size).ok() || !platform::ReadExact(*f, 0, sizeof page, page, "index header").ok() ||
      !platform::DecodeNtxHeader(page, size, &h).ok()) {
    return false;
  }
  platform::KeyExpr expr;
  if (!platform::KeyExpr::Parse(h.expression, table.fields(), &expr).ok()) return false;
  key->expression = h.expression;
  key->unique = h.unique;
  return true;
}

Status BuildPlanIndex(platform::FileSystem& fs, platform::Table& table, const std::string& path,
                      const IndexKey& key,
                      const std::vector<std::pair<uint32_t, std::string>>* replaced) {
  platform::KeyExpr expr;
  Status s = platform::KeyExpr::Parse(key.expression, table.fields(), &expr);
  if (!s.ok()) return s;
  platform::KeySorter sorter(fs, path + ".SRT", expr.size());
  std::string rec(static_cast<size_t>(table.record_length()), ' ');
  std::string k;
  size_t next = 0;  // in `replaced`
  for (uint32_t r = 1; r <= table.count(); ++r) {
    const char* record = nullptr;
    if (replaced != nullptr && next < replaced->size() && (*replaced)[next].first == r) {
      record = (*replaced)[next++].second.data();
    } else {
      s = table.Read(r, rec.data());
      if (!s.ok()) return s;
      record = rec.data();
    }
    k.clear();
    expr.Evaluate(record, &k);
    s = sorter.Add(k.data(), r);
    if (!s.ok()) return s;
  }
  s = sorter.Finish();
  if (!s.ok()) return s;
  return platform::NtxIndex::Build(
      fs, path, platform::NewNtxHeader(key.expression, expr.size(), expr.decimals(), key.unique),
      sorter);
}

}  // namespace companion
