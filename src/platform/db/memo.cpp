// Memo file reading and appending.
#include "platform/db/memo.h"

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
  char head[4];
  s = ReadExact(*f, 0, 4, head, kMemoDamaged);
  if (!s.ok()) return Status::Corruption(kMemoDamaged);
  uint32_t next_free = GetU32(head);
  if (next_free == 0) return Status::Corruption(kMemoDamaged);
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
  if (block == 0 || block >= next_free_ || offset >= size_) return Status::Corruption(kMemoDamaged);
  char buf[4096];
  while (offset < size_) {
    size_t got = 0;
    Status s = file_->Read(offset, sizeof buf, buf, &got);
    if (!s.ok()) return s;
    if (got == 0) break;
    const void* end = std::memchr(buf, kMemoTerminator, got);
    if (end != nullptr) {
      text->append(buf, static_cast<size_t>(static_cast<const char*>(end) - buf));
      return Status::OK();
    }
    text->append(buf, got);
    offset += got;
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
  char head[4];
  PutU32(head, static_cast<uint32_t>(first + blocks));
  s = file_->Write(0, std::string_view(head, 4));
  if (!s.ok()) return s;
  next_free_ = static_cast<uint32_t>(first + blocks);
  size_ = static_cast<uint64_t>(first) * kMemoBlockSize + stored.size();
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
