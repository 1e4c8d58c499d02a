// FileSystem: the narrow file interface the table engine and the DOS layer stand on, with a POSIX
// implementation here and an in-memory one (mem_file_system.h) for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"

namespace platform {

// What the file system tells of an open file by which it is known again unchanged: a write
// moves its modification and change times (the change time also at a rename, a new link or a
// mode change, and no user can set it back), a replaced file has another number.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified_ns = 0, changed_ns = 0;  // since 1970, as precise as the file system keeps them
  bool operator==(const FileStamp&) const = default;
};

// An open file addressed by offset; there is no shared file position.
class File {
 public:
  virtual ~File() = default;
  // Reads up to `n` bytes at `offset` into `dst`; `*got` is short only at the end of the file.
  // A read keeps no state of the file's, so several threads may read one file at once.
  virtual Status Read(uint64_t offset, size_t n, char* dst, size_t* got) = 0;
  // Writes all of `data` at `offset`, growing the file (with zeros in any gap) when needed.
  virtual Status Write(uint64_t offset, std::string_view data) = 0;
  virtual Status Size(uint64_t* size) = 0;
  virtual Status Truncate(uint64_t size) = 0;
  // Makes everything written so far durable (fdatasync on POSIX).
  virtual Status Sync() = 0;
  // The file's stamp as it is now; NotSupported where the file system keeps none.
  virtual Status Stamp(FileStamp* stamp) {
    (void)stamp;
    return Status::NotSupported("no file stamps");
  }
  // Starts writing the bytes at [offset, offset + length) to the disk without waiting for
  // them, so that a long sequential write keeps the disk busy while more is written; on POSIX,
  // once enough has been sent, a sync runs ahead on a thread of the file's own. Only Sync makes
  // anything durable: what the writer counts on is durable once its Sync returns, never before.
  // A hint: nothing where there is no disk behind the file.
  virtual void StartWriteBack(uint64_t offset, uint64_t length) {
    (void)offset;
    (void)length;
  }
};

enum class OpenMode {
  kRead,       // existing regular file, reading only
  kReadWrite,  // existing regular file
  kCreate,     // new or truncated regular file, reading and writing
  // An existing file that is not a regular file (a FIFO, a terminal, a device), written in
  // sequence as it takes the bytes: Write ignores its offset; Read, Size and Truncate fail.
  kStream,
};

// What a path leads to.
enum class FileKind { kMissing, kRegular, kDirectory, kFifo, kCharDevice, kBlockDevice, kSocket };

// "a FIFO", "a character device", ...: for messages that say what a path is.
const char* DescribeKind(FileKind kind);

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens `path`; NotFound when the file is missing for kRead/kReadWrite. The first three modes
  // open regular files only: anything else (a FIFO, a device, a directory) is refused with its
  // name and what it is, and opening never waits for a FIFO's other end.
  virtual Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) = 0;
  // True for an existing regular file (symbolic links followed).
  virtual bool Exists(const std::string& path) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  // Whether anything at all is at `path`: a file, a directory, a FIFO, a device.
  virtual bool HasEntry(const std::string& path) { return Exists(path) || IsDirectory(path); }
  // What `path` leads to, symbolic links followed.
  virtual FileKind Kind(const std::string& path);
  // The file `path` names with its symbolic links resolved, so that whatever replaces it or
  // locks it does so beside the real file and the link stays a link. A link that leads nowhere
  // yet resolves to where it points. `path` itself when it is no link.
  virtual std::string RealPath(const std::string& path) { return path; }
  // Gives the file `to` the permissions (and, where the process may, the owner and group) of
  // the regular file `from`; nothing when `from` is no regular file.
  virtual Status CopyPermissions(const std::string& from, const std::string& to) {
    (void)from;
    (void)to;
    return Status::OK();
  }
  // Removes the entry `path`; the removal is durable only once its directory is synced.
  virtual Status Remove(const std::string& path) = 0;
  // Renames `from` to `to`, atomically replacing an existing `to`, and makes the new entry
  // durable (RenameEntry, then SyncDirectory of the directory it lands in): once this returns
  // OK a power cut keeps the rename; a directory that cannot be synced fails the rename, though
  // the entry has moved. A `to` that is a symbolic link has the file it leads to replaced (the
  // link stays); a `to` that exists and is not a regular file is never replaced. The file put
  // in place keeps the permissions (and, where the process may set them, the owner and group)
  // of the file it replaces.
  Status Rename(const std::string& from, const std::string& to);
  // Makes the entries of directory `dir` durable as they stand: files created, renamed into it
  // and removed from it since the last sync (fsync of the directory on POSIX).
  virtual Status SyncDirectory(const std::string& dir) = 0;
  // The names (not paths) of the entries of directory `dir`.
  virtual Status List(const std::string& dir, std::vector<std::string>* names) = 0;
  virtual Status FreeBytes(const std::string& dir, uint64_t* bytes) = 0;
  // Whether threads may each use files of their own at once (open, read, write and sync them),
  // so that a writer may make two files side by side. The test file systems say no: their power
  // cuts strike at the n-th call, which must come in one order run after run.
  virtual bool ConcurrentFiles() const { return false; }
  // Closes `file`, open on a file whose entry a rename has since replaced: its last close frees
  // its blocks. Nothing waits on it and nothing can fail that anyone must hear of.
  virtual void CloseReplaced(std::unique_ptr<File> file) { file.reset(); }

 protected:
  // The rename alone, as Rename describes it, without the directory sync.
  virtual Status RenameEntry(const std::string& from, const std::string& to) = 0;
};

// The directory part of `path` ("." for a bare name, "/" for a name at the root).
std::string DirectoryOf(const std::string& path);

// The host's file system.
class PosixFileSystem : public FileSystem {
 public:
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  bool HasEntry(const std::string& path) override;
  FileKind Kind(const std::string& path) override;
  std::string RealPath(const std::string& path) override;
  Status CopyPermissions(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status SyncDirectory(const std::string& dir) override;
  Status List(const std::string& dir, std::vector<std::string>* names) override;
  Status FreeBytes(const std::string& dir, uint64_t* bytes) override;
  bool ConcurrentFiles() const override { return true; }
  // On a thread of its own: freeing the blocks of a file of a hundred megabytes takes the file
  // system tens of milliseconds, which the caller need not wait for.
  void CloseReplaced(std::unique_ptr<File> file) override;

 protected:
  Status RenameEntry(const std::string& from, const std::string& to) override;
};

// Reads exactly `n` bytes at `offset`; Corruption (with `what` in the message) when the file is
// shorter.
Status ReadExact(File& file, uint64_t offset, size_t n, char* dst, std::string_view what);

// Writes `data` to a new file at `path` completely, syncs it and renames it over `path`, so that
// a crash leaves either the old or the new contents.
Status ReplaceFileContents(FileSystem& fs, const std::string& path, std::string_view data);

}  // namespace platform
