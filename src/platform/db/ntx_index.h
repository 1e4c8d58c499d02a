// NtxIndex: one open index file: seeks and ordered movement by (key, record number), entries
// inserted and removed as records change, and whole files built by bulk loading sorted keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/status.h"
#include "platform/db/key_sorter.h"
#include "platform/db/ntx_format.h"
#include "platform/db/ntx_page_cache.h"
#include "platform/dos/file_system.h"

namespace platform {

// Pairs in ascending (key, record number) order for a build: a KeySorter's, or a merge of pairs
// already in order.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // How many pairs Next gives in all.
  virtual uint64_t size() const = 0;
  // `*done` is set after the last pair; `key` stays valid until the next call.
  virtual Status Next(std::string_view* key, uint32_t* recno, bool* done) = 0;
  // From the first pair again.
  virtual Status Rewind() = 0;
};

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
  static Status Build(FileSystem& fs, const std::string& path, NtxHeader header, KeySource& keys);

  const NtxHeader& header() const { return header_; }
  const std::string& path() const { return path_; }
  int key_size() const { return header_.key_size; }
  void set_max_recno(uint32_t max_recno) { max_recno_ = max_recno; }
  // For an index opened read-only to be read through in order: pages are read from the file in
  // large pieces, the next ones with each (a file this engine built lies in key order).
  void ReadInLargePieces() { read_ahead_ = !writable_; }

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
  NtxPageCache::Page& Decoded(uint32_t offset);  // the cached page decoded, made if missing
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
  bool read_ahead_ = false;
  std::string ahead_;  // the pages from ahead_offset_ on, read at once
  uint64_t ahead_offset_ = 0;
  // Reads the page at `offset` into `page`, from ahead_ when read_ahead_ is set.
  Status ReadPage(uint32_t offset, char* page);
};

}  // namespace platform
