// In-memory file system: files are shared byte strings, so an open file sees renames and
// damage made by a test.
#include "platform/dos/mem_file_system.h"

#include <algorithm>

namespace platform {

// An open handle on a file's bytes. It holds its own share of the string, so the bytes outlive
// Remove for as long as the handle does. The file system is held by reference and must outlive the
// handle, since Write and Sync change its counters.
class MemFile : public File {
 public:
  MemFile(MemFileSystem& fs, std::shared_ptr<std::string> data, bool writable)
      : fs_(fs), data_(std::move(data)), writable_(writable) {}

  Status Read(uint64_t offset, size_t n, char* dst, size_t* got) override {
    *got = 0;
    // Reading at or past the end is OK with zero bytes. Returning here also keeps the subtraction
    // below from wrapping around.
    if (offset >= data_->size()) return Status::OK();
    // With 10 bytes in the file, a read of 5 at offset 8 gets 2.
    size_t len = std::min<uint64_t>(n, data_->size() - offset);
    std::copy_n(data_->data() + offset, len, dst);
    *got = len;
    return Status::OK();
  }

  Status Write(uint64_t offset, std::string_view data) override {
    if (!writable_) return Status::IOError("file opened for reading");
    if (fs_.write_budget_ >= 0) {
      // A write that does not fit stores nothing and uses up the budget. With 10 left, a write of
      // 6 leaves 4; a write of 5 then fails, and so does a later write of even 1 byte.
      if (static_cast<int64_t>(data.size()) > fs_.write_budget_) {
        fs_.write_budget_ = 0;
        return Status::IOError("disk full");
      }
      fs_.write_budget_ -= static_cast<int64_t>(data.size());
    }
    // A write past the end fills the gap with zeros: 2 bytes at offset 5 of a 3-byte file make it
    // 7 bytes long, with bytes 3 and 4 zero.
    if (data_->size() < offset + data.size()) data_->resize(offset + data.size(), '\0');
    std::copy(data.begin(), data.end(), data_->begin() + static_cast<ptrdiff_t>(offset));
    return Status::OK();
  }

  Status Size(uint64_t* size) override {
    *size = data_->size();
    return Status::OK();
  }

  Status Truncate(uint64_t size) override {
    if (!writable_) return Status::IOError("file opened for reading");
    // Also lengthens, with zeros, and is not charged to the write budget.
    data_->resize(size, '\0');
    return Status::OK();
  }

  Status Sync() override {
    ++fs_.syncs_;
    return Status::OK();
  }

 private:
  MemFileSystem& fs_;
  std::shared_ptr<std::string> data_;
  bool writable_;
};

Status MemFileSystem::Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) {
  auto it = files_.find(path);
  if (mode == OpenMode::kCreate) {
    if (it == files_.end()) {
      it = files_.emplace(path, std::make_shared<std::string>()).first;
    } else {
      // Emptied in place, so handles already open on the file see it become empty too.
      it->second->clear();
    }
  } else if (it == files_.end()) {
    return Status::NotFound(path + ": no such file");
  }
  *file = std::make_unique<MemFile>(*this, it->second, mode != OpenMode::kRead);
  return Status::OK();
}

bool MemFileSystem::Exists(const std::string& path) { return files_.count(path) != 0; }

bool MemFileSystem::IsDirectory(const std::string& path) { return dirs_.count(path) != 0; }

Status MemFileSystem::Remove(const std::string& path) {
  if (files_.erase(path) == 0) return Status::NotFound(path + ": no such file");
  return Status::OK();
}

Status MemFileSystem::SyncDirectory(const std::string& dir) {
  (void)dir;
  return Status::OK();
}

Status MemFileSystem::RenameEntry(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return Status::NotFound(from + ": no such file");
  // The share is taken before the erase, which destroys the entry `it` points to. Handles open on
  // `from` stay on the same bytes; handles open on a replaced `to` keep the old ones.
  auto data = it->second;
  files_.erase(it);
  files_[to] = std::move(data);
  return Status::OK();
}

Status MemFileSystem::List(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  if (!IsDirectory(dir)) return Status::NotFound(dir + ": no such directory");
  // Paths in "." are stored bare, so its prefix is empty; "/" already ends in its slash.
  std::string prefix = dir == "." ? "" : dir == "/" ? "/" : dir + "/";
  for (const auto& [path, data] : files_) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = path.substr(prefix.size());
    // Direct entries only: listing "a" gives "b" for "a/b" but skips "a/b/c".
    if (!rest.empty() && rest.find('/') == std::string::npos) names->push_back(rest);
  }
  for (const std::string& d : dirs_) {
    // Under the empty prefix "." would otherwise list itself.
    if (d == "." || d.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = d.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) names->push_back(rest);
  }
  return Status::OK();
}

Status MemFileSystem::FreeBytes(const std::string& dir, uint64_t* bytes) {
  if (!IsDirectory(dir)) return Status::NotFound(dir + ": no such directory");
  *bytes = free_bytes_;
  return Status::OK();
}

void MemFileSystem::SetContents(const std::string& path, std::string bytes) {
  // Makes a new string instead of changing the old one, so handles already open keep reading the
  // former bytes.
  files_[path] = std::make_shared<std::string>(std::move(bytes));
}

std::string MemFileSystem::Contents(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? std::string() : *it->second;
}

void MemFileSystem::SetByte(const std::string& path, size_t offset, char value) {
  auto it = files_.find(path);
  // Changes the shared string, so open handles see the damage; a missing file or an offset past
  // the end is ignored.
  if (it != files_.end() && offset < it->second->size()) (*it->second)[offset] = value;
}

void MemFileSystem::Shrink(const std::string& path, size_t new_size) {
  auto it = files_.find(path);
  // Only ever shortens; an equal or larger size changes nothing.
  if (it != files_.end() && new_size < it->second->size()) it->second->resize(new_size);
}

}  // namespace platform
