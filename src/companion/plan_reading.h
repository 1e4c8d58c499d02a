// Reading the plans of the plan table one after another for the commands that only look at
// them (week, ical, search): the header fields decoded, the sections as stored.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "companion/plan_files.h"
#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

inline constexpr const char* const kSectionFields[5] = {"METHOD", "GOALS", "OUTCOMES",
                                                        "MATERIALS", "EVALUATION"};

// One plan as read. Texts are stored bytes (code page 437, soft breaks in sections), title and
// class without their trailing blanks.
struct PlanRecord {
  uint32_t recno = 0;
  std::string title, cls;
  platform::Date start, end;
  double dates = 0, lesson = 0;
  bool has_lesson = false;
  std::array<std::string, 5> sections;  // in kSectionFields order
};

// Which parts of a plan the caller needs; sections not asked for stay empty and are not read.
struct PlanParts {
  std::array<bool, 5> sections = {true, true, true, true, true};
};

// Calls `each` for every plan not marked deleted, in record order; `each` returns false to
// stop. `wanted`, when set, is asked with the header first and the sections are only read for
// the plans it accepts. A damaged record or section is a failure naming it.
platform::Status ReadEachPlan(platform::FileSystem& fs, const PlanFiles& files,
                              const PlanParts& parts,
                              const std::function<bool(const PlanRecord&)>& wanted,
                              const std::function<bool(const PlanRecord&)>& each);

}  // namespace companion
