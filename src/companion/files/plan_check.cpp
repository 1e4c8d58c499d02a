// Checking and repairing the plan files.
#include "companion/files/plan_check.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "companion/files/plan_index.h"
#include "platform/base/text.h"
#include "platform/db/coding.h"
#include "platform/db/file_swap.h"
#include "platform/db/memo.h"
#include "platform/db/memo_format.h"
#include "platform/db/ntx_check.h"
#include "platform/db/table.h"
#include "platform/db/table_format.h"

namespace companion {

using platform::Status;

namespace {

using platform::Plural;

// What the table file holds, read from its bytes rather than through the engine, which is
// built to work around the very faults looked for here.
struct TableShape {
  bool readable = false;
  platform::TableHeader header;
  uint64_t size = 0;
  uint32_t records = 0;  // what the header count should say
  bool rewrite = false;  // count, end byte or trailing bytes to mend
};

Status ReadShape(platform::FileSystem& fs, const std::string& path, TableShape* shape,
                 std::vector<Problem>* problems) {
  std::unique_ptr<platform::File> f;
  Status s = fs.Open(path, platform::OpenMode::kRead, &f);
  if (s.code() == Status::Code::kNotFound) {
    problems->push_back({ProblemKind::kTableMissing, path, "the plan table is missing", false});
    return Status::OK();
  }
  if (!s.ok()) return s;
  if (!(s = f->Size(&shape->size)).ok()) return s;
  char start[platform::kTableHeaderSize];
  platform::TableHeader& h = shape->header;
  s = platform::ReadExact(*f, 0, sizeof start, start, "table header");
  if (s.ok()) s = platform::DecodeTableHeaderStart(std::string_view(start, sizeof start), &h);
  std::string head;
  if (s.ok()) {
    head.resize(h.header_length);
    s = platform::ReadExact(*f, 0, head.size(), head.data(), "table header");
  }
  if (s.ok()) s = platform::DecodeFieldDescriptors(head, &h);
  if (!s.ok()) {
    problems->push_back({ProblemKind::kTableUnreadable, path,
                         "the header or the field list is damaged (" + s.message() + ")", false});
    return Status::OK();
  }
  shape->readable = true;

  const uint64_t hl = h.header_length, rl = h.record_length;
  const uint64_t whole = shape->size > hl ? (shape->size - hl) / rl : 0;
  auto byte_at = [&](uint64_t offset, char* c) {
    size_t got = 0;
    return f->Read(offset, 1, c, &got).ok() && got == 1;
  };
  uint64_t records = h.count;
  if (h.count > whole) {
    problems->push_back({ProblemKind::kCountTooHigh, path,
                         "the header counts " + Plural(h.count, "record", "records") +
                             ", the file holds " + std::to_string(whole),
                         true});
    records = whole;
  } else {
    // Whole records after the counted ones are appends whose count never reached the header
    // (the engine writes the record first), unless the end-of-file byte closes the table
    // before them. The program itself would cut them off at its next change.
    char c = 0;
    if (!(byte_at(hl + records * rl, &c) && c == platform::kEndOfFile)) {
      while (records < whole && byte_at(hl + records * rl, &c) &&
             (c == platform::kLiveFlag || c == platform::kDeletedFlag)) {
        ++records;
      }
      if (records > h.count) {
        problems->push_back({ProblemKind::kRecordsBeyondCount, path,
                             "records " + std::to_string(h.count + 1) + " to " +
                                 std::to_string(records) + " lie beyond the count in the header",
                             true});
      }
    }
  }
  shape->records = static_cast<uint32_t>(records);
  const uint64_t end = hl + records * rl;
  char c = 0;
  if (shape->size == end) {
    problems->push_back({ProblemKind::kMissingEndMarker, path,
                         "the end-of-file byte after the last record is missing", true});
  } else if (shape->size > end + 1 || !byte_at(end, &c) || c != platform::kEndOfFile) {
    const bool marker = byte_at(end, &c) && c == platform::kEndOfFile;
    const uint64_t extra = shape->size - end - (marker ? 1 : 0);
    problems->push_back(
        {ProblemKind::kBytesAfterRecords, path,
         marker ? Plural(extra, "byte follows", "bytes follow") + " the end-of-file byte"
                : Plural(extra, "byte", "bytes") + " after the last record are no whole record",
         true});
  }
  shape->rewrite = records != h.count || shape->size != end + 1;
  return Status::OK();
}

// The memo header's next free block and the file's size; a problem when they do not fit.
Status CheckMemoHeader(platform::FileSystem& fs, const std::string& path, bool* present,
                       uint32_t* next_free, uint64_t* size, std::vector<Problem>* problems) {
  std::unique_ptr<platform::File> f;
  Status s = fs.Open(path, platform::OpenMode::kRead, &f);
  *present = s.ok();
  if (s.code() == Status::Code::kNotFound) {
    problems->push_back({ProblemKind::kMemoMissing, path,
                         "the memo file holding the plans' sections is missing", false});
    return Status::OK();
  }
  if (!s.ok() || !(s = f->Size(size)).ok()) return s;
  char head[platform::kMemoNextFreeBytes] = {0, 0, 0, 0};
  size_t got = 0;
  if (!(s = f->Read(0, sizeof head, head, &got)).ok()) return s;
  *next_free = got == sizeof head ? platform::DecodeMemoNextFree(head) : 0;
  const uint64_t end = uint64_t{*next_free} * platform::kMemoBlockSize;
  // The same rule the engine applies before it appends: the file ends inside the block
  // before the next free one (or exactly at it).
  if (*next_free == 0 || *size > end || end > *size + platform::kMemoBlockSize) {
    problems->push_back({ProblemKind::kMemoHeader, path,
                         "the header's next free block (" + std::to_string(*next_free) +
                             ") does not fit the file's " + std::to_string(*size) + " bytes",
                         true});
  }
  return Status::OK();
}

void AddPlanCountProblem(platform::FileSystem& fs, const PlanFiles& files, CheckReport* report) {
  if (files.settings.empty()) return;
  planfiles::Settings st;
  Status s = planfiles::ReadSettings(fs, files.settings, &st);
  if (!s.ok()) {
    report->problems.push_back({ProblemKind::kSettingsUnreadable, files.settings,
                                "the settings cannot be read (" + s.message() + ")", false});
    return;
  }
  // The program counts kept plans, and its rebuilds count every record, marked ones too:
  // either is a count it can have written, each held at the most the field can show.
  report->count_wanted = std::min<double>(report->plans, st.max_count);
  if (st.FET != report->count_wanted && st.FET != std::min<double>(report->records, st.max_count)) {
    char fet[32];
    std::snprintf(fet, sizeof fet, "%.0f", st.FET);
    report->problems.push_back(
        {ProblemKind::kPlanCount, files.settings,
         std::string("the plan count is ") + fet + ", the table holds " +
             Plural(report->plans, "plan", "plans") +
             (report->records != report->plans
                  ? " (" + std::to_string(report->records) + " records with the marked ones)"
                  : ""),
         true});
  }
}

}  // namespace

bool CheckReport::Has(ProblemKind kind) const {
  return std::any_of(problems.begin(), problems.end(),
                     [kind](const Problem& p) { return p.kind == kind; });
}

// What an interrupted rebuild or writer left beside the plan files; true when the swap is
// still to be finished, so that the files in place are not yet the plans.
Status CheckLeftBehind(platform::FileSystem& fs, const PlanFiles& files,
                       std::vector<Problem>* problems, bool* pending) {
  const std::string journal = platform::PendingSwapPath(files.table);
  platform::PendingSwap swap;
  Status s = platform::InspectPendingSwap(fs, journal, &swap);
  if (!s.ok()) return s;
  *pending =
      swap.state == platform::SwapState::kPending || swap.state == platform::SwapState::kDone;
  if (*pending) {
    problems->push_back({ProblemKind::kSwapPending, journal,
                         "an interrupted rebuild left its new files to be put in place (the "
                         "program's next start does it too)",
                         true});
  } else if (swap.state == platform::SwapState::kUndecided) {
    problems->push_back({ProblemKind::kSwapUndecided, journal,
                         "an interrupted swap of files cannot be finished: " + swap.why +
                             "; repair keeps the plan files as they stand and sets the journal "
                             "aside as " +
                             BaseName(journal) + ".KEPT",
                         true});
  }
  std::vector<std::string> left;
  s = platform::FindLeftoverWorkFiles(fs, {files.table, files.memo, files.index}, journal, &left);
  if (!s.ok()) return s;
  if (!left.empty()) {
    std::string names;
    for (const std::string& p : left) names += (names.empty() ? "" : ", ") + BaseName(p);
    problems->push_back({ProblemKind::kWorkFiles, files.table,
                         "work files a stopped rebuild, import or copy left: " + names +
                             " (the program's next start removes them too)",
                         true});
  }
  return Status::OK();
}

namespace {

// What the memo file is, as far as the references are judged against it.
struct MemoShape {
  bool present = false;
  bool read_texts = false;  // its texts can be followed (its header is sound)
  uint32_t next_free = 0;
  uint64_t size = 0;
  std::unique_ptr<platform::MemoFile> memo;
};

Status ReadMemoShape(platform::FileSystem& fs, const PlanFiles& files, CheckReport* report,
                     MemoShape* m) {
  Status s =
      CheckMemoHeader(fs, files.memo, &m->present, &m->next_free, &m->size, &report->problems);
  if (!s.ok()) return s;
  // With a damaged header the references are judged against the file's size alone: the
  // header is what a repair sets, the references are not.
  m->read_texts = m->present && !report->Has(ProblemKind::kMemoHeader) &&
                  platform::MemoFile::Open(fs, files.memo, false, &m->memo).ok();
  if (!m->read_texts) {
    m->next_free =
        static_cast<uint32_t>((m->size + platform::kMemoBlockSize - 1) / platform::kMemoBlockSize);
  }
  return Status::OK();
}

// What is wrong with one memo reference, or empty when it is sound.
std::string ReferenceFault(const char* ref, MemoShape& m, std::string* text) {
  uint32_t block = 0;
  if (!platform::DecodeMemoRef(ref, &block)) return "the memo reference is not a block number";
  if (block == 0) return {};
  if (block >= m.next_free || uint64_t{block} * platform::kMemoBlockSize >= m.size) {
    return "refers to block " + std::to_string(block) + ", past the memo file's end";
  }
  if (!m.read_texts) return {};
  if (!m.memo->Read(block, text).ok()) {
    return "the text at block " + std::to_string(block) + " cannot be read";
  }
  if (uint64_t{block} * platform::kMemoBlockSize + text->size() >= m.size) {
    return "the text at block " + std::to_string(block) +
           " runs to the end of the file without its end marker";
  }
  return {};
}

// The records as the file holds them, counted, and each memo reference followed into the memo
// file; `*bad_refs` receives the references found wrong.
Status CheckRecords(platform::FileSystem& fs, const PlanFiles& files, const TableShape& shape,
                    MemoShape& m, CheckReport* report, uint32_t* bad_refs) {
  std::unique_ptr<platform::File> tf;
  Status s = fs.Open(files.table, platform::OpenMode::kRead, &tf);
  if (!s.ok()) return s;
  const platform::TableHeader& h = shape.header;
  const size_t rl = h.record_length;
  constexpr uint32_t kChunkRecords = 2048;
  constexpr uint32_t kRefsShown = 20;
  std::string chunk, text;
  for (uint32_t first = 1; first <= shape.records; first += kChunkRecords) {
    const uint32_t n = std::min(kChunkRecords, shape.records - first + 1);
    chunk.resize(n * rl);
    s = platform::ReadExact(*tf, h.header_length + uint64_t{first - 1} * rl, chunk.size(),
                            chunk.data(), "records");
    if (!s.ok()) return s;
    for (uint32_t i = 0; i < n; ++i) {
      const char* rec = chunk.data() + i * rl;
      if (rec[0] != platform::kDeletedFlag) ++report->plans;
      if (!m.present) continue;
      for (const platform::FieldDesc& f : h.fields) {
        if (f.type != 'M') continue;
        const std::string why = ReferenceFault(rec + f.offset, m, &text);
        if (why.empty() || ++*bad_refs > kRefsShown) continue;
        report->problems.push_back(
            {ProblemKind::kMemoReference, files.memo,
             "record " + std::to_string(first + i) + ", " + f.name + ": " + why, false});
      }
    }
  }
  if (*bad_refs > kRefsShown) {
    report->problems.push_back(
        {ProblemKind::kMemoReference, files.memo,
         "and " + std::to_string(*bad_refs - kRefsShown) + " more memo references like these",
         false});
  }
  return Status::OK();
}

// Bytes after the last text that no plan uses (an interrupted rebuild leaves them).
Status CheckMemoDeadSpace(platform::FileSystem& fs, const PlanFiles& files, uint64_t memo_size,
                          CheckReport* report) {
  uint64_t end = 0;
  bool known = false;
  Status s = platform::FindMemoTextsEnd(fs, files.table, files.memo, &end, &known);
  if (!s.ok()) return s;
  const uint64_t blocks = (end + platform::kMemoBlockSize - 1) / platform::kMemoBlockSize;
  if (known && memo_size > std::max<uint64_t>(blocks, 1) * platform::kMemoBlockSize) {
    report->problems.push_back(
        {ProblemKind::kMemoDeadSpace, files.memo,
         Plural(memo_size - std::max<uint64_t>(end, platform::kMemoBlockSize), "byte", "bytes") +
             " after the last section are used by no plan (an interrupted rebuild leaves them)",
         true});
  }
  return Status::OK();
}

// The index against the records the table will hold once mended: a header count that is
// wrong is the table's fault, reported already, and an index that follows the true records is
// not out of date. Without `entries`, its pages alone.
void CheckIndex(platform::FileSystem& fs, const PlanFiles& files, const TableShape& shape,
                const std::string& memo_path, CheckReport* report, bool entries = true) {
  if (!fs.Exists(files.index)) {
    report->problems.push_back(
        {ProblemKind::kIndexMissing, files.index, "the index is missing", true});
    return;
  }
  if (shape.rewrite) return;
  std::unique_ptr<platform::Table> t;
  if (entries && !platform::Table::Open(fs, files.table, memo_path, false, &t).ok()) return;
  platform::IndexCheckResult r;
  Status c = platform::CheckIndexFile(fs, files.index, t.get(), false, &r);
  if (c.ok()) return;
  const bool stale = c.fault() == platform::Fault::kIndexStale;
  report->problems.push_back(
      {stale ? ProblemKind::kIndexOutOfDate : ProblemKind::kIndexDamaged, files.index,
       stale ? "the index is out of date: its entries are not the table's records"
             : "the index is damaged (" + c.message() + ")",
       true});
}

}  // namespace

Status CheckPlanFiles(platform::FileSystem& fs, const PlanFiles& files, CheckReport* report,
                      bool for_change) {
  *report = CheckReport();
  bool pending = false;
  Status s = CheckLeftBehind(fs, files, &report->problems, &pending);
  if (!s.ok() || pending) return s;  // the files are judged once the swap is finished
  TableShape shape;
  s = ReadShape(fs, files.table, &shape, &report->problems);
  if (!s.ok()) return s;
  // Without readable records there is nothing to count the plans against.
  if (!shape.readable) return Status::OK();
  report->records = shape.records;
  bool memo_fields = false;
  for (const platform::FieldDesc& f : shape.header.fields) memo_fields |= f.type == 'M';
  MemoShape memo;
  if (memo_fields) {
    s = ReadMemoShape(fs, files, report, &memo);
    if (!s.ok()) return s;
  }
  if (for_change) {
    // The index's pages, not its entries against the records: a change rebuilds it from the
    // table or leaves its entries as they were, but a damaged file is not built on.
    CheckIndex(fs, files, shape, files.memo, report, false);
    return Status::OK();
  }
  uint32_t bad_refs = 0;
  s = CheckRecords(fs, files, shape, memo, report, &bad_refs);
  if (s.ok() && memo.read_texts && bad_refs == 0) {
    s = CheckMemoDeadSpace(fs, files, memo.size, report);
  }
  if (!s.ok()) return s;
  std::string why;
  {
    std::unique_ptr<platform::Table> t;
    if (platform::Table::Open(fs, files.table, files.memo, false, &t).ok() &&
        !planfiles::HasPlanLayout(*t, &why)) {
      report->problems.push_back(
          {ProblemKind::kNotPlanTable, files.table, "this is no plan table: " + why, false});
    }
  }
  CheckIndex(fs, files, shape, memo.present || !memo_fields ? files.memo : "", report);
  AddPlanCountProblem(fs, files, report);
  return Status::OK();
}

std::string FormatProblem(const Problem& p) {
  return BaseName(p.file) + ": " + p.text +
         (p.repairable ? " (repair mends this)" : " (repair cannot mend this)");
}

namespace {

// Keeps a copy of `path` and notes it.
Status Keep(platform::FileSystem& fs, const std::string& path, const std::string& stamp,
            RepairResult* result) {
  std::string copy;
  Status s = KeepBackupCopy(fs, path, stamp, &copy);
  if (s.ok()) result->backups.push_back(copy);
  return s;
}

// The table rewritten with `records` records, the count in its header and one end byte.
Status MendTable(platform::FileSystem& fs, const std::string& path, uint32_t records,
                 const platform::Date& today) {
  const std::string work = WorkPathFor(path);
  std::unique_ptr<platform::File> in, out;
  Status s = fs.Open(path, platform::OpenMode::kRead, &in);
  char start[platform::kTableHeaderSize];
  platform::TableHeader h;
  if (s.ok()) s = platform::ReadExact(*in, 0, sizeof start, start, "table header");
  if (s.ok()) s = platform::DecodeTableHeaderStart(std::string_view(start, sizeof start), &h);
  if (s.ok()) s = fs.Open(work, platform::OpenMode::kCreate, &out);
  const uint64_t end = h.header_length + uint64_t{records} * h.record_length;
  std::string buf(1 << 20, '\0');
  for (uint64_t at = 0; s.ok() && at < end;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), end - at));
    s = platform::ReadExact(*in, at, n, buf.data(), "records");
    if (s.ok()) s = out->Write(at, std::string_view(buf.data(), n));
    at += n;
  }
  char dc[7];
  platform::EncodeDateAndCount(today.blank() ? h.updated : today, records, dc);
  if (s.ok()) s = out->Write(end, std::string_view(&platform::kEndOfFile, 1));
  if (s.ok()) s = out->Write(1, std::string_view(dc, 7));
  if (s.ok()) s = out->Sync();
  out.reset();
  if (s.ok()) s = fs.Rename(work, path);
  if (!s.ok())
    fs.Remove(work).IgnoreError();  // a left-over work file is harmless; the failure returned says
                                    // what went wrong
  return s;
}

// The memo file with its next free block set after its last block, so an append can neither
// overwrite a text nor land far past the end.
Status MendMemoHeader(platform::FileSystem& fs, const std::string& path) {
  const std::string work = WorkPathFor(path);
  Status s = CopyFile(fs, path, work);
  std::unique_ptr<platform::File> f;
  uint64_t size = 0;
  if (s.ok()) s = fs.Open(work, platform::OpenMode::kReadWrite, &f);
  if (s.ok()) s = f->Size(&size);
  if (s.ok() && size < platform::kMemoBlockSize) {
    // A header block cut short: pad it, so the file is one whole header and nothing else.
    s = f->Write(size, std::string(platform::kMemoBlockSize - size, '\0'));
    size = platform::kMemoBlockSize;
  }
  const auto next =
      static_cast<uint32_t>((size + platform::kMemoBlockSize - 1) / platform::kMemoBlockSize);
  if (s.ok()) s = f->Write(0, platform::EncodeMemoNextFree(next));
  if (s.ok()) s = f->Sync();
  f.reset();
  if (s.ok()) s = fs.Rename(work, path);
  if (!s.ok())
    fs.Remove(work).IgnoreError();  // a left-over work file is harmless; the failure returned says
                                    // what went wrong
  return s;
}

}  // namespace

// Finishes a pending swap, sets an undecided journal aside and removes leftover work files;
// true in `*settled` when anything was done.
Status SettleLeftBehind(platform::FileSystem& fs, const PlanFiles& files, const CheckReport& found,
                        RepairResult* result, bool* settled) {
  const std::string journal = platform::PendingSwapPath(files.table);
  Status s;
  *settled = false;
  if (found.Has(ProblemKind::kSwapPending)) {
    s = platform::FinishPendingSwap(fs, journal);
    if (!s.ok()) return s;
    result->done.push_back(BaseName(files.table) +
                           ": the interrupted rebuild's new files are in place");
    *settled = true;
    // Judged again now that the files are the plans: what else is wrong shows only now.
    CheckReport now;
    s = CheckPlanFiles(fs, files, &now);
    if (!s.ok()) return s;
    return SettleLeftBehind(fs, files, now, result, settled);
  }
  if (found.Has(ProblemKind::kSwapUndecided)) {
    s = fs.Rename(journal, journal + ".KEPT");
    if (!s.ok()) return s;
    result->done.push_back(BaseName(journal) + ": set aside as " + BaseName(journal) +
                           ".KEPT; the plan files are kept as they stand");
    *settled = true;
  }
  std::vector<std::string> left;
  s = platform::FindLeftoverWorkFiles(fs, {files.table, files.memo, files.index}, journal, &left);
  if (!s.ok()) return s;
  for (const std::string& p : left) {
    s = fs.Remove(p);
    if (!s.ok()) return s;
    result->done.push_back(BaseName(p) + ": a leftover work file, removed");
    *settled = true;
  }
  return Status::OK();
}

Status RepairPlanFiles(platform::FileSystem& fs, const PlanFiles& files,
                       const platform::Date& today, const std::string& stamp,
                       RepairResult* result) {
  Status s = CheckPlanFiles(fs, files, &result->before);
  if (!s.ok()) return s;
  bool settled = false;
  s = SettleLeftBehind(fs, files, result->before, result, &settled);
  if (!s.ok()) return s;
  CheckReport after_settling;
  if (settled) {
    s = CheckPlanFiles(fs, files, &after_settling);
    if (!s.ok()) return s;
  }
  const CheckReport& before = settled ? after_settling : result->before;

  // The table and the memo file first: the index and the count are judged against them.
  if (before.Has(ProblemKind::kCountTooHigh) || before.Has(ProblemKind::kRecordsBeyondCount) ||
      before.Has(ProblemKind::kMissingEndMarker) || before.Has(ProblemKind::kBytesAfterRecords)) {
    s = Keep(fs, files.table, stamp, result);
    if (s.ok()) s = MendTable(fs, files.table, before.records, today);
    if (!s.ok()) return s;
    result->done.push_back(BaseName(files.table) + ": the header now counts " +
                           Plural(before.records, "record", "records") +
                           " and the file ends after the last one");
  }
  bool memo_kept = false;
  if (before.Has(ProblemKind::kMemoHeader)) {
    memo_kept = true;
    s = Keep(fs, files.memo, stamp, result);
    if (s.ok()) s = MendMemoHeader(fs, files.memo);
    if (!s.ok()) return s;
    result->done.push_back(BaseName(files.memo) +
                           ": the next free block now follows the last "
                           "block of the file");
  }

  CheckReport mid;
  s = CheckPlanFiles(fs, files, &mid);
  if (!s.ok()) return s;
  // Judged once the header is mended: only then are the texts read to find where they end.
  if (mid.Has(ProblemKind::kMemoDeadSpace)) {
    uint64_t cut = 0;
    if (!memo_kept) s = Keep(fs, files.memo, stamp, result);
    if (s.ok()) s = platform::ReclaimMemoTail(fs, files.table, files.memo, &cut);
    if (!s.ok()) return s;
    result->done.push_back(BaseName(files.memo) + ": cut after the last section, " +
                           Plural(cut, "byte", "bytes") + " reclaimed");
  }
  if (mid.Has(ProblemKind::kIndexMissing) || mid.Has(ProblemKind::kIndexDamaged) ||
      mid.Has(ProblemKind::kIndexOutOfDate)) {
    std::unique_ptr<platform::Table> t;
    s = platform::Table::Open(fs, files.table, files.memo, false, &t);
    if (s.ok()) {
      IndexKey key;
      std::string how = "on its own key";
      if (!fs.Exists(files.index) || !ReadIndexKey(fs, files.index, *t, &key)) {
        key.expression = kDefaultPlanKey;
        key.unique = false;
        how = std::string("on ") + kDefaultPlanKey + ", the key a new plan table gets";
      }
      if (fs.Exists(files.index)) s = Keep(fs, files.index, stamp, result);
      if (s.ok()) s = BuildPlanIndex(fs, *t, files.index, key);
      if (!s.ok()) return s;
      result->done.push_back(BaseName(files.index) + ": rebuilt " + how + " (" + key.expression +
                             ")");
    }
  }
  if (mid.Has(ProblemKind::kPlanCount)) {
    s = Keep(fs, files.settings, stamp, result);
    if (s.ok()) s = WritePlanCount(fs, files.settings, mid.count_wanted, today);
    if (!s.ok()) return s;
    result->done.push_back(BaseName(files.settings) + ": the plan count is now " +
                           std::to_string(static_cast<uint64_t>(mid.count_wanted)));
  }
  return CheckPlanFiles(fs, files, &result->after);
}

}  // namespace companion
