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

// An open file addressed by offset; there is no shared file position.
class File {
 public:
  virtual ~File() = default;
  // Reads up to `n` bytes at `offset` into `dst`; `*got` is short only at the end of the file.
  virtual Status Read(uint64_t offset, size_t n, char* dst, size_t* got) = 0;
  // Writes all of `data` at `offset`, growing the file (with zeros in any gap) when needed.
  virtual Status Write(uint64_t offset, std::string_view data) = 0;
  virtual Status Size(uint64_t* size) = 0;
  virtual Status Truncate(uint64_t size) = 0;
  // Makes everything written so far durable (fdatasync on POSIX).
  virtual Status Sync() = 0;
};

enum class OpenMode {
  kRead,       // existing file, reading only
  kReadWrite,  // existing file
  kCreate,     // new or truncated file, reading and writing
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens `path`; NotFound when the file is missing for kRead/kReadWrite.
  virtual Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) = 0;
  virtual bool Exists(const std::string& path) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  // Whether anything at all is at `path`: a file, a directory, a FIFO, a device.
  virtual bool HasEntry(const std::string& path) { return Exists(path) || IsDirectory(path); }
  virtual Status Remove(const std::string& path) = 0;
  // Renames `from` to `to`, atomically replacing an existing `to`.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // The names (not paths) of the entries of directory `dir`.
  virtual Status List(const std::string& dir, std::vector<std::string>* names) = 0;
  virtual Status FreeBytes(const std::string& dir, uint64_t* bytes) = 0;
};

// The host's file system.
class PosixFileSystem : public FileSystem {
 public:
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  bool HasEntry(const std::string& path) override;
  Status Remove(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status List(const std::string& dir, std::vector<std::string>* names) override;
  Status FreeBytes(const std::string& dir, uint64_t* bytes) override;
};

// Reads exactly `n` bytes at `offset`; Corruption (with `what` in the message) when the file is
// shorter.
Status ReadExact(File& file, uint64_t offset, size_t n, char* dst, std::string_view what);

// Writes `data` to a new file at `path` completely, syncs it and renames it over `path`, so that
// a crash leaves either the old or the new contents.
Status ReplaceFileContents(FileSystem& fs, const std::string& path, std::string_view data);

}  // namespace platform
