// Advisory locks on lock files.
#include "platform/dos/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
    // A lock file that exists but cannot be written can still carry a lock.
    fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      return Status::NotFound(lock_path + ": cannot be created");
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
  // The holder's name in the file; a lock file that cannot be written still locks.
  std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    ssize_t ignored = ::pwrite(fd, pid.data(), pid.size(), 0);
    (void)ignored;
  }
  fd_ = fd;
  path_ = lock_path;
  return Status::OK();
}

long FileLock::HolderOf(const std::string& lock_path) {
  int fd = ::open(lock_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[32] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  ::close(fd);
  if (n <= 0) return 0;
  char* end = nullptr;
  long pid = std::strtol(buf, &end, 10);
  return end != buf && (*end == '\n' || *end == '\0') && pid > 0 ? pid : 0;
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
