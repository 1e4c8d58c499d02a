// Sequential writing of whole tables and memo files.
#include "platform/db/table_writer.h"

#include "platform/db/coding.h"
#include "platform/db/memo_format.h"

namespace platform {
namespace {
constexpr size_t kBufferBytes = 1 << 20;
// Written stretches of this size are sent on to the disk while the rest is written (and synced
// ahead, see File::StartWriteBack), so that the final sync finds little left to do.
constexpr uint64_t kWriteBackBytes = 8 << 20;

// Starts the write-back of what `file` holds past `*started` once a stretch is complete.
void WriteBackWritten(File& file, uint64_t written, uint64_t* started) {
  if (written - *started < kWriteBackBytes) return;
  file.StartWriteBack(*started, written - *started);
  *started = written;
}
}  // namespace

Status TableWriter::Start(FileSystem& fs, const std::string& path, const std::string& memo_path,
                          std::vector<FieldDesc> fields, const Date& today,
                          std::unique_ptr<TableWriter>* writer) {
  std::unique_ptr<TableWriter> w(new TableWriter(fs));
  w->header_.fields = std::move(fields);
  Status s = LayoutTable(&w->header_);
  if (!s.ok()) return s;
  w->header_.updated = today;
  w->path_ = path;
  w->tmp_path_ = path + ".$$$";
  s = fs.Open(w->tmp_path_, OpenMode::kCreate, &w->file_);
  if (!s.ok()) return s;
  w->written_ = w->header_.header_length;
  if (w->header_.version == kVersionMemo && !memo_path.empty()) {
    w->memo_path_ = memo_path;
    w->tmp_memo_path_ = memo_path + ".$$$";
    s = fs.Open(w->tmp_memo_path_, OpenMode::kCreate, &w->memo_);
    if (!s.ok()) return s;
    w->memo_written_ = kMemoBlockSize;
  }
  *writer = std::move(w);
  return Status::OK();
}

TableWriter::~TableWriter() {
  if (finished_) return;
  file_.reset();
  memo_.reset();
  // An abandoned copy: work files left behind are harmless, and no one is left to tell.
  fs_.Remove(tmp_path_).IgnoreError();
  if (!tmp_memo_path_.empty()) fs_.Remove(tmp_memo_path_).IgnoreError();
}

Status TableWriter::FlushTable() {
  if (buf_.empty()) return Status::OK();
  Status s = file_->Write(written_, buf_);
  written_ += buf_.size();
  buf_.clear();
  if (s.ok()) WriteBackWritten(*file_, written_, &written_back_);
  return s;
}

Status TableWriter::FlushMemo() {
  if (memo_buf_.empty()) return Status::OK();
  Status s = memo_->Write(memo_written_, memo_buf_);
  memo_written_ += memo_buf_.size();
  memo_buf_.clear();
  if (s.ok()) WriteBackWritten(*memo_, memo_written_, &memo_written_back_);
  return s;
}

Status TableWriter::AddMemo(std::string_view text, uint32_t* block) {
  *block = 0;
  if (text.empty()) return Status::OK();
  if (!memo_) return Status::InvalidArgument("table has no memo file");
  std::string cleaned;
  std::string_view stored = text;
  if (text.find(kMemoTerminator) != std::string_view::npos) {
    cleaned = StorableMemoText(text);
    stored = cleaned;
  }
  uint64_t blocks = MemoBlocks(stored.size());
  if (next_block_ + blocks > UINT32_MAX) return Status::IOError("memo file full");
  // Each memo starts on a block boundary: pad the previous one's last block.
  uint64_t at = memo_written_ + memo_buf_.size();
  uint64_t start = static_cast<uint64_t>(next_block_) * kMemoBlockSize;
  memo_buf_.append(static_cast<size_t>(start - at), '\0');
  memo_buf_.append(stored);
  memo_buf_.append(2, kMemoTerminator);
  *block = next_block_;
  next_block_ = static_cast<uint32_t>(next_block_ + blocks);
  if (memo_buf_.size() >= kBufferBytes) return FlushMemo();
  return Status::OK();
}

Status TableWriter::AddRecords(const char* records, uint32_t n) {
  if (n > UINT32_MAX - header_.count) return Status::IOError("table full");
  buf_.append(records, static_cast<size_t>(n) * header_.record_length);
  header_.count += n;
  if (buf_.size() >= kBufferBytes) return FlushTable();
  return Status::OK();
}

Status TableWriter::WriteOut() {
  if (written_out_) return Status::OK();
  buf_ += kEndOfFile;
  Status s = FlushTable();
  if (s.ok()) s = file_->Write(0, EncodeTableHeader(header_));
  if (!s.ok()) return s;
  file_->StartWriteBack(written_back_, written_ - written_back_);
  written_back_ = written_;
  written_out_ = true;
  return Status::OK();
}

Status TableWriter::Finish() {
  Status s = WriteOut();
  if (s.ok()) s = file_->Sync();
  if (s.ok() && memo_) {
    s = FlushMemo();
    if (s.ok()) s = memo_->Write(0, EncodeMemoHeader(next_block_));
    if (s.ok()) s = memo_->Sync();
  }
  if (!s.ok()) return s;
  file_.reset();
  memo_.reset();
  // The memo file first: a table must never be in place without its memos.
  if (!memo_path_.empty()) s = fs_.Rename(tmp_memo_path_, memo_path_);
  if (s.ok()) s = fs_.Rename(tmp_path_, path_);
  if (s.ok()) finished_ = true;
  return s;
}

}  // namespace platform
