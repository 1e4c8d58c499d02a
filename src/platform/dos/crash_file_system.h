// CrashFileSystem: an in-memory file system that knows what a power cut would keep. A file's
// bytes are durable once the file is synced; a directory entry (a file made, renamed or removed)
// once its directory is synced. A power cut throws away everything else, optionally keeping a
// random prefix of each file's unsynced writes, as a disk that wrote some of its queue would.
// A cut can be armed at the n-th call that writes, so a test can stop a writer at each one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/file_system.h"

namespace platform {

class CrashFileSystem : public FileSystem {
 public:
  CrashFileSystem();
  ~CrashFileSystem() override;

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  Status Remove(const std::string& path) override;
  Status SyncDirectory(const std::string& dir) override;
  Status List(const std::string& dir, std::vector<std::string>* names) override;
  Status FreeBytes(const std::string& dir, uint64_t* bytes) override;

  // A directory, durable at once ("." is there from the start).
  void AddDirectory(const std::string& dir) { dirs_.insert(dir); }
  // A file with `bytes`, durable entry and contents.
  void SetDurable(const std::string& path, std::string bytes);
  // The bytes `path` holds now; empty when it is missing.
  std::string Contents(const std::string& path) const;
  // Every path that has an entry now, in order.
  std::vector<std::string> Paths() const;

  // The power goes at the calls that write (a write, a truncate, a sync of a file or a
  // directory, a create, a rename, a remove): after `calls` more of them succeed, every later
  // one fails with IOError and changes nothing, as if the machine had stopped. -1 disarms.
  void CutAfter(int64_t calls);
  // Whether the armed cut has struck.
  bool cut() const { return cut_; }
  // How many writing calls were made since the counter was last set by CutAfter.
  int64_t writing_calls() const { return calls_; }
  // The machine comes back: every entry and byte not made durable is gone. With `rng`, each
  // file keeps a random prefix of its unsynced writes (in the order they were made). Files
  // still open must not be used afterwards. The cut is disarmed.
  void PowerCut(std::mt19937* rng = nullptr);

  // A planted fault for tests of the tests: syncs of directories report success and do nothing.
  void set_ignore_directory_syncs(bool ignore) { ignore_directory_syncs_ = ignore; }

 protected:
  Status RenameEntry(const std::string& from, const std::string& to) override;

 private:
  friend class CrashFile;
  struct Inode {
    std::string data;     // what a read sees
    std::string durable;  // what a power cut keeps
    // Writes since the last sync: an offset and bytes, or a truncation (truncate set).
    struct Change {
      uint64_t offset;
      std::string bytes;
      bool truncate;
    };
    std::vector<Change> pending;
  };
  // False once the power is cut: the call must fail without effect.
  bool Step();

  std::map<std::string, std::shared_ptr<Inode>> live_, durable_;
  std::set<std::string> dirs_;
  int64_t budget_ = -1;
  int64_t calls_ = 0;
  bool cut_ = false;
  bool ignore_directory_syncs_ = false;
};

}  // namespace platform
