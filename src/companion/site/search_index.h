// The site's search index: every word of the plans' titles, classes and sections, folded as
// the companion's search folds them (case and accents), with the plans that hold it. Written as
// scripts that the site's own search script reads, since a browser lets a page read no other
// file from the file system: one script per part of kPlansPerPart plans, so that the writer
// holds one part at a time however many plans there are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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
  void Clear() { postings_.clear(); }
  // Adds the words of `later`, an index of plans numbered after every plan added so far (in
  // the same part), as if they had been added here.
  void Merge(SearchIndex&& later);

  size_t words() const { return postings_.size(); }

 private:
  // Looked up by a view of the folded text, so that a word already seen costs no string.
  struct WordHash {
    using is_transparent = void;
    size_t operator()(std::string_view w) const { return std::hash<std::string_view>()(w); }
  };
  // Folded code page 437 word -> the plans that hold it.
  std::unordered_map<std::string, std::vector<uint32_t>, WordHash, std::equal_to<>> postings_;
};

// `utf8` as a JSON string literal, quotes included.
std::string JsonString(std::string_view utf8);

}  // namespace companion
