// The plans of the table in record order, for the commands that only read them.
#include "companion/files/plan_reading.h"

#include <algorithm>
#include <memory>

#include "platform/db/table.h"

namespace companion {

using platform::Status;

Status ReadEachPlan(platform::FileSystem& fs, const PlanFiles& files, const PlanParts& parts,
                    const std::function<bool(const PlanRecord&)>& wanted,
                    const std::function<bool(const PlanRecord&)>& each) {
  return ReadPlansIn(fs, files, 1, UINT32_MAX, parts, wanted, each);
}

Status ReadPlansIn(platform::FileSystem& fs, const PlanFiles& files, uint32_t first, uint32_t last,
                   const PlanParts& parts, const std::function<bool(const PlanRecord&)>& wanted,
                   const std::function<bool(const PlanRecord&)>& each) {
  std::unique_ptr<platform::Table> t;
  Status s = platform::Table::Open(fs, files.table, files.memo, false, &t);
  if (!s.ok()) return OpenFailure(fs, files, s);
  std::string why;
  if (!planfiles::HasPlanLayout(*t, &why))
    return Status::Corruption(files.table + " is no plan table: " + why);
  const planfiles::PlanFieldIndex at(*t);
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  PlanRecord p;
  for (uint32_t r = std::max<uint32_t>(first, 1); r <= std::min(last, t->count()); ++r) {
    s = t->Read(r, rec.data());
    if (!s.ok()) break;
    if (rec[0] == platform::kDeletedFlag) continue;
    p.recno = r;
    s = planfiles::ReadPlanHeader(*t, at, rec.data(), &p);
    if (!s.ok()) break;
    for (std::string& sec : p.sections) sec.clear();
    if (wanted && !wanted(p)) continue;
    for (int i = 0; s.ok() && i < planfiles::kSectionCount; ++i) {
      if (!parts.sections[static_cast<size_t>(i)]) continue;
      s = planfiles::ReadSection(*t, at, rec.data(), i, &p.sections[static_cast<size_t>(i)]);
    }
    if (!s.ok()) break;
    if (!each(p)) return Status::OK();
  }
  if (!s.ok()) return PlanReadFailure(files, p.recno, s);
  return Status::OK();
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
    default: return Status::IOError(message);
  }
}

}  // namespace companion
