// The plan record through the engine's table.
#include "planfiles/plan_record.h"

#include "platform/base/text.h"
#include "platform/dos/file_names.h"

namespace planfiles {

using platform::Status;

const std::vector<std::string>& PlanFieldOrder() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> kOrder = [] {
    std::vector<std::string> names;
    for (const FieldLayout& f : kPlanFields) names.emplace_back(f.name);
    return names;
  }();
  return kOrder;
}

std::vector<platform::FieldDesc> PlanTableFields() {
  std::vector<platform::FieldDesc> fields;
  for (const FieldLayout& f : kPlanFields) fields.push_back({f.name, f.type, f.length, 0, 0});
  return fields;
}

// The answer is a position in kSections, the same number ReadSection and ClearSection take as `i`:
// "goals" gives 1. Those two index with it unchecked, so a caller must turn -1 away first.
int SectionNamed(std::string_view name) {
  for (int i = 0; i < kSectionCount; ++i) {
    if (platform::EqualsIgnoreCase(name, kSections[static_cast<size_t>(i)])) return i;
  }
  return -1;
}

std::string SectionList() {
  std::string out;
  for (const char* s : kSections) out += (out.empty() ? "" : ", ") + std::string(s);
  return out;
}

// Matches the exact case, unlike SectionNamed, and answers 0 for an unknown name. For a section
// the 10 is the width of the field in the record, not a limit on its text.
int FieldWidth(const char* name) {
  for (const FieldLayout& f : kPlanFields) {
    if (std::string_view(f.name) == name) return f.length;
  }
  return 0;
}

// Fields are looked up by name, so neither their order nor additional fields matter;
// HasRecycleLayout relies on this for a table that also has GONE. `*why` is written only on
// failure.
bool HasPlanLayout(const platform::Table& table, std::string* why) {
  for (const FieldLayout& w : kPlanFields) {
    int i = table.FieldIndex(w.name);
    if (i < 0) {
      *why = std::string("it has no field ") + w.name;
      return false;
    }
    const platform::FieldDesc& f = table.fields()[static_cast<size_t>(i)];
    if (f.type != w.type || f.length != w.length || f.decimals != 0) {
      *why = std::string("its field ") + w.name + " is not of the plan table's type and width";
      return false;
    }
  }
  return true;
}

// Resolves the names once, so that reading a record needs no lookup by name. A missing field would
// leave a negative index here, which is why HasPlanLayout must hold first. The indexes fit only a
// table with the same field positions.
PlanFieldIndex::PlanFieldIndex(const platform::Table& t)
    : title(t.FieldIndex(kTitle)),
      cls(t.FieldIndex(kClass)),
      start(t.FieldIndex(kStart)),
      end(t.FieldIndex(kEnd)),
      dates(t.FieldIndex(kDates)),
      lesson(t.FieldIndex(kLesson)) {
  for (int i = 0; i < kSectionCount; ++i) {
    sections[static_cast<size_t>(i)] = t.FieldIndex(kSections[static_cast<size_t>(i)]);
  }
}

namespace {

// On failure `*out` keeps what it held, and a value that is not text counts as a failure.
Status GetText(platform::Table& t, const char* record, int field, std::string* out) {
  platform::Value v;
  Status s = t.Get(record, field, &v);
  if (!s.ok()) return s;
  std::string* text = std::get_if<std::string>(&v);
  if (text == nullptr) return Status::InvalidArgument(platform::Fault::kTypeMismatch);
  *out = platform::TrimRight(*text);
  return Status::OK();
}

// Unlike GetText, this overwrites `*out` in every case: a failed read or a value that is not a
// date leaves a default Date, and the status is that of Get alone.
Status GetDate(platform::Table& t, const char* record, int field, platform::Date* out) {
  platform::Value v;
  Status s = t.Get(record, field, &v);
  const platform::Date* d = std::get_if<platform::Date>(&v);
  *out = s.ok() && d != nullptr ? *d : platform::Date();
  return s;
}

Status GetNumber(platform::Table& t, const char* record, int field, double* out) {
  platform::Value v;
  Status s = t.Get(record, field, &v);
  const double* d = std::get_if<double>(&v);
  *out = s.ok() && d != nullptr ? *d : 0;
  return s;
}

}  // namespace

// Reading stops at the first failure, so the fields after it keep their earlier contents in `*p`.
// The record number and the sections are not touched.
Status ReadPlanHeader(platform::Table& t, const PlanFieldIndex& at, const char* record,
                      PlanRecord* p) {
  Status s = GetText(t, record, at.title, &p->title);
  if (s.ok()) s = GetText(t, record, at.cls, &p->cls);
  if (s.ok()) s = GetDate(t, record, at.start, &p->start);
  if (s.ok()) s = GetDate(t, record, at.end, &p->end);
  if (s.ok()) s = GetNumber(t, record, at.dates, &p->dates);
  if (s.ok()) s = GetNumber(t, record, at.lesson, &p->lesson);
  // The raw bytes decide whether there is a lesson, because p->lesson is also 0 when no number was
  // read: four blanks mean none, while "   0" is a lesson numbered 0.
  const platform::FieldDesc& lf = t.fields()[static_cast<size_t>(at.lesson)];
  const std::string_view lesson(record + lf.offset, static_cast<size_t>(lf.length));
  p->has_lesson = lesson.find_first_not_of(' ') != std::string_view::npos;
  return s;
}

Status ReadSection(platform::Table& t, const PlanFieldIndex& at, const char* record, int i,
                   std::string* text) {
  platform::Value v;
  Status s = t.Get(record, at.sections[static_cast<size_t>(i)], &v);
  std::string* got = std::get_if<std::string>(&v);
  if (s.ok() && got != nullptr) {
    *text = std::move(*got);
  } else {
    // Clearing keeps the text of an earlier record from showing through when the caller reuses the
    // string.
    text->clear();
  }
  return s;
}

Status SetDates(platform::Table& t, const PlanFieldIndex& at, char* record,
                const platform::Date& start, const platform::Date& end) {
  Status s = t.Set(record, at.start, platform::Value{start});
  // If this write fails, the new start date is already in `record`, so a failure does not mean the
  // buffer is unchanged.
  if (s.ok()) s = t.Set(record, at.end, platform::Value{end});
  return s;
}

Status SetClass(platform::Table& t, const PlanFieldIndex& at, char* record,
                const std::string& stored) {
  return t.Set(record, at.cls, platform::Value{stored});
}

Status SetLesson(platform::Table& t, const PlanFieldIndex& at, char* record, double lesson) {
  return t.Set(record, at.lesson, platform::Value{lesson});
}

// `i` must be 0 to 4, as in ReadSection; the other sections of the record are left alone.
Status ClearSection(platform::Table& t, const PlanFieldIndex& at, char* record, int i) {
  return t.Set(record, at.sections[static_cast<size_t>(i)], platform::Value{std::string()});
}

}  // namespace planfiles
