// POSIX implementation of the file interface, and the helpers every user of it needs.
#include "platform/dos/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

Status ErrnoStatus(const std::string& context, int err) {
  if (err == ENOENT) return Status::NotFound(context + ": " + std::strerror(err));
  return Status::IOError(context + ": " + std::strerror(err));
}

class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }

  Status Read(uint64_t offset, size_t n, char* dst, size_t* got) override {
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
      ssize_t w = ::pwrite(fd_, data.data() + done, data.size() - done,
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

  Status Truncate(uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return ErrnoStatus(path_, errno);
    return Status::OK();
  }

  Status Sync() override {
    if (::fdatasync(fd_) != 0) return ErrnoStatus(path_, errno);
    return Status::OK();
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

Status PosixFileSystem::Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return ErrnoStatus(path, errno);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status::IOError(path + ": is a directory");
  }
  *file = std::make_unique<PosixFile>(fd, path);
  return Status::OK();
}

bool PosixFileSystem::Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixFileSystem::IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status PosixFileSystem::Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return ErrnoStatus(path, errno);
  return Status::OK();
}

Status PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return ErrnoStatus(from, errno);
  // The rename itself becomes durable with the directory entry.
  std::string dir = to.find('/') == std::string::npos ? "." : to.substr(0, to.rfind('/') + 1);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Status::OK();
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

Status ReplaceFileContents(FileSystem& fs, const std::string& path, std::string_view data) {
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
