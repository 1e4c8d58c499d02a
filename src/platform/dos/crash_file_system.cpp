// The file system that forgets at a power cut what was never made durable.
#include "platform/dos/crash_file_system.h"

#include <algorithm>

namespace platform {
namespace {

// Two tables map paths to shared inodes: live_ holds the names callers see, durable_ the names a
// power cut leaves. Each inode likewise has current bytes, synced bytes and a log of the changes
// between them. Calls that write first pass Step, which counts them and refuses them once the cut
// has struck. Syncing a file moves only its bytes to the durable side and syncing a directory only
// its names, so new work needs both to survive. PowerCut then rebuilds the live side from the
// durable one.
Status PowerGone() { return Status::IOError("power cut: nothing reaches the disk"); }

// Serves both live writes and the replay in PowerCut, so the two cannot disagree. For a truncation
// `offset` is the new length, which may also grow the file with zeros. Writing 2 bytes at offset 5
// of a 3-byte file gives 7 bytes, with zeros at 3 and 4.
void Apply(std::string* data, uint64_t offset, const std::string& bytes, bool truncate) {
  if (truncate) {
    data->resize(static_cast<size_t>(offset), '\0');
    return;
  }
  if (data->size() < offset + bytes.size()) data->resize(offset + bytes.size(), '\0');
  std::copy(bytes.begin(), bytes.end(), data->begin() + static_cast<ptrdiff_t>(offset));
}

}  // namespace

// Shares ownership of the inode, so an open handle keeps working after its name is removed or
// renamed. The file system is held by reference and must outlive the handle.
class CrashFile : public File {
 public:
  CrashFile(CrashFileSystem& fs, std::shared_ptr<CrashFileSystem::Inode> inode, bool writable)
      : fs_(fs), inode_(std::move(inode)), writable_(writable) {}

  Status Read(uint64_t offset, size_t n, char* dst, size_t* got) override {
    const std::string& d = inode_->data;
    *got = 0;
    // Reading at or past the end succeeds with zero bytes; returning here also keeps the
    // subtraction below from wrapping.
    if (offset >= d.size()) return Status::OK();
    *got = std::min<uint64_t>(n, d.size() - offset);
    std::copy_n(d.data() + offset, *got, dst);
    return Status::OK();
  }
  Status Write(uint64_t offset, std::string_view data) override {
    if (!writable_) return Status::IOError("file opened for reading");
    // Comes before any change, so a refused write leaves both bytes and log untouched, and after
    // the mode check, so a read-only handle uses up none of the budget.
    if (!fs_.Step()) return PowerGone();
    std::string bytes(data);
    Apply(&inode_->data, offset, bytes, false);
    inode_->pending.push_back({offset, std::move(bytes), false});
    return Status::OK();
  }
  Status Size(uint64_t* size) override {
    *size = inode_->data.size();
    return Status::OK();
  }
  Status Truncate(uint64_t size) override {
    if (!writable_) return Status::IOError("file opened for reading");
    if (!fs_.Step()) return PowerGone();
    Apply(&inode_->data, size, {}, true);
    inode_->pending.push_back({size, {}, true});
    return Status::OK();
  }
  Status Sync() override {
    if (!fs_.Step()) return PowerGone();
    inode_->durable = inode_->data;
    // The synced bytes now include these changes; left in the log, they could be replayed over
    // them at a cut.
    inode_->pending.clear();
    return Status::OK();
  }

 private:
  CrashFileSystem& fs_;
  std::shared_ptr<CrashFileSystem::Inode> inode_;
  bool writable_;
};

CrashFileSystem::CrashFileSystem() { dirs_.insert("."); }
CrashFileSystem::~CrashFileSystem() = default;

// Failed calls are counted too. After CutAfter(2), calls 1 and 2 pass and the third makes calls_
// 3, which exceeds 2 and sets cut_; from then on every call fails. A negative budget never trips.
bool CrashFileSystem::Step() {
  ++calls_;
  if (cut_) return false;
  if (budget_ >= 0 && calls_ > budget_) {
    cut_ = true;
    return false;
  }
  return true;
}

void CrashFileSystem::CutAfter(int64_t calls) {
  budget_ = calls;
  calls_ = 0;
  cut_ = false;
}

Status CrashFileSystem::Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) {
  if (dirs_.count(path) != 0) return Status::IOError(path + ": is a directory, not a regular file");
  auto it = live_.find(path);
  if (mode == OpenMode::kCreate) {
    if (!Step()) return PowerGone();
    if (dirs_.count(DirectoryOf(path)) == 0) return Status::NotFound(path + ": no such directory");
    if (it == live_.end()) {
      it = live_.emplace(path, std::make_shared<Inode>()).first;
    } else {
      // The inode is reused and the emptying logged as a truncation to 0, so the old synced bytes
      // can still come back until the file is synced.
      it->second->data.clear();
      it->second->pending.push_back({0, {}, true});
    }
  } else if (it == live_.end()) {
    return Status::NotFound(path + ": no such file");
  } else if (mode == OpenMode::kStream) {
    return Status::IOError(path + ": is a regular file");
  }
  *file = std::make_unique<CrashFile>(*this, it->second, mode != OpenMode::kRead);
  return Status::OK();
}

bool CrashFileSystem::Exists(const std::string& path) { return live_.count(path) != 0; }

bool CrashFileSystem::IsDirectory(const std::string& path) { return dirs_.count(path) != 0; }

Status CrashFileSystem::Remove(const std::string& path) {
  if (live_.count(path) == 0) return Status::NotFound(path + ": no such file");
  if (!Step()) return PowerGone();
  // Only the live name goes; a durable entry still holds the inode, so the file returns after a
  // cut unless its directory is synced first.
  live_.erase(path);
  return Status::OK();
}

Status CrashFileSystem::RenameEntry(const std::string& from, const std::string& to) {
  auto it = live_.find(from);
  if (it == live_.end()) return Status::NotFound(from + ": no such file");
  if (dirs_.count(to) != 0)
    return Status::IOError(to + ": is a directory, which is never replaced");
  if (!Step()) return PowerGone();
  // Held across the erase, which invalidates `it` and could drop the last reference.
  auto inode = it->second;
  live_.erase(it);
  // Between directories, both need syncing: with only the target's synced a cut leaves both names,
  // with only the source's it can leave neither.
  live_[to] = std::move(inode);
  return Status::OK();
}

Status CrashFileSystem::SyncDirectory(const std::string& dir) {
  if (dirs_.count(dir) == 0) return Status::NotFound(dir + ": no such directory");
  if (!Step()) return PowerGone();
  if (ignore_directory_syncs_) return Status::OK();
  // Old entries are dropped first so that removed and renamed names disappear; copying the live
  // ones alone would keep them.
  for (auto it = durable_.begin(); it != durable_.end();) {
    it = DirectoryOf(it->first) == dir ? durable_.erase(it) : std::next(it);
  }
  for (const auto& [path, inode] : live_) {
    if (DirectoryOf(path) == dir) durable_[path] = inode;
  }
  return Status::OK();
}

Status CrashFileSystem::List(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  if (dirs_.count(dir) == 0) return Status::NotFound(dir + ": no such directory");
  auto base = [](const std::string& p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
  };
  for (const auto& [path, inode] : live_) {
    if (DirectoryOf(path) == dir) names->push_back(base(path));
  }
  for (const std::string& d : dirs_) {
    if (d != dir && d != "." && DirectoryOf(d) == dir) names->push_back(base(d));
  }
  return Status::OK();
}

Status CrashFileSystem::FreeBytes(const std::string& dir, uint64_t* bytes) {
  if (dirs_.count(dir) == 0) return Status::NotFound(dir + ": no such directory");
  *bytes = uint64_t{1} << 40;
  return Status::OK();
}

// Bypasses Step, so test setup is not counted. The path gets a new inode, and handles opened
// earlier stay on the old one.
void CrashFileSystem::SetDurable(const std::string& path, std::string bytes) {
  auto inode = std::make_shared<Inode>();
  inode->data = std::move(bytes);
  inode->durable = inode->data;
  live_[path] = inode;
  durable_[path] = inode;
}

std::string CrashFileSystem::Contents(const std::string& path) const {
  auto it = live_.find(path);
  return it == live_.end() ? std::string() : it->second->data;
}

std::vector<std::string> CrashFileSystem::Paths() const {
  std::vector<std::string> out;
  for (const auto& entry : live_) out.push_back(entry.first);
  return out;
}

void CrashFileSystem::PowerCut(std::mt19937* rng) {
  // An inode reached by no durable entry is gone whatever it held; every other one goes back
  // to its synced bytes and, on a lucky disk, some of what followed them.
  std::set<Inode*> seen;
  for (auto& [path, inode] : durable_) {
    // Two durable names can share one inode after a half-synced rename; it is settled once.
    if (!seen.insert(inode.get()).second) continue;
    std::string data = inode->durable;
    size_t keep = 0;
    if (rng != nullptr && !inode->pending.empty()) {
      // Both ends are included: with 3 logged changes, 0 to 3 of the oldest survive.
      keep = std::uniform_int_distribution<size_t>(0, inode->pending.size())(*rng);
    }
    for (size_t i = 0; i < keep; ++i) {
      const Inode::Change& c = inode->pending[i];
      Apply(&data, c.offset, c.bytes, c.truncate);
    }
    inode->data = data;
    // What survived becomes the new synced state, so a second cut cannot take it away.
    inode->durable = data;
    inode->pending.clear();
  }
  live_ = durable_;
  budget_ = -1;
  cut_ = false;
}

}  // namespace platform
