// MemFileSystem: an in-memory file system for tests of short files, damaged bytes and failed
// writes, without touching the disk.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/dos/file_system.h"

namespace platform {

class MemFileSystem : public FileSystem {
 public:
  MemFileSystem() { dirs_.insert("."); }

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  Status Remove(const std::string& path) override;
  // Entries are durable as soon as they change.
  Status SyncDirectory(const std::string& dir) override;
  Status List(const std::string& dir, std::vector<std::string>* names) override;
  Status FreeBytes(const std::string& dir, uint64_t* bytes) override;

  // Test helpers. Paths are used as given ("dir/NAME.DAT"); a directory must be added before
  // List or IsDirectory see it.
  void AddDirectory(const std::string& dir) { dirs_.insert(dir); }
  void SetContents(const std::string& path, std::string bytes);
  // The bytes of `path`; empty when missing.
  std::string Contents(const std::string& path) const;
  void SetByte(const std::string& path, size_t offset, char value);
  void Shrink(const std::string& path, size_t new_size);
  // Every write after `bytes` more bytes fails with IOError ("disk full"); -1 lifts the limit.
  void FailWritesAfter(int64_t bytes) { write_budget_ = bytes; }
  void set_free_bytes(uint64_t bytes) { free_bytes_ = bytes; }
  // How many Sync calls the files made; tests check that durability is asked for.
  int syncs() const { return syncs_; }

 protected:
  Status RenameEntry(const std::string& from, const std::string& to) override;

 private:
  friend class MemFile;
  std::map<std::string, std::shared_ptr<std::string>> files_;
  std::set<std::string> dirs_;
  int64_t write_budget_ = -1;
  uint64_t free_bytes_ = uint64_t{1} << 40;
  int syncs_ = 0;
};

}  // namespace platform
