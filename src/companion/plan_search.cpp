// Search over the titles, classes and sections of the plans.
#include "companion/plan_search.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "companion/plan_text.h"
#include "platform/db/memo.h"
#include "platform/db/memo_format.h"
#include "platform/db/table.h"
#include "platform/db/table_format.h"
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
    return c < 0x80 ? static_cast<unsigned char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5))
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

// The memo file read forward through a large window, so that texts stored in the order of
// their records (as every rewrite of the table leaves them) cost one pass over the file.
class MemoStream {
 public:
  static constexpr size_t kWindow = 256 << 10;

  explicit MemoStream(platform::File& file, uint64_t size) : file_(file), size_(size) {}

  // The text at `block` (up to its terminator or the end of the file), valid until the next
  // call. Corruption for a block past the end.
  Status Text(uint32_t block, std::string_view* text) {
    const uint64_t at = static_cast<uint64_t>(block) * platform::kMemoBlockSize;
    if (block == 0 || at >= size_) return Status::Corruption(platform::Fault::kMemoDamaged);
    size_t want = kWindow;
    for (;;) {
      if (at < start_ || at >= start_ + buf_.size()) {
        Status s = Fill(at, want);
        if (!s.ok()) return s;
      }
      const char* from = buf_.data() + (at - start_);
      const size_t avail = buf_.size() - static_cast<size_t>(at - start_);
      const void* end = std::memchr(from, platform::kMemoTerminator, avail);
      if (end != nullptr) {
        *text = std::string_view(from, static_cast<size_t>(static_cast<const char*>(end) - from));
        return Status::OK();
      }
      if (start_ + buf_.size() >= size_) {  // the file ends inside the text
        *text = std::string_view(from, avail);
        return Status::OK();
      }
      // A text longer than what is left of the window: read again from its start, larger.
      want = std::max(want, avail * 2);
      start_ = UINT64_MAX;
      buf_ = {};
    }
  }

 private:
  Status Fill(uint64_t at, size_t want) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(want, size_ - at));
    if (store_.size() < n) store_.resize(n);  // grown, never shrunk: no zeroing per read
    size_t got = 0;
    Status s = file_.Read(at, n, store_.data(), &got);
    buf_ = std::string_view(store_.data(), got);
    start_ = at;
    if (s.ok() && got == 0) s = Status::Corruption(platform::Fault::kMemoDamaged);
    return s;
  }

  platform::File& file_;
  uint64_t size_;
  uint64_t start_ = UINT64_MAX;
  std::string store_;
  std::string_view buf_;  // the part of store_ read
};

}  // namespace

Status SearchPlans(platform::FileSystem& fs, const PlanFiles& files, const SearchArgs& args,
                   std::vector<SearchHit>* hits) {
  hits->clear();
  std::vector<std::string> words;
  std::vector<Needle> needles;
  for (const std::string& w : args.words) {
    std::string folded;
    if (!FoldWord(w, &folded)) return Status::OK();  // no plan can hold it
    words.push_back(folded);
    needles.emplace_back(folded);
  }
  std::unique_ptr<platform::Table> t;
  Status s = platform::Table::Open(fs, files.table, files.memo, false, &t);
  if (!s.ok()) return OpenFailure(fs, files, s);
  std::string why;
  if (!HasPlanLayout(*t, &why)) return Status::Corruption(files.table + " is no plan table: " + why);
  std::unique_ptr<platform::File> memo_file;
  uint64_t memo_size = 0;
  s = fs.Open(files.memo, platform::OpenMode::kRead, &memo_file);
  if (s.ok()) s = memo_file->Size(&memo_size);
  if (!s.ok()) return OpenFailure(fs, files, s);
  MemoStream memo(*memo_file, memo_size);

  const platform::FieldDesc& title = t->fields()[static_cast<size_t>(t->FieldIndex("TITLE"))];
  const platform::FieldDesc& cls = t->fields()[static_cast<size_t>(t->FieldIndex("CLASS"))];
  std::vector<int> sections;  // field indexes searched, in kSectionFields order
  for (int i = 0; i < 5; ++i) {
    if (!args.section || *args.section == i) sections.push_back(t->FieldIndex(kSectionFields[i]));
  }
  const int start = t->FieldIndex("START"), end = t->FieldIndex("END");
  const int dates = t->FieldIndex("DATES"), lesson = t->FieldIndex("LESSON");

  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  std::string folded;
  std::vector<bool> found(words.size());
  std::vector<std::string_view> texts(sections.size());
  uint32_t r = 1;
  platform::Value v;
  for (; r <= t->count(); ++r) {
    s = t->Read(r, rec.data());
    if (!s.ok()) break;
    if (rec[0] == platform::kDeletedFlag) continue;
    std::fill(found.begin(), found.end(), false);
    size_t left = words.size();
    auto look = [&](const char* text, size_t n) {
      if (n == 0 || left == 0) return;
      bool folded_here = false;
      for (size_t w = 0; w < words.size(); ++w) {
        if (found[w]) continue;
        bool in = false;
        if (!needles[w].raw_pivots.empty()) {
          in = needles[w].InRaw(text, n);
        } else {
          if (!folded_here) FoldFast(text, n, &folded);
          folded_here = true;
          in = needles[w].In(folded.data(), n);
        }
        if (in) {
          found[w] = true;
          --left;
        }
      }
    };
    if (!args.section) {
      look(rec.data() + title.offset, static_cast<size_t>(title.length));
      look(rec.data() + cls.offset, static_cast<size_t>(cls.length));
    }
    // Every section is read, so that a damaged one is reported whatever the words.
    for (size_t i = 0; s.ok() && i < sections.size(); ++i) {
      const platform::FieldDesc& f = t->fields()[static_cast<size_t>(sections[i])];
      uint32_t block = 0;
      texts[i] = {};
      if (!platform::DecodeMemoRef(rec.data() + f.offset, &block)) {
        s = Status::Corruption(platform::Fault::kMemoDamaged);
      } else if (block != 0) {
        s = memo.Text(block, &texts[i]);
        if (s.ok()) look(texts[i].data(), texts[i].size());
      }
    }
    if (!s.ok()) break;
    if (left != 0) continue;

    SearchHit hit;
    PlanRecord& p = hit.plan;
    p.recno = r;
    auto field_text = [&](const platform::FieldDesc& f, std::string* out) {
      out->assign(rec, static_cast<size_t>(f.offset), static_cast<size_t>(f.length));
      while (!out->empty() && out->back() == ' ') out->pop_back();
    };
    field_text(title, &p.title);
    field_text(cls, &p.cls);
    if (t->Get(rec.data(), start, &v).ok() && std::holds_alternative<platform::Date>(v)) {
      p.start = std::get<platform::Date>(v);
    }
    if (t->Get(rec.data(), end, &v).ok() && std::holds_alternative<platform::Date>(v)) {
      p.end = std::get<platform::Date>(v);
    }
    if (t->Get(rec.data(), dates, &v).ok() && std::holds_alternative<double>(v)) {
      p.dates = std::get<double>(v);
    }
    const platform::FieldDesc& lf = t->fields()[static_cast<size_t>(lesson)];
    p.has_lesson = rec.find_first_not_of(' ', static_cast<size_t>(lf.offset)) <
                   static_cast<size_t>(lf.offset + lf.length);
    if (t->Get(rec.data(), lesson, &v).ok() && std::holds_alternative<double>(v)) {
      p.lesson = std::get<double>(v);
    }
    // The excerpt: the first section that holds a word (the window has moved on meanwhile
    // only when a text ran past its end, and then it is read again).
    for (size_t i = 0; s.ok() && i < sections.size(); ++i) {
      const platform::FieldDesc& f = t->fields()[static_cast<size_t>(sections[i])];
      uint32_t block = 0;
      if (!platform::DecodeMemoRef(rec.data() + f.offset, &block) || block == 0) continue;
      std::string_view text;
      s = memo.Text(block, &text);
      if (!s.ok() || text.empty()) continue;
      FoldFast(text.data(), text.size(), &folded);
      const std::string_view fold(folded.data(), text.size());
      size_t at = std::string::npos;
      for (const std::string& w : words) at = std::min(at, fold.find(w));
      if (at == std::string::npos) continue;
      hit.excerpt = Excerpt(text, fold, at, words);
      break;
    }
    if (!s.ok()) break;
    hits->push_back(std::move(hit));
  }
  if (!s.ok()) {
    return Status::Corruption(BaseName(files.table) + ": plan " + std::to_string(r) +
                              " cannot be read (" + s.message() +
                              "); quillbinder-files repair mends what it can");
  }
  // Date order, undated last, then lesson; the hits are moved once, by an order of indexes.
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
  return Status::OK();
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
