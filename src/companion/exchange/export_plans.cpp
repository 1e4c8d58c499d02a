// Export of the plan table to CSV or JSON Lines.
#include "companion/exchange/export_plans.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "companion/exchange/csv.h"
#include "planfiles/section_text.h"
#include "companion/exchange/xlsx_sheet.h"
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

}  // namespace

Status ExportPlans(platform::FileSystem& fs, const PlanFiles& files, const ExportOptions& options,
                   const ExportSink& sink, ExportResult* result) {
  std::unique_ptr<platform::Table> t;
  Status s = platform::Table::Open(fs, files.table, files.memo, false, &t);
  if (!s.ok()) return OpenFailure(fs, files, s);
  std::string why;
  if (!planfiles::HasPlanLayout(*t, &why)) return Status::Corruption(files.table + " is no plan table: " + why);
  if (t->needs_repair()) {
    result->notes.push_back("the table's header counts more records than the file holds; "
                            "the records present are exported (quillbinder-files repair mends it)");
  }
  std::vector<uint32_t> order;
  order.reserve(t->count());
  if (!fs.Exists(files.index) || !IndexOrder(fs, files.index, t->count(), &order)) {
    result->notes.push_back("the index is missing or damaged, so the plans are in record order "
                            "(quillbinder-files repair rebuilds it)");
    order.clear();
    for (uint32_t r = 1; r <= t->count(); ++r) order.push_back(r);
  }

  const std::vector<std::string>& names = planfiles::PlanFieldOrder();
  std::vector<int> index;
  for (const std::string& n : names) index.push_back(t->FieldIndex(n));
  std::string out;
  std::unique_ptr<XlsxSheet> sheet;
  uint32_t sheet_row = 0;
  if (options.xlsx) {
    s = XlsxSheet::Create(&sheet);
    if (!s.ok()) return s;
    for (size_t i = 0; i < names.size(); ++i) {
      const platform::FieldDesc& f = t->fields()[static_cast<size_t>(index[i])];
      sheet->Header(static_cast<int>(i), names[i]);
      sheet->Column(static_cast<int>(i), f.type == 'M' ? 60 : f.type == 'D' ? 11 : f.type == 'N' ? 8 : 30);
    }
    if (options.deleted) sheet->Header(static_cast<int>(names.size()), "DELETED");
  } else if (!options.json_lines) {
    if (options.bom) out += "\xEF\xBB\xBF";
    for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + names[i];
    if (options.deleted) out += ",DELETED";
    out += "\r\n";
  }
  std::string cell;
  std::vector<std::string> memos(names.size());
  std::vector<std::pair<uint32_t, size_t>> blocks;  // (block, column) of the plan's sections
  std::vector<uint32_t> column_block(names.size());  // each memo column's block, 0 for none
  const bool csv = !sheet && !options.json_lines;
  std::string spill;  // a section that did not lie whole in the memo read window
  // Counts a plan written to `out` and hands `out` on once it has grown large.
  auto row_done = [&]() -> Status {
    ++result->plans;
    if (out.size() < kFlushBytes) return Status::OK();
    Status f = sink(out);
    if (f.ok()) out.clear();
    return f;
  };
  // The index order jumps all over the table. The records of each stretch of it are read in
  // file order into `held`, where they lie close enough to come in large reads, and emitted
  // from there in index order.
  const size_t len = t->record_length();
  const size_t most = std::max<size_t>(1, options.held_bytes / len);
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
    const bool dense = uint64_t{n} * kDenseGapBytes >= uint64_t{t->count()} * len;
    for (uint32_t k : file_order) {
      const uint32_t recno = order[from + k];
      const char* at = nullptr;
      uint32_t run = 0;
      s = dense ? t->ViewRun(recno, &at, &run) : t->View(recno, &at);
      if (!s.ok()) return Status::Corruption(files.table + ": record " + std::to_string(recno) +
                                             ": " + s.message());
      std::memcpy(held.data() + size_t{k} * len, at, len);
    }
    for (size_t place = 0; place < n; ++place) {
      const uint32_t recno = order[from + place];
      const char* rec = held.data() + place * len;
      const bool deleted = rec[0] == '*';
      if (deleted && !options.deleted) continue;
      auto unreadable = [&](size_t i) {
        return Status::Corruption(files.memo + ": the " + names[i] + " text of record " +
                                  std::to_string(recno) + " cannot be read");
      };
      // A plan's sections were mostly written together, so they lie in consecutive blocks: one
      // read fetches them all, and they are read from the first block on.
      blocks.clear();
      for (size_t i = 0; i < names.size(); ++i) {
        const platform::FieldDesc& f = t->fields()[static_cast<size_t>(index[i])];
        memos[i].clear();
        if (f.type != 'M') continue;
        uint32_t block = 0;
        if (!platform::DecodeMemoRef(rec + f.offset, &block)) return unreadable(i);
        column_block[i] = block;
        if (block != 0) blocks.emplace_back(block, i);
      }
      std::sort(blocks.begin(), blocks.end());
      if (!blocks.empty()) {
        s = t->PrefetchMemo(blocks.front().first, blocks.back().first);
        if (!s.ok()) return Status::Corruption(files.memo + ": " + s.message());
      }
      if (csv) {
        // Each field straight into the output: the sections from the memo file's read window.
        for (size_t i = 0; i < names.size(); ++i) {
          const platform::FieldDesc& f = t->fields()[static_cast<size_t>(index[i])];
          const char* raw = rec + f.offset;
          const auto length = static_cast<size_t>(f.length);
          if (i) out += ',';
          if (f.type == 'M') {
            std::string_view text;
            if (!t->ViewMemo(column_block[i], &spill, &text).ok()) return unreadable(i);
            planfiles::AppendStoredAsCsvField(text, true, &out);
          } else if (f.type == 'D') {
            if (!platform::Date::FromDtos(std::string_view(raw, length)).blank()) {
              // A sound date's digits are the stored ones.
              out.append(raw, 4);
              out += '-';
              out.append(raw + 4, 2);
              out += '-';
              out.append(raw + 6, 2);
            }
          } else if (f.type == 'N') {
            AppendCsvField(Trim(std::string_view(raw, length)), &out);
          } else {
            planfiles::AppendStoredAsCsvField(TrimRight(std::string_view(raw, length)), false, &out);
          }
        }
        if (options.deleted) out += deleted ? ",yes" : ",no";
        out += "\r\n";
        s = row_done();
        if (!s.ok()) return s;
        continue;
      }
      for (const auto& [block, i] : blocks) {
        if (!t->ReadMemo(block, &memos[i]).ok()) return unreadable(i);
      }
      if (sheet) {
        ++sheet_row;
        for (size_t i = 0; i < names.size(); ++i) {
          const platform::FieldDesc& f = t->fields()[static_cast<size_t>(index[i])];
          std::string_view raw(rec + f.offset, static_cast<size_t>(f.length));
          const int col = static_cast<int>(i);
          if (f.type == 'M') {
            // Line ends inside a cell are LF alone.
            std::string text = planfiles::StoredToUtf8(memos[i], true);
            std::string lf;
            lf.reserve(text.size());
            for (size_t k = 0; k < text.size(); ++k) {
              if (!(text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) {
                lf.push_back(text[k]);
              }
            }
            sheet->Text(sheet_row, col, lf, true);
          } else if (f.type == 'D') {
            platform::Date d = platform::Date::FromDtos(raw);
            if (!d.blank()) sheet->Date(sheet_row, col, d.year(), d.month(), d.day());
          } else if (f.type == 'N') {
            std::string_view v = Trim(raw);
            if (!v.empty()) sheet->Number(sheet_row, col, platform::ParseNumber(std::string(v)));
          } else {
            sheet->Text(sheet_row, col, planfiles::StoredToUtf8(TrimRight(raw), false), false);
          }
        }
        if (options.deleted) {
          sheet->Text(sheet_row, static_cast<int>(names.size()), deleted ? "yes" : "no", false);
        }
        ++result->plans;
        continue;
      }
      // The rest is JSON lines: CSV and the sheet took their paths above.
      out += '{';
      for (size_t i = 0; i < names.size(); ++i) {
        const platform::FieldDesc& f = t->fields()[static_cast<size_t>(index[i])];
        std::string_view raw(rec + f.offset, static_cast<size_t>(f.length));
        bool blank = false;  // a JSON null
        bool number = false;
        cell.clear();
        if (f.type == 'M') {
          cell = planfiles::StoredToUtf8(memos[i], true);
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
        out += i ? ",\"" : "\"";
        out += names[i] + "\":";
        if (blank) {
          out += "null";
        } else if (number) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "%.*f", f.decimals, platform::ParseNumber(cell));
          out += buf;
        } else {
          AppendJsonString(cell, &out);
        }
      }
      if (options.deleted) out += deleted ? ",\"DELETED\":true" : ",\"DELETED\":false";
      out += "}\n";
      s = row_done();
      if (!s.ok()) return s;
    }
  }
  if (sheet) {
    s = sheet->Finish(&out);
    if (!s.ok()) return s;
  }
  return sink(out);
}

}  // namespace companion
