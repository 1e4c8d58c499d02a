// quillbinder-files: the companion command for the plan files (export, import, check, repair,
// backup), beside the full-screen program and never at the same time as it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "companion/files/plan_files.h"

namespace companion {

// Exit statuses.
inline constexpr int kExitOk = 0;        // done; for check, everything is sound
inline constexpr int kExitProblems = 1;  // problems found or left, rows refused
inline constexpr int kExitUsage = 2;     // the command line is wrong
inline constexpr int kExitFailed = 3;    // could not run: files in use, missing or unreadable
inline constexpr int kExitServer = 4;    // publish: the calendar server failed or refused

// Runs one command line (`args` without the program's name) in `env`; relative paths are taken
// from env.start_dir. Output goes to `out` (export without --output writes the plans there),
// messages to `err`; `in` is read by "import -". Returns the exit status.
int RunCompanion(const std::vector<std::string>& args, const Environment& env, std::ostream& out,
                 std::ostream& err, std::istream& in);
// The same on `fs`: the host's file system for the command; tests pass one of their own.
int RunCompanion(const std::vector<std::string>& args, const Environment& env,
                 platform::FileSystem& fs, std::ostream& out, std::ostream& err, std::istream& in);

}  // namespace companion
