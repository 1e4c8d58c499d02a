// FileLock: an advisory lock on a lock file beside a table, so that two programs never change
// the same files at once. The lock lives with the open file description (flock), so it is let go
// when its holder ends in any way, a crash included; a lock file left on disk holds nothing.
#pragma once

#include <string>

#include "platform/base/status.h"

namespace platform {

class FileLock {
 public:
  enum class Mode {
    kShared,     // readers: any number at once, none beside an exclusive holder
    kExclusive,  // one holder, nobody else
  };

  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on `lock_path` without waiting, creating the file when it is missing, and
  // lets go of whatever this object held before. Busy when another holder has a lock that
  // conflicts (the message names the holder's process where the system tells it); NotFound
  // when the file is missing and cannot be created; IOError otherwise.
  // The descriptor is not inherited by programs started meanwhile (a shell).
  Status Acquire(const std::string& lock_path, Mode mode);
  // The process that holds a lock on the file at `lock_path`, as the system's table of locks
  // names it; 0 when none is held or the system does not say.
  static long HolderOf(const std::string& lock_path);
  // Lets go of the lock (the file stays). Nothing happens when none is held.
  void Release();

  bool held() const { return fd_ >= 0; }
  // The lock file's path while held, empty otherwise.
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// The lock file that guards the table at `table_path`: the same directory and base name with
// the extension ".LCK" (/data/PLANS.dat -> /data/PLANS.LCK).
std::string LockPathFor(const std::string& table_path);

}  // namespace platform
