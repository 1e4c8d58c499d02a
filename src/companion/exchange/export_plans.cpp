// Export of the plan table to CSV, JSON Lines or a spreadsheet.
#include "companion/exchange/export_plans.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "companion/exchange/csv.h"
#include "companion/exchange/xlsx_sheet.h"
#include "companion/files/plan_reading.h"
#include "planfiles/section_text.h"
#include "platform/db/ntx_index.h"
#include "platform/db/table.h"

namespace companion {

using platform::Status;

namespace {

constexpr size_t kFlushBytes = 1 << 20;
// The average distance in the file between the records of a stretch of the index order below
// which the table is read in large pieces.
constexpr uint64_t kDenseGapBytes = 4096;

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
std::string_view Trim(std::string_view s) {
  s = TrimRight(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

void AppendJsonString(std::string_view utf8, std::string* out) {
  *out += '"';
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) {
      // Copy the run of characters that need no escape at once.
      size_t end = i + 1;
      while (end < utf8.size() && utf8[end] != '"' && utf8[end] != '\\' &&
             static_cast<unsigned char>(utf8[end]) >= 0x20) {
        ++end;
      }
      out->append(utf8.data() + i, end - i);
      i = end - 1;
      continue;
    }
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          *out += buf;
        } else {
          *out += c;
        }
    }
  }
  *out += '"';
}

// The record numbers in index order, deleted ones included; false when the index cannot be
// walked to its end.
bool IndexOrder(platform::FileSystem& fs, const std::string& path, uint32_t count,
                std::vector<uint32_t>* order) {
  std::unique_ptr<platform::NtxIndex> x;
  if (!platform::NtxIndex::Open(fs, path, false, count, &x).ok()) return false;
  // The cursor meets equal keys in the order the file holds them, whatever their records.
  platform::NtxCursor c;
  bool found = false;
  Status s = x->CursorSeek(&c, "", 0, &found);
  while (s.ok() && found) {
    order->push_back(c.entry.recno);
    s = x->CursorNext(&c, &found);
  }
  return s.ok();
}

// What every row of an export reads: the table, the columns in the program's order, and the
// sections of the plan at hand.
struct ExportRows {
  ExportRows(platform::Table& table, const PlanFiles& plan_files)
      : t(table), files(plan_files), names(planfiles::PlanFieldOrder()) {
    for (const std::string& n : names) index.push_back(t.FieldIndex(n));
    memos.resize(names.size());
    column_block.resize(names.size());
  }
  const platform::FieldDesc& field(size_t i) const {
    return t.fields()[static_cast<size_t>(index[i])];
  }
  // A section that cannot be read: damage stays Corruption, any other failure (an I/O error)
  // keeps its kind; both name the section and the record.
  Status Unreadable(size_t i, uint32_t recno, const Status& s) const {
    const std::string what =
        files.memo + ": the " + names[i] + " text of record " + std::to_string(recno);
    if (s.code() == Status::Code::kCorruption || s.ok()) {
      return Status::Corruption(what + " cannot be read");
    }
    return Status::IOError(what + " cannot be read: " + s.message());
  }

  // Finds the blocks of the record's sections and reads them ahead in one read: a plan's
  // sections were mostly written together, so they lie in consecutive blocks.
  Status LocateSections(const char* rec, uint32_t recno) {
    blocks.clear();
    for (size_t i = 0; i < names.size(); ++i) {
      memos[i].clear();
      if (field(i).type != 'M') continue;
      uint32_t block = 0;
      if (!platform::DecodeMemoRef(rec + field(i).offset, &block)) return Unreadable(i, recno, {});
      column_block[i] = block;
      if (block != 0) blocks.emplace_back(block, i);
    }
    std::sort(blocks.begin(), blocks.end());
    if (blocks.empty()) return Status::OK();
    Status s = t.PrefetchMemo(blocks.front().first, blocks.back().first);
    if (s.code() == Status::Code::kCorruption) {
      return Status::Corruption(files.memo + ": " + s.message());
    }
    return s;
  }
  // Reads the located sections whole, from the first block on.
  Status ReadSections(uint32_t recno) {
    for (const auto& [block, i] : blocks) {
      Status s = t.ReadMemo(block, &memos[i]);
      if (!s.ok()) return Unreadable(i, recno, s);
    }
    return Status::OK();
  }

  platform::Table& t;
  const PlanFiles& files;
  const std::vector<std::string>& names;
  std::vector<int> index;
  std::vector<std::string> memos;
  std::vector<std::pair<uint32_t, size_t>> blocks;  // (block, column) of the plan's sections
  std::vector<uint32_t> column_block;               // each memo column's block, 0 for none
  std::string spill;  // a section that did not lie whole in the memo read window
  std::string cell;
};

// The order of the export: the index's, or record order (with a note) when it cannot be read.
void ExportOrder(platform::FileSystem& fs, const PlanFiles& files, const platform::Table& t,
                 std::vector<uint32_t>* order, ExportResult* result) {
  if (t.needs_repair()) {
    result->notes.push_back(
        "the table's header counts more records than the file holds; "
        "the records present are exported (quillbinder-files repair mends it)");
  }
  order->reserve(t.count());
  if (fs.Exists(files.index) && IndexOrder(fs, files.index, t.count(), order)) return;
  result->notes.push_back(
      "the index is missing or damaged, so the plans are in record order "
      "(quillbinder-files repair rebuilds it)");
  order->clear();
  for (uint32_t r = 1; r <= t.count(); ++r) order->push_back(r);
}

// The header line of CSV, or the header row of the sheet; JSON Lines has none.
void StartExport(const ExportRows& x, const ExportOptions& options, XlsxSheet* sheet,
                 std::string* out) {
  const std::vector<std::string>& names = x.names;
  if (sheet) {
    for (size_t i = 0; i < names.size(); ++i) {
      const char type = x.field(i).type;
      sheet->Header(static_cast<int>(i), names[i]);
      const int width = type == 'M' ? 60 : type == 'D' ? 11 : type == 'N' ? 8 : 30;
      sheet->Column(static_cast<int>(i), width);
    }
    if (options.deleted) sheet->Header(static_cast<int>(names.size()), "DELETED");
  } else if (!options.json_lines) {
    if (options.bom) *out += "\xEF\xBB\xBF";
    for (size_t i = 0; i < names.size(); ++i) *out += (i ? "," : "") + names[i];
    if (options.deleted) *out += ",DELETED";
    *out += "\r\n";
  }
}

// One CSV row, each field straight into the output: the sections from the memo file's read
// window.
Status AppendCsvRow(ExportRows& x, const char* rec, uint32_t recno, bool deleted,
                    const ExportOptions& options, std::string* out) {
  for (size_t i = 0; i < x.names.size(); ++i) {
    const platform::FieldDesc& f = x.field(i);
    const char* raw = rec + f.offset;
    const auto length = static_cast<size_t>(f.length);
    if (i) *out += ',';
    if (f.type == 'M') {
      std::string_view text;
      Status s = x.t.ViewMemo(x.column_block[i], &x.spill, &text);
      if (!s.ok()) return x.Unreadable(i, recno, s);
      planfiles::AppendStoredAsCsvField(text, true, out);
    } else if (f.type == 'D') {
      if (!platform::Date::FromDtos(std::string_view(raw, length)).blank()) {
        // A sound date's digits are the stored ones.
        out->append(raw, 4);
        *out += '-';
        out->append(raw + 4, 2);
        *out += '-';
        out->append(raw + 6, 2);
      }
    } else if (f.type == 'N') {
      AppendCsvField(Trim(std::string_view(raw, length)), out);
    } else {
      planfiles::AppendStoredAsCsvField(TrimRight(std::string_view(raw, length)), false, out);
    }
  }
  if (options.deleted) *out += deleted ? ",yes" : ",no";
  *out += "\r\n";
  return Status::OK();
}

// One row of the sheet (the sections read beforehand).
void AddSheetRow(const ExportRows& x, const char* rec, bool deleted, const ExportOptions& options,
                 XlsxSheet* sheet, uint32_t row) {
  for (size_t i = 0; i < x.names.size(); ++i) {
    const platform::FieldDesc& f = x.field(i);
    std::string_view raw(rec + f.offset, static_cast<size_t>(f.length));
    const int col = static_cast<int>(i);
    if (f.type == 'M') {
      sheet->Text(row, col, planfiles::ToUtf8Lines(x.memos[i]), true);
    } else if (f.type == 'D') {
      platform::Date d = platform::Date::FromDtos(raw);
      if (!d.blank()) sheet->Date(row, col, d.year(), d.month(), d.day());
    } else if (f.type == 'N') {
      std::string_view v = Trim(raw);
      if (!v.empty()) sheet->Number(row, col, platform::ParseNumber(std::string(v)));
    } else {
      sheet->Text(row, col, planfiles::StoredToUtf8(TrimRight(raw), false), false);
    }
  }
  if (options.deleted) {
    sheet->Text(row, static_cast<int>(x.names.size()), deleted ? "yes" : "no", false);
  }
}

// One JSON Lines object (the sections read beforehand).
void AppendJsonRow(ExportRows& x, const char* rec, bool deleted, const ExportOptions& options,
                   std::string* out) {
  *out += '{';
  for (size_t i = 0; i < x.names.size(); ++i) {
    const platform::FieldDesc& f = x.field(i);
    std::string_view raw(rec + f.offset, static_cast<size_t>(f.length));
    bool blank = false;  // a JSON null
    bool number = false;
    std::string& cell = x.cell;
    cell.clear();
    if (f.type == 'M') {
      cell = planfiles::StoredToUtf8(x.memos[i], true);
    } else if (f.type == 'D') {
      platform::Date d = platform::Date::FromDtos(raw);
      if (d.blank()) {
        blank = true;
      } else {
        std::string dtos = d.Dtos();
        cell = dtos.substr(0, 4) + "-" + dtos.substr(4, 2) + "-" + dtos.substr(6, 2);
      }
    } else if (f.type == 'N') {
      cell = std::string(Trim(raw));
      blank = cell.empty();
      number = true;
    } else {
      cell = planfiles::StoredToUtf8(TrimRight(raw), false);
    }
    *out += i ? ",\"" : "\"";
    *out += x.names[i] + "\":";
    if (blank) {
      *out += "null";
    } else if (number) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.*f", f.decimals, platform::ParseNumber(cell));
      *out += buf;
    } else {
      AppendJsonString(cell, out);
    }
  }
  if (options.deleted) *out += deleted ? ",\"DELETED\":true" : ",\"DELETED\":false";
  *out += "}\n";
}

// Calls `each` with every record in `order`. The index order jumps all over the table: the
// records of each stretch of it are read in file order into a buffer of `held_bytes`, where
// they lie close enough to come in large reads, and handed on from there in index order.
Status ForEachInOrder(platform::Table& t, const PlanFiles& files,
                      const std::vector<uint32_t>& order, size_t held_bytes,
                      const std::function<Status(uint32_t, const char*)>& each) {
  const size_t len = t.record_length();
  const size_t most = std::max<size_t>(1, held_bytes / len);
  const size_t stretches = (order.size() + most - 1) / most;
  const size_t stretch = stretches == 0 ? 0 : (order.size() + stretches - 1) / stretches;
  std::string held;
  std::vector<uint32_t> file_order;  // places in the stretch, by record number
  for (size_t from = 0; from < order.size(); from += stretch) {
    const size_t n = std::min(stretch, order.size() - from);
    file_order.resize(n);
    for (size_t k = 0; k < n; ++k) file_order[k] = static_cast<uint32_t>(k);
    std::sort(file_order.begin(), file_order.end(),
              [&](uint32_t a, uint32_t b) { return order[from + a] < order[from + b]; });
    held.resize(n * len);
    // Records a few apart come in large reads; sparse ones one by one.
    const bool dense = uint64_t{n} * kDenseGapBytes >= uint64_t{t.count()} * len;
    for (uint32_t k : file_order) {
      const uint32_t recno = order[from + k];
      const char* at = nullptr;
      uint32_t run = 0;
      Status s = dense ? t.ViewRun(recno, &at, &run) : t.View(recno, &at);
      if (!s.ok()) return PlanReadFailure(files, recno, s);
      std::memcpy(held.data() + size_t{k} * len, at, len);
    }
    for (size_t place = 0; place < n; ++place) {
      Status s = each(order[from + place], held.data() + place * len);
      if (!s.ok()) return s;
    }
  }
  return Status::OK();
}

}  // namespace

Status ExportPlans(platform::FileSystem& fs, const PlanFiles& files, const ExportOptions& options,
                   const ExportSink& sink, ExportResult* result) {
  std::unique_ptr<platform::Table> t;
  Status s = OpenPlanTable(fs, files, &t);
  if (!s.ok()) return s;
  std::vector<uint32_t> order;
  ExportOrder(fs, files, *t, &order, result);
  ExportRows rows(*t, files);
  std::unique_ptr<XlsxSheet> sheet;
  if (options.xlsx) {
    s = XlsxSheet::Create(&sheet);
    if (!s.ok()) return s;
  }
  std::string out;
  StartExport(rows, options, sheet.get(), &out);
  uint32_t sheet_row = 0;
  s = ForEachInOrder(*t, files, order, options.held_bytes, [&](uint32_t recno, const char* rec) {
    const bool deleted = rec[0] == '*';
    if (deleted && !options.deleted) return Status::OK();
    Status r = rows.LocateSections(rec, recno);
    if (r.ok() && !sheet && !options.json_lines) {
      r = AppendCsvRow(rows, rec, recno, deleted, options, &out);
    } else if (r.ok()) {
      r = rows.ReadSections(recno);
      if (r.ok() && sheet) AddSheetRow(rows, rec, deleted, options, sheet.get(), ++sheet_row);
      if (r.ok() && !sheet) AppendJsonRow(rows, rec, deleted, options, &out);
    }
    if (!r.ok()) return r;
    // Counts the plan and hands the output on once it has grown large.
    ++result->plans;
    if (sheet || out.size() < kFlushBytes) return Status::OK();
    r = sink(out);
    if (r.ok()) out.clear();
    return r;
  });
  if (!s.ok()) return s;
  if (sheet) {
    s = sheet->Finish(&out);
    if (!s.ok()) return s;
  }
  return sink(out);
}

}  // namespace companion
