// The word index search keeps beside the plan table (PLANS.QWX beside PLANS.DAT): for each run
// of kSegmentRecords records, the folded words of their titles, classes and sections with the
// records that hold each, and a hash of every record, by which a run whose records changed is
// known and read again. The file is only ever a cache: whatever it holds that does not agree
// with the table is built anew from the texts.
#pragma once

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

class WordIndex {
 public:
  // The index file beside `table_path`: its name with the extension .QWX.
  static std::string PathFor(const std::string& table_path);

  // Reads the index's directory at `path` for a table of `record_length`-byte records; an index
  // that is missing, damaged or made for other records is left out (every segment stale).
  void Load(platform::FileSystem& fs, const std::string& path, uint32_t record_length);

  // Whether segment `seg` is indexed for the `n` records at `records` as the table holds them
  // now; a damaged segment is not.
  bool Fresh(uint32_t seg, const char* records, uint32_t n, size_t record_length);
  // For a fresh segment: the slots holding every folded word of `words` (each as part of an
  // indexed word); false when a piece of the segment is damaged. The same `words` every call.
  bool Lookup(uint32_t seg, const std::vector<std::string>& words, SlotSet* slots);

  // The same for several segments at once, each thread with a Head of its own: after
  // PrepareLookup, ReadHead, FreshIn and LookupIn only read the file and the vocabulary.
  struct Entry {
    uint32_t word = 0, length = 0;
    uint64_t offset = 0, hash = 0;  // offset in the file
  };
  struct Head {
    std::vector<uint64_t> hashes;  // by record
    std::vector<Entry> entries;
  };
  // Which indexed words hold each of `words`, looked up once.
  void PrepareLookup(const std::vector<std::string>& words);
  bool ReadHead(uint32_t seg, Head* head) const;
  // Whether the `n` records at `records` are those of slots `from`.. as the head knows them.
  static bool FreshIn(const Head& head, uint32_t from, const char* records, uint32_t n,
                      size_t record_length);
  bool LookupIn(const Head& head, SlotSet* slots) const;

  // The id of `word`, added when new; kNoWord past the words an index holds (none is written).
  static constexpr uint32_t kNoWord = UINT32_MAX;
  uint32_t WordId(std::string_view word);
  // WordId of a word of at most eight bytes given also as `key`, its bytes in a number.
  uint32_t ShortWordId(uint64_t key, std::string_view word);

  // Builds the file anew under a work name beside `path_`, when Finish will be needed: fresh
  // segments are copied from the old file, built ones written; `seg` in rising order.
  void KeepSegment(uint32_t seg);
  // Starts the new file before segment `seg` is built; false when none can be written.
  bool Rewriting(uint32_t seg) {
    StartWriting(seg);
    return !failed_;
  }
  // `ids`, when given: the id in this index of each of built.words() (made with another).
  void PutSegment(uint32_t seg, const SegmentBuilder& built,
                  const std::vector<uint32_t>* ids = nullptr);
  // The word of id `id`.
  const std::string& Word(uint32_t id) const { return words_[id]; }
  size_t vocabulary() const { return words_.size(); }
  // Whether a word was refused for a vocabulary too large (kNoWord given).
  bool full() const { return failed_; }
  // No file is written: texts of too many words were met elsewhere.
  void GiveUp() { failed_ = true; }
  // Puts the new file in place (synced, renamed) when anything changed; a failure leaves the
  // old file or none, and search answers all the same.
  void Finish(uint32_t segments);

  bool loaded() const { return loaded_; }
  ~WordIndex();

 private:
  struct Segment {
    uint64_t offset = 0, length = 0;
  };
  bool ReadSegmentHead(uint32_t seg);
  void StartWriting(uint32_t upto);
  bool Write(std::string_view bytes);
  void Abandon();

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
  std::vector<std::vector<bool>> holds_;  // [word asked][word id]: the one holds the other
  std::vector<Segment> segments_;
  // The segment read last: its record hashes and entries.
  uint32_t head_seg_ = UINT32_MAX;
  bool head_ok_ = false;
  Head head_;
  // The file being written, when one is.
  bool changed_ = false, failed_ = false;
  std::unique_ptr<platform::File> out_;
  uint64_t out_at_ = 0;
  std::vector<Segment> out_segments_;
  uint32_t out_next_ = 0;  // segments written so far
};

}  // namespace companion
