// Search: the plans whose title, class or sections hold every word asked for, ignoring case
// and accents, each with a short excerpt around the words.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/files/plan_files.h"
#include "companion/files/plan_reading.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

struct SearchArgs {
  std::vector<std::string> words;  // UTF-8, as given
  std::optional<int> section;  // --section: index into planfiles::kSections; only it is searched
  // How many threads make the hits' lines; 0 for as many as help (tests ask for a number).
  unsigned threads = 0;
  // --count: only how many plans hold the words; no line is made (nor a text read for one).
  bool count_only = false;
};

struct SearchHit {
  PlanRecord plan;      // header fields; sections left empty
  std::string excerpt;  // UTF-8, the words in [brackets]; empty when they are only in the header
};

// Every plan not marked deleted that holds every word (each word anywhere in the fields
// searched, as part of a word or whole), in order of START (undated last), then lesson: its
// line (FormatHit and a line feed) given to `emit` unless `args.count_only`, `*found` of them. A
// word with a character the plan files cannot hold is in no plan. The word index beside the table
// (plan_word_index.h) answers when it holds the records as they are, and is built or brought up to
// date on the way.
platform::Status SearchPlans(platform::FileSystem& fs, const PlanFiles& files,
                             const SearchArgs& args,
                             const std::function<void(std::string_view)>& emit, size_t* found);

// "  12 | 2026-11-02 | Grade 5 | Fractions | ...cut the [pie] in eight..."
std::string FormatHit(const SearchHit& hit);

}  // namespace companion
