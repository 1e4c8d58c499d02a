// A program directory made from the shipped program files: where those files are kept for an
// installed or a built companion, and copying in the ones a directory lacks.
#pragma once

#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

// The folder of shipped program files for the companion binary at `exe_path`:
// ../share/quillbinder beside an installed bin/ folder, else share/ beside the binary in the
// build tree. Empty when neither holds COLOUR.SET.
std::string FindShareDir(platform::FileSystem& fs, const std::string& exe_path);

struct InitResult {
  std::vector<std::string> copied;   // names copied in, in the order of the shipped folder
  std::vector<std::string> present;  // shipped names already there (whatever their case), kept
};

// Makes `dir` (created when missing, with its parents) a program directory: copies in every file
// of `share_dir` that `dir` lacks, each written whole under a work name and then put in place.
// A file already there under the same name in any case is never replaced, but for a help table
// that holds no entry (the empty one the program makes where the help files are missing): the
// shipped help table and memo file replace it, counted as copied, and the help indexes built
// over it are removed for the program to build anew. IOError names the directory or file that
// could not be made or written; what was copied before it stays.
platform::Status InitProgramDir(platform::FileSystem& fs, const std::string& share_dir,
                                const std::string& dir, InitResult* result);

// Whether `dir` lacks the shipped help table (in any case of its name): a folder that a
// restore put plan files into but that was never made a program directory.
bool LacksProgramFiles(platform::FileSystem& fs, const std::string& dir);

}  // namespace companion
