// The plan table's life: opened with its index in work area 1 beside the settings in area 2,
// reopened after every action, and the plan count kept in the settings record.
#pragma once

#include <string>

#include "frame/app_state.h"
#include "planfiles/settings_record.h"
#include "platform/runtime.h"

namespace frame {

inline constexpr int kPlanArea = 1;
inline constexpr int kSettingsArea = 2;

// "C:PLANS.dat" and "C:PLANS": the names the table and its index are opened under.
std::string PlanTableName(const AppState& st);
std::string PlanIndexName(const AppState& st);

// The reopen step: close the plan table, open it again in area 1 with its index, go to the
// first record in index order. No filter is left in force. Area 1 is current afterwards.
// The plan files are locked first; files another program holds are refused (Retry or Abort).
// `compacted` says the table was just packed: the pack has cut the texts of the records it
// dropped from the memo file's end, so the end is not judged again.
void ReopenPlanTable(platform::Runtime& rt, AppState& st, bool compacted = false);

// The largest count the settings record can hold.
inline constexpr double kMaxPlanCount = planfiles::kMaxPlanCount;

// Adds `delta` to the plan count in the state and in the settings record (area 2), then
// selects area 1 again.
void ChangePlanCount(platform::Runtime& rt, AppState& st, int delta);
// Sets the plan count to `count` in the state and the settings record.
void SetPlanCount(platform::Runtime& rt, AppState& st, double count);

}  // namespace frame
