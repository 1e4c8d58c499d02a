// Build For Speed and Crunch File on the files themselves: the order of the records, one pass
// that writes the new pair under the work names, and the swap that puts it in place.
#include "utilities/plan_rebuild.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "planfiles/plan_record.h"
#include "platform/db/coding.h"
#include "platform/db/file_swap.h"
#include "platform/db/in_place_change.h"
#include "platform/db/key_sorter.h"
#include "platform/db/table.h"
#include "platform/db/table_format.h"
#include "platform/db/table_writer.h"
#include "platform/dos/file_names.h"

namespace utilities {
namespace {

using platform::FileSystem;
using platform::Status;

// Eight bytes whose byte order is the order of the numbers (blank sorts as 0).
void OrderKey(double v, char* out) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  bits = (bits & (1ull << 63)) != 0 ? ~bits : bits | (1ull << 63);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (56 - 8 * i));
}

// Copies one record to the writer with its texts stored anew.
class RecordCopier {
 public:
  // `scattered`: records come in no order of the file, so each one's texts are fetched with
  // one read (a plan's sections lie side by side); in file order the memo file's own
  // read-ahead serves them.
  RecordCopier(platform::Table& from, platform::TableWriter& to, bool scattered)
      : from_(from), to_(to), scattered_(scattered) {
    for (const platform::FieldDesc& f : from.fields()) {
      if (f.type == 'M') memo_offsets_.push_back(f.offset);
    }
    blocks_.resize(memo_offsets_.size());
  }
  Status Copy(const char* record) {
    rec_.assign(record, static_cast<size_t>(from_.record_length()));
    uint32_t first = UINT32_MAX, last = 0;
    for (size_t i = 0; i < memo_offsets_.size(); ++i) {
      if (!platform::DecodeMemoRef(rec_.data() + memo_offsets_[i], &blocks_[i])) {
        return Status::Corruption(platform::Fault::kMemoDamaged);
      }
      if (blocks_[i] != 0) {
        first = std::min(first, blocks_[i]);
        last = std::max(last, blocks_[i]);
      }
    }
    if (scattered_ && last != 0) {
      Status s = from_.PrefetchMemo(first, last);
      if (!s.ok()) return s;
    }
    for (size_t i = 0; i < memo_offsets_.size(); ++i) {
      uint32_t block = 0;
      std::string_view text;
      Status s = from_.ViewMemo(blocks_[i], &text_, &text);
      if (s.ok()) s = to_.AddMemo(text, &block);
      if (!s.ok()) return s;
      platform::EncodeMemoRef(block, rec_.data() + memo_offsets_[i]);
    }
    return to_.AddRecord(rec_.data());
  }

 private:
  platform::Table& from_;
  platform::TableWriter& to_;
  bool scattered_;
  std::vector<int> memo_offsets_;
  std::vector<uint32_t> blocks_;  // the record's memo references, decoded
  std::string rec_, text_;
};

// Writes the new pair under the work names, complete and durable.
Status WriteWorkFiles(FileSystem& fs, const RebuildPaths& paths, const std::string& work_memo,
                      RebuildOrder order, const platform::Date& today, RebuildResult* result) {
  std::unique_ptr<platform::Table> old;
  Status s = platform::Table::Open(fs, paths.table, paths.memo, false, &old);
  if (!s.ok()) return s;
  std::unique_ptr<platform::TableWriter> w;
  s = platform::TableWriter::Start(fs, paths.work, old->has_memo() ? work_memo : "", old->fields(),
                                   today, &w);
  if (!s.ok()) return s;
  RecordCopier copier(*old, *w, order != RebuildOrder::kPresent);
  const size_t len = static_cast<size_t>(old->record_length());
  std::string rec(len, ' ');
  if (order == RebuildOrder::kPresent) {
    for (uint32_t r = 1; s.ok() && r <= old->count(); ++r) {
      s = old->Read(r, rec.data());
      if (s.ok()) s = copier.Copy(rec.data());
    }
  } else {
    const int lesson = old->FieldIndex(planfiles::kLesson);
    if (lesson < 0) return Status::InvalidArgument("no LESSON field");
    // Sorted on (lesson, record number): equal lessons keep their order.
    platform::KeySorter sorter(fs, platform::ReplaceExtension(paths.work, ".SRT"), 8, 262144, len);
    char key[8];
    for (uint32_t r = 1; s.ok() && r <= old->count(); ++r) {
      s = old->Read(r, rec.data());
      platform::Value v;
      if (s.ok()) s = old->Get(rec.data(), lesson, &v);
      if (!s.ok()) break;
      const double* d = std::get_if<double>(&v);
      OrderKey(d != nullptr ? *d : 0, key);
      s = sorter.Add(key, r, rec.data());
    }
    if (s.ok()) s = sorter.Finish();
    if (s.ok()) s = sorter.DrainPayloads([&](const char* payload) { return copier.Copy(payload); });
  }
  if (s.ok()) s = w->Finish();
  if (s.ok()) result->records = old->count();
  return s;
}

}  // namespace

Status RebuildPlanFiles(FileSystem& fs, const RebuildPaths& paths, RebuildOrder order,
                        const platform::Date& today, RebuildResult* result) {
  const std::string journal = platform::PendingSwapPath(paths.table);
  const std::string work_memo = platform::ReplaceExtension(paths.work, ".DBT");
  // A swap an earlier run left pending goes first, before any work file is made anew.
  Status s = platform::FinishPendingSwap(fs, journal);
  if (s.ok()) s = platform::FinishInPlaceChanges(fs, paths.table, paths.memo);
  if (!s.ok()) return s;
  s = WriteWorkFiles(fs, paths, work_memo, order, today, result);
  if (s.ok()) {
    std::vector<std::pair<std::string, std::string>> renames;
    // The memo file first: the journal finishes the table's rename in any case.
    if (fs.Exists(work_memo)) renames.emplace_back(work_memo, paths.memo);
    renames.emplace_back(paths.work, paths.table);
    s = platform::SwapInFiles(fs, journal, renames);
    // Once the journal is in place the work files are the plans: the next open or rebuild
    // finishes their renames.
    if (s.ok() || fs.Exists(journal)) return s;
  }
  // The failure returned is what matters; a work file left behind is made anew next time.
  fs.Remove(paths.work).IgnoreError();
  fs.Remove(work_memo).IgnoreError();
  return s;
}

}  // namespace utilities
