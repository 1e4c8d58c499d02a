// POSIX implementation of the file interface, and the helpers every user of it needs.
#include "platform/dos/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

Status ErrnoStatus(const std::string& context, int err) {
  if (err == ENOENT) return Status::NotFound(context + ": " + std::strerror(err));
  return Status::IOError(context + ": " + std::strerror(err));
}

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode)) return FileKind::kCharDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  return FileKind::kSocket;
}

// Syncs a file on a thread of its own while its writer writes on. On a disk whose cache is
// flushed only at a sync (a virtual disk's host), the flush is most of what a large file's last
// sync costs, and sync_file_range sends the pages without it; a sync begun on the first stretches
// leaves the last sync only the tail. It makes nothing durable that the writer counts on: only
// the writer's own sync does.
class SyncAhead {
 public:
  // Null when no thread is to be had: the writer's own sync then does it all.
  static std::unique_ptr<SyncAhead> Start(int fd) {
    auto ahead = std::unique_ptr<SyncAhead>(new SyncAhead(fd));
    try {
      ahead->thread_ = std::thread([a = ahead.get()] { a->Run(); });
    } catch (const std::system_error&) {
      return nullptr;
    }
    return ahead;
  }
  ~SyncAhead() { Stop(); }

  // Asks for a sync of what is written so far; one asked for while one runs follows it.
  void Ask() {
    std::lock_guard<std::mutex> l(mu_);
    asked_ = true;
    wake_.notify_one();
  }

  // Waits for the sync under way (one only asked for is left to the writer's own sync, which
  // is made at once) and gives the first error any met, 0 for none. A sync that failed here has
  // told its error to this one file description only, so the writer's sync could not hear of it
  // again.
  int Stop() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stopping_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    return error_;
  }

 private:
  explicit SyncAhead(int fd) : fd_(fd) {}

  void Run() {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      wake_.wait(l, [this] { return asked_ || stopping_; });
      if (stopping_) return;
      asked_ = false;
      l.unlock();
      const int err = ::fdatasync(fd_) == 0 ? 0 : errno;
      l.lock();
      if (error_ == 0) error_ = err;
    }
  }

  const int fd_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool asked_ = false, stopping_ = false;
  int error_ = 0;
  std::thread thread_;
};

class PosixFile : public File {
 public:
  // A `stream` file takes its bytes in sequence (a FIFO, a terminal, a device).
  PosixFile(int fd, std::string path, bool stream)
      : fd_(fd), path_(std::move(path)), stream_(stream) {}
  ~PosixFile() override {
    ahead_.reset();  // its sync uses the descriptor
    ::close(fd_);
  }

  Status Read(uint64_t offset, size_t n, char* dst, size_t* got) override {
    if (stream_) return Status::IOError(path_ + ": written in sequence only");
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, dst + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return ErrnoStatus(path_, errno);
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    *got = done;
    return Status::OK();
  }

  Status Write(uint64_t offset, std::string_view data) override {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t w = stream_ ? ::write(fd_, data.data() + done, data.size() - done)
                          : ::pwrite(fd_, data.data() + done, data.size() - done,
                                     static_cast<off_t>(offset + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return ErrnoStatus(path_, errno);
      }
      done += static_cast<size_t>(w);
    }
    return Status::OK();
  }

  Status Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return ErrnoStatus(path_, errno);
    *size = static_cast<uint64_t>(st.st_size);
    return Status::OK();
  }

  Status Stamp(FileStamp* stamp) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return ErrnoStatus(path_, errno);
    constexpr int64_t kNs = 1000000000;
    *stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
              static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec * kNs + st.st_mtim.tv_nsec,
              st.st_ctim.tv_sec * kNs + st.st_ctim.tv_nsec};
    return Status::OK();
  }

  Status Truncate(uint64_t size) override {
    if (stream_) return Status::IOError(path_ + ": written in sequence only");
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return ErrnoStatus(path_, errno);
    return Status::OK();
  }

  Status Sync() override {
    // Beside a sync ahead still under way, which it need not wait for to begin.
    const int err = ::fdatasync(fd_) == 0 ? 0 : errno;
    const int ahead_error = ahead_ ? ahead_->Stop() : 0;
    ahead_.reset();
    unsent_ = 0;
    // A terminal or a pipe has nothing to make durable.
    if (err != 0 && !(stream_ && err == EINVAL)) return ErrnoStatus(path_, err);
    if (ahead_error != 0) return ErrnoStatus(path_, ahead_error);
    return Status::OK();
  }

  void StartWriteBack(uint64_t offset, uint64_t length) override {
    // Errors surface where they matter, in Sync; a file system without it just writes later.
    if (stream_) return;
    (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
    unsent_ += length;
    if (unsent_ < kSyncAheadBytes) return;
    unsent_ = 0;
    if (!ahead_) ahead_ = SyncAhead::Start(fd_);
    if (ahead_) ahead_->Ask();
  }

 private:
  // Written stretches sent on since the last sync asked for ahead: a sync costs the file
  // system a journal commit, so they are not asked for each small stretch.
  static constexpr uint64_t kSyncAheadBytes = 16 << 20;

  int fd_;
  std::string path_;
  bool stream_;
  uint64_t unsent_ = 0;
  std::unique_ptr<SyncAhead> ahead_;
};

}  // namespace

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Status FileSystem::Rename(const std::string& from, const std::string& to) {
  // The directory the entry lands in is the real file's, where `to` is a link to it.
  const std::string dir = DirectoryOf(RealPath(to));
  Status s = RenameEntry(from, to);
  if (!s.ok()) return s;
  // Until the directory is durable a power cut can bring the old entry back, and a journal
  // that promised the rename would then be removed over a swap that never happened.
  return SyncDirectory(dir);
}

const char* DescribeKind(FileKind kind) {
  switch (kind) {
    case FileKind::kMissing: return "missing";
    case FileKind::kRegular: return "a regular file";
    case FileKind::kDirectory: return "a directory";
    case FileKind::kFifo: return "a FIFO";
    case FileKind::kCharDevice: return "a character device";
    case FileKind::kBlockDevice: return "a block device";
    case FileKind::kSocket: return "a socket";
  }
  return "not a regular file";
}

FileKind FileSystem::Kind(const std::string& path) {
  if (Exists(path)) return FileKind::kRegular;
  return IsDirectory(path) ? FileKind::kDirectory : FileKind::kMissing;
}

Status PosixFileSystem::Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) {
  // Without O_NONBLOCK opening a FIFO waits for its other end, for ever if there is none; the
  // kind is known only once it is open, and truncating waits until it is known to be a file.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kCreate: flags |= O_RDWR | O_CREAT; break;
    // A FIFO written to waits for its reader, as any writer to a FIFO does.
    case OpenMode::kStream: flags = O_CLOEXEC | O_WRONLY; break;
  }
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return ErrnoStatus(path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Status s = ErrnoStatus(path, errno);
    ::close(fd);
    return s;
  }
  const FileKind kind = KindOfMode(st.st_mode);
  const bool stream = mode == OpenMode::kStream;
  if (stream ? kind == FileKind::kRegular || kind == FileKind::kDirectory
             : kind != FileKind::kRegular) {
    ::close(fd);
    return Status::IOError(path + ": is " + DescribeKind(kind) +
                           (stream ? "" : ", not a regular file"));
  }
  if (!stream) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (mode == OpenMode::kCreate && ::ftruncate(fd, 0) != 0) {
      Status s = ErrnoStatus(path, errno);
      ::close(fd);
      return s;
    }
  }
  *file = std::make_unique<PosixFile>(fd, path, stream);
  return Status::OK();
}

FileKind PosixFileSystem::Kind(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileKind::kMissing;
  return KindOfMode(st.st_mode);
}

std::string PosixFileSystem::RealPath(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string r = real;
    std::free(real);
    return r;
  }
  // A link to a file not made yet: follow it step by step to where it points.
  std::string cur = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(cur.c_str(), target.data(), target.size());
    if (n < 0) return cur;
    target.resize(static_cast<size_t>(n));
    cur = !target.empty() && target[0] == '/' ? target : DirectoryOf(cur) + "/" + target;
  }
  return cur;
}

bool PosixFileSystem::Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixFileSystem::IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::HasEntry(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

Status PosixFileSystem::CopyPermissions(const std::string& from, const std::string& to) {
  struct stat old;
  if (::stat(from.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return Status::OK();
  // The owner first: changing it may clear the set-id bits the mode then puts back. Only a
  // privileged process may give a file away, so a failure there keeps the process's own.
  if (::chown(to.c_str(), old.st_uid, old.st_gid) != 0) {
    (void)!::chown(to.c_str(), static_cast<uid_t>(-1), old.st_gid);
  }
  // A file system without permissions (FAT) refuses to keep any; nothing is widened there.
  if (::chmod(to.c_str(), old.st_mode & 07777) != 0 && errno != EPERM && errno != ENOTSUP) {
    return ErrnoStatus(to, errno);
  }
  return Status::OK();
}

Status PosixFileSystem::Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return ErrnoStatus(path, errno);
  return Status::OK();
}

Status PosixFileSystem::SyncDirectory(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return ErrnoStatus(dir, errno);
  // A file system that cannot sync a directory (EINVAL) keeps its entries as it writes them.
  Status s;
  if (::fsync(dfd) != 0 && errno != EINVAL) s = ErrnoStatus(dir + ": directory not synced", errno);
  ::close(dfd);
  return s;
}

Status PosixFileSystem::RenameEntry(const std::string& from, const std::string& to) {
  const FileKind kind = Kind(to);
  if (kind != FileKind::kMissing && kind != FileKind::kRegular) {
    return Status::IOError(to + ": is " + DescribeKind(kind) + ", which is never replaced");
  }
  const std::string target = RealPath(to);
  if (Status s = CopyPermissions(target, from); !s.ok()) return s;
  if (::rename(from.c_str(), target.c_str()) != 0) return ErrnoStatus(from, errno);
  return Status::OK();
}

void PosixFileSystem::CloseReplaced(std::unique_ptr<File> file) {
  try {
    std::thread([f = std::move(file)]() mutable { f.reset(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the file went with the thread's state, closed here.
  }
}

Status PosixFileSystem::List(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return ErrnoStatus(dir, errno);
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names->push_back(std::move(n));
  }
  ::closedir(d);
  return Status::OK();
}

Status PosixFileSystem::FreeBytes(const std::string& dir, uint64_t* bytes) {
  struct statvfs sv;
  if (::statvfs(dir.c_str(), &sv) != 0) return ErrnoStatus(dir, errno);
  *bytes = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
  return Status::OK();
}

Status ReadExact(File& file, uint64_t offset, size_t n, char* dst, std::string_view what) {
  size_t got = 0;
  Status s = file.Read(offset, n, dst, &got);
  if (!s.ok()) return s;
  if (got != n) return Status::Corruption(std::string(what) + ": file too short");
  return Status::OK();
}

Status ReplaceFileContents(FileSystem& fs, const std::string& name, std::string_view data) {
  // Written beside the real file, so that the rename stays on its file system.
  const std::string path = fs.RealPath(name);
  std::string tmp = path + ".$$$";
  std::unique_ptr<File> f;
  Status s = fs.Open(tmp, OpenMode::kCreate, &f);
  if (s.ok()) s = f->Write(0, data);
  if (s.ok()) s = f->Sync();
  f.reset();
  if (s.ok()) s = fs.Rename(tmp, path);
  if (!s.ok()) fs.Remove(tmp).IgnoreError();  // the old contents stand; the failure is returned
  return s;
}

}  // namespace platform
