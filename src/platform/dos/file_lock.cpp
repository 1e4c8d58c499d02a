// Advisory locks on lock files.
#include "platform/dos/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/dos/file_names.h"

namespace platform {

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {
  other.path_.clear();
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

Status FileLock::Acquire(const std::string& lock_path, Mode mode) {
  Release();
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR)) {
    const int create_err = errno;
    // A lock file that exists but cannot be written can still carry a lock.
    fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      return Status::NotFound(lock_path + ": cannot be created: " +
                              (create_err == EISDIR ? "is a directory" : "read-only directory"));
    }
  }
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return Status::NotFound(lock_path + ": " + std::strerror(err));
    return Status::IOError(lock_path + ": " + std::strerror(err));
  }
  int op = (mode == Mode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd, op) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      long holder = HolderOf(lock_path);
      std::string by = holder > 0 ? "process " + std::to_string(holder) : "another program";
      return Status::Busy(lock_path + ": in use by " + by);
    }
    return Status::IOError(lock_path + ": " + std::strerror(err));
  }
  fd_ = fd;
  path_ = lock_path;
  return Status::OK();
}

long FileLock::HolderOf(const std::string& lock_path) {
  // The kernel's table of locks names the process that took each one, by device and inode:
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the number.
  struct stat st;
  if (::stat(lock_path.c_str(), &st) != 0) return 0;
  std::FILE* table = std::fopen("/proc/locks", "re");
  if (!table) return 0;
  long holder = 0;
  char line[256];
  while (holder == 0 && std::fgets(line, sizeof line, table)) {
    char kind[16] = {}, mode[16] = {}, access[16] = {};
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::strstr(line, "->") != nullptr) continue;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &major,
                    &minor, &inode) != 7) {
      continue;
    }
    if (std::strcmp(kind, "FLOCK") == 0 && inode == st.st_ino && major == ::major(st.st_dev) &&
        minor == ::minor(st.st_dev) && pid > 0) {
      holder = pid;
    }
  }
  std::fclose(table);
  return holder;
}

void FileLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor of the open file lets the lock go
  fd_ = -1;
  path_.clear();
}

std::string LockPathFor(const std::string& table_path) {
  return ReplaceExtension(table_path, ".LCK");
}

}  // namespace platform
