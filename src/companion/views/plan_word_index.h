// The word index search keeps beside the plan table (PLANS.QWX beside PLANS.DAT): for each run
// of kSegmentRecords records, the folded words of their titles, classes and sections with the
// records that hold each, and a hash of every record, by which a run whose records changed is
// known. A few records changed since are kept beside it (PLANS.QWD) with their words, so that a
// small change rewrites a small file; with them, the stamp of the table they last agreed with,
// by which a search of an unchanged table reads none of its records. The files are only ever a
// cache: whatever they hold that does not agree with the table is built anew from the texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

constexpr uint32_t kSegmentRecords = 8192;

// Folds `n` stored bytes as search compares them (planfiles::kFold; a soft break's 8Dh before a
// line feed becomes a blank) into `*out`, which keeps its size when larger.
void FoldFast(const char* src, size_t n, std::string* out);
// FoldFast into the `n` bytes at `out`.
void FoldInto(const char* src, size_t n, char* out);

// Whether a folded byte is part of a word: letters, digits and the bytes above 7Fh. A word
// asked for that holds any other byte is not looked up in the index.
bool IsWordByte(unsigned char folded);
bool IsIndexWord(std::string_view folded);

// The hash a record is known by: its flag, every field and its memo references.
uint64_t RecordHash(const char* record, size_t length);

// The records of one segment (slots 0..n-1) holding a word, or every word asked for.
using SlotSet = std::vector<uint64_t>;  // kSegmentRecords bits

// The words of one segment built from its texts.
class SegmentBuilder {
 public:
  // Starts a segment of `records` records.
  void Start(uint32_t records);
  void SetHash(uint32_t slot, uint64_t hash) { hashes_[slot] = hash; }
  // Every word of the folded text `folded` is in the record at `slot` (slots rising); eight
  // bytes past its end must be readable. The words get their ids from `index`.
  void AddText(uint32_t slot, std::string_view folded, class WordIndex& index);
  const std::vector<uint64_t>& hashes() const { return hashes_; }
  // The words the segment holds (ids, in the order first met) and the slots of word `id` as
  // the file holds them (a list, or a bitmap once that is no longer).
  const std::vector<uint32_t>& words() const { return touched_; }
  const std::string& SetOf(uint32_t id) const { return sets_[id]; }

 private:
  void AddSlot(uint32_t id, uint16_t slot);
  std::vector<uint64_t> hashes_;
  // By word id: the slots holding it, rising, and how many; kept with their room from segment
  // to segment (at most a bitmap's 1,024 bytes each).
  std::vector<std::string> sets_;
  std::vector<uint32_t> counts_;
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  std::vector<uint32_t> last_;  // by word id: the last slot added, kNoSlot for none
  std::vector<uint32_t> touched_;
};

// A record changed since its segment of the index was written: what it is known by now and the
// words it holds (folded, each once, a blank between; none for a plan marked deleted).
struct ChangedRecord {
  uint32_t recno = 0;
  uint64_t hash = 0;
  std::string words;
};

// The table as a search finds it before it reads a record.
struct TableState {
  bool stamped = false;  // the file system keeps stamps
  platform::FileStamp stamp;
  uint32_t count = 0, header_length = 0;
  std::chrono::steady_clock::time_point taken;
  int64_t taken_ns = 0;  // the same by the system's clock, since 1970
};

class WordIndex {
 public:
  // The most records a search finds changed and keeps beside the index; beside it past this
  // many, the segments that hold them are built again from the texts and the index written
  // whole by the next search.
  static constexpr size_t kMostChanges = 512;

  // The index file beside `table_path`: its name with the extension .QWX.
  static std::string PathFor(const std::string& table_path);
  // The file of its records changed since (and of the table it was last found to agree with):
  // the index's name with the extension .QWD.
  static std::string ChangesPathFor(const std::string& index_path);

  // Reads the index's directory at `path` for a table of `record_length`-byte records, and the
  // records changed since it was written; an index that is missing, damaged or made for other
  // records is left out (every segment stale), changes written for another index are ignored.
  void Load(platform::FileSystem& fs, const std::string& path, uint32_t record_length,
            const TableState& table);

  // The table is the very file the index and its changes were last found to agree with, its
  // stamp recorded well after its last change: no record need be read to know it.
  bool trusted() const { return trusted_; }
  // The changes are too many to be read at every search: the segments they are in are built
  // again from the texts and the index written whole.
  bool merging() const { return merging_; }

  // For several segments at once, each thread with a Head of its own: after PrepareLookup,
  // ReadHead, LookupIn, ChangesIn and Holds only read the file and what Load read.
  struct Entry {
    uint32_t word = 0, length = 0;
    uint64_t offset = 0, hash = 0;  // offset in the file
  };
  struct Head {
    uint32_t records = 0;
    std::vector<uint64_t> hashes;  // by record, when read
    std::vector<Entry> entries;
  };
  // Which indexed words hold each of `words`, looked up once.
  void PrepareLookup(const std::vector<std::string>& words);
  // The head of segment `seg`, with its records' hashes when `hashes`; false when damaged.
  bool ReadHead(uint32_t seg, Head* head, bool hashes) const;
  bool LookupIn(const Head& head, SlotSet* slots) const;
  // The records of segment `seg` changed since it was written, by record number.
  const ChangedRecord* ChangesIn(uint32_t seg, size_t* n) const;
  // Whether a changed record holds every word of PrepareLookup.
  bool Holds(const ChangedRecord& record) const;

  // The id of `word`, added when new; kNoWord past the words an index holds (none is written).
  static constexpr uint32_t kNoWord = UINT32_MAX;
  uint32_t WordId(std::string_view word);
  // WordId of a word of at most eight bytes given also as `key`, its bytes in a number.
  uint32_t ShortWordId(uint64_t key, std::string_view word);

  // Segments are taken in rising order by one of these. A segment as the file has it:
  // `changes`, when given, are all its records changed since (else those known still hold).
  void KeepSegment(uint32_t seg, std::vector<ChangedRecord>* changes = nullptr);
  // Starts the new file before segment `seg` is built; false when none can be written.
  bool Rewriting(uint32_t seg) {
    StartWriting(seg);
    return !failed_;
  }
  // A segment built from its texts. `ids`, when given: the id in this index of each of
  // built.words() (made with another).
  void PutSegment(uint32_t seg, const SegmentBuilder& built,
                  const std::vector<uint32_t>* ids = nullptr);
  // The word of id `id`.
  const std::string& Word(uint32_t id) const { return words_[id]; }
  size_t vocabulary() const { return words_.size(); }
  // Whether a word was refused for a vocabulary too large (kNoWord given).
  bool full() const { return failed_; }
  // No file is written: texts of too many words were met elsewhere.
  void GiveUp() { failed_ = true; }
  // Puts what changed in place, each file written whole, synced and renamed: the index when a
  // segment was built, else only the changed records and the table's stamp, when they are not
  // already so. A failure leaves the old files or none, and search answers all the same.
  void Finish(uint32_t segments);

  bool loaded() const { return loaded_; }
  ~WordIndex();

 private:
  struct Segment {
    uint64_t offset = 0, length = 0;
  };
  void LoadChanges(const TableState& table);
  void StartWriting(uint32_t upto);
  void CopySegment(uint32_t seg);
  bool Write(std::string_view bytes);
  void Abandon();
  void WriteChanges();

  platform::FileSystem* fs_ = nullptr;
  std::string path_, work_path_;
  uint32_t record_length_ = 0;
  bool loaded_ = false;
  std::unique_ptr<platform::File> file_;
  std::vector<std::string> words_;
  // Open addressing over the words: (hash, id + 1), a power of two long, at most half full.
  std::vector<std::pair<uint64_t, uint32_t>> ids_;
  std::vector<std::pair<uint64_t, uint32_t>> short_ids_;  // (key, id + 1), as ids_
  size_t short_count_ = 0;
  std::vector<std::string> asked_;
  std::vector<std::vector<bool>> holds_;  // [word asked][word id]: the one holds the other
  std::vector<Segment> segments_;
  // What identifies the index file the changes were written for.
  struct Binding {
    bool stamped = false;
    platform::FileStamp stamp;
    uint64_t size = 0, directory_hash = 0;
    bool operator==(const Binding&) const = default;
  };
  Binding binding_;
  TableState table_;
  // The changes as read, by record number; the table as they last agreed with it.
  std::vector<ChangedRecord> changes_;
  bool changes_loaded_ = false, recorded_firm_ = false, trusted_ = false, merging_ = false;
  TableState recorded_;
  // The changes as they are to be written, in segment order.
  std::vector<ChangedRecord> changes_out_;
  bool changes_changed_ = false;
  // The file being written, when one is.
  bool changed_ = false, failed_ = false;
  std::unique_ptr<platform::File> out_;
  uint64_t out_at_ = 0;
  std::vector<Segment> out_segments_;
  uint32_t out_next_ = 0;  // segments written so far
};

}  // namespace companion
