// Reading the settings record through the engine's table.
#include "planfiles/settings_record.h"

#include <memory>

#include "platform/base/text.h"
#include "platform/db/table.h"

namespace planfiles {

using platform::Status;

namespace {

// A character field's text without its trailing blanks; `*out` stays as it is when the field
// is missing or holds no text.
Status TextField(platform::Table& t, const std::string& rec, int i, std::string* out) {
  // A negative index means the table lacks the field. That counts as success, which is what makes
  // the optional fields optional.
  if (i < 0) return Status::OK();
  platform::Value v;
  Status s = t.Get(rec.data(), i, &v);
  if (s.ok()) {
    if (const std::string* text = std::get_if<std::string>(&v)) *out = platform::TrimRight(*text);
  }
  return s;
}

}  // namespace

Status ReadSettings(platform::FileSystem& fs, const std::string& path, Settings* out) {
  std::unique_ptr<platform::Table> t;
  Status s = platform::Table::Open(fs, path, "", false, &t);
  if (!s.ok()) return s;
  // Checked before the read, since record 1 is asked for unconditionally below.
  if (t->count() < 1) return Status::Corruption(path + ": the settings table holds no record");
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  s = t->Read(1, rec.data());
  if (!s.ok()) return s;
  const int dat = t->FieldIndex(kDataDrive), fn = t->FieldIndex(kBaseName);
  const int fet = t->FieldIndex(kPlanCount);
  // The required fields are checked before anything is written to `*out`, so a table lacking one
  // leaves the caller's settings untouched. A failure further down can leave them partly filled.
  if (dat < 0 || fn < 0 || fet < 0) {
    return Status::Corruption(path + ": the settings table lacks " + kDataDrive + ", " + kBaseName +
                              " or " + kPlanCount);
  }
  s = TextField(*t, rec, dat, &out->DAT);
  if (s.ok()) s = TextField(*t, rec, fn, &out->FN);
  if (s.ok()) s = TextField(*t, rec, t->FieldIndex(kTeacher), &out->teacher);
  if (s.ok()) s = TextField(*t, rec, t->FieldIndex(kSchool), &out->school);
  if (s.ok()) s = TextField(*t, rec, t->FieldIndex(kDateForm), &out->date_form);
  // The loop stops at the first failed field, and that status is what the caller gets.
  for (size_t i = 0; s.ok() && i < out->paper_headings.size(); ++i) {
    s = TextField(*t, rec, t->FieldIndex(kPaperHeadings[i]), &out->paper_headings[i]);
  }
  platform::Value v;
  if (s.ok() && (s = t->Get(rec.data(), fet, &v)).ok()) {
    const double* d = std::get_if<double>(&v);
    // A value that is not a number counts as zero plans.
    out->FET = d ? *d : 0;
    const platform::FieldDesc& f = t->fields()[static_cast<size_t>(fet)];
    out->max_count = 1;
    // Counts the whole digits only, taking off the decimals and their point. Length 4 without
    // decimals gives 10000 - 1 = 9999; length 6 with 2 decimals leaves 3 digits, so 999.
    for (int i = 0; i < f.length - (f.decimals ? f.decimals + 1 : 0); ++i) out->max_count *= 10;
    out->max_count -= 1;
  }
  return s;
}

}  // namespace planfiles
