// The plans of the table in record order, for the commands that only read them.
#include "companion/plan_reading.h"

#include <memory>

#include "platform/db/table.h"

namespace companion {

using platform::Status;

// One record buffer and one PlanRecord serve the whole run, so a callback must copy whatever it
// wants to keep after it returns.
Status ReadEachPlan(platform::FileSystem& fs, const PlanFiles& files, const PlanParts& parts,
                    const std::function<bool(const PlanRecord&)>& wanted,
                    const std::function<bool(const PlanRecord&)>& each) {
  std::unique_ptr<platform::Table> t;
  Status s = platform::Table::Open(fs, files.table, files.memo, false, &t);
  if (!s.ok()) return OpenFailure(fs, files, s);
  std::string why;
  // The field indexes below are used as subscripts without a check, so the layout has to be
  // confirmed first.
  if (!HasPlanLayout(*t, &why)) return Status::Corruption(files.table + " is no plan table: " + why);
  const int title = t->FieldIndex("TITLE"), cls = t->FieldIndex("CLASS");
  const int start = t->FieldIndex("START"), end = t->FieldIndex("END");
  const int dates = t->FieldIndex("DATES"), lesson = t->FieldIndex("LESSON");
  int section[5];
  for (int i = 0; i < 5; ++i) section[i] = t->FieldIndex(kSectionFields[i]);

  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  PlanRecord p;
  platform::Value v;
  auto text = [&](int field, std::string* out) {
    const platform::FieldDesc& f = t->fields()[static_cast<size_t>(field)];
    out->assign(rec, static_cast<size_t>(f.offset), static_cast<size_t>(f.length));
    while (!out->empty() && out->back() == ' ') out->pop_back();
  };
  for (uint32_t r = 1; r <= t->count(); ++r) {
    s = t->Read(r, rec.data());
    if (!s.ok()) break;
    if (rec[0] == platform::kDeletedFlag) continue;
    p.recno = r;
    text(title, &p.title);
    text(cls, &p.cls);
    // Once a read fails, the following ones are skipped and their fields take defaults; the test
    // after LESSON then ends the loop before a callback sees such a plan. A value that is no date
    // gives a blank Date.
    if (s.ok()) s = t->Get(rec.data(), start, &v);
    p.start = s.ok() && std::holds_alternative<platform::Date>(v) ? std::get<platform::Date>(v)
                                                                   : platform::Date();
    if (s.ok()) s = t->Get(rec.data(), end, &v);
    p.end = s.ok() && std::holds_alternative<platform::Date>(v) ? std::get<platform::Date>(v)
                                                                 : platform::Date();
    if (s.ok()) s = t->Get(rec.data(), dates, &v);
    p.dates = s.ok() && std::holds_alternative<double>(v) ? std::get<double>(v) : 0;
    const platform::FieldDesc& lf = t->fields()[static_cast<size_t>(lesson)];
    // This tells a lesson of 0 from an empty field, which the decoded number alone would not. With
    // a field at bytes 50 to 53, a "0" at 53 is found inside it; when all four are blank the
    // search ends at 54 or later, or finds nothing, and the result is false.
    p.has_lesson = rec.find_first_not_of(' ', static_cast<size_t>(lf.offset)) <
                   static_cast<size_t>(lf.offset + lf.length);
    if (s.ok()) s = t->Get(rec.data(), lesson, &v);
    p.lesson = s.ok() && std::holds_alternative<double>(v) ? std::get<double>(v) : 0;
    if (!s.ok()) break;
    // The record is reused, so without this a plan would show the previous plan's texts in
    // sections that were not asked for.
    for (std::string& sec : p.sections) sec.clear();
    if (wanted && !wanted(p)) continue;
    for (int i = 0; s.ok() && i < 5; ++i) {
      if (!parts.sections[static_cast<size_t>(i)]) continue;
      s = t->Get(rec.data(), section[i], &v);
      if (s.ok() && std::holds_alternative<std::string>(v)) {
        p.sections[static_cast<size_t>(i)] = std::move(std::get<std::string>(v));
      }
    }
    if (!s.ok()) break;
    // A stop asked for by the caller is a success, not a failure.
    if (!each(p)) return Status::OK();
  }
  // Whatever code the failed read had, it is reported as Corruption, with its own message inside.
  if (!s.ok()) {
    return Status::Corruption(BaseName(files.table) + ": plan " + std::to_string(p.recno) +
                              " cannot be read (" + s.message() +
                              "); quillbinder-files repair mends what it can");
  }
  return Status::OK();
}

}  // namespace companion
