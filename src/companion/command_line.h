// The command line of quillbinder-files in one place: the subcommands with their help and exit
// statuses, and the reading of every subcommand's options. A reader returns false with `*why`
// when the options are wrong; `*usage` is set when the command line itself is wrong (an
// unknown option, a missing value or a missing required option), else a value in it is
// malformed (a date that is none, a number that is not one). Both exit 2; the first says more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/exchange/export_plans.h"
#include "companion/exchange/import_plans.h"
#include "companion/site/site.h"
#include "companion/views/plan_ical.h"
#include "companion/views/plan_search.h"
#include "companion/views/plan_week.h"
#include "companion/year/plan_schedule.h"
#include "platform/base/date.h"

namespace companion {

inline constexpr const char* kName = "quillbinder-files";

// One subcommand: its name, its --help text and what its exit statuses 0 and 1 mean.
struct CommandInfo {
  const char* name;
  const char* help;
  const char* exits;
};

// The subcommand called `name`, or null.
const CommandInfo* FindCommand(std::string_view name);
// The top-level help: every subcommand and format, and the exit statuses.
const char* TopUsage();
// The whole --help of a subcommand, its exit statuses last.
std::string CommandHelp(const CommandInfo& command);

struct ExportArgs {
  ExportOptions options;
  std::string output;  // empty or "-": the standard output
};
bool ParseExportArgs(const std::vector<std::string>& options, ExportArgs* args, std::string* why,
                     bool* usage);

struct ImportArgs {
  ImportOptions options;
  std::string input;  // "-": the standard input
};
bool ParseImportArgs(const std::vector<std::string>& options, ImportArgs* args, std::string* why,
                     bool* usage);

struct BackupArgs {
  std::string output, restore;
};
bool ParseBackupArgs(const std::vector<std::string>& options, BackupArgs* args, std::string* why,
                     bool* usage);

struct RecoverArgs {
  bool list = false;
  platform::Date before;          // --purge-before
  std::vector<uint32_t> numbers;  // the plans to put back
};
bool ParseRecoverArgs(const std::vector<std::string>& options, RecoverArgs* args, std::string* why,
                      bool* usage);

// Reads the options after "copy" or "bump". False with `*why` when they are wrong; `*usage` is
// set when the command line itself is wrong (an unknown option, a missing value or a missing
// required option) rather than a value in it (a date that is not one, a range that runs
// backwards, a bad --weekdays).
bool ParseScheduleArgs(bool copy, const std::vector<std::string>& options, ScheduleArgs* args,
                       std::string* why, bool* usage);

// Reads the options after "search". False with `*why` when they are wrong; `*usage` is set for
// a wrong command line (an unknown option, --section without a value) rather than a wrong value
// (no words, a section that is none of the five).
bool ParseSearchArgs(const std::vector<std::string>& options, SearchArgs* args, std::string* why,
                     bool* usage);

// Reads the options after "week"; as ParseScheduleArgs.
bool ParseWeekArgs(const std::vector<std::string>& options, WeekArgs* args, std::string* why,
                   bool* usage);

// Reads the options after "ical"; as ParseScheduleArgs.
bool ParseIcalArgs(const std::vector<std::string>& options, IcalArgs* args, std::string* why,
                   bool* usage);

// Reads the options after "site"; as ParseScheduleArgs.
bool ParseSiteArgs(const std::vector<std::string>& options, SiteArgs* args, std::string* why,
                   bool* usage);

}  // namespace companion
