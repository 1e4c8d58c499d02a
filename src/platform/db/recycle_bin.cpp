// Keeping the records a compaction drops in the recycle table beside their table.
#include "platform/db/recycle_bin.h"

#include <memory>

#include "platform/dos/file_names.h"

namespace platform {

RecyclePaths RecyclePathsFor(const std::string& table_path) {
  return {ReplaceExtension(table_path, ".RCY"), ReplaceExtension(table_path, ".RCT")};
}

std::vector<FieldDesc> RecycleFields(const std::vector<FieldDesc>& fields) {
  std::vector<FieldDesc> out = fields;
  FieldDesc gone;
  gone.name = kGoneField;
  gone.type = 'D';
  gone.length = 8;
  out.push_back(gone);
  FieldDesc kept;
  kept.name = kKeptField;
  kept.type = 'N';
  kept.length = kKeptWidth;
  out.push_back(kept);
  return out;
}

namespace {

// True when `have` is `want`, or `want` without its last field (a recycle table made before
// KEPT).
bool SameLayout(const std::vector<FieldDesc>& want, const std::vector<FieldDesc>& have) {
  if (want.size() != have.size() && want.size() != have.size() + 1) return false;
  for (size_t i = 0; i < have.size(); ++i) {
    if (!EqualsIgnoreCase(want[i].name, have[i].name) || want[i].type != have[i].type ||
        want[i].length != have[i].length || want[i].decimals != have[i].decimals) {
      return false;
    }
  }
  return true;
}

// True when every field of `rec` is blank: a record appended and given up before anything was
// typed into it, with nothing to put back.
bool Blank(const std::vector<FieldDesc>& fields, const char* rec) {
  for (const FieldDesc& f : fields) {
    const char* at = rec + f.offset;
    if (f.type == 'M') {
      uint32_t block = 0;
      if (!DecodeMemoRef(at, &block) || block != 0) return false;
    } else if (std::string_view(at, static_cast<size_t>(f.length)).find_first_not_of(' ') !=
               std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The number the last record is known by (its KEPT, or its record number when it has none);
// 0 for an empty table.
Status LastKeptNumber(Table& t, double* number) {
  *number = t.count();
  const int kept = t.FieldIndex(kKeptField);
  if (kept < 0 || t.count() == 0) return Status::OK();
  std::string rec(static_cast<size_t>(t.record_length()), ' ');
  Value v;
  Status s = t.Read(t.count(), rec.data());
  if (s.ok()) s = t.Get(rec.data(), kept, &v);
  if (!s.ok()) return s;
  if (const double* d = std::get_if<double>(&v); d != nullptr && *d > *number) *number = *d;
  return Status::OK();
}

}  // namespace

Status RecycleMarked(FileSystem& fs, Table& from, const RecyclePaths& bin, const Date& today,
                     uint32_t* kept) {
  *kept = 0;
  const size_t len = static_cast<size_t>(from.record_length());
  std::vector<uint32_t> marked;
  for (uint32_t r = 1; r <= from.count(); ++r) {
    const char* at = nullptr;
    Status s = from.View(r, &at);
    if (!s.ok()) return s;
    if (at[0] == kDeletedFlag && !Blank(from.fields(), at)) marked.push_back(r);
  }
  std::string rec(len, ' ');
  if (marked.empty()) return Status::OK();

  const std::vector<FieldDesc> fields = RecycleFields(from.fields());
  if (!fs.Exists(bin.table)) {
    Status s = Table::Create(fs, bin.table, bin.memo, fields, today);
    if (!s.ok()) return s;
  }
  // A recycling stopped between a text and the header that counts it leaves the text past the
  // next free block, where no record points: cut it off, or the memo file refuses appends.
  uint64_t cut = 0;
  ReclaimMemoTail(fs, bin.table, bin.memo, &cut)
      .IgnoreError();  // a memo file that cannot be judged is reported by the open below
  std::unique_ptr<Table> out;
  Status s = Table::Open(fs, bin.table, bin.memo, true, &out);
  if (!s.ok()) return s;
  if (out->needs_repair()) return Status::Corruption(Fault::kTableDamaged);
  if (!SameLayout(fields, out->fields())) {
    return Status::Corruption("recycle table of another layout");
  }
  out->set_today(today);
  double number = 0;
  s = LastKeptNumber(*out, &number);
  if (!s.ok()) return s;

  // Texts first: a record is only written once every text it refers to is on disk.
  const int gone = out->FieldIndex(kGoneField);
  const int kept_field = out->FieldIndex(kKeptField);
  std::vector<std::string> records;
  for (uint32_t r : marked) {
    s = from.Read(r, rec.data());
    if (!s.ok()) return s;
    std::string copy = out->BlankRecord();
    for (size_t i = 0; s.ok() && i < from.fields().size(); ++i) {
      const FieldDesc& f = from.fields()[i];
      if (f.type == 'M') {
        Value v;
        s = from.Get(rec.data(), static_cast<int>(i), &v);
        if (s.ok()) s = out->Set(copy.data(), static_cast<int>(i), v);
      } else {
        copy.replace(static_cast<size_t>(out->fields()[i].offset), static_cast<size_t>(f.length),
                     rec, static_cast<size_t>(f.offset), static_cast<size_t>(f.length));
      }
    }
    if (s.ok()) s = out->Set(copy.data(), gone, Value(today));
    if (s.ok() && kept_field >= 0) s = out->Set(copy.data(), kept_field, Value(++number));
    if (!s.ok()) return s;
    records.push_back(std::move(copy));
  }
  s = out->Sync();
  for (size_t i = 0; s.ok() && i < records.size(); ++i) s = out->Append(records[i].data());
  if (s.ok()) s = out->Sync();
  if (s.ok()) *kept = static_cast<uint32_t>(records.size());
  return s;
}

}  // namespace platform
