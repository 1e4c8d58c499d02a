// Folders on the host: mkdir, rmdir, a tree walk that never follows links, renameat2 swaps.
#include "platform/dos/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

namespace platform {

namespace {

// The caller hands over the error number, because a call made in between, such as close, may
// change errno.
Status Errno(const std::string& path, int err) {
  return Status::IOError(path + ": " + std::strerror(err));
}

// Lets a unique_ptr own the stream, so that every early return closes it.
struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

Status MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return Status::OK();
  const int err = errno;
  struct stat st {};
  // stat follows links, so a link to a folder passes as a folder. A dangling link fails here and
  // is reported as EEXIST.
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status::OK();
    return Status::IOError(path + ": is no folder");
  }
  return Errno(path, err);
}

Status ListFolder(const std::string& path, std::vector<std::string>* names) {
  std::unique_ptr<DIR, DirClose> dir(::opendir(path.c_str()));
  if (!dir) return Errno(path, errno);
  // Cleared only once the folder is open: when opening fails, the caller's list stays as it was.
  names->clear();
  while (const dirent* e = ::readdir(dir.get())) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names->emplace_back(e->d_name);
    }
  }
  return Status::OK();
}

Status RemoveEmptyFolder(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return Errno(path, errno);
  return Status::OK();
}

// Works depth first and stops at the first failure, with what was removed until then gone.
// ListFolder has closed its stream before the recursion starts, so deep trees do not pile up open
// descriptors.
Status RemoveFolderTree(const std::string& path) {
  struct stat st {};
  // lstat sees a link as itself, so the unlink below removes the link and leaves its target alone.
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? Status::OK() : Errno(path, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return Errno(path, errno);
    return Status::OK();
  }
  std::vector<std::string> names;
  if (Status s = ListFolder(path, &names); !s.ok()) return s;
  for (const std::string& name : names) {
    if (Status s = RemoveFolderTree(path + "/" + name); !s.ok()) return s;
  }
  return RemoveEmptyFolder(path);
}

namespace {

// Whether entry `e` (at `path`) is a folder itself, not a link to one: from the entry's type
// where the file system gives it, else from the entry's own status.
bool IsFolder(const dirent& e, const std::string& path) {
  if (e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
  struct stat st {};
  // An entry that cannot be examined counts as no folder; EmptyFolder then tries to unlink it and
  // accepts only ENOENT as a failure.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes what folder `path` holds: its files in the order of their inodes, then any folder in
// it (with RemoveFolderTree) unless `keep_folders`, which leaves them to the caller.
Status EmptyFolder(const std::string& path, bool keep_folders) {
  std::vector<std::pair<ino_t, std::string>> files;
  std::vector<std::string> folders;
  {
    // The block closes the stream before the first removal, so the folder is not changed while it
    // is being read.
    std::unique_ptr<DIR, DirClose> dir(::opendir(path.c_str()));
    if (!dir) return errno == ENOENT ? Status::OK() : Errno(path, errno);
    while (const dirent* e = ::readdir(dir.get())) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::string inner = path + "/" + e->d_name;
      if (IsFolder(*e, inner)) {
        folders.push_back(std::move(inner));
      } else {
        files.emplace_back(e->d_ino, std::move(inner));
      }
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& [inode, file] : files) {
    // A file that is already gone counts as removed.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return Errno(file, errno);
  }
  if (keep_folders) return Status::OK();
  for (const std::string& folder : folders) {
    if (Status s = RemoveFolderTree(folder); !s.ok()) return s;
  }
  return Status::OK();
}

// The folders in `path` (not below them).
Status FoldersIn(const std::string& path, std::vector<std::string>* folders) {
  std::unique_ptr<DIR, DirClose> dir(::opendir(path.c_str()));
  if (!dir) return Errno(path, errno);
  while (const dirent* e = ::readdir(dir.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string inner = path + "/" + e->d_name;
    if (IsFolder(*e, inner)) folders->push_back(std::move(inner));
  }
  return Status::OK();
}

}  // namespace

Status RemoveFolderTreeOverThreads(const std::string& path, unsigned threads) {
  struct stat st {};
  // A missing path, a file or a link has nothing to share out, and RemoveFolderTree handles all
  // three.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return RemoveFolderTree(path);
  // The folder, the folders in it and those in them are emptied each by one thread, so that
  // no more than one folder's names are held at a time by each.
  std::vector<std::string> folders = {path};
  // Runs parallel to `folders`: 0 for the root, 1 and 2 for the levels below. A tree of 20 folders
  // with one folder in each gives 1 + 20 + 20 = 41 entries.
  std::vector<size_t> depth = {0};
  for (size_t i = 0; i < folders.size(); ++i) {
    // Folders at depth 2 are not listed further; what lies below them goes through
    // RemoveFolderTree in EmptyFolder.
    if (depth[i] == 2) continue;
    const std::string folder = folders[i];  // the list grows meanwhile
    const size_t inner = depth[i] + 1;
    if (Status s = FoldersIn(folder, &folders); !s.ok()) return s;
    depth.resize(folders.size(), inner);
  }
  std::atomic<size_t> next{0};
  // At least one thread, even when 0 is asked for, and no more than there are folders.
  threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(folders.size())));
  // Each thread writes only its own slot, so no lock is needed; the slots are read after the
  // joins.
  std::vector<Status> failed(threads, Status::OK());
  std::vector<std::thread> removing;
  for (unsigned t = 0; t < threads; ++t) {
    removing.emplace_back([&, t] {
      // The atomic counter gives each index to one thread. A thread that fails takes no more work,
      // while the others carry on.
      for (size_t i = next++; i < folders.size() && failed[t].ok(); i = next++) {
        // Above depth 2 the inner folders are entries of the list themselves, so they are kept
        // here and removed at the end.
        failed[t] = EmptyFolder(folders[i], depth[i] < 2);
      }
    });
  }
  for (std::thread& t : removing) t.join();
  for (const Status& s : failed) {
    if (!s.ok()) return s;
  }
  // Emptied, the folders go, those inside first.
  for (size_t i = folders.size(); i-- > 0;) {
    if (Status s = RemoveEmptyFolder(folders[i]); !s.ok()) return s;
  }
  return Status::OK();
}

Status ExchangeFolders(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
    return Status::OK();
  }
  const int err = errno;
  // These errors mean that the swap is not available, which the caller can work around; any other
  // is a real failure.
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    return Status::NotSupported(a + ": the file system cannot swap folders");
  }
  return Errno(a, err);
}

Status RenameFolder(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Status::OK();
  }
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return Errno(from, err);
  // No RENAME_NOREPLACE here: look first (the caller owns both names meanwhile).
  struct stat st {};
  // lstat also finds a dangling link. Without this look, rename would silently replace a file or
  // an empty folder at `to`.
  if (::lstat(to.c_str(), &st) == 0) return Errno(to, EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return Errno(from, errno);
  return Status::OK();
}

Status WriteNewFile(const std::string& path, std::string_view bytes) {
  // An existing file is truncated in place, so any other hard link to it, such as one made by
  // WriteNewFileLike, shows the new bytes too.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return Errno(path, errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is reported as a full disk, so the loop cannot spin forever.
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return Errno(path, err);
    }
    // After a short write the rest follows: with 4 of 10 bytes taken, the next round offers 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) return Errno(path, errno);
  return Status::OK();
}

namespace {

// Any failure here means false, which costs the caller no more than an ordinary write.
bool HoldsBytes(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  // Comparing sizes first spares reading a file that cannot match.
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) == bytes.size();
  // Kept from call to call to reuse its memory, one for each thread, so concurrent calls do not
  // share it.
  thread_local std::string held;
  if (same) {
    held.resize(bytes.size());
    size_t got = 0;
    while (got < held.size()) {
      const ssize_t n = ::read(fd, held.data() + got, held.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // If the file ends early or a read fails, `got` stays short and the comparison below yields
      // false.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    same = got == held.size() && std::memcmp(held.data(), bytes.data(), got) == 0;
  }
  ::close(fd);
  return same;
}

}  // namespace

Status WriteNewFileLike(const std::string& like, const std::string& path, std::string_view bytes) {
  // A failed link, for instance across file systems or onto a name already taken, falls through to
  // a plain write.
  if (!like.empty() && HoldsBytes(like, bytes) && ::link(like.c_str(), path.c_str()) == 0) {
    return Status::OK();
  }
  return WriteNewFile(path, bytes);
}

Status SyncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errno(path, errno);
  const int rc = ::fsync(fd);
  // Saved before close, which may overwrite it.
  const int err = errno;
  ::close(fd);
  if (rc != 0) return Errno(path, err);
  return Status::OK();
}

}  // namespace platform
