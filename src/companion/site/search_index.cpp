// Building and writing the site's search index.
#include "companion/site/search_index.h"

#include <algorithm>
#include <cstdio>

#include "planfiles/section_text.h"
#include "planfiles/text_match.h"

namespace companion {

namespace {

// A byte of a word: a letter or digit, ASCII or a code page 437 letter (the box and shade
// pictures B0h-DFh and the signs from F0h on are not).
bool IsWordByte(unsigned char c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return c < 0xB0 || (c >= 0xE0 && c < 0xF0);
}

void AppendBase36(uint32_t n, std::string* out) {
  char buf[8];
  int i = 0;
  do {
    const uint32_t d = n % 36;
    buf[i++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    n /= 36;
  } while (n != 0);
  while (i > 0) *out += buf[--i];
}

}  // namespace

void SearchIndex::Add(uint32_t plan, std::string_view stored) {
  thread_local std::string word;
  for (size_t i = 0; i < stored.size();) {
    // A soft break (8Dh 0Ah) ends a word, as it does for the companion's search.
    auto in_word = [&](size_t at) {
      const unsigned char c = static_cast<unsigned char>(stored[at]);
      return IsWordByte(c) && !(c == 0x8D && at + 1 < stored.size() && stored[at + 1] == '\n');
    };
    if (!in_word(i)) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < stored.size() && in_word(end)) ++end;
    word.resize(end - i);
    for (size_t k = i; k < end; ++k) {
      word[k - i] = static_cast<char>(planfiles::kFold[static_cast<unsigned char>(stored[k])]);
    }
    i = end;
    auto at = postings_.find(std::string_view(word));
    if (at == postings_.end()) at = postings_.emplace(word, std::vector<uint32_t>()).first;
    std::vector<uint32_t>& plans = at->second;
    if (plans.empty() || plans.back() != plan) plans.push_back(plan);
  }
}

void SearchIndex::Merge(SearchIndex&& later) {
  for (auto& [word, holders] : later.postings_) {
    std::vector<uint32_t>& plans = postings_[word];
    if (plans.empty()) {
      plans = std::move(holders);
    } else {
      plans.insert(plans.end(), holders.begin(), holders.end());
    }
  }
  later.Clear();
}

std::string SearchIndex::Script(const std::vector<std::string>& plans) const {
  std::vector<std::pair<std::string, const std::vector<uint32_t>*>> words;
  words.reserve(postings_.size());
  for (const auto& [word, holders] : postings_) {
    words.emplace_back(planfiles::StoredToUtf8(word, false), &holders);
  }
  std::sort(words.begin(), words.end());

  std::string out =
      "\"use strict\";\n// Some plans and the words they hold; written by quillbinder-files site.\n"
      "(window.QB_SEARCH_INDEX = window.QB_SEARCH_INDEX || []).push({\n\"plans\": [\n";
  for (size_t i = 0; i < plans.size(); ++i) {
    out += plans[i];
    out += i + 1 < plans.size() ? ",\n" : "\n";
  }
  // The words in one string, a line each; the plans of each word as base-36 gaps, so that
  // the index stays small enough for a phone.
  out += "],\n\"words\": ";
  std::string list;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) list += '\n';
    list += words[i].first;
  }
  out += JsonString(list);
  out += ",\n\"plansOf\": [\n";
  for (size_t i = 0; i < words.size(); ++i) {
    out += '"';
    uint32_t last = 0;
    bool first = true;
    for (uint32_t p : *words[i].second) {
      if (!first) out += ' ';
      AppendBase36(first ? p : p - last, &out);
      last = p;
      first = false;
    }
    out += i + 1 < words.size() ? "\",\n" : "\"\n";
  }
  out += "]\n});\n";
  return out;
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      // Closing a script element inside the string is harmless in a script file, but "<" is
      // escaped anyway so the same text is safe wherever it is read.
      case '<': out += "\\u003c"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace companion
