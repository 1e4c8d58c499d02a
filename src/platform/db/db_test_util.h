// Test helpers for the table engine: an in-memory drive C, a hand clock, failure hooks that
// record what they were called with, and the plan-table layout as a field list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/failure.h"
#include "platform/db/table.h"
#include "platform/db/table_format.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/dos/mem_file_system.h"

namespace platform {

inline std::vector<FieldDesc> PlanFields() {
  return {{"TITLE", 'C', 30, 0},     {"CLASS", 'C', 30, 0},     {"START", 'D', 8, 0},
          {"END", 'D', 8, 0},        {"DATES", 'N', 2, 0},      {"LESSON", 'N', 4, 0},
          {"METHOD", 'M', 10, 0},    {"GOALS", 'M', 10, 0},     {"OUTCOMES", 'M', 10, 0},
          {"MATERIALS", 'M', 10, 0}, {"EVALUATION", 'M', 10, 0}};
}

// A work-area set on an in-memory drive C ("c" directory). Failures are recorded; the open
// handler answers `retry_open` a limited number of times.
class DbTest : public ::testing::Test {
 protected:
  DbTest()
      : drives_(fs_, "c", [](const std::string&) { return std::optional<std::string>(); }),
        db_(fs_, clock_, drives_, hooks_) {
    fs_.AddDirectory("c");
    for (FailureKind k : {FailureKind::kExpr, FailureKind::kUndef, FailureKind::kMisc,
                          FailureKind::kDb, FailureKind::kOpen, FailureKind::kPrint}) {
      hooks_.Install(k, [this](const Failure& f) {
        failures_.push_back(f);
        return f.kind == FailureKind::kOpen && retries_left_-- > 0;
      });
    }
  }

  // Creates table `name` on drive C with `fields` through the engine.
  void CreateTable(const std::string& name, const std::vector<FieldDesc>& fields) {
    std::string path, memo;
    ASSERT_TRUE(drives_.Resolve(name, &path).ok());
    ASSERT_TRUE(drives_.Resolve(ReplaceExt(name), &memo).ok());
    ASSERT_TRUE(Table::Create(fs_, path, memo, fields, clock_.Today()).ok());
  }
  static std::string ReplaceExt(const std::string& name) {
    return name.substr(0, name.rfind('.')) + ".DBT";
  }
  std::string LastInfo() const { return failures_.empty() ? "" : failures_.back().info; }

  MemFileSystem fs_;
  ManualClock clock_{Date::FromDtos("20261221")};
  Drives drives_;
  FailureHooks hooks_;
  WorkAreas db_;
  std::vector<Failure> failures_;
  int retries_left_ = 0;
};

}  // namespace platform
