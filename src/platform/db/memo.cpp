// Memo file reading and appending.
#include "platform/db/memo.h"

#include <algorithm>
#include <cstring>

#include "platform/db/coding.h"
#include "platform/db/memo_format.h"

namespace platform {

Status MemoFile::Open(FileSystem& fs, const std::string& path, bool writable,
                      std::unique_ptr<MemoFile>* memo) {
  std::unique_ptr<File> f;
  Status s = fs.Open(path, writable ? OpenMode::kReadWrite : OpenMode::kRead, &f);
  if (!s.ok()) return s;
  uint64_t size = 0;
  s = f->Size(&size);
  if (!s.ok()) return s;
  char head[kMemoNextFreeBytes];
  s = ReadExact(*f, 0, sizeof head, head, kMemoDamaged);
  if (!s.ok()) return Status::Corruption(Fault::kMemoDamaged);
  uint32_t next_free = DecodeMemoNextFree(head);
  if (next_free == 0) return Status::Corruption(Fault::kMemoDamaged);
  // Our writes end the file inside block next_free - 1, other writers pad that block; a file
  // longer than that may hold texts past next_free, and one much shorter has a damaged header.
  const uint64_t end = static_cast<uint64_t>(next_free) * kMemoBlockSize;
  bool sound = size <= end && end <= size + kMemoBlockSize;
  memo->reset(new MemoFile(std::move(f), next_free, size, writable && sound));
  return Status::OK();
}

Status MemoFile::Create(FileSystem& fs, const std::string& path) {
  return ReplaceFileContents(fs, path, EncodeMemoHeader(1));
}

Status MemoFile::Read(uint32_t block, std::string* text) {
  text->clear();
  uint64_t offset = static_cast<uint64_t>(block) * kMemoBlockSize;
  if (block == 0 || block >= next_free_ || offset >= size_) return Status::Corruption(Fault::kMemoDamaged);
  constexpr size_t kLookup = 2048;        // most texts fit here
  constexpr size_t kStream = 256 * 1024;  // reading on through the file
  while (offset < size_) {
    const uint64_t window_end = window_offset_ + window_.size();
    if (offset < window_offset_ || offset >= window_end) {
      // Reading on just past the window means reading in file order: each such read reads
      // twice as far ahead, up to kStream, while a jump elsewhere starts small again. A walk
      // in index order reads a few sections of one plan, then jumps, and so stays small.
      bool onward = !window_.empty() && offset >= window_offset_ && offset < window_end + kStream;
      read_ahead_ = onward ? std::min(read_ahead_ * 2, kStream) : kLookup;
      window_.resize(read_ahead_);
      size_t got = 0;
      Status s = file_->Read(offset, window_.size(), window_.data(), &got);
      if (!s.ok()) return s;
      window_.resize(got);
      window_offset_ = offset;
      if (got == 0) break;
    }
    const char* from = window_.data() + (offset - window_offset_);
    size_t avail = window_.size() - static_cast<size_t>(offset - window_offset_);
    const void* end = std::memchr(from, kMemoTerminator, avail);
    if (end != nullptr) {
      text->append(from, static_cast<size_t>(static_cast<const char*>(end) - from));
      return Status::OK();
    }
    text->append(from, avail);
    offset += avail;
  }
  return Status::OK();
}

Status MemoFile::Append(std::string_view text, uint32_t* block) {
  if (!writable_) return Status::IOError("memo file is read-only");
  std::string stored = StorableMemoText(text);
  uint32_t first = next_free_;
  uint64_t blocks = MemoBlocks(stored.size());
  if (first + blocks > UINT32_MAX) return Status::IOError("memo file full");
  stored.append(2, kMemoTerminator);
  // Writing past a short last block leaves zeros in the gap, as the format expects.
  Status s = file_->Write(static_cast<uint64_t>(first) * kMemoBlockSize, stored);
  if (!s.ok()) return s;
  s = file_->Write(0, EncodeMemoNextFree(static_cast<uint32_t>(first + blocks)));
  if (!s.ok()) return s;
  next_free_ = static_cast<uint32_t>(first + blocks);
  size_ = static_cast<uint64_t>(first) * kMemoBlockSize + stored.size();
  window_.clear();
  dirty_ = true;
  *block = first;
  return Status::OK();
}

Status MemoFile::Sync() {
  if (!dirty_) return Status::OK();
  Status s = file_->Sync();
  if (s.ok()) dirty_ = false;
  return s;
}

}  // namespace platform
