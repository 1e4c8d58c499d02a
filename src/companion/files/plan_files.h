// The plan files the companion works on (table, memo file, index, the settings that count the
// plans), where they are found, the lock that keeps the program out meanwhile, and the careful
// file steps every subcommand shares: nothing is changed in place, a file is written whole
// under a new name and renamed over the old one, and a file about to change is copied first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "planfiles/plan_record.h"
#include "planfiles/settings_record.h"
#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/db/table.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_lock.h"
#include "platform/dos/file_system.h"

namespace companion {

// Where the companion runs: the program directory (drive C unless the environment maps it)
// and the environment holding the drive mapping.
struct Environment {
  std::string start_dir;
  platform::Drives::EnvLookup env;  // the process environment when null
  std::string share_dir;            // the shipped program files (for init); empty when not found
};

// Host paths of one set of plan files. Memo and index paths are where the files belong, whether
// or not they exist.
struct PlanFiles {
  std::string table;
  std::string memo;
  std::string index;
  // COLOUR.SET when it names this table, so that its plan count is ours to check and keep;
  // empty otherwise (a table given by path that the settings do not name).
  std::string settings;
  std::string base;  // the base name, for archive names
};

// The plan files the settings name: DAT:FN.dat, with the memo and index names the program
// derives from it, found whatever the case of their names. InvalidArgument when the data drive
// is not set yet ("Z"); NotFound when the drive does not exist.
platform::Status LocateFromSettings(platform::FileSystem& fs, const Environment& env,
                                    const planfiles::Settings& settings, PlanFiles* out);

// The plan files to work on: the table at `table_path` when it is not empty (its memo and index
// beside it), else the one COLOUR.SET in the program directory names. `settings` is filled in
// only when COLOUR.SET names the same table. Names that are symbolic links resolve to the files
// they lead to. InvalidArgument, with what it is, when `table_path` is no regular file (a FIFO,
// a device, a directory).
platform::Status LocatePlanFiles(platform::FileSystem& fs, const Environment& env,
                                 const std::string& table_path, PlanFiles* out);

// The lock of a subcommand: shared for those that only read, exclusive for those that write.
// Busy, with a message that says so, while the program (or a writing subcommand) has the files.
// A lock file that is missing and cannot be created cannot be held by anybody either, so a
// reader goes ahead without one.
// On a file system that is not the host's (an in-memory one in tests) nobody else can reach the
// files, so no lock is taken.
platform::Status LockPlanFiles(platform::FileSystem& fs, const PlanFiles& files,
                               platform::FileLock::Mode mode, platform::FileLock* lock);

// Whether `fs` is the host's (or stands on it, as the tests' fault-planting ones do): only then
// are there host locks, real paths, permissions and folders to make behind its paths.
bool OnHost(platform::FileSystem& fs);

// "20261221-093000": a stamp for the names of backup copies and archives.
std::string TimeStamp();

// Copies `from` to a new file `to` (replacing it) with the permissions of `from`, synced before
// it returns.
platform::Status CopyFile(platform::FileSystem& fs, const std::string& from, const std::string& to);
// Keeps a copy of `path` as "path.STAMP.bak" (a number added when that exists) before it is
// changed; `*copy` receives its path.
platform::Status KeepBackupCopy(platform::FileSystem& fs, const std::string& path,
                                const std::string& stamp, std::string* copy);
// The name a new version of `path` is written under before it is renamed over `path`.
std::string WorkPathFor(const std::string& path);

// Sets the plan count of the settings table at `path` (a copy changed and renamed over it).
platform::Status WritePlanCount(platform::FileSystem& fs, const std::string& path, double count,
                                const platform::Date& today);

// What to tell the user when the table (with its memo file) does not open: which file is
// missing, or the damage.
platform::Status OpenFailure(platform::FileSystem& fs, const PlanFiles& files,
                             const platform::Status& s);

// Opens the plan table with its memo file for reading: OpenFailure's status when it does not
// open, Corruption "TABLE is no plan table: why" when its fields are not a plan table's.
platform::Status OpenPlanTable(platform::FileSystem& fs, const PlanFiles& files,
                               std::unique_ptr<platform::Table>* table);

// NotFound, "no such folder: DIR", when the folder an output at `path` goes into does not exist
// (or `path` ends in "/" and names no folder), so that the folder is named as the user gave
// it, never a work file inside it.
platform::Status OutputFolderExists(platform::FileSystem& fs, const std::string& path);

// The file name part of a path.
std::string BaseName(const std::string& path);

}  // namespace companion
