// The site's search index: every word of the plans' titles, classes and sections, folded as
// the companion's search folds them (case and accents), with the plans that hold it. Written as
// scripts that the site's own search script reads, since a browser lets a page read no other
// file from the file system: one script per part of kPlansPerPart plans, so that the writer
// holds one part at a time however many plans there are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace companion {

class SearchIndex {
 public:
  static constexpr uint32_t kPlansPerPart = 5000;

  // Adds the words of stored text (code page 437) to plan `plan` of this part (numbered from
  // 0); plans are added in increasing order, each in one or more calls before the next plan's.
  void Add(uint32_t plan, std::string_view stored);

  // The script that adds this part to the index: the part's plans' titles, classes, dates and
  // pages (`plans`, already JSON strings, in plan order) and, per word in order, the plans that
  // hold it. Clear() starts the next part.
  std::string Script(const std::vector<std::string>& plans) const;
  void Clear() { *this = SearchIndex(); }
  // Adds the words of `later`, an index of plans numbered after every plan added so far (in
  // the same part), as if they had been added here.
  void Merge(SearchIndex&& later);

  size_t words() const { return words_.size(); }

 private:
  // A word's plans are written as they come, as the script writes them: the first as a number,
  // each later one as a blank and its gap to the one before in base 36. The gaps go into a
  // chain of chunks that every word of the index draws from one store, so that a word costs no
  // allocation of its own and a merge copies text rather than numbers.
  struct Chunk {
    static constexpr uint32_t kText = 55;
    uint32_t next;  // 0: the last of its chain
    uint32_t word;  // whose chain it is in (a merge reads chunks in the order they lie)
    char text[kText];
    uint8_t used;
  };
  // The chunks of an index in blocks that stay where they are as more are added: a part's
  // chunks run to some MB, which a growing array would copy and fault in again and again.
  class Chunks {
   public:
    uint32_t size() const { return size_; }
    Chunk& operator[](uint32_t i) { return blocks_[i / kBlock][i % kBlock]; }
    const Chunk& operator[](uint32_t i) const { return blocks_[i / kBlock][i % kBlock]; }
    // A new chunk at the end of the chain of `word`, empty; gives its number (the first is 0).
    // A block's chunks are left as they are until they are added, so that a small index
    // touches little of its first block.
    uint32_t Add(uint32_t word) {
      if (size_ % kBlock == 0) blocks_.emplace_back(new Chunk[kBlock]);
      Chunk& c = (*this)[size_];
      c.next = 0;
      c.word = word;
      c.used = 0;
      return size_++;
    }

   private:
    static constexpr uint32_t kBlock = 1024;
    std::vector<std::unique_ptr<Chunk[]>> blocks_;
    uint32_t size_ = 0;
  };
  struct Word {
    uint64_t key_at;  // in keys_
    uint32_t key_size;
    uint32_t hash;
    uint32_t first, last;  // plans
    uint32_t head, tail;   // chunks of the gaps after the first plan (0: none)
    uint32_t gap_bytes;    // in the chain
  };
  // The word of `hash` and `key` as its slot in slots_: empty when the word is not here.
  size_t Slot(uint32_t hash, const char* key, size_t size) const;
  // Adds a word not here yet, at `slot`, and gives its number.
  uint32_t Insert(size_t slot, uint32_t hash, const char* key, size_t size, uint32_t first,
                  uint32_t last);
  // Makes room in slots_ for `words` words in all.
  void Reserve(size_t words);
  // Appends `text` to the gaps of word number `word`; AppendGap takes up to eight bytes held
  // in a number (the first byte lowest).
  void AppendGaps(uint32_t word, const char* text, size_t size);
  void AppendGap(uint32_t word, uint64_t text, size_t size);
  // Adds plan `plan` to the word of `key` (zeros past its end to a multiple of eight bytes).
  void AddWord(uint32_t plan, const char* key, size_t size, uint32_t hash);

  // Each word's key, one after another: its folded bytes, ASCII as it is and any other letter
  // by its rank from 80h on in the order of the characters, so that keys sort as the words'
  // UTF-8 does; zeros after each up to a multiple of eight bytes, so that keys compare eight
  // bytes at a time.
  std::string keys_;
  std::vector<Word> words_;
  Chunks chunks_;  // [0] stands for none
  // Open addressing by the key's hash: the hash in the top half, the word's number + 1 in the
  // bottom (0: empty); at most half full.
  std::vector<uint64_t> slots_;
  std::string long_word_;         // a key too long for the stack while it is looked up
  std::vector<uint32_t> merged_;  // while merging: each later word's number here
};

// `utf8` as a JSON string literal, quotes included.
std::string JsonString(std::string_view utf8);

}  // namespace companion
