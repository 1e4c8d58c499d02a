// Search over the titles, classes and sections of the plans.
#include "companion/plan_search.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "companion/plan_text.h"
#include "companion/school_calendar.h"
#include "platform/dos/file_names.h"

namespace companion {

using platform::Status;

namespace {

constexpr size_t kExcerptBefore = 24, kExcerptAfter = 48;

// The letters of code page 437 from 80h on, by their base letter.
std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<size_t>(c)] = static_cast<unsigned char>(c + 32);
  const char* const bases[] = {
      "\x80\x87" "c",              // Ç ç
      "\x81\x96\x97\x9A\xA3" "u",  // ü û ù Ü ú
      "\x82\x88\x89\x8A\x90" "e",  // é ê ë è É
      "\x83\x84\x85\x86\x8E\x8F\xA0\x91\x92" "a",  // â ä à å Ä Å á æ Æ
      "\x8B\x8C\x8D\xA1" "i",      // ï î ì í
      "\x93\x94\x95\x99\xA2" "o",  // ô ö ò Ö ó
      "\x98" "y",                  // ÿ
      "\xA4\xA5" "n",              // ñ Ñ
      "\x9F" "f",                  // ƒ
      "\xE1" "s",                  // ß
  };
  for (const char* group : bases) {
    const size_t n = std::strlen(group);
    for (size_t i = 0; i + 1 < n; ++i) {
      t[static_cast<unsigned char>(group[i])] = static_cast<unsigned char>(group[n - 1]);
    }
  }
  return t;
}

const std::array<unsigned char, 256> kFold = MakeFoldTable();

void FoldInto(std::string_view stored, std::string* out) {
  out->resize(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    (*out)[i] = static_cast<char>(kFold[static_cast<unsigned char>(stored[i])]);
  }
  // A soft break (8Dh 0Ah) is a line end, not an ì.
  for (size_t at = 0; (at = stored.find("\x8D\n", at)) != std::string_view::npos; ++at) {
    (*out)[at] = ' ';
  }
}

// The excerpt of `stored` around `at`, with each of `words` (folded) in brackets.
std::string Excerpt(const std::string& stored, const std::string& folded, size_t at,
                    const std::vector<std::string>& words) {
  size_t from = at > kExcerptBefore ? at - kExcerptBefore : 0;
  size_t to = std::min(stored.size(), at + kExcerptAfter);
  // Whole words at both ends where a blank is near.
  for (size_t back = from; back > 0 && from - back < 8; --back) {
    if (folded[back - 1] == ' ' || folded[back - 1] == '\n') {
      from = back;
      break;
    }
  }
  for (size_t ahead = to; ahead < stored.size() && ahead - to < 8; ++ahead) {
    if (folded[ahead] == ' ' || folded[ahead] == '\r' || folded[ahead] == '\n') {
      to = ahead;
      break;
    }
  }
  std::vector<std::pair<size_t, size_t>> marks;
  for (const std::string& w : words) {
    for (size_t p = folded.find(w, from); p != std::string::npos && p + w.size() <= to;
         p = folded.find(w, p + w.size())) {
      marks.emplace_back(p, p + w.size());
    }
  }
  std::sort(marks.begin(), marks.end());
  std::string piece;
  if (from > 0) piece += "...";
  size_t m = 0;
  bool blank = false;
  for (size_t i = from; i < to; ++i) {
    while (m < marks.size() && marks[m].second <= i && marks[m].first < i) ++m;
    if (m < marks.size() && marks[m].first == i) piece += '[';
    char c = stored[i];
    if (c == '\r' || c == '\n' || c == '\t' || (c == '\x8D' && i + 1 < to && stored[i + 1] == '\n')) {
      c = ' ';
    }
    if (c == ' ' && blank) {
      // runs of blanks and line ends show as one blank
    } else {
      piece += c;
    }
    blank = c == ' ';
    if (m < marks.size() && marks[m].second == i + 1) {
      piece += ']';
      ++m;
      while (m < marks.size() && marks[m].first <= i) ++m;
    }
  }
  if (to < stored.size()) piece += "...";
  return StoredToUtf8(piece, false);
}

// A word asked for, folded as the stored texts are: Latin-1 letters by their base letter (also
// those code page 437 lacks, such as È), any other character by its code page 437 byte. False
// when a character is in no plan.
bool FoldWord(const std::string& utf8, std::string* folded) {
  static const char kLatin1[] = "aaaaaaaceeeeiiiidnooooo\0ouuuuy\0saaaaaaaceeeeiiiidnooooo\0ouuuuy\0y";
  folded->clear();
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > utf8.size()) return false;
    if (n == 2) {
      const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      if (cp >= 0xC0 && cp <= 0xFF && kLatin1[cp - 0xC0] != '\0') {
        *folded += kLatin1[cp - 0xC0];
        i += n;
        continue;
      }
    }
    std::string stored, why;
    if (!Utf8ToStored(utf8.substr(i, n), &stored, &why)) return false;
    std::string f;
    FoldInto(stored, &f);
    *folded += f;
    i += n;
  }
  return true;
}

}  // namespace

std::string FoldForSearch(std::string_view stored) {
  std::string out;
  FoldInto(stored, &out);
  return out;
}

bool ParseSearchArgs(const std::vector<std::string>& o, SearchArgs* args, std::string* why,
                     bool* usage) {
  *usage = false;
  for (size_t i = 0; i < o.size(); ++i) {
    if (o[i] == "--section") {
      if (i + 1 >= o.size()) {
        *usage = true;
        *why = "search: --section needs a value";
        return false;
      }
      const std::string& name = o[++i];
      for (int s = 0; s < 5; ++s) {
        if (platform::EqualsIgnoreCase(name, kSectionFields[s])) args->section = s;
      }
      if (!args->section) {
        *why = "--section: \"" + name + "\" is none of METHOD, GOALS, OUTCOMES, MATERIALS, EVALUATION";
        return false;
      }
    } else if (o[i].size() > 1 && o[i][0] == '-' && o[i][1] == '-') {
      *usage = true;
      *why = "search: unexpected " + o[i];
      return false;
    } else {
      // A blank-separated phrase counts as its words.
      size_t at = 0;
      while (at < o[i].size()) {
        size_t end = o[i].find_first_of(" \t", at);
        if (end == std::string::npos) end = o[i].size();
        if (end > at) args->words.push_back(o[i].substr(at, end - at));
        at = end + 1;
      }
    }
  }
  if (args->words.empty()) {
    *why = "no words to search for";
    return false;
  }
  return true;
}

Status SearchPlans(platform::FileSystem& fs, const PlanFiles& files, const SearchArgs& args,
                   std::vector<SearchHit>* hits) {
  hits->clear();
  std::vector<std::string> words;
  for (const std::string& w : args.words) {
    std::string folded;
    if (!FoldWord(w, &folded)) return Status::OK();  // no plan can hold it
    words.push_back(folded);
  }
  PlanParts parts;
  if (args.section) {
    parts.sections.fill(false);
    parts.sections[static_cast<size_t>(*args.section)] = true;
  }
  std::string folded;
  std::vector<bool> found(words.size());
  Status s = ReadEachPlan(fs, files, parts, nullptr, [&](const PlanRecord& p) {
    std::fill(found.begin(), found.end(), false);
    size_t left = words.size();
    auto look = [&](const std::string& text) {
      if (text.empty() || left == 0) return;
      FoldInto(text, &folded);
      for (size_t w = 0; w < words.size(); ++w) {
        if (!found[w] && folded.find(words[w]) != std::string::npos) {
          found[w] = true;
          --left;
        }
      }
    };
    if (!args.section) {
      look(p.title);
      look(p.cls);
    }
    for (const std::string& sec : p.sections) look(sec);
    if (left != 0) return true;
    SearchHit hit;
    hit.plan = p;
    for (std::string& sec : hit.plan.sections) sec.clear();
    // The excerpt: the section where a word first occurs.
    for (const std::string& sec : p.sections) {
      if (sec.empty()) continue;
      FoldInto(sec, &folded);
      size_t at = std::string::npos;
      for (const std::string& w : words) at = std::min(at, folded.find(w));
      if (at == std::string::npos) continue;
      hit.excerpt = Excerpt(sec, folded, at, words);
      break;
    }
    hits->push_back(std::move(hit));
    return true;
  });
  std::stable_sort(hits->begin(), hits->end(), [](const SearchHit& a, const SearchHit& b) {
    if (a.plan.start.blank() != b.plan.start.blank()) return b.plan.start.blank();
    if (a.plan.start != b.plan.start) return a.plan.start < b.plan.start;
    return a.plan.lesson < b.plan.lesson;
  });
  return s;
}

std::string FormatHit(const SearchHit& hit) {
  char lesson[16] = "";
  if (hit.plan.has_lesson) std::snprintf(lesson, sizeof lesson, "%.0f", hit.plan.lesson);
  char head[32];
  std::snprintf(head, sizeof head, "%4s | %-10s | ", lesson,
                hit.plan.start.blank() ? "" : IsoDate(hit.plan.start).c_str());
  std::string line = head + StoredToUtf8(hit.plan.cls, false) + " | " +
                     StoredToUtf8(hit.plan.title, false);
  if (!hit.excerpt.empty()) line += " | " + hit.excerpt;
  return line;
}

}  // namespace companion
