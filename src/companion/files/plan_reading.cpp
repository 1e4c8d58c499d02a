// The plans of the table in record order, for the commands that only read them.
#include "companion/files/plan_reading.h"

#include <algorithm>
#include <memory>

#include "platform/db/memo_format.h"
#include "platform/db/table.h"
#include "platform/db/table_format.h"

namespace companion {

using platform::Status;

// Passes the widest range there is; ReadIn cuts `last` down to the table's record count, so no
// count has to be known here.
Status ReadEachPlan(platform::FileSystem& fs, const PlanFiles& files, const PlanParts& parts,
                    const std::function<bool(const PlanRecord&)>& wanted,
                    const std::function<bool(const PlanRecord&)>& each) {
  return ReadPlansIn(fs, files, 1, UINT32_MAX, parts, wanted, each);
}

// The reader lives only for this call, so the open table, the run buffer and the read-ahead state
// are never shared between two calls.
Status ReadPlansIn(platform::FileSystem& fs, const PlanFiles& files, uint32_t first, uint32_t last,
                   const PlanParts& parts, const std::function<bool(const PlanRecord&)>& wanted,
                   const std::function<bool(const PlanRecord&)>& each) {
  PlanReader reader;
  Status s = reader.Open(fs, files);
  return s.ok() ? reader.ReadIn(first, last, parts, wanted, each) : s;
}

PlanReader::PlanReader() = default;
PlanReader::~PlanReader() = default;

// Keeps a pointer to `files`, not a copy: it must outlive the reader, because ReadIn names the
// table from it when a read fails. ReadIn uses `table_` and `at_` unchecked, so this must have
// succeeded first.
Status PlanReader::Open(platform::FileSystem& fs, const PlanFiles& files) {
  files_ = &files;
  Status s = OpenPlanTable(fs, files, &table_);
  if (!s.ok()) return s;
  at_.emplace(*table_);
  return Status::OK();
}

uint32_t PlanReader::count() const { return table_ ? table_->count() : 0; }

// The callbacks get a reference to the one `plan_` that is refilled for each record, so a caller
// that keeps a plan must copy it.
Status PlanReader::ReadIn(uint32_t first, uint32_t last, const PlanParts& parts,
                          const std::function<bool(const PlanRecord&)>& wanted,
                          const std::function<bool(const PlanRecord&)>& each) {
  platform::Table& t = *table_;
  PlanRecord& p = plan_;
  const size_t length = static_cast<size_t>(t.record_length());
  const uint32_t end = std::min(last, t.count());
  // A reader may go back to earlier records, where marks left from the previous stretch would
  // wrongly count as read ahead.
  ahead_until_ = last_wanted_ = 0;
  Status s = Status::OK();
  // The stretch's records are read in runs of some KB, none past the stretch.
  constexpr size_t kRunBytes = 64 * 1024;
  // With records of 500 bytes this is 131 a run; a record longer than the run size still gives 1,
  // so the loop advances.
  const uint32_t most = static_cast<uint32_t>(std::max<size_t>(1, kRunBytes / length));
  for (uint32_t r = std::max<uint32_t>(first, 1); s.ok() && r <= end;) {
    uint32_t n = 0;
    p.recno = r;  // a failure names the plan being read
    const uint32_t want = std::min(most, end - r + 1);
    run_.resize(want * length);
    s = t.CopyRecords(r, want, run_.data(), &n);
    const char* run = run_.data();
    for (uint32_t i = 0; s.ok() && i < n; ++i) {
      const char* rec = run + i * length;
      if (rec[0] == platform::kDeletedFlag) continue;
      p.recno = r + i;
      s = planfiles::ReadPlanHeader(t, *at_, rec, &p);
      if (!s.ok()) break;
      // Cleared before `wanted` is asked, or the previous plan's texts would show in sections that
      // are not read.
      for (std::string& sec : p.sections) sec.clear();
      // Must be taken before `last_wanted_` moves on. A deleted or refused record breaks the row:
      // with 5 wanted and 6 deleted, 7 is not dense, but 8 is once 7 was wanted.
      const bool dense = last_wanted_ == p.recno - 1;
      if (wanted && !wanted(p)) continue;
      last_wanted_ = p.recno;
      // Only where plan after plan is wanted are the texts between them worth reading ahead.
      if (dense && p.recno >= ahead_until_) {
        s = ReadAhead(run, i, n, r, parts);
      }
      for (int k = 0; s.ok() && k < planfiles::kSectionCount; ++k) {
        if (!parts.sections[static_cast<size_t>(k)]) continue;
        s = planfiles::ReadSection(t, *at_, rec, k, &p.sections[static_cast<size_t>(k)]);
      }
      if (s.ok() && !each(p)) return Status::OK();
    }
    r += n;
  }
  if (!s.ok()) return PlanReadFailure(*files_, p.recno, s);
  return Status::OK();
}

// Widens a block range from `lo` to `hi`, record by record, until one lies before it or too far
// past it, then fetches the range at once.
Status PlanReader::ReadAhead(const char* run, uint32_t i, uint32_t n, uint32_t recno,
                             const PlanParts& parts) {
  // As far as the memo file reads ahead at once, less the last text's own blocks.
  constexpr uint32_t kMostBlocks = 64 * 1024 / platform::kMemoBlockSize - 3;
  const platform::Table& t = *table_;
  const size_t length = static_cast<size_t>(t.record_length());
  uint32_t lo = 0, hi = 0, j = i;
  for (; j < n; ++j) {
    const char* rec = run + j * length;
    uint32_t first = 0, last = 0;
    for (int k = 0; k < planfiles::kSectionCount; ++k) {
      if (!parts.sections[static_cast<size_t>(k)]) continue;
      uint32_t block = 0;
      const platform::FieldDesc& f = t.fields()[static_cast<size_t>(at_->sections[k])];
      if (!platform::DecodeMemoRef(rec + f.offset, &block)) block = 0;  // its read says why
      if (block == 0) continue;
      first = first == 0 ? block : std::min(first, block);
      last = std::max(last, block);
    }
    // A record without texts asked for does not end the stretch.
    if (first == 0) continue;
    // Testing `first < lo` first keeps the unsigned `last - lo` from wrapping.
    if (lo != 0 && (first < lo || last - lo > kMostBlocks)) break;
    if (lo == 0) lo = first;
    hi = std::max(hi, last);
  }
  // `recno` belongs to index 0 of the run: with `recno` 1, `i` 4 and a stop at `j` 9, records 5 to
  // 9 are covered and record 10 starts the next read-ahead.
  ahead_until_ = recno + std::max(j, i + 1);
  // With no text, or a single block to start from, there is nothing to gain over the plain read.
  return lo == 0 || hi == lo ? Status::OK() : table_->PrefetchMemo(lo, hi);
}

Status PlanReadFailure(const PlanFiles& files, uint32_t recno, const Status& s) {
  const std::string where = BaseName(files.table) + ": plan " + std::to_string(recno);
  if (s.code() == Status::Code::kCorruption) {
    return Status::Corruption(where + " cannot be read (" + s.message() +
                              "); quillbinder-files repair mends what it can");
  }
  // Anything else (an I/O error first of all) is no damage that repair could mend.
  const std::string message = where + " cannot be read: " + s.message();
  switch (s.code()) {
    case Status::Code::kNotFound: return Status::NotFound(message);
    case Status::Code::kInvalidArgument: return Status::InvalidArgument(message);
    case Status::Code::kBusy: return Status::Busy(message);
    // Any code not listed above also comes out as IOError.
    default: return Status::IOError(message);
  }
}

}  // namespace companion
