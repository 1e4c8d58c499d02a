// Import of plans from CSV.
#include "companion/exchange/import_plans.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "companion/exchange/csv.h"
#include "companion/files/plan_check.h"
#include "companion/files/plan_index.h"
#include "companion/year/school_calendar.h"
#include "planfiles/section_text.h"
#include "platform/base/text.h"
#include "platform/db/file_swap.h"
#include "platform/db/in_place_change.h"
#include "platform/db/key_expr.h"
#include "platform/db/table.h"
#include "platform/db/table_format.h"
#include "platform/dos/file_names.h"

namespace companion {

using platform::Status;

namespace {

using platform::TrimRight;

// Checks one cell against its field and stores it through the engine's field encoding; false
// with `*why` when it does not fit. The sections are kept apart: their blocks are known only
// when they are written.
bool StoreCell(const platform::FieldDesc& f, int field, const std::string& cell, NewPlan* row,
               bool strict, std::string* why) {
  char* p = row->record.data() + f.offset;
  const auto length = static_cast<size_t>(f.length);
  if (f.type == 'M') {
    // A section as the section editor keeps it: every kind of line end a hard break, long
    // lines wrapped with soft breaks, so that it prints within the page as typed text does.
    std::string text;
    if (!planfiles::Utf8ToSection(cell, &text, why, strict)) return false;
    row->memos.emplace_back(field, std::move(text));
    return true;
  }
  if (f.type == 'C') {
    std::string stored;
    if (!planfiles::Utf8ToStored(TrimRight(cell), &stored, why, strict)) return false;
    if (stored.size() > length) {
      *why = "longer than " + std::to_string(length) + " characters";
      return false;
    }
    return platform::EncodeField(f, platform::Value{stored}, p).ok();
  }
  if (cell.find_first_not_of(' ') == std::string::npos) return true;  // blank stays blank
  if (f.type == 'D') {
    platform::Date d;
    if (!ParseIsoDate(cell, &d)) {
      *why = "\"" + cell + "\" is not a date (YYYY-MM-DD)";
      return false;
    }
    return platform::EncodeField(f, platform::Value{d}, p).ok();
  }
  // Numeric: an optional sign, digits, and as many decimals as the field has.
  std::string text = cell;
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  text = TrimRight(text);
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  size_t digits = 0, decimals = 0;
  bool point = false, valid = i < text.size();
  for (; valid && i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      (point ? decimals : digits)++;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      valid = false;
    }
  }
  if (!valid || digits + decimals == 0) {
    *why = "\"" + cell + "\" is not a number";
    return false;
  }
  const double value = std::strtod(text.c_str(), nullptr);
  if (f.decimals == 0 && value != static_cast<double>(static_cast<long long>(value))) {
    *why = "\"" + cell + "\" is not a whole number";
    return false;
  }
  if (decimals > static_cast<size_t>(f.decimals) ||
      !platform::EncodeField(f, platform::Value{value}, p).ok()) {
    *why = "\"" + cell + "\" does not fit in " + std::to_string(f.length) + " places";
    return false;
  }
  return true;
}

bool ParseDeleted(std::string cell, bool* deleted) {
  cell = platform::ToUpperAscii(TrimRight(cell));
  if (cell.empty() || cell == "NO" || cell == "N" || cell == "FALSE" || cell == "0") {
    *deleted = false;
  } else if (cell == "YES" || cell == "Y" || cell == "TRUE" || cell == "1" || cell == "*") {
    *deleted = true;
  } else {
    return false;
  }
  return true;
}

void RemoveAll(platform::FileSystem& fs, const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    if (fs.Exists(p)) fs.Remove(p).IgnoreError();  // clearing up after a failure already reported
  }
}

}  // namespace

Status OpenForChange(platform::FileSystem& fs, const PlanFiles& files,
                     std::unique_ptr<platform::Table>* table, IndexKey* key) {
  std::unique_ptr<platform::Table> t;
  Status s = OpenPlanTable(fs, files, &t);
  if (!s.ok()) return s;
  // Appending to a table whose count or end is wrong would cut off records the header does not
  // count, and a memo header in doubt would be carried on. A wrong plan count is set right by
  // the change's own count, a damaged section stays as damaged as it was, and the index is
  // rebuilt from the table (or, when no key changes, left as it was): none is read here, as a
  // change of a few records reads no more than it must.
  CheckReport check;
  s = CheckPlanFiles(fs, files, &check, true);
  if (!s.ok()) return s;
  for (const Problem& p : check.problems) {
    // Texts no plan uses at the memo file's end stay as dead as they were: a change appends
    // after them and loses nothing.
    if (p.kind == ProblemKind::kPlanCount || p.kind == ProblemKind::kMemoReference ||
        p.kind == ProblemKind::kMemoDeadSpace) {
      continue;
    }
    return Status::Corruption(BaseName(p.file) + ": " + p.text +
                              "; the plan files need repair first (quillbinder-files repair)");
  }
  if (!ReadIndexKey(fs, files.index, *t, key)) {
    return Status::Corruption(files.index + " cannot be read; repair it first");
  }
  *table = std::move(t);
  return Status::OK();
}

Status ImportPlans(platform::FileSystem& fs, const PlanFiles& files, std::string_view csv,
                   const ImportOptions& options, const platform::Date& today,
                   ImportResult* result) {
  std::unique_ptr<platform::Table> t;
  IndexKey key;
  Status s = OpenForChange(fs, files, &t, &key);
  if (!s.ok()) return s;
  std::string why;

  // The header line says which field each column fills.
  CsvReader reader(csv);
  CsvRecord header;
  if (!reader.Next(&header)) return Status::InvalidArgument("the file is empty");
  if (!header.error.empty()) {
    return Status::InvalidArgument("line " + std::to_string(header.line) + ": " + header.error);
  }
  constexpr int kDeletedColumn = -2;
  std::vector<int> field_of;  // per column: a field index, or kDeletedColumn
  for (const std::string& raw : header.fields) {
    std::string name = platform::ToUpperAscii(TrimRight(raw));
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    int f = name == "DELETED" ? kDeletedColumn : t->FieldIndex(name);
    if (f == -1) {
      return Status::InvalidArgument("line " + std::to_string(header.line) + ": \"" + raw +
                                     "\" is no field of the plan table");
    }
    for (int seen : field_of) {
      if (seen == f) {
        return Status::InvalidArgument("line " + std::to_string(header.line) + ": column \"" + raw +
                                       "\" appears twice");
      }
    }
    field_of.push_back(f);
  }

  PlanChanges changes;
  std::vector<NewPlan>& rows = changes.added;
  CsvRecord r;
  while (reader.Next(&r)) {
    std::string line = "line " + std::to_string(r.line) + ": ";
    if (!r.error.empty()) {
      result->refused.push_back(line + r.error);
      continue;
    }
    if (r.fields.size() != field_of.size()) {
      result->refused.push_back(line + std::to_string(r.fields.size()) +
                                " fields, the header has " + std::to_string(field_of.size()));
      continue;
    }
    NewPlan row;
    row.record = t->BlankRecord();
    bool good = true;
    for (size_t c = 0; c < field_of.size() && good; ++c) {
      if (field_of[c] == kDeletedColumn) {
        good = ParseDeleted(r.fields[c], &row.deleted);
        if (!good)
          result->refused.push_back(line + "DELETED: \"" + r.fields[c] + "\" is not yes or no");
        continue;
      }
      const platform::FieldDesc& f = t->fields()[static_cast<size_t>(field_of[c])];
      if (!StoreCell(f, field_of[c], r.fields[c], &row, options.strict, &why)) {
        result->refused.push_back(line + f.name + ": " + why);
        good = false;
      }
    }
    if (good) {
      if (row.deleted) row.record[0] = platform::kDeletedFlag;
      rows.push_back(std::move(row));
    }
  }
  if (!result->refused.empty() && !options.skip_bad) return Status::OK();
  if (rows.empty()) return Status::OK();
  t.reset();
  WriteResult written;
  s = WritePlanChanges(fs, files, key, changes, today, &written);
  result->counted = written.counted;
  result->written = written.written;
  result->count_capped_at = written.count_capped_at;
  if (written.written) result->added = static_cast<uint32_t>(rows.size());
  return s;
}

namespace {

std::vector<std::string> WorkFiles(std::vector<std::string> work,
                                   const std::vector<std::pair<std::string, std::string>>& also) {
  for (const auto& [from, to] : also) work.push_back(from);
  return work;
}

// Puts `renames` (the plan files' work copies, then changes.also_replaced) in place as one step,
// through the journal the table's open finishes. `*written` is set once the journal holds the
// step: from then on the new files are the plans, put in place by whoever next opens the table
// if this run cannot. Before that, a failure removes every work file.
Status SwapInPlanFiles(platform::FileSystem& fs, const PlanFiles& files,
                       const std::vector<std::pair<std::string, std::string>>& renames,
                       const std::vector<std::string>& work, bool* written) {
  const std::string journal = platform::PendingSwapPath(files.table);
  Status s = platform::SwapInFiles(fs, journal, renames);
  *written = s.ok() || fs.Exists(journal);
  if (s.ok()) return s;
  if (*written) {
    return Status::IOError("the plans were written but could not all be put in place (" +
                           s.message() + "); the next open of the plan files finishes it");
  }
  RemoveAll(fs, work);
  return s;
}

// Plans appended (and records rewritten in the same step): the texts on the end of the memo
// file in place, and the records on the end of the table file in place too when no record is
// rewritten (else the table is written whole under a work name), the index written whole under
// a work name, all swapped in. The swap retires the cut-back record in the same journal, so the
// record is live exactly while the old index is: a stop before the swap, and any failure, cut
// the files back to where they ended.
Status AppendPlans(platform::FileSystem& fs, const PlanFiles& files, const IndexKey& key,
                   const PlanChanges& changes, const platform::Date& today, WriteResult* result) {
  const std::string table_work = WorkPathFor(files.table), index_work = WorkPathFor(files.index);
  std::unique_ptr<platform::Table> w;
  bool in_place = changes.rewritten.empty();
  Status s;
  // Opened before the cut-back record is written: an open with a live record cuts back.
  if (in_place) s = platform::Table::Open(fs, files.table, files.memo, true, &w);
  if (s.ok())
    s = platform::WriteCutBack(fs, files.table, files.memo, in_place ? &in_place : nullptr);
  const bool cut_back_written = s.ok();
  const uint32_t old_count = w != nullptr ? w->count() : 0;
  if (!in_place) w.reset();
  const std::vector<std::string> work =
      WorkFiles(in_place ? std::vector<std::string>{index_work}
                         : std::vector<std::string>{table_work, index_work},
                changes.also_replaced);
  if (s.ok() && !in_place) s = CopyFile(fs, files.table, table_work);
  if (s.ok() && !in_place) s = platform::Table::Open(fs, table_work, files.memo, true, &w);
  if (s.ok()) {
    w->set_today(today);
    // The cut-back record restores the files whole, so the appends may go in large pieces.
    w->GatherAppends();
  }
  for (size_t i = 0; s.ok() && i < changes.rewritten.size(); ++i) {
    s = w->Write(changes.rewritten[i].first, changes.rewritten[i].second.data());
  }
  std::string record;
  auto append = [&](const NewPlan& row) {
    record = row.record;
    Status a;
    for (size_t c = 0; a.ok() && c < row.memos.size(); ++c) {
      const platform::FieldDesc& f = w->fields()[static_cast<size_t>(row.memos[c].first)];
      if (f.type != 'M' || row.memos[c].second.empty()) continue;
      uint32_t block = 0;
      a = w->AppendMemo(row.memos[c].second, &block);
      platform::EncodeMemoRef(block, record.data() + f.offset);
    }
    if (a.ok()) a = w->Append(record.data());
    if (a.ok() && !row.deleted) ++result->counted;
    return a;
  };
  for (size_t i = 0; s.ok() && i < changes.added.size(); ++i) s = append(changes.added[i]);
  if (s.ok() && changes.more_added) s = changes.more_added(append);
  if (s.ok()) s = w->Sync();
  if (s.ok() && in_place) {
    s = BuildPlanIndexAfterAppend(fs, *w, files.index, old_count, index_work, key);
  } else if (s.ok()) {
    s = BuildPlanIndex(fs, *w, index_work, key);
  }
  w.reset();
  if (s.ok()) {
    std::vector<std::pair<std::string, std::string>> renames;
    if (!in_place) renames.emplace_back(table_work, files.table);
    renames.emplace_back(index_work, files.index);
    renames.insert(renames.end(), changes.also_replaced.begin(), changes.also_replaced.end());
    renames.emplace_back(platform::CutBackPath(files.table),
                         platform::RetiredCutBackPath(files.table));
    s = SwapInPlanFiles(fs, files, renames, work, &result->written);
    if (s.ok()) {
      // Only a marker now; the next open removes it when this cannot.
      fs.Remove(platform::RetiredCutBackPath(files.table)).IgnoreError();
    }
    if (result->written) return s;
  } else {
    RemoveAll(fs, work);
  }
  result->counted = 0;
  if (cut_back_written) {
    // The failure said is the change's own; a cut-back that fails too is done by the next open.
    platform::CutBack(fs, files.table, files.memo).IgnoreError();
  }
  return s;
}

// Records rewritten and nothing appended: the memo file stays as it is; the new records go
// through a redo log that the swap puts in place with the new index (written only when a key
// changed), then into the table.
Status RewriteInPlace(platform::FileSystem& fs, const PlanFiles& files, const IndexKey& key,
                      const PlanChanges& changes, const platform::Date& today,
                      WriteResult* result) {
  std::unique_ptr<platform::Table> t;
  Status s = platform::Table::Open(fs, files.table, files.memo, false, &t);
  if (!s.ok()) return s;
  // In record order, as the index is built and the table read; a copy only when they are not.
  auto by_recno = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::vector<std::pair<uint32_t, std::string>> sorted;
  if (!std::is_sorted(changes.rewritten.begin(), changes.rewritten.end(), by_recno)) {
    sorted = changes.rewritten;
    std::stable_sort(sorted.begin(), sorted.end(), by_recno);
  }
  const std::vector<std::pair<uint32_t, std::string>>& records =
      sorted.empty() ? changes.rewritten : sorted;
  platform::KeyExpr expr;
  s = platform::KeyExpr::Parse(key.expression, t->fields(), &expr);
  if (!s.ok()) return s;
  const size_t length = static_cast<size_t>(t->record_length());
  std::vector<platform::FilePatch> patches;
  char date_and_count[7];
  platform::EncodeDateAndCount(today, t->count(), date_and_count);
  if (!today.blank()) patches.emplace_back(1, std::string(date_and_count, sizeof date_and_count));
  bool keys_changed = false;
  std::string old(length, ' '), old_key, new_key;
  for (const auto& [recno, bytes] : records) {
    if (recno == 0 || recno > t->count() || bytes.size() < length) {
      return Status::InvalidArgument("no such record");
    }
    s = t->Read(recno, old.data());
    if (!s.ok()) return s;
    old_key.clear();
    new_key.clear();
    expr.Evaluate(old.data(), &old_key);
    expr.Evaluate(bytes.data(), &new_key);
    keys_changed = keys_changed || old_key != new_key;
    // Only the bytes that change (a bump's are the dates): the log stays small.
    size_t first = 0, last = length;
    while (first < length && old[first] == bytes[first]) ++first;
    while (last > first && old[last - 1] == bytes[last - 1]) --last;
    if (first == last) continue;
    patches.emplace_back(t->header_length() + uint64_t{recno - 1} * length + first,
                         bytes.substr(first, last - first));
  }
  const std::string index_work = WorkPathFor(files.index);
  const std::string redo = platform::TableRedoPath(files.table), redo_work = WorkPathFor(redo);
  std::vector<std::pair<std::string, std::string>> renames;
  if (keys_changed) {
    s = BuildPlanIndex(fs, *t, index_work, key, &records);
    renames.emplace_back(index_work, files.index);
  }
  t.reset();
  sorted = {};
  if (s.ok()) s = platform::WriteRedoLog(fs, redo_work, patches);
  patches.clear();
  renames.emplace_back(redo_work, redo);
  renames.insert(renames.end(), changes.also_replaced.begin(), changes.also_replaced.end());
  const std::vector<std::string> work = WorkFiles({index_work, redo_work}, changes.also_replaced);
  if (!s.ok()) {
    RemoveAll(fs, work);
    return s;
  }
  s = SwapInPlanFiles(fs, files, renames, work, &result->written);
  if (!s.ok()) return s;
  s = platform::ApplyTableRedo(fs, files.table);
  if (!s.ok()) {
    return Status::IOError("the plans were written but not yet into " + files.table + " (" +
                           s.message() + "); the next open of the plan files finishes it");
  }
  return Status::OK();
}

}  // namespace

std::string CountCappedNote(double max_count) {
  if (max_count <= 0) return "";
  return "; the plan count stays at " + std::to_string(static_cast<long long>(max_count)) +
         ", the most its field holds";
}

Status WritePlanChanges(platform::FileSystem& fs, const PlanFiles& files, const IndexKey& key,
                        const PlanChanges& changes, const platform::Date& today,
                        WriteResult* result) {
  Status s = changes.added.empty() && !changes.more_added
                 ? RewriteInPlace(fs, files, key, changes, today, result)
                 : AppendPlans(fs, files, key, changes, today, result);
  if (!s.ok()) return s;
  if (!files.settings.empty() && result->counted > 0) {
    planfiles::Settings st;
    s = planfiles::ReadSettings(fs, files.settings, &st);
    if (s.ok()) {
      s = WritePlanCount(fs, files.settings, std::min(st.FET + result->counted, st.max_count),
                         today);
      if (s.ok() && st.FET + result->counted > st.max_count) result->count_capped_at = st.max_count;
    }
    if (!s.ok()) {
      return Status::IOError("the plans were written but the plan count in " + files.settings +
                             " could not be raised (" + s.message() +
                             "); quillbinder-files repair sets it");
    }
  }
  return Status::OK();
}

}  // namespace companion
