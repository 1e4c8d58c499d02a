// Search over the titles, classes and sections of the plans.
#include "companion/views/plan_search.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "companion/year/school_calendar.h"
#include "planfiles/plan_record.h"
#include "planfiles/section_text.h"
#include "planfiles/text_match.h"
#include "platform/db/memo_format.h"
#include "platform/db/table.h"
#include "platform/db/table_format.h"
#include "platform/dos/file_names.h"

namespace companion {

using platform::Status;

namespace {

constexpr size_t kExcerptBefore = 24, kExcerptAfter = 48;

using planfiles::kFold;

// The excerpt of `stored` around `at`, with each of `words` (folded) in brackets.
std::string Excerpt(std::string_view stored, std::string_view folded, size_t at,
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
    if (c == '\r' || c == '\n' || c == '\t' ||
        (c == '\x8D' && i + 1 < to && stored[i + 1] == '\n')) {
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
  return planfiles::StoredToUtf8(piece, false);
}

}  // namespace

namespace {

// Folds `n` bytes: ASCII by arithmetic the compiler turns into vector code, the rest (rare in
// most plans) through the table afterwards.
void FoldFast(const char* src, size_t n, std::string* out) {
  if (out->size() < n) out->resize(n);
  unsigned char* dst = reinterpret_cast<unsigned char*>(out->data());
  const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
  unsigned char high = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = in[i];
    high |= c;
    dst[i] = static_cast<unsigned char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
  }
  if ((high & 0x80) == 0) return;
  for (size_t i = 0; i < n; ++i) {
    if (in[i] < 0x80) continue;
    dst[i] = kFold[in[i]];
    if (in[i] == 0x8D && i + 1 < n && in[i + 1] == '\n') dst[i] = ' ';
  }
}

// A folded word with the byte it is looked for by: its rarest letter in English text, so that
// memchr passes over most of a section without stopping.
struct Needle {
  std::string word;
  size_t pivot = 0;

  // The stored bytes that fold to the pivot, when there are few (else empty): the word is then
  // looked for in the stored text itself, folding only where the pivot is.
  std::vector<char> raw_pivots;

  explicit Needle(std::string w) : word(std::move(w)) {
    static const std::string kByFrequency = "etaoinsrhldcumfpgwybvkxjqz";
    size_t best = 0;
    for (size_t i = 0; i < word.size(); ++i) {
      const size_t rank = kByFrequency.find(word[i]);
      const size_t r = rank == std::string::npos ? kByFrequency.size() : rank;
      if (r > best || i == 0) {
        best = r;
        pivot = i;
      }
    }
    if (word.empty()) return;
    for (int b = 0; b < 256; ++b) {
      // 8Dh folds to a blank before a line feed, which no word holds.
      if (FoldByte(static_cast<unsigned char>(b)) == static_cast<unsigned char>(word[pivot])) {
        raw_pivots.push_back(static_cast<char>(b));
      }
    }
    if (raw_pivots.size() > 3) raw_pivots.clear();
  }

  // As FoldFast folds byte `c` (not a soft break's 8Dh).
  static unsigned char FoldByte(unsigned char c) {
    return c < 0x80
               ? static_cast<unsigned char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5))
               : kFold[c];
  }

  // Whether the folded form of the stored text `raw` holds the word; only for raw_pivots set.
  bool InRaw(const char* raw, size_t n) const {
    const size_t len = word.size();
    if (n < len) return false;
    const unsigned char* const u = reinterpret_cast<const unsigned char*>(raw);
    for (char c : raw_pivots) {
      const char* p = raw + pivot;
      const char* last = raw + (n - len) + pivot;
      while (p <= last) {
        p = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(last - p) + 1));
        if (p == nullptr) break;
        const size_t from = static_cast<size_t>(p - raw) - pivot;
        size_t k = 0;
        for (; k < len; ++k) {
          const size_t i = from + k;
          const unsigned char f =
              u[i] == 0x8D && i + 1 < n && u[i + 1] == '\n' ? ' ' : FoldByte(u[i]);
          if (f != static_cast<unsigned char>(word[k])) break;
        }
        if (k == len) return true;
        ++p;
      }
    }
    return false;
  }

  bool In(const char* hay, size_t n) const {
    const size_t len = word.size();
    if (len == 0) return true;
    if (n < len) return false;
    const char c = word[pivot];
    const char* p = hay + pivot;
    const char* last = hay + (n - len) + pivot;  // the last place the pivot can be
    while (p <= last) {
      p = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(last - p) + 1));
      if (p == nullptr) return false;
      if (std::memcmp(p - pivot, word.data(), len) == 0) return true;
      ++p;
    }
    return false;
  }
};

}  // namespace

namespace {

// The words of one search, and which of them the plan at hand holds so far.
class PlanMatcher {
 public:
  explicit PlanMatcher(const std::vector<std::string>& words) : words_(words) {
    for (const std::string& w : words) needles_.emplace_back(w);
  }
  const std::vector<std::string>& words() const { return words_; }

  void Start() {
    found_.assign(words_.size(), false);
    left_ = words_.size();
  }
  bool AllFound() const { return left_ == 0; }

  // Looks for the words not found yet in the stored text `text` (soft breaks joined).
  void Look(std::string_view text) {
    if (text.empty() || left_ == 0) return;
    bool folded_here = false;
    for (size_t w = 0; w < words_.size(); ++w) {
      if (found_[w]) continue;
      bool in = false;
      if (!needles_[w].raw_pivots.empty()) {
        in = needles_[w].InRaw(text.data(), text.size());
      } else {
        if (!folded_here) FoldFast(text.data(), text.size(), &folded_);
        folded_here = true;
        in = needles_[w].In(folded_.data(), text.size());
      }
      if (in) {
        found_[w] = true;
        --left_;
      }
    }
  }

  // The excerpt around the first word in `text`, or empty when it holds none.
  std::string ExcerptOf(std::string_view text) {
    if (text.empty()) return {};
    FoldFast(text.data(), text.size(), &folded_);
    const std::string_view fold(folded_.data(), text.size());
    size_t at = std::string::npos;
    for (const std::string& w : words_) at = std::min(at, fold.find(w));
    return at == std::string::npos ? std::string() : Excerpt(text, fold, at, words_);
  }

 private:
  std::vector<std::string> words_;
  std::vector<Needle> needles_;
  std::vector<bool> found_;
  size_t left_ = 0;
  std::string folded_;
};

// A section's text as search reads it: its paragraphs, so that a word wrapped across a soft
// break is found whole; in `*scratch` when there was a break to join.
std::string_view Paragraphs(std::string_view text, std::string* scratch) {
  if (text.find(platform::kSoftBreak) == std::string_view::npos) return text;
  *scratch = planfiles::ToParagraphs(text);
  return *scratch;
}

// The sections of one plan read one after another through the engine's memo reader.
class SectionReader {
 public:
  SectionReader(platform::Table& t, const std::vector<int>& fields) : t_(t), fields_(fields) {}

  // Section `i` (of those searched) as paragraphs, valid until the next call.
  platform::Status Text(const char* rec, size_t i, std::string_view* text) {
    const platform::FieldDesc& f = t_.fields()[static_cast<size_t>(fields_[i])];
    uint32_t block = 0;
    *text = {};
    if (!platform::DecodeMemoRef(rec + f.offset, &block)) {
      return Status::Corruption(platform::Fault::kMemoDamaged);
    }
    std::string_view raw;
    Status s = t_.ViewMemo(block, &spill_, &raw);
    if (s.ok()) *text = Paragraphs(raw, &joined_);
    return s;
  }
  size_t size() const { return fields_.size(); }

 private:
  platform::Table& t_;
  std::vector<int> fields_;
  std::string spill_, joined_;
};

// Date order, undated last, then lesson; the hits are moved once, by an order of indexes.
void SortHits(std::vector<SearchHit>* hits) {
  std::vector<uint32_t> order(hits->size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    const PlanRecord& a = (*hits)[x].plan;
    const PlanRecord& b = (*hits)[y].plan;
    if (a.start.blank() != b.start.blank()) return b.start.blank();
    if (a.start != b.start) return a.start < b.start;
    return a.lesson < b.lesson;
  });
  std::vector<SearchHit> sorted;
  sorted.reserve(hits->size());
  for (uint32_t i : order) sorted.push_back(std::move((*hits)[i]));
  *hits = std::move(sorted);
}

// Whether record `rec` holds every word; every section is read, so that a damaged one is
// reported whatever the words.
Status Matches(const char* rec, const planfiles::PlanFieldIndex& at, platform::Table& t,
               bool headers, SectionReader& sections, PlanMatcher& m, bool* all) {
  m.Start();
  if (headers) {
    for (int field : {at.title, at.cls}) {
      const platform::FieldDesc& f = t.fields()[static_cast<size_t>(field)];
      m.Look(std::string_view(rec + f.offset, static_cast<size_t>(f.length)));
    }
  }
  // The plans are read in record order, and their texts lie in that order (as every rewrite
  // leaves them), so the memo reader's read-ahead grows to a large window by itself.
  Status s;
  for (size_t i = 0; s.ok() && i < sections.size(); ++i) {
    std::string_view text;
    s = sections.Text(rec, i, &text);
    if (s.ok()) m.Look(text);
  }
  *all = s.ok() && m.AllFound();
  return s;
}

}  // namespace

Status SearchPlans(platform::FileSystem& fs, const PlanFiles& files, const SearchArgs& args,
                   std::vector<SearchHit>* hits) {
  hits->clear();
  std::vector<std::string> words;
  for (const std::string& w : args.words) {
    std::string folded;
    if (!planfiles::FoldUtf8(w, &folded)) return Status::OK();  // no plan can hold it
    words.push_back(folded);
  }
  std::unique_ptr<platform::Table> t;
  Status s = platform::Table::Open(fs, files.table, files.memo, false, &t);
  if (!s.ok()) return OpenFailure(fs, files, s);
  std::string why;
  if (!planfiles::HasPlanLayout(*t, &why)) {
    return Status::Corruption(files.table + " is no plan table: " + why);
  }
  const planfiles::PlanFieldIndex at(*t);
  std::vector<int> fields;  // the sections searched, in their order
  for (int i = 0; i < planfiles::kSectionCount; ++i) {
    if (!args.section || *args.section == i) fields.push_back(at.sections[static_cast<size_t>(i)]);
  }
  SectionReader sections(*t, fields);
  PlanMatcher matcher(words);
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  uint32_t r = 1;
  for (; s.ok() && r <= t->count(); ++r) {
    s = t->Read(r, rec.data());
    if (!s.ok() || rec[0] == platform::kDeletedFlag) continue;
    bool all = false;
    s = Matches(rec.data(), at, *t, !args.section, sections, matcher, &all);
    if (!s.ok() || !all) continue;
    SearchHit hit;
    hit.plan.recno = r;
    s = planfiles::ReadPlanHeader(*t, at, rec.data(), &hit.plan);
    // The excerpt: from the first section that holds a word.
    for (size_t i = 0; s.ok() && hit.excerpt.empty() && i < sections.size(); ++i) {
      std::string_view text;
      s = sections.Text(rec.data(), i, &text);
      if (s.ok()) hit.excerpt = matcher.ExcerptOf(text);
    }
    if (s.ok()) hits->push_back(std::move(hit));
  }
  if (!s.ok()) return PlanReadFailure(files, r - 1, s);
  SortHits(hits);
  return Status::OK();
}

std::string FormatHit(const SearchHit& hit) {
  char lesson[16] = "";
  if (hit.plan.has_lesson) std::snprintf(lesson, sizeof lesson, "%.0f", hit.plan.lesson);
  char head[32];
  std::snprintf(head, sizeof head, "%4s | %-10s | ", lesson,
                hit.plan.start.blank() ? "" : IsoDate(hit.plan.start).c_str());
  std::string line = head + planfiles::StoredToUtf8(hit.plan.cls, false) + " | " +
                     planfiles::StoredToUtf8(hit.plan.title, false);
  if (!hit.excerpt.empty()) line += " | " + hit.excerpt;
  return planfiles::ForTerminal(line);
}

}  // namespace companion
