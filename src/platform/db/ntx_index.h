// NtxIndex: one open index file: seeks and ordered movement by (key, record number), entries
// inserted and removed as records change, and whole files built by bulk loading sorted keys.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/status.h"
#include "platform/db/key_sorter.h"
#include "platform/db/ntx_format.h"
#include "platform/db/ntx_page_cache.h"
#include "platform/dos/file_system.h"

namespace platform {

struct IndexEntry {
  std::string key;
  uint32_t recno = 0;
};

// A position in an index: the (page offset, slot) path from the root to one entry. In every
// page above the last the slot is the child the path went down; in the last it is the entry.
// Stepping keeps the path, so a step reads a page only when it crosses one. A cursor is good
// until the index changes; then it must be placed again.
struct NtxCursor {
  std::vector<std::pair<uint32_t, uint32_t>> path;
  uint64_t generation = 0;
  IndexEntry entry;
  bool on_entry() const { return !path.empty(); }
};

// A new index file written whole under a scratch name beside `path`, neither durable nor in
// place yet: Publish syncs it and renames it over `path`; one never published is removed.
class NtxUnpublished {
 public:
  NtxUnpublished() = default;
  ~NtxUnpublished() { Discard(); }
  NtxUnpublished(NtxUnpublished&& other) noexcept { *this = std::move(other); }
  NtxUnpublished& operator=(NtxUnpublished&& other) noexcept;
  bool written() const { return fs_ != nullptr; }
  Status Publish();

 private:
  friend class NtxIndex;
  NtxUnpublished(FileSystem& fs, const std::string& path)
      : fs_(&fs), path_(path), tmp_(path + ".$$$") {}
  void Discard();  // removes the file unpublished

  FileSystem* fs_ = nullptr;
  std::string path_, tmp_;
  std::unique_ptr<File> file_;
};

// The next (key, record number) pair for a new index file, `*done` set after the last.
using NtxPairs = std::function<Status(std::string_view* key, uint32_t* recno, bool* done)>;

class NtxIndex {
 public:
  // Opens an index file and checks its header and the path to its first leaf. A page is
  // checked whole before it changes, and a page of this engine's own layout, read to look
  // something up, in the parts the look-up uses; any fault is Corruption(kIndexCorrupted). Record
  // numbers above `max_recno` count as damage.
  static Status Open(FileSystem& fs, const std::string& path, bool writable, uint32_t max_recno,
                     std::unique_ptr<NtxIndex>* index);
  // Writes a complete index file at `path` (whole, then renamed into place) from the finished
  // `keys`, keeping only the first record of each key when `header.unique` is set.
  static Status Build(FileSystem& fs, const std::string& path, NtxHeader header, KeySorter& keys);
  // As Build, from exactly `count` pairs that `next` gives in ascending (key, record number)
  // order, each key once in a unique index. A failure of `next` leaves the old file in place.
  static Status BuildFrom(FileSystem& fs, const std::string& path, NtxHeader header, uint64_t count,
                          const NtxPairs& next);
  // As BuildFrom, leaving the file to publish (`*built`) once the caller's other files are
  // durable, so that the disk writes it meanwhile.
  static Status WriteFrom(FileSystem& fs, const std::string& path, NtxHeader header, uint64_t count,
                          const NtxPairs& next, NtxUnpublished* built);

  const NtxHeader& header() const { return header_; }
  const std::string& path() const { return path_; }
  // The index file itself, taken from an index that is done with: nothing is read afterwards.
  std::unique_ptr<File> TakeFile() { return std::move(file_); }
  int key_size() const { return header_.key_size; }
  void set_max_recno(uint32_t max_recno) { max_recno_ = max_recno; }
  // While on, a page read from the file brings the pages after it into memory with it: for a
  // walk over the whole index in key order, which in a file this engine built meets the pages in
  // file order. Off, each page is read alone (a seek needs a handful of them).
  void set_reading_ahead(bool on);

  // The first entry at or after (key, recno); a key shorter than the key size matches as a
  // leading part. `*found` is false when there is none.
  Status Seek(std::string_view key, uint32_t recno, IndexEntry* out, bool* found);
  Status First(IndexEntry* out, bool* found) { return Seek("", 0, out, found); }
  Status Last(IndexEntry* out, bool* found);
  // The entry right after or right before `at` (which need not be in the index).
  Status After(const IndexEntry& at, IndexEntry* out, bool* found);
  Status Before(const IndexEntry& at, IndexEntry* out, bool* found);

  // Cursor movement. Each sets `*found`; when it is false the cursor is on no entry. Equal keys
  // are met in the order the file holds them, whatever their record numbers.
  // The first entry at or after (key, recno), as Seek.
  Status CursorSeek(NtxCursor* c, std::string_view key, uint32_t recno, bool* found);
  Status CursorLast(NtxCursor* c, bool* found);
  // The cursor on the entry (key, recno) itself, looked for among every entry of that key;
  // `*found` is false when the index lacks it.
  Status CursorLocate(NtxCursor* c, std::string_view key, uint32_t recno, bool* found);
  Status CursorNext(NtxCursor* c, bool* found);
  Status CursorPrev(NtxCursor* c, bool* found);
  // True while `c` is on an entry and no change was made to the index since it was placed.
  bool CursorValid(const NtxCursor& c) const { return c.on_entry() && c.generation == generation_; }

  // Adds (key, recno); in a unique index nothing happens when the key is present already.
  Status Insert(std::string_view key, uint32_t recno);
  // Removes (key, recno) when present.
  Status Remove(std::string_view key, uint32_t recno);
  // Writes changed pages and the header; Sync also makes them durable.
  Status Flush();
  Status Sync();

 private:
  struct Promoted {
    bool split = false;
    std::string key;
    uint32_t recno = 0;
    uint32_t right = 0;
  };
  NtxIndex() = default;
  // The page at `offset`, read when not cached, `depth` steps below the root: checked whole
  // unless it is in the fresh layout, whose offset table cannot point astray.
  Status Fetch(uint32_t offset, int depth, NtxPageCache::Page** page);
  Status Fetch(uint32_t offset, int depth, NtxPageView* page);
  // As Fetch, checked whole and in the decoded form a change needs.
  Status Load(uint32_t offset, int depth, NtxPage** page);
  Status ReadPage(uint32_t offset, char* bytes);  // from the file, or the read-ahead window
  NtxPageCache::Page& Decoded(uint32_t offset);   // the cached page decoded, made if missing
  Status FetchLast(const NtxCursor& c, NtxPageView* page);           // the cursor's last page
  Status SetEntry(NtxCursor* c, const NtxPageView* page = nullptr);  // the cursor's last page
  // Item `i` of `p` into `out`, its record number checked.
  Status TakeEntry(const NtxPageView& p, size_t i, IndexEntry* out) const;
  Status DescendEdge(NtxCursor* c, uint32_t offset, bool leftmost);
  NtxPage& Dirty(uint32_t offset);
  Status Allocate(uint32_t* offset);
  void Free(uint32_t offset);
  Status Trim();
  Status InsertInto(uint32_t offset, int depth, std::string_view key, uint32_t recno, Promoted* up);
  Status RemoveFrom(uint32_t offset, int depth, std::string_view key, uint32_t recno,
                    bool* removed);
  Status RemoveLast(uint32_t offset, int depth, IndexEntry* out);
  Status FixChild(uint32_t parent, int depth, size_t i);

  std::unique_ptr<File> file_;
  std::string path_;
  NtxHeader header_;
  bool writable_ = false;
  uint32_t max_recno_ = 0;
  uint64_t file_size_ = 0;
  int leaf_depth_ = 0;
  std::string fresh_table_;  // the offset table of a page in the fresh layout
  // Pages read or changed, at most a bounded number between operations (changed ones are
  // written before they go).
  NtxPageCache cache_;
  uint64_t generation_ = 0;  // new at every change, for cursors
  std::unordered_map<uint32_t, bool> dirty_;
  std::unordered_map<uint32_t, uint32_t> freed_;  // page -> next free, written by Flush
  bool header_dirty_ = false;
  bool unsynced_ = false;
  // The file's bytes at ahead_offset_, read ahead; cleared whenever the file is written.
  bool reading_ahead_ = false;
  std::string ahead_;
  uint64_t ahead_offset_ = 0;
};

}  // namespace platform
