// Index builds for the companion's rewrites.
#include "companion/files/plan_index.h"

#include <functional>
#include <memory>

#include "platform/db/index_carry_over.h"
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

namespace {

// The old index's entries merged with the appended records' sorted keys. The old entries are
// checked as they are taken (ascending, record numbers in range) and, by Finish, as a whole
// (as many as the old records, the same pairs): `disagrees()` once they are not what a whole
// build would give.
class MergedKeys {
 public:
  MergedKeys(platform::NtxIndex& old_index, uint32_t old_count, uint64_t old_sum,
             platform::KeySorter& added)
      : old_(old_index), old_count_(old_count), old_sum_(old_sum), added_(added) {}

  uint64_t size() const { return old_count_ + added_.size(); }

  Status Next(std::string_view* key, uint32_t* recno, bool* done) {
    Status s = Prime();
    if (!s.ok()) return s;
    *done = !have_old_ && !have_added_;
    if (*done) return Status::OK();
    // Every appended record comes after every old one, so an old entry goes first at equal keys.
    if (have_old_ && (!have_added_ || previous_ <= added_key_)) {
      *key = previous_;
      *recno = previous_recno_;
      have_old_ = old_primed_ = false;
    } else {
      *key = added_key_;
      *recno = added_recno_;
      have_added_ = added_primed_ = false;
    }
    return Status::OK();
  }

  // After the build: whether every old entry was taken, and they were the old records' pairs.
  Status Finish() {
    Status s = Prime();
    if (s.ok() && (have_old_ || taken_ != old_count_ || sum_ != old_sum_)) s = Disagree();
    return s;
  }
  bool disagrees() const { return disagrees_; }

 private:
  Status Disagree() {
    disagrees_ = true;
    return Status::Corruption("the index does not agree with the table");
  }

  // The next old entry (into previous_) and the next added key, when not yet read.
  Status Prime() {
    if (!old_primed_) {
      bool found = false;
      Status s =
          started_ ? old_.CursorNext(&cursor_, &found) : old_.CursorSeek(&cursor_, "", 0, &found);
      started_ = true;
      if (!s.ok()) return Disagree();
      old_primed_ = true;
      have_old_ = found;
      if (found) {
        const uint32_t r = cursor_.entry.recno;
        const std::string& k = cursor_.entry.key;
        const int order = taken_ == 0 ? 1 : k.compare(previous_);
        if (r == 0 || r > old_count_ || order < 0 || (order == 0 && r <= previous_recno_)) {
          return Disagree();
        }
        ++taken_;
        sum_ += platform::IndexCarryOver::EntryHash(k, r);
        previous_ = k;
        previous_recno_ = r;
      }
    }
    if (!added_primed_) {
      bool done = false;
      Status s = added_.Next(&added_key_, &added_recno_, &done);
      if (!s.ok()) return s;
      added_primed_ = true;
      have_added_ = !done;
    }
    return Status::OK();
  }

  platform::NtxIndex& old_;
  platform::NtxCursor cursor_;
  const uint32_t old_count_;
  const uint64_t old_sum_;
  platform::KeySorter& added_;
  std::string_view added_key_;
  uint32_t added_recno_ = 0;
  std::string previous_;  // the last old entry taken
  uint32_t previous_recno_ = 0;
  uint64_t taken_ = 0, sum_ = 0;
  bool started_ = false, old_primed_ = false, added_primed_ = false;
  bool have_old_ = false, have_added_ = false, disagrees_ = false;
};

// Merges as BuildPlanIndexAfterAppend says; `*disagrees` when the old index cannot be believed.
Status MergePlanIndex(platform::FileSystem& fs, platform::Table& table,
                      const std::string& old_index, uint32_t old_count, const std::string& path,
                      const IndexKey& key, const platform::KeyExpr& expr, bool* disagrees) {
  *disagrees = true;
  std::unique_ptr<platform::NtxIndex> old;
  if (!platform::NtxIndex::Open(fs, old_index, false, old_count, &old).ok() ||
      old->key_size() != expr.size()) {
    return Status::OK();
  }
  old->set_reading_ahead(true);
  // One pass over the table: the sum of the old records' pairs, the appended records' keys.
  uint64_t old_sum = 0;
  platform::KeySorter added(fs, path + ".SRT", expr.size());
  std::string k;
  for (uint32_t r = 1; r <= table.count();) {
    const char* run = nullptr;
    uint32_t n = 0;
    Status s = table.ViewRun(r, &run, &n);
    for (uint32_t i = 0; s.ok() && i < n; ++i, ++r) {
      k.clear();
      expr.Evaluate(run + size_t{i} * static_cast<size_t>(table.record_length()), &k);
      if (r <= old_count) {
        old_sum += platform::IndexCarryOver::EntryHash(k, r);
      } else {
        s = added.Add(k.data(), r);
      }
    }
    if (!s.ok()) return s;
  }
  Status s = added.Finish();
  if (!s.ok()) return s;
  MergedKeys merged(*old, old_count, old_sum, added);
  s = platform::NtxIndex::BuildFrom(
      fs, path, platform::NewNtxHeader(key.expression, expr.size(), expr.decimals(), key.unique),
      merged.size(), [&merged](std::string_view* pair_key, uint32_t* recno, bool* done) {
        return merged.Next(pair_key, recno, done);
      });
  if (s.ok()) s = merged.Finish();
  *disagrees = merged.disagrees();
  if (*disagrees && fs.Exists(path)) fs.Remove(path).IgnoreError();  // built whole instead
  return *disagrees ? Status::OK() : s;
}

}  // namespace

Status BuildPlanIndexAfterAppend(platform::FileSystem& fs, platform::Table& table,
                                 const std::string& old_index, uint32_t old_count,
                                 const std::string& path, const IndexKey& key) {
  platform::KeyExpr expr;
  Status s = platform::KeyExpr::Parse(key.expression, table.fields(), &expr);
  if (!s.ok()) return s;
  bool disagrees = true;
  if (!key.unique) s = MergePlanIndex(fs, table, old_index, old_count, path, key, expr, &disagrees);
  if (!s.ok() || !disagrees) return s;
  return BuildPlanIndex(fs, table, path, key);
}

}  // namespace companion
