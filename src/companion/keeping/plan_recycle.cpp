// Listing, putting back, purging, checking and mending the recycle table of the plan table.
#include "companion/keeping/plan_recycle.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "companion/exchange/import_plans.h"
#include "companion/year/school_calendar.h"
#include "planfiles/recycle_record.h"
#include "planfiles/section_text.h"
#include "platform/base/text.h"
#include "platform/db/coding.h"
#include "platform/db/file_swap.h"
#include "platform/db/memo_format.h"
#include "platform/db/recycle_bin.h"
#include "platform/db/table.h"
#include "platform/db/table_format.h"
#include "platform/db/table_writer.h"
#include "platform/dos/file_names.h"

namespace companion {

using platform::Date;
using platform::Status;
using platform::Table;
using platform::Value;

namespace {

using platform::TrimRight;

// The recycle table opened read-only; NotFound when there is none. A recover stopped in its
// last step left the new recycle table in the plan table's journal: that goes in place first.
Status OpenRecycle(platform::FileSystem& fs, const PlanFiles& files, std::unique_ptr<Table>* t) {
  const platform::RecyclePaths bin = platform::RecyclePathsFor(files.table);
  Status pending = platform::FinishPendingSwap(fs, platform::PendingSwapPath(files.table));
  if (!pending.ok()) return pending;
  if (!fs.Exists(bin.table)) return Status::NotFound("no plan has been kept yet");
  Status s = Table::Open(fs, bin.table, bin.memo, false, t);
  if (!s.ok()) {
    return Status::Corruption(BaseName(bin.table) + ": " + s.message() +
                              "; quillbinder-files repair mends it");
  }
  if ((*t)->FieldIndex(planfiles::kGone) < 0 || (*t)->FieldIndex(planfiles::kTitle) < 0) {
    return Status::Corruption(BaseName(bin.table) + " is no recycle table of plans");
  }
  return Status::OK();
}

// The number kept record `recno` is known by: its KEPT, or its record number in a recycle table
// made before KEPT.
uint32_t KeptNumber(Table& t, const std::string& rec, uint32_t recno) {
  const int kept = t.FieldIndex(platform::kKeptField);
  Value v;
  if (kept < 0 || !t.Get(rec.data(), kept, &v).ok()) return recno;
  const double* d = std::get_if<double>(&v);
  return d != nullptr && *d >= 1 ? static_cast<uint32_t>(*d) : recno;
}

RecycledPlan Describe(Table& t, const std::string& rec, uint32_t recno) {
  RecycledPlan p;
  p.number = KeptNumber(t, rec, recno);
  Value v;
  auto text = [&](const char* name) {
    int i = t.FieldIndex(name);
    if (i < 0 || !t.Get(rec.data(), i, &v).ok()) return std::string();
    const std::string* s = std::get_if<std::string>(&v);
    return s ? planfiles::StoredToUtf8(TrimRight(*s), false) : std::string();
  };
  auto date = [&](const char* name) {
    int i = t.FieldIndex(name);
    if (i < 0 || !t.Get(rec.data(), i, &v).ok()) return Date();
    const Date* d = std::get_if<Date>(&v);
    return d ? *d : Date();
  };
  p.gone = date(planfiles::kGone);
  p.start = date(planfiles::kStart);
  p.title = text(planfiles::kTitle);
  p.cls = text(planfiles::kClass);
  int li = t.FieldIndex(planfiles::kLesson);
  if (li >= 0 && t.Get(rec.data(), li, &v).ok()) {
    if (const double* d = std::get_if<double>(&v)) p.lesson = *d;
  }
  return p;
}

// Writes the recycle table anew at `path` (whole once it is there) without the records `drop`
// (record numbers), its memo file left as it is.
// A recycle table made before KEPT gains it here, each record keeping the number it was listed
// under (its record number).
Status RewriteWithout(platform::FileSystem& fs, Table& t, const std::set<uint32_t>& drop,
                      const Date& today, const std::string& path) {
  std::vector<platform::FieldDesc> fields = t.fields();
  const bool add_kept = t.FieldIndex(platform::kKeptField) < 0;
  if (add_kept) fields.push_back(platform::RecycleFields({}).back());  // KEPT as new ones have it
  std::unique_ptr<platform::TableWriter> w;
  Status s = platform::TableWriter::Start(fs, path, "", fields, today, &w);
  std::string rec(static_cast<size_t>(t.record_length()), ' ');
  for (uint32_t r = 1; s.ok() && r <= t.count(); ++r) {
    if (drop.count(r) != 0) continue;
    s = t.Read(r, rec.data());
    std::string out = rec;
    if (s.ok() && add_kept) {
      std::string number;
      platform::FormatNumber(r, platform::kKeptWidth, 0, &number);
      out += number;
    }
    if (s.ok()) s = w->AddRecord(out.data());
  }
  if (s.ok()) s = w->Finish();
  return s;
}

// The blocks and lengths of the memo texts of record `rec`.
std::vector<std::pair<uint32_t, size_t>> TextsOf(Table& t, const std::string& rec) {
  std::vector<std::pair<uint32_t, size_t>> out;
  for (const platform::FieldDesc& f : t.fields()) {
    uint32_t block = 0;
    if (f.type != 'M' || !platform::DecodeMemoRef(rec.data() + f.offset, &block) || block == 0) {
      continue;
    }
    std::string text;
    if (t.ReadMemo(block, &text).ok()) out.emplace_back(block, text.size());
  }
  return out;
}

// The fields of a plan that are no section, as record `rec` of `t` holds them, in the order of
// `names`: what tells a kept plan and a live one apart before their texts are read.
std::string HeaderKey(const Table& t, const std::string& rec,
                      const std::vector<std::string>& names) {
  std::string key;
  for (const std::string& name : names) {
    const int i = t.FieldIndex(name);
    if (i < 0) continue;
    const platform::FieldDesc& f = t.fields()[static_cast<size_t>(i)];
    key.append(rec, static_cast<size_t>(f.offset), static_cast<size_t>(f.length)).push_back('|');
  }
  return key;
}

std::vector<std::string> SectionsOf(Table& t, const std::string& rec) {
  std::vector<std::string> out;
  for (size_t i = 0; i < t.fields().size(); ++i) {
    if (t.fields()[i].type != 'M') continue;
    Value v;
    const std::string* text = nullptr;
    if (t.Get(rec.data(), static_cast<int>(i), &v).ok()) text = std::get_if<std::string>(&v);
    out.push_back(text != nullptr ? *text : std::string());
  }
  return out;
}

// Adds a kKeptTwice problem for each kept plan that stands in the plan table too, every field
// and section alike (a recover stopped between putting it back and dropping it, as recover did
// before both went in one step).
void CheckKeptTwice(platform::FileSystem& fs, const PlanFiles& files, Table& bin,
                    CheckReport* report) {
  std::unique_ptr<Table> plans;
  if (!Table::Open(fs, files.table, files.memo, false, &plans).ok()) return;  // check says why
  std::vector<std::string> names;
  for (const platform::FieldDesc& f : plans->fields()) {
    if (f.type != 'M') names.push_back(f.name);
  }
  std::unordered_multimap<std::string, uint32_t> live;
  std::string rec(static_cast<size_t>(plans->record_length()), ' ');
  for (uint32_t r = 1; r <= plans->count(); ++r) {
    if (!plans->Read(r, rec.data()).ok()) return;
    if (rec[0] != platform::kDeletedFlag) live.emplace(HeaderKey(*plans, rec, names), r);
  }
  std::string kept(static_cast<size_t>(bin.record_length()), ' ');
  for (uint32_t n = 1; n <= bin.count(); ++n) {
    if (!bin.Read(n, kept.data()).ok()) return;
    const auto [first, last] = live.equal_range(HeaderKey(bin, kept, names));
    for (auto it = first; it != last; ++it) {
      if (!plans->Read(it->second, rec.data()).ok() ||
          SectionsOf(*plans, rec) != SectionsOf(bin, kept)) {
        continue;
      }
      report->problems.push_back(
          {ProblemKind::kKeptTwice, bin.path(),
           "kept plan " + std::to_string(Describe(bin, kept, n).number) + " (\"" +
               Describe(bin, kept, n).title + "\") stands in the plan table too, as record " +
               std::to_string(it->second) + "; recovering it again would make two",
           false});
      break;
    }
  }
}

}  // namespace

Status ListRecycled(platform::FileSystem& fs, const PlanFiles& files,
                    std::vector<RecycledPlan>* plans) {
  plans->clear();
  std::unique_ptr<Table> t;
  Status s = OpenRecycle(fs, files, &t);
  if (s.code() == Status::Code::kNotFound) return Status::OK();
  if (!s.ok()) return s;
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  for (uint32_t r = 1; r <= t->count(); ++r) {
    s = t->Read(r, rec.data());
    if (!s.ok()) return s;
    plans->push_back(Describe(*t, rec, r));
  }
  return Status::OK();
}

std::string FormatRecycled(const RecycledPlan& p) {
  char head[64];
  std::snprintf(head, sizeof head, "%4u  %-10s  lesson %4.0f  %-10s  ", p.number,
                IsoDate(p.gone).c_str(), p.lesson, p.start.blank() ? "" : IsoDate(p.start).c_str());
  return head + p.cls + "  " + p.title;
}

Status RecoverPlans(platform::FileSystem& fs, const PlanFiles& files,
                    const std::vector<uint32_t>& numbers, const Date& today,
                    RecoverResult* result) {
  std::unique_ptr<Table> bin;
  Status s = OpenRecycle(fs, files, &bin);
  if (s.code() == Status::Code::kNotFound) s = Status::OK();
  std::map<uint32_t, uint32_t> recno_of;  // kept number -> record number
  std::string rec(bin ? static_cast<size_t>(bin->record_length()) : 0, ' ');
  for (uint32_t r = 1; s.ok() && bin && r <= bin->count(); ++r) {
    s = bin->Read(r, rec.data());
    if (s.ok()) recno_of.emplace(KeptNumber(*bin, rec, r), r);
  }
  for (uint32_t n : numbers) {
    if (s.ok() && recno_of.count(n) == 0) {
      s = Status::InvalidArgument("no kept plan " + std::to_string(n) +
                                  " (recover --list shows them)");
    }
  }
  if (!s.ok()) return s;
  std::unique_ptr<Table> plans;
  IndexKey key;
  s = OpenForChange(fs, files, &plans, &key);
  if (!s.ok()) return s;

  // Each kept plan goes back once, in the order given.
  std::set<uint32_t> chosen;  // record numbers
  PlanChanges changes;
  for (uint32_t n : numbers) {
    const uint32_t r = recno_of[n];
    if (!chosen.insert(r).second) continue;
    s = bin->Read(r, rec.data());
    if (!s.ok()) return s;
    NewPlan plan;
    plan.record = plans->BlankRecord();
    for (size_t i = 0; s.ok() && i < plans->fields().size(); ++i) {
      const platform::FieldDesc& f = plans->fields()[i];
      const int bi = bin->FieldIndex(f.name);
      if (bi < 0) continue;
      const platform::FieldDesc& bf = bin->fields()[static_cast<size_t>(bi)];
      if (f.type == 'M') {
        Value v;
        s = bin->Get(rec.data(), bi, &v);
        if (const std::string* text = std::get_if<std::string>(&v); s.ok() && text != nullptr) {
          plan.memos.emplace_back(static_cast<int>(i), *text);
        }
      } else if (bf.type == f.type && bf.length == f.length) {
        plan.record.replace(static_cast<size_t>(f.offset), static_cast<size_t>(f.length), rec,
                            static_cast<size_t>(bf.offset), static_cast<size_t>(bf.length));
      }
    }
    if (!s.ok()) {
      return Status::Corruption("kept plan " + std::to_string(n) + ": " + s.message() +
                                "; quillbinder-files repair mends the recycle table");
    }
    plan.record[0] = platform::kLiveFlag;
    result->recovered.push_back(Describe(*bin, rec, r));
    changes.added.push_back(std::move(plan));
  }
  plans.reset();
  // The plans go back and out of the recycle table in one step: the recycle table without
  // them is written beside it and swapped in with the plan files.
  const std::string bin_work = WorkPathFor(bin->path());
  s = RewriteWithout(fs, *bin, chosen, today, bin_work);
  if (!s.ok()) {
    fs.Remove(bin_work).IgnoreError();  // a work file the failure returned already explains
    return s;
  }
  changes.also_replaced.emplace_back(bin_work, bin->path());
  bin.reset();
  WriteResult written;
  s = WritePlanChanges(fs, files, key, changes, today, &written);
  result->written = written.written;
  return s;
}

Status PurgeRecycled(platform::FileSystem& fs, const PlanFiles& files, const Date& before,
                     const Date& today, uint32_t* purged) {
  *purged = 0;
  std::unique_ptr<Table> bin;
  Status s = OpenRecycle(fs, files, &bin);
  if (s.code() == Status::Code::kNotFound) return Status::OK();
  if (!s.ok()) return s;
  const int gone = bin->FieldIndex(platform::kGoneField);
  std::set<uint32_t> drop;
  std::vector<std::pair<uint32_t, size_t>> texts;
  std::string rec(static_cast<size_t>(bin->record_length()), ' ');
  for (uint32_t r = 1; r <= bin->count(); ++r) {
    Value v;
    s = bin->Read(r, rec.data());
    if (s.ok()) s = bin->Get(rec.data(), gone, &v);
    if (!s.ok()) return s;
    const Date* d = std::get_if<Date>(&v);
    if (d != nullptr && !d->blank() && *d < before) {
      drop.insert(r);
      for (const auto& t : TextsOf(*bin, rec)) texts.push_back(t);
    }
  }
  if (drop.empty()) return Status::OK();
  s = RewriteWithout(fs, *bin, drop, today, bin->path());
  if (!s.ok()) return s;
  *purged = static_cast<uint32_t>(drop.size());
  // No record refers to these texts any more: they are blanked, not merely forgotten.
  const std::string memo_path = platform::RecyclePathsFor(files.table).memo;
  bin.reset();
  std::unique_ptr<platform::File> memo;
  s = fs.Open(memo_path, platform::OpenMode::kReadWrite, &memo);
  for (size_t i = 0; s.ok() && i < texts.size(); ++i) {
    s = memo->Write(static_cast<uint64_t>(texts[i].first) * platform::kMemoBlockSize,
                    std::string(texts[i].second, '\0'));
  }
  if (s.ok()) s = memo->Sync();
  return s;
}

void CheckRecycle(platform::FileSystem& fs, const PlanFiles& files, CheckReport* report) {
  const platform::RecyclePaths bin = platform::RecyclePathsFor(files.table);
  // Something else under a recycle table's name makes every erase fail to keep its plan.
  bool in_the_way = false;
  for (const std::string& path : {bin.table, bin.memo}) {
    const platform::FileKind kind = fs.Kind(path);
    if (kind == platform::FileKind::kMissing || kind == platform::FileKind::kRegular) continue;
    report->problems.push_back(
        {ProblemKind::kRecycleDamaged, path,
         std::string("is ") + platform::DescribeKind(kind) +
             ", not a file of the recycle table, so no erased plan can be kept until it is "
             "moved away",
         false});
    in_the_way = true;
  }
  if (in_the_way || !fs.Exists(bin.table)) return;
  auto problem = [&](const std::string& file, const std::string& text) {
    report->problems.push_back({ProblemKind::kRecycleDamaged, file, text, true});
  };
  std::unique_ptr<Table> t;
  Status s = OpenRecycle(fs, files, &t);
  if (!s.ok()) {
    problem(bin.table, "the recycle table cannot be read (" + s.message() + ")");
    return;
  }
  if (t->needs_repair()) {
    problem(bin.table, "the recycle table's header counts records the file does not hold");
  }
  if (t->has_memo()) {
    // A next free block past the file's end is damage that refuses appends; a text past the
    // next free block is what a recycling stopped before its header leaves, and the next
    // recycling cuts it off.
    std::unique_ptr<platform::File> f;
    uint64_t size = 0;
    char head[platform::kMemoNextFreeBytes];
    s = fs.Open(bin.memo, platform::OpenMode::kRead, &f);
    if (s.ok()) s = f->Size(&size);
    if (s.ok()) s = platform::ReadExact(*f, 0, sizeof head, head, "recycle memo file");
    const uint64_t end = s.ok() ? static_cast<uint64_t>(platform::DecodeMemoNextFree(head)) *
                                      platform::kMemoBlockSize
                                : 0;
    if (!s.ok() || end == 0 || end > size + platform::kMemoBlockSize) {
      problem(bin.memo, "the recycle memo file's header does not fit its size");
      return;
    }
  }
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  for (uint32_t r = 1; r <= t->count(); ++r) {
    s = t->Read(r, rec.data());
    for (size_t i = 0; s.ok() && i < t->fields().size(); ++i) {
      if (t->fields()[i].type != 'M') continue;
      Value v;
      s = t->Get(rec.data(), static_cast<int>(i), &v);
    }
    if (!s.ok()) {
      problem(bin.memo, "kept plan " + std::to_string(r) + " cannot be read whole");
      return;
    }
  }
  CheckKeptTwice(fs, files, *t, report);
}

Status RepairRecycle(platform::FileSystem& fs, const PlanFiles& files, const Date& today,
                     const std::string& stamp, RepairResult* result) {
  CheckReport report;
  CheckRecycle(fs, files, &report);
  if (std::none_of(report.problems.begin(), report.problems.end(), [](const Problem& p) {
        return p.kind == ProblemKind::kRecycleDamaged && p.repairable;
      })) {
    return Status::OK();  // sound, or what is wrong is for the user to move away
  }
  const platform::RecyclePaths bin = platform::RecyclePathsFor(files.table);
  for (const std::string& path : {bin.table, bin.memo}) {
    if (!fs.Exists(path)) continue;
    std::string copy;
    Status s = KeepBackupCopy(fs, path, stamp, &copy);
    if (!s.ok()) return s;
    result->backups.push_back(copy);
  }
  std::unique_ptr<Table> t;
  if (!Table::Open(fs, bin.table, bin.memo, false, &t).ok()) {
    // Nothing of it can be read; the copies keep it, and the next erase starts a new one.
    Status s = fs.Remove(bin.table);
    if (s.ok() && fs.Exists(bin.memo)) s = fs.Remove(bin.memo);
    if (s.ok()) result->done.push_back(BaseName(bin.table) + ": set aside, unreadable");
    return s;
  }
  // Every record the file holds, with every text that can be read, written anew.
  const std::string work_memo = bin.memo;
  std::unique_ptr<platform::TableWriter> w;
  Status s = platform::TableWriter::Start(fs, bin.table, work_memo, t->fields(), today, &w);
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  uint32_t emptied = 0;
  for (uint32_t r = 1; s.ok() && r <= t->count(); ++r) {
    s = t->Read(r, rec.data());
    for (size_t i = 0; s.ok() && i < t->fields().size(); ++i) {
      const platform::FieldDesc& f = t->fields()[i];
      if (f.type != 'M') continue;
      Value v;
      uint32_t block = 0;
      std::string text;
      if (t->Get(rec.data(), static_cast<int>(i), &v).ok()) {
        if (const std::string* x = std::get_if<std::string>(&v)) text = *x;
      } else {
        ++emptied;
      }
      s = w->AddMemo(text, &block);
      platform::EncodeMemoRef(block, rec.data() + f.offset);
    }
    if (s.ok()) s = w->AddRecord(rec.data());
  }
  t.reset();
  if (s.ok()) s = w->Finish();
  if (!s.ok()) return s;
  result->done.push_back(
      BaseName(bin.table) + ": written anew" +
      (emptied ? ", " + std::to_string(emptied) + " unreadable texts left empty" : std::string()));
  return Status::OK();
}

}  // namespace companion
