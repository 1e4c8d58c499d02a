// MemoFile: reads and appends memo texts in a memo file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace platform {

inline constexpr const char* kMemoDamaged = Describe(Fault::kMemoDamaged);

class MemoFile {
 public:
  // Opens an existing memo file. A file whose size does not fit its next-free block is
  // readable but refuses appends: longer, appending could overwrite texts still in use;
  // much shorter, the header is damaged and an append would land far past the end.
  static Status Open(FileSystem& fs, const std::string& path, bool writable,
                     std::unique_ptr<MemoFile>* memo);
  // Writes an empty memo file (one header block holding 1) at `path`.
  static Status Create(FileSystem& fs, const std::string& path);

  // The text starting at `block` up to the first terminator or the end of the file.
  // Corruption(kMemoDamaged) for a block that is no memo of this file.
  Status Read(uint32_t block, std::string* text);
  // The same text without a copy where it lies whole in what was read last (after a Prefetch
  // of its blocks); otherwise it is read into `*spill`. `*text` is valid until the next call.
  Status View(uint32_t block, std::string* spill, std::string_view* text);
  // Reads blocks `first` to `last` and a little beyond in one read, for texts about to be read
  // there (the sections of one record lie side by side); a span too wide is left alone.
  Status Prefetch(uint32_t first, uint32_t last);
  // Appends `text` (terminator bytes inside it dropped) as new blocks; `*block` receives the
  // first of them. The header's next free block is updated at once.
  Status Append(std::string_view text, uint32_t* block);
  // From now on appends are gathered and written in large pieces, the next free block with
  // each piece, and the disk is set writing each piece at once: for a writer that restores the
  // whole file itself after a failure or a stop (in_place_change.h), as texts not yet written
  // are lost with the process. Reads, Sync and the end of the object write what is gathered.
  void GatherAppends() { gather_ = true; }
  // Makes the appended texts durable; cheap when nothing was written.
  Status Sync();
  ~MemoFile();
  uint32_t next_free() const { return next_free_; }

 private:
  MemoFile(std::unique_ptr<File> file, uint32_t next_free, uint64_t size, bool writable)
      : file_(std::move(file)), next_free_(next_free), size_(size), writable_(writable) {}
  std::unique_ptr<File> file_;
  uint32_t next_free_;
  uint64_t size_;
  // Writes the gathered texts and the next free block.
  Status WriteGathered();

  bool writable_;
  bool dirty_ = false;
  bool gather_ = false;
  std::string gathered_;  // texts appended, not yet written, from gathered_offset_ on
  uint64_t gathered_offset_ = 0;
  // Read window: texts read in file order (a copy in record order) come from one large read.
  std::string window_;
  uint64_t window_offset_ = 0;
  size_t read_ahead_ = 2048;  // size of the next read: grows while reading on in file order
};

// Where the memo texts that the records of the table at `table_path` use end: the byte after the
// terminator of the text at the highest block any record refers to (in a sound file texts do
// not overlap, so that one ends last), or the end of the header block when no record refers to
// any. Records marked deleted count, and so do whole records past the header's count whose
// references read. `*known` is false, and nothing may be judged from `*end`, when the table,
// a counted record's reference or that text cannot be read.
Status FindMemoTextsEnd(FileSystem& fs, const std::string& table_path, const std::string& memo_path,
                        uint64_t* end, bool* known);

// Cuts the memo file at `memo_path` after the last text the records of `table_path` use, when
// a whole block or more follows it that no record uses (an interrupted rebuild leaves up to a
// whole copy of the texts there). The next free block is set first, then the file is cut, so
// that a crash between the two leaves every text readable. `*cut` receives the bytes taken off:
// 0 when nothing was done, also when the end of the texts is not known or a swap of the plan
// files is pending (the memo file may be ahead of the table then).
Status ReclaimMemoTail(FileSystem& fs, const std::string& table_path, const std::string& memo_path,
                       uint64_t* cut);

// The memo references of records gathered as a caller reads them all anyway (a pack).
struct MemoRefs {
  uint32_t highest = 0;  // the highest block referred to; 0 for none
  bool sound = true;     // false once a reference does not decode
  // Notes the references at `memo_offsets` of `record`.
  void Note(const char* record, const std::vector<int>& memo_offsets);
};

// ReclaimMemoTail for a caller that has noted every record of the table in `refs`: the same
// judgement and the same cut, without reading the table again. Nothing is cut when a reference
// does not decode or points where the memo file has no text.
Status ReclaimMemoTailAfter(FileSystem& fs, const std::string& memo_path, const MemoRefs& refs,
                            uint64_t* cut);

// ReclaimMemoTail as the program makes it whenever it takes the plan files, without reading the
// whole table where a little shows there is nothing to cut: when the memo file's size fits its
// next free block (what MemoFile::Open asks before it allows appends) and the table's last
// records use the text that ends the file. Otherwise (a plan before them changed last, texts a
// stopped append or rebuild left behind, a damaged header) the whole table is judged.
Status ReclaimMemoTailAtOpen(FileSystem& fs, const std::string& table_path,
                             const std::string& memo_path, uint64_t* cut);

}  // namespace platform
