// The plan record: the eleven fields of the plan table (names, order, types, widths), the five
// sections among them, the keys of the index orders, and one plan read from or written to a
// record through the engine's table. The program and the companion both spell the plan table
// through these names, so that a field is named in one place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/db/table.h"

namespace planfiles {

inline constexpr const char* kTitle = "TITLE";
inline constexpr const char* kClass = "CLASS";
inline constexpr const char* kStart = "START";
inline constexpr const char* kEnd = "END";
inline constexpr const char* kDates = "DATES";
inline constexpr const char* kLesson = "LESSON";
inline constexpr const char* kMethod = "METHOD";
inline constexpr const char* kGoals = "GOALS";
inline constexpr const char* kOutcomes = "OUTCOMES";
inline constexpr const char* kMaterials = "MATERIALS";
inline constexpr const char* kEvaluation = "EVALUATION";

struct FieldLayout {
  const char* name;
  char type;  // C, D, N or M
  int length;
};

// The fields in the order the program shows them (and the table holds them).
inline constexpr std::array<FieldLayout, 11> kPlanFields = {{{kTitle, 'C', 30},
                                                             {kClass, 'C', 30},
                                                             {kStart, 'D', 8},
                                                             {kEnd, 'D', 8},
                                                             {kDates, 'N', 2},
                                                             {kLesson, 'N', 4},
                                                             {kMethod, 'M', 10},
                                                             {kGoals, 'M', 10},
                                                             {kOutcomes, 'M', 10},
                                                             {kMaterials, 'M', 10},
                                                             {kEvaluation, 'M', 10}}};

// The fields of a new plan table, for Table::Create.
std::vector<platform::FieldDesc> PlanTableFields();

// The field names in that order.
const std::vector<std::string>& PlanFieldOrder();

// The five sections in their order on the form and on paper.
inline constexpr int kSectionCount = 5;
inline constexpr std::array<const char*, kSectionCount> kSections = {kMethod, kGoals, kOutcomes,
                                                                     kMaterials, kEvaluation};
// The section named `name` (any case), or -1.
int SectionNamed(std::string_view name);
// "METHOD, GOALS, OUTCOMES, MATERIALS, EVALUATION"
std::string SectionList();

// The keys of the index orders Build For Speed offers: by title (the key a new table's index
// gets), by start date, by lesson number.
inline constexpr const char* kTitleOrderKey = kTitle;
inline constexpr const char* kDateOrderKey = kStart;
inline constexpr const char* kLessonOrderKey = kLesson;

// True when `table` has the eleven plan fields with their types and widths; `*why` names the
// first that differs.
bool HasPlanLayout(const platform::Table& table, std::string* why);

// The field indexes of the plan fields in one opened plan table (HasPlanLayout holds).
struct PlanFieldIndex {
  explicit PlanFieldIndex(const platform::Table& table);
  int title, cls, start, end, dates, lesson;
  std::array<int, kSectionCount> sections;
};

// One plan as read. Texts are stored bytes (code page 437, soft breaks in sections), title and
// class without their trailing blanks.
struct PlanRecord {
  uint32_t recno = 0;
  std::string title, cls;
  platform::Date start, end;
  double dates = 0, lesson = 0;
  bool has_lesson = false;
  std::array<std::string, kSectionCount> sections;  // in kSections order
};

// The header fields (all but the sections) of `record` into `*plan`; a field that does not
// decode is a failure.
platform::Status ReadPlanHeader(platform::Table& table, const PlanFieldIndex& at,
                                const char* record, PlanRecord* plan);
// The text of section `i` of `record` (empty when it has none).
platform::Status ReadSection(platform::Table& table, const PlanFieldIndex& at, const char* record,
                             int i, std::string* text);

// Field writes into a record buffer, through the table (widths and encodings are the engine's).
platform::Status SetDates(platform::Table& table, const PlanFieldIndex& at, char* record,
                          const platform::Date& start, const platform::Date& end);
platform::Status SetClass(platform::Table& table, const PlanFieldIndex& at, char* record,
                          const std::string& stored);
platform::Status SetLesson(platform::Table& table, const PlanFieldIndex& at, char* record,
                           double lesson);
// Leaves section `i` of `record` without a text (its block reference blank), so that a copy can
// be given texts of its own.
platform::Status ClearSection(platform::Table& table, const PlanFieldIndex& at, char* record,
                              int i);

// The width of a field of the plan table.
int FieldWidth(const char* name);

}  // namespace planfiles
