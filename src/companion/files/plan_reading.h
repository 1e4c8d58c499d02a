// Reading the plans of the plan table one after another for the commands that only look at
// them (week, ical, search): the header fields decoded, the sections as stored.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "companion/files/plan_files.h"
#include "planfiles/plan_record.h"
#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

using planfiles::PlanRecord;

// Which parts of a plan the caller needs; sections not asked for stay empty and are not read.
struct PlanParts {
  std::array<bool, 5> sections = {true, true, true, true, true};
};

// Calls `each` for every plan not marked deleted, in record order; `each` returns false to
// stop. `wanted`, when set, is asked with the header first and the sections are only read for
// the plans it accepts. A damaged record or section is a failure naming it; an error reading
// the files keeps its kind (an I/O error stays one) and says which plan was being read.
platform::Status ReadEachPlan(platform::FileSystem& fs, const PlanFiles& files,
                              const PlanParts& parts,
                              const std::function<bool(const PlanRecord&)>& wanted,
                              const std::function<bool(const PlanRecord&)>& each);

// ReadEachPlan of the records `first` to `last` alone (as far as the table goes); several
// may run at once, each on its own files.
platform::Status ReadPlansIn(platform::FileSystem& fs, const PlanFiles& files, uint32_t first,
                             uint32_t last, const PlanParts& parts,
                             const std::function<bool(const PlanRecord&)>& wanted,
                             const std::function<bool(const PlanRecord&)>& each);

// The plans of one plan table opened once and read in stretches of records, for a reader that
// visits the table in many stretches (each ReadPlansIn opens the files again).
class PlanReader {
 public:
  PlanReader();
  ~PlanReader();
  // Opens the files: an open failure is told as OpenFailure tells it; a table without the
  // plan layout is Corruption.
  platform::Status Open(platform::FileSystem& fs, const PlanFiles& files);
  // The records of the table when it was opened.
  uint32_t count() const;
  // ReadPlansIn of the records `first` to `last` on the files Open opened.
  platform::Status ReadIn(uint32_t first, uint32_t last, const PlanParts& parts,
                          const std::function<bool(const PlanRecord&)>& wanted,
                          const std::function<bool(const PlanRecord&)>& each);

 private:
  // Reads the texts of the sections `parts` asks for ahead in one read, for the records `i` on
  // of the `n` at `run` (record `recno` first), as far as they lie close together.
  platform::Status ReadAhead(const char* run, uint32_t i, uint32_t n, uint32_t recno,
                             const PlanParts& parts);

  const PlanFiles* files_ = nullptr;
  uint32_t ahead_until_ = 0;  // the first record whose texts were not read ahead
  uint32_t last_wanted_ = 0;  // the last record the caller wanted
  std::unique_ptr<platform::Table> table_;
  std::optional<planfiles::PlanFieldIndex> at_;
  std::string run_;  // records as read
  PlanRecord plan_;
};

// The failure of reading plan `recno`: damage stays Corruption with the pointer to repair,
// every other kind (an I/O error) keeps its kind and says where it happened.
platform::Status PlanReadFailure(const PlanFiles& files, uint32_t recno, const platform::Status& s);

}  // namespace companion
