// Backup: the plan table, memo file, index and settings in one dated .tar.gz archive, and the
// way back from such an archive.
#pragma once

#include <string>
#include <vector>

#include "companion/files/plan_check.h"
#include "companion/files/plan_files.h"
#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

struct BackupResult {
  std::string archive;             // the path written
  std::vector<std::string> names;  // the files in it
};

// Writes `files` (the memo file and index when they exist, the settings when they count this
// table) into a new archive "BASE-YYYY-MM-DD.tar.gz" in directory `output` (a number added
// when that name is taken), or at `output` itself when it names no directory. An existing
// archive is never replaced; the archive appears only when complete.
platform::Status WriteBackup(platform::FileSystem& fs, const PlanFiles& files,
                             const std::string& output, const platform::Date& today,
                             BackupResult* result);

struct RestoreResult {
  std::vector<std::string> restored;  // paths put back
  std::vector<std::string> backups;   // copies kept of the files they replaced
  std::vector<std::string> notes;     // what was done beyond that, for the user
  CheckReport check;                  // of the archived files, before anything was replaced
  bool refused = false;               // the archived files have problems; nothing was changed
};

// Puts the files of `archive` back: the settings into the program directory, the plan files
// where `table_path` says or else where the archived settings (or, without them, the present
// ones) name them under the present drive mapping. Every file is first written beside its
// destination under a work name and the set is checked as `check` would; only a sound set
// (a plan count that disagrees is only reported) replaces the present files, each of which is
// copied first. Entries other than plain files with plain names are refused, so an archive
// cannot write outside these places, and so are entries that declare more than a plan file can
// be or than the free space holds; writing stops the moment an entry outgrows its declared
// size. Without archived settings the settings in place stay, and the count check is made
// against them (a note says so). Takes the exclusive lock of the destination itself.
platform::Status RestoreBackup(platform::FileSystem& fs, const Environment& env,
                               const std::string& archive, const std::string& table_path,
                               const std::string& stamp, RestoreResult* result);

}  // namespace companion
