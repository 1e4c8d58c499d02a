// Drives: DOS drive letters mapped to host directories, and the file operations the program
// asks for by DOS name (exists, erase, rename, free bytes).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace platform {

class Drives {
 public:
  // Answers the value of an environment variable, nothing when unset.
  using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
  static std::optional<std::string> SystemEnv(const std::string& name);

  // Drive L is the directory named by QUILLBINDER_DRIVE_<L>; without it drive C is `start_dir`
  // and every other letter is a drive that does not exist. Names without a drive are looked up
  // in `start_dir`. `fs` must outlive this object.
  Drives(FileSystem& fs, std::string start_dir, EnvLookup env = SystemEnv);

  FileSystem& fs() const { return fs_; }
  // The host directory of a drive letter (either case); nothing when the drive does not exist.
  std::optional<std::string> DriveDirectory(char letter) const;

  // Turns a DOS name ("C:PLANS.dat", "HELP.PLS", "C:\DATA\PLANS.dat") into a host path. An
  // existing file or directory is found whatever the case of its name; a name that does not
  // exist yet resolves to the upper-cased name in its directory; a name that is a symbolic link
  // resolves to the file it leads to. NotFound when the drive or a directory on the way does
  // not exist. Without a drive, a name starting with "/" is a host path from the root and one
  // starting with "~/" is under the home directory ($HOME); "." and ".." on the way keep their
  // host meaning.
  Status Resolve(std::string_view dos_name, std::string* path) const;
  // Resolve without following a symbolic link at the end: the host path of the name itself,
  // for a caller that must see the name before it looks where a link leads.
  Status Locate(std::string_view dos_name, std::string* path) const;

  bool Exists(std::string_view dos_name) const;
  Status Erase(std::string_view dos_name) const;
  // Renames `from` to `to`. With `replace` an existing `to` is replaced atomically (it keeps its
  // name's case); without it an existing `to` is refused, as DOS refuses it.
  Status Rename(std::string_view from, std::string_view to, bool replace) const;
  Status FreeBytes(char letter, uint64_t* bytes) const;

 private:
  FileSystem& fs_;
  std::string start_dir_;
  EnvLookup env_;
};

}  // namespace platform
