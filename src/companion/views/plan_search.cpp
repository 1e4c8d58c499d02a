// Search over the titles, classes and sections of the plans.
#include "companion/views/plan_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "companion/views/plan_word_index.h"
#include "companion/year/school_calendar.h"
#include "planfiles/plan_record.h"
#include "planfiles/section_text.h"
#include "planfiles/text_match.h"
#include "platform/db/memo.h"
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

  // Where the folded form of the stored text `raw` first holds the word (npos when nowhere);
  // only for raw_pivots set.
  size_t FindRaw(const char* raw, size_t n) const {
    const size_t len = word.size();
    size_t first = std::string::npos;
    if (n < len) return first;
    const unsigned char* const u = reinterpret_cast<const unsigned char*>(raw);
    for (char c : raw_pivots) {
      const char* p = raw + pivot;
      // Past the first place found already, another pivot byte cannot find an earlier one.
      const size_t last_from = std::min(n - len, first == std::string::npos ? n : first);
      const char* last = raw + last_from + pivot;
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
        if (k == len) {
          first = std::min(first, from);
          break;
        }
        ++p;
      }
    }
    return first;
  }
  bool InRaw(const char* raw, size_t n) const { return FindRaw(raw, n) != std::string::npos; }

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

  // The excerpt around the first word in `text`, or empty when it holds none. Only as much of
  // the text is folded as the excerpt shows, where the words can be found in the stored bytes.
  std::string ExcerptOf(std::string_view text) {
    if (text.empty()) return {};
    size_t at = std::string::npos;
    bool folded_all = false;
    for (size_t w = 0; w < words_.size(); ++w) {
      if (!needles_[w].raw_pivots.empty()) {
        at = std::min(at, needles_[w].FindRaw(text.data(), text.size()));
        continue;
      }
      if (!folded_all) FoldFast(text.data(), text.size(), &folded_);
      folded_all = true;
      at = std::min(at, std::string_view(folded_.data(), text.size()).find(words_[w]));
    }
    if (at == std::string::npos) return {};
    // Excerpt reads the folded text no further than kExcerptAfter + 8 past `at`, nor before
    // kExcerptBefore + 8 ahead of it.
    const size_t shown = std::min(text.size(), at + kExcerptAfter + 9);
    if (!folded_all) {
      const size_t lo = at > kExcerptBefore + 9 ? at - kExcerptBefore - 9 : 0;
      if (folded_.size() < shown) folded_.resize(shown);
      FoldInto(text.data() + lo, shown - lo, folded_.data() + lo);
    }
    return Excerpt(text, std::string_view(folded_.data(), shown), at, words_);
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

// The sections of one plan read one after another, through the table's memo reader or a memo
// file of a thread's own.
class SectionReader {
 public:
  SectionReader(platform::Table& t, const std::vector<int>& fields) : t_(t), fields_(fields) {}
  // Reads the texts from `memo` instead of through the table.
  void ReadFrom(platform::MemoFile* memo) { memo_ = memo; }

  // Section `i` (of those searched) as paragraphs, valid until the next call.
  platform::Status Text(const char* rec, size_t i, std::string_view* text) {
    uint32_t block = 0;
    *text = {};
    if (!platform::DecodeMemoRef(rec + Field(i).offset, &block)) {
      return Status::Corruption(platform::Fault::kMemoDamaged);
    }
    std::string_view raw;
    Status s;
    if (memo_ == nullptr) {
      s = t_.ViewMemo(block, &spill_, &raw);
    } else if (block != 0) {  // as the table's reader: no block, no text
      s = memo_->View(block, &spill_, &raw);
    }
    if (s.ok()) *text = Paragraphs(raw, &joined_);
    return s;
  }
  size_t size() const { return fields_.size(); }

  // Reads the texts of record `rec` in one go where they lie close together, as the sections
  // of one plan mostly do.
  void Prefetch(const char* rec) {
    if (memo_ == nullptr) return;
    uint32_t first = UINT32_MAX, last = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
      uint32_t block = 0;
      if (!platform::DecodeMemoRef(rec + Field(i).offset, &block) || block == 0) continue;
      first = std::min(first, block);
      last = std::max(last, block);
    }
    // A failed read ahead is only a slower read: the texts' own reads report what is wrong.
    if (last != 0) memo_->Prefetch(first, last).IgnoreError();
  }

 private:
  const platform::FieldDesc& Field(size_t i) const {
    return t_.fields()[static_cast<size_t>(fields_[i])];
  }
  platform::Table& t_;
  std::vector<int> fields_;
  platform::MemoFile* memo_ = nullptr;
  std::string spill_, joined_;
};

// What the hits are given out in: date (undated last), then lesson, then record.
struct HitKey {
  uint32_t day = 0, recno = 0;
  double lesson = 0;
};
bool Before(const HitKey& a, const HitKey& b) {
  if (a.day != b.day) return a.day < b.day;
  if (a.lesson != b.lesson) return a.lesson < b.lesson;
  return a.recno < b.recno;
}

// One thread's maker of hits' lines, with handles on the table and memo files of its own: the
// hits come in date order, so their records and texts are read where they lie, each plan's
// texts in one read.
class LineMaker {
 public:
  LineMaker(platform::Table& t, const std::vector<int>& fields,
            const std::vector<std::string>& words)
      : t_(t), at_(t), sections_(t, fields), matcher_(words) {}

  Status Open(platform::FileSystem& fs, const PlanFiles& files) {
    Status s = fs.Open(files.table, platform::OpenMode::kRead, &table_);
    if (s.ok()) s = platform::MemoFile::Open(fs, files.memo, false, &memo_);
    if (s.ok()) sections_.ReadFrom(memo_.get());
    return s;
  }

  // The lines of the hits `keys[0..n)` appended to `*out` in that order; a failure names its
  // plan in `*failed_at`.
  Status Make(const HitKey* keys, size_t n, std::string* out, uint32_t* failed_at) {
    const size_t length = static_cast<size_t>(t_.record_length());
    rec_.resize(length);
    for (size_t k = 0; k < n; ++k) {
      const uint32_t r = keys[k].recno;
      Status s = platform::ReadExact(
          *table_, static_cast<uint64_t>(t_.header_length()) + (r - 1) * uint64_t{length}, length,
          rec_.data(), platform::kTableDamaged);
      if (s.ok()) sections_.Prefetch(rec_.data());
      SearchHit hit;
      hit.plan.recno = r;
      if (s.ok()) s = planfiles::ReadPlanHeader(t_, at_, rec_.data(), &hit.plan);
      // The excerpt: from the first section that holds a word.
      for (size_t i = 0; s.ok() && hit.excerpt.empty() && i < sections_.size(); ++i) {
        std::string_view text;
        s = sections_.Text(rec_.data(), i, &text);
        if (s.ok()) hit.excerpt = matcher_.ExcerptOf(text);
      }
      if (!s.ok()) {
        *failed_at = r;
        return s;
      }
      *out += FormatHit(hit);
      *out += '\n';
    }
    return Status::OK();
  }

 private:
  platform::Table& t_;  // its layout only: shared by the threads
  const planfiles::PlanFieldIndex at_;
  std::unique_ptr<platform::File> table_;
  std::unique_ptr<platform::MemoFile> memo_;
  SectionReader sections_;
  PlanMatcher matcher_;
  std::string rec_;
};

// How many threads make the lines: the texts are in the page cache more often than not, and
// past a few threads the output is what waits.
unsigned LineThreads(unsigned asked, size_t hits) {
  constexpr size_t kFewestEach = 512;  // fewer hits are not worth a thread and its files
  const unsigned most =
      asked != 0 ? asked : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  return static_cast<unsigned>(std::clamp<size_t>(hits / kFewestEach, 1, most));
}

// Work done in pieces 0..count-1 by `threads` threads and taken in order by this one: each
// piece is claimed (`claim(i, slot)`, one at a time, in order), made (`make(i, slot, thread)`,
// at once with other pieces) into a slot of `ring`, and taken (`take(i, slot)`, in order,
// false to stop). No thread waits for another but when it runs a ring ahead.
template <typename Slot, typename Claim, typename Make, typename Take>
void InOrder(unsigned threads, size_t count, std::vector<Slot>& ring, Claim claim, Make make,
             Take take) {
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) {
      claim(i, ring[0]);
      make(i, ring[0], 0u);
      if (!take(i, ring[0])) return;
    }
    return;
  }
  std::mutex mu;
  std::condition_variable done, freed;
  std::vector<size_t> made(ring.size(), SIZE_MAX);  // by slot: the piece it holds, made
  size_t next = 0, taken = 0;
  bool stop = false;
  auto work = [&](unsigned thread) {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      freed.wait(lock, [&] { return stop || next >= count || next < taken + ring.size(); });
      if (stop || next >= count) return;
      const size_t i = next++;
      Slot& slot = ring[i % ring.size()];
      claim(i, slot);
      lock.unlock();
      make(i, slot, thread);
      lock.lock();
      made[i % ring.size()] = i;
      done.notify_all();
    }
  };
  std::vector<std::thread> running;
  for (unsigned k = 0; k < threads; ++k) running.emplace_back(work, k);
  for (size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mu);
      done.wait(lock, [&] { return made[i % ring.size()] == i; });
    }
    if (!take(i, ring[i % ring.size()])) break;
    std::lock_guard<std::mutex> lock(mu);
    taken = i + 1;
    freed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    stop = true;
    freed.notify_all();
  }
  for (std::thread& th : running) th.join();
}

// The keys of runs each in order, given out merged, a few at a time.
class RunMerge {
 public:
  // `starts`: where each run of `keys` begins, rising.
  RunMerge(const std::vector<HitKey>& keys, const std::vector<size_t>& starts) : keys_(keys) {
    for (size_t r = 0; r < starts.size(); ++r) {
      const size_t end = r + 1 < starts.size() ? starts[r + 1] : keys.size();
      if (starts[r] < end) heads_.push_back({starts[r], end});
    }
    std::make_heap(heads_.begin(), heads_.end(), MakeLater());
  }
  // The next `n` keys (or all that are left) into `*out`.
  void Next(size_t n, std::vector<HitKey>* out) {
    out->clear();
    while (out->size() < n && !heads_.empty()) {
      std::pop_heap(heads_.begin(), heads_.end(), MakeLater());
      Head& h = heads_.back();
      out->push_back(keys_[h.at++]);
      if (h.at == h.end) {
        heads_.pop_back();
      } else {
        std::push_heap(heads_.begin(), heads_.end(), MakeLater());
      }
    }
  }

 private:
  struct Head {
    size_t at, end;
  };
  struct Later {
    const std::vector<HitKey>* keys;
    bool operator()(const Head& a, const Head& b) const {
      return Before((*keys)[b.at], (*keys)[a.at]);
    }
  };
  Later MakeLater() const { return Later{&keys_}; }
  const std::vector<HitKey>& keys_;
  std::vector<Head> heads_;
};

// The hits' lines given to `emit` in date order, from `keys` in runs each in that order. The
// threads make parts of a few hundred lines at once; the parts go out in order.
Status EmitLines(platform::FileSystem& fs, const PlanFiles& files, platform::Table& t,
                 const std::vector<int>& fields, const std::vector<std::string>& words,
                 unsigned threads, const std::vector<HitKey>& keys, const std::vector<size_t>& runs,
                 const std::function<void(std::string_view)>& emit, uint32_t* failed_at) {
  constexpr size_t kPart = 256;
  std::vector<std::unique_ptr<LineMaker>> makers;
  for (unsigned k = 0; k < threads; ++k) {
    auto maker = std::make_unique<LineMaker>(t, fields, words);
    Status s = maker->Open(fs, files);
    // Files that cannot be opened once more (too many open) leave fewer threads.
    if (!s.ok() && makers.empty()) return s;
    if (!s.ok()) break;
    makers.push_back(std::move(maker));
  }
  threads = static_cast<unsigned>(makers.size());
  struct Part {
    std::vector<HitKey> keys;
    std::string lines;
    Status status;
    uint32_t failed_at = 0;
  };
  std::vector<Part> ring(4 * threads);
  RunMerge merge(keys, runs);
  Status s;
  InOrder(
      threads, (keys.size() + kPart - 1) / kPart, ring,
      [&](size_t, Part& part) { merge.Next(kPart, &part.keys); },
      [&](size_t, Part& part, unsigned thread) {
        part.lines.clear();
        part.status =
            makers[thread]->Make(part.keys.data(), part.keys.size(), &part.lines, &part.failed_at);
      },
      [&](size_t, Part& part) {
        if (!part.status.ok()) {
          s = part.status;
          *failed_at = part.failed_at;
          return false;
        }
        emit(part.lines);
        return true;
      });
  return s;
}

// After the line of the hit `*failed_at` failed with `*s`: the hit of the lowest record whose
// line fails, and its failure, so that a damaged file is named by the same plan whatever the
// order the lines were made in.
void FirstFailure(platform::FileSystem& fs, const PlanFiles& files, platform::Table& t,
                  const std::vector<int>& fields, const std::vector<std::string>& words,
                  const std::vector<HitKey>& keys, uint32_t* failed_at, Status* s) {
  std::vector<HitKey> before;
  for (const HitKey& k : keys) {
    if (k.recno < *failed_at) before.push_back(k);
  }
  std::sort(before.begin(), before.end(),
            [](const HitKey& a, const HitKey& b) { return a.recno < b.recno; });
  LineMaker maker(t, fields, words);
  if (!maker.Open(fs, files).ok()) return;
  std::string lines;
  for (const HitKey& k : before) {
    lines.clear();
    uint32_t at = 0;
    Status e = maker.Make(&k, 1, &lines, &at);
    if (!e.ok()) {
      *failed_at = at;
      *s = e;
      return;
    }
  }
}

// The words of the texts a segment of the index is built from, or of one changed record.
struct Building {
  SegmentBuilder* segment = nullptr;
  WordIndex* index = nullptr;
  uint32_t slot = 0;
  std::string folded;
  std::vector<std::string>* words = nullptr;  // each word met, in the order met

  void Add(std::string_view text) {
    if ((segment == nullptr && words == nullptr) || text.empty()) return;
    if (folded.size() < text.size() + 8) folded.resize(text.size() + 8);  // AddText's padding
    FoldFast(text.data(), text.size(), &folded);
    const std::string_view f(folded.data(), text.size());
    if (segment != nullptr) segment->AddText(slot, f, *index);
    if (words == nullptr) return;
    for (size_t i = 0; i < f.size();) {
      while (i < f.size() && !IsWordByte(static_cast<unsigned char>(f[i]))) ++i;
      const size_t from = i;
      while (i < f.size() && IsWordByte(static_cast<unsigned char>(f[i]))) ++i;
      if (i > from) words->emplace_back(f.substr(from, i - from));
    }
  }
};

void SetSlot(SlotSet* slots, uint32_t slot, bool on) {
  const uint64_t bit = uint64_t{1} << (slot % 64);
  (*slots)[slot / 64] = on ? (*slots)[slot / 64] | bit : (*slots)[slot / 64] & ~bit;
}
bool HasSlot(const SlotSet& slots, uint32_t slot) {
  return (slots[slot / 64] >> (slot % 64) & 1) != 0;
}

// Whether record `rec` holds every word; every section is read, so that a damaged one is
// reported whatever the words; each text read also goes into `build`.
Status Matches(const char* rec, const planfiles::PlanFieldIndex& at, platform::Table& t,
               bool headers, SectionReader& sections, PlanMatcher& m, Building& build, bool* all) {
  m.Start();
  if (headers) {
    for (int field : {at.title, at.cls}) {
      const platform::FieldDesc& f = t.fields()[static_cast<size_t>(field)];
      const std::string_view text(rec + f.offset, static_cast<size_t>(f.length));
      m.Look(text);
      build.Add(text);
    }
  }
  // The plans are read in record order, and their texts lie in that order (as every rewrite
  // leaves them), so the memo reader's read-ahead grows to a large window by itself.
  Status s;
  for (size_t i = 0; s.ok() && i < sections.size(); ++i) {
    std::string_view text;
    s = sections.Text(rec, i, &text);
    if (s.ok()) {
      m.Look(text);
      build.Add(text);
    }
  }
  *all = s.ok() && m.AllFound();
  return s;
}

// One search over the open table.
class Search {
 public:
  Search(platform::Table& t, const std::vector<int>& fields, const std::vector<std::string>& words,
         bool headers)
      : t_(t), at_(t), sections_(t, fields), matcher_(words), headers_(headers) {
    // Room for a hit of every record, taken from the system only as hits fill it: no copies
    // of them all as they grow.
    hits_.reserve(t.count());
  }

  // The records read, a segment at a time (none but the hits' where the index knows the table
  // unchanged, none at all for a count); the texts only of the hits where the index holds the
  // segment as it is, else of its few records changed, which are kept beside the index, or of
  // all its records, which go into the index anew (when `indexing`: else every text is read and
  // the index left alone). Segments are read by several threads at once, each with handles of
  // its own on the plan files, and taken in order.
  Status WithIndex(platform::FileSystem& fs, const PlanFiles& files, WordIndex& index,
                   bool indexing, bool count_only, unsigned threads) {
    indexing_ = indexing;
    count_only_ = count_only;
    const uint32_t segments = (t_.count() + kSegmentRecords - 1) / kSegmentRecords;
    index.PrepareLookup(matcher_.words());
    threads = std::max(1u, std::min(threads, segments));
    std::vector<SegmentReader> readers(threads);
    for (SegmentReader& reader : readers) {
      // Without handles of its own a segment is read through the table.
      if (!fs.Open(files.table, platform::OpenMode::kRead, &reader.table).ok() ||
          !platform::MemoFile::Open(fs, files.memo, false, &reader.memo).ok()) {
        reader.table.reset();
        continue;
      }
      reader.sections = std::make_unique<SectionReader>(sections_);
      reader.sections->ReadFrom(reader.memo.get());
      reader.matcher = std::make_unique<PlanMatcher>(matcher_.words());
    }
    std::vector<SegmentLook> ring(threads + 2);
    Status s;
    InOrder(
        threads, segments, ring, [](size_t, SegmentLook&) {},
        [&](size_t seg, SegmentLook& look, unsigned thread) {
          LookUp(index, static_cast<uint32_t>(seg), &readers[thread], &look);
          if (!look.fresh) Build(static_cast<uint32_t>(seg), &readers[thread], &look);
        },
        [&](size_t seg, SegmentLook& look) {
          s = Take(index, static_cast<uint32_t>(seg), &look);
          return s.ok();
        });
    if (!s.ok()) return s;
    if (indexing_) index.Finish(segments);
    return Status::OK();
  }

  // The hits' keys, in runs each in date order.
  const std::vector<HitKey>& hits() const { return hits_; }
  // How many hits, keyed or (for a count) only counted.
  size_t found() const { return hits_.size() + counted_; }
  const std::vector<size_t>& runs() const { return runs_; }
  uint32_t failed_at() const { return failed_at_; }

 private:
  Status Failed(uint32_t r, const Status& s) {
    failed_at_ = r;
    return s;
  }

  Status Look(uint32_t r, const char* rec, Building& build) {
    if (rec[0] == platform::kDeletedFlag) return Status::OK();
    bool all = false;
    Status s = Matches(rec, at_, t_, headers_, sections_, matcher_, build, &all);
    return s.ok() && all ? Hit(r, rec) : s;
  }

  // One segment as a thread reads it: its records and, where the index holds them as they
  // are, the keys of its hits.
  // What one thread reads segments with: handles on the table and memo files of its own, and
  // the vocabulary it builds segments with (their words are put in the index in order).
  struct SegmentReader {
    std::unique_ptr<platform::File> table;
    std::unique_ptr<platform::MemoFile> memo;
    std::unique_ptr<SectionReader> sections;
    std::unique_ptr<PlanMatcher> matcher;
    std::unique_ptr<WordIndex> words = std::make_unique<WordIndex>();
    std::string piece;
  };
  // One segment as a thread reads it: where the index holds its records as they are, the keys
  // of its hits; else its texts read, their words and the keys of its hits, or a failure.
  struct SegmentLook {
    bool fresh = false;
    WordIndex::Head head;
    SlotSet slots;
    std::vector<HitKey> hits;
    bool built = false;
    SegmentBuilder segment;
    std::vector<std::string> words;  // of segment.words(), in that order
    bool full = false;               // texts of too many words
    Status status;
    uint32_t failed_at = 0;
    size_t count = 0;  // hits counted, not keyed
    // When records were found changed since the segment was written: all that are, with
    // their words.
    bool patched = false;
    std::vector<ChangedRecord> changes;
    std::vector<std::string> scratch;
  };
  static constexpr uint32_t kPiece = 1024;  // records read at once

  // Looks segment `seg`'s words up in the index and, unless the index knows the table to be
  // as it was, reads its records a piece at a time to see which changed since; touches nothing
  // but its arguments.
  void LookUp(const WordIndex& index, uint32_t seg, SegmentReader* reader,
              SegmentLook* look) const {
    const uint32_t first = seg * kSegmentRecords + 1;
    const uint32_t n = std::min(kSegmentRecords, t_.count() - first + 1);
    look->hits.clear();
    look->built = look->fresh = look->patched = false;
    look->changes.clear();
    look->count = 0;
    if (!indexing_ || reader->table == nullptr) return;
    size_t changed = 0;
    const ChangedRecord* changes = index.ChangesIn(seg, &changed);
    if (changed != 0 && index.merging()) return;  // built again from its texts
    const bool trusted = index.trusted() && !matcher_.words().empty();
    if (!index.ReadHead(seg, &look->head, !trusted) || look->head.records > n ||
        !index.LookupIn(look->head, &look->slots)) {
      return;
    }
    // The slots of the records changed since the segment was written, as they are now.
    uint32_t added = 0;  // changed records past those it was written with
    for (size_t i = 0; i < changed; ++i) {
      const uint32_t slot = changes[i].recno - first;
      if (slot >= n) return;
      SetSlot(&look->slots, slot, index.Holds(changes[i]));
      added += slot >= look->head.records;
    }
    if (trusted && look->head.records + added == n) {
      look->fresh = TrustedHits(first, n, reader, look);
    } else if (!trusted || index.ReadHead(seg, &look->head, true)) {
      look->fresh = CheckedHits(first, n, changes, changed, reader, look);
    }
    if (!look->fresh) {
      look->hits.clear();
      look->count = 0;
    }
    std::sort(look->hits.begin(), look->hits.end(), Before);
  }

  // The hits of a segment the table is known to hold as the index does: counted, or keyed
  // from their records alone.
  bool TrustedHits(uint32_t first, uint32_t n, SegmentReader* reader, SegmentLook* look) const {
    const size_t length = static_cast<size_t>(t_.record_length());
    for (uint32_t from = 0; from < n; from += kPiece) {
      const uint32_t m = std::min(kPiece, n - from);
      size_t hits = 0;
      for (uint32_t slot = from; slot < from + m; ++slot) hits += HasSlot(look->slots, slot);
      if (count_only_ || hits == 0) {
        look->count += count_only_ ? hits : 0;
        continue;
      }
      // Many hits: the piece in one read; few: each on its own.
      const bool whole = hits > kPiece / 16;
      if (whole && !ReadPiece(reader, first + from, m)) return false;
      for (uint32_t slot = from; slot < from + m; ++slot) {
        if (!HasSlot(look->slots, slot)) continue;
        const char* rec = reader->piece.data() + (slot - from) * length;
        if (!whole) {
          if (!ReadPiece(reader, first + slot, 1)) return false;
          rec = reader->piece.data();
        }
        if (rec[0] != platform::kDeletedFlag) look->hits.push_back(KeyOf(first + slot, rec));
      }
    }
    return true;
  }

  // The hits of a segment whose every record is read and known by its hash: a record the index
  // knows otherwise is read whole and becomes one of the segment's changed records, unless
  // there are so many that the segment is better built again (false).
  bool CheckedHits(uint32_t first, uint32_t n, const ChangedRecord* changes, size_t changed,
                   SegmentReader* reader, SegmentLook* look) const {
    const size_t length = static_cast<size_t>(t_.record_length());
    const WordIndex::Head& head = look->head;
    size_t next = 0;  // the next of `changes`
    uint32_t stale = 0;
    Building build{nullptr, nullptr, 0, {}, &look->scratch};
    for (uint32_t from = 0; from < n; from += kPiece) {
      const uint32_t m = std::min(kPiece, n - from);
      if (!ReadPiece(reader, first + from, m)) return false;
      for (uint32_t i = 0; i < m; ++i) {
        const char* rec = reader->piece.data() + i * length;
        const uint32_t slot = from + i;
        const uint64_t hash = RecordHash(rec, length);
        const ChangedRecord* known =
            next < changed && changes[next].recno == first + slot ? &changes[next++] : nullptr;
        const bool same = known != nullptr ? known->hash == hash
                                           : slot < head.records && head.hashes[slot] == hash;
        if (!same) {
          if (++stale > WordIndex::kMostChanges) return false;
          ChangedRecord now{first + slot, hash, {}};
          bool all = false;
          if (rec[0] != platform::kDeletedFlag) {
            look->scratch.clear();
            // A text that cannot be read is named when the segment is read again.
            if (!Matches(rec, at_, t_, headers_, *reader->sections, *reader->matcher, build, &all)
                     .ok()) {
              return false;
            }
            std::sort(look->scratch.begin(), look->scratch.end());
            look->scratch.erase(std::unique(look->scratch.begin(), look->scratch.end()),
                                look->scratch.end());
            for (const std::string& w : look->scratch) {
              if (!now.words.empty()) now.words += ' ';
              now.words += w;
            }
          }
          SetSlot(&look->slots, slot, all);
          look->changes.push_back(std::move(now));
        } else if (known != nullptr) {
          look->changes.push_back(*known);
        }
        if (HasSlot(look->slots, slot) && rec[0] != platform::kDeletedFlag) {
          look->hits.push_back(KeyOf(first + slot, rec));
        }
      }
    }
    // Past as many in all as the index keeps beside it, the segments met later are built
    // again (whichever threads meet first).
    if (stale != 0 && patched_.fetch_add(stale) + stale > WordIndex::kMostChanges) return false;
    look->patched = stale != 0;
    return true;
  }

  // Records `first`.. (`m` of them) into the reader's piece; false when they cannot be read.
  bool ReadPiece(SegmentReader* reader, uint32_t first, uint32_t m) const {
    const size_t length = static_cast<size_t>(t_.record_length());
    reader->piece.resize(m * length);
    return platform::ReadExact(
               *reader->table,
               static_cast<uint64_t>(t_.header_length()) + uint64_t{first - 1} * length,
               reader->piece.size(), reader->piece.data(), platform::kTableDamaged)
        .ok();
  }

  // Reads every text of segment `seg`, finding its hits and building its words; a record that
  // cannot be read leaves the segment to be read again through the table, which names it.
  void Build(uint32_t seg, SegmentReader* reader, SegmentLook* look) const {
    const size_t length = static_cast<size_t>(t_.record_length());
    const uint32_t first = seg * kSegmentRecords + 1;
    const uint32_t n = std::min(kSegmentRecords, t_.count() - first + 1);
    look->hits.clear();
    look->status = Status::OK();
    if (reader->table == nullptr) return;
    // A thread's own words are known only to it: past many (texts of other words each time)
    // it starts again.
    if (reader->words->vocabulary() > (1u << 16)) reader->words = std::make_unique<WordIndex>();
    look->segment.Start(n);
    Building build{indexing_ ? &look->segment : nullptr, reader->words.get(), 0, {}};
    for (uint32_t from = 0; from < n; from += kPiece) {
      const uint32_t m = std::min(kPiece, n - from);
      if (!ReadPiece(reader, first + from, m)) return;
      for (uint32_t i = 0; i < m; ++i) {
        const char* rec = reader->piece.data() + i * length;
        const uint32_t slot = from + i;
        look->segment.SetHash(slot, RecordHash(rec, length));
        if (rec[0] == platform::kDeletedFlag) continue;
        build.slot = slot;
        bool all = false;
        Status s =
            Matches(rec, at_, t_, headers_, *reader->sections, *reader->matcher, build, &all);
        if (!s.ok()) {
          look->status = s;
          look->failed_at = first + slot;
          look->built = true;
          return;
        }
        if (all) look->hits.push_back(KeyOf(first + slot, rec));
      }
    }
    std::sort(look->hits.begin(), look->hits.end(), Before);
    look->words.clear();
    for (uint32_t id : look->segment.words()) look->words.push_back(reader->words->Word(id));
    look->full = reader->words->full();
    look->built = true;
  }

  // Segment `seg` as looked at: its hits taken and, when it was built, its words put in the
  // index; else its records and texts read through the table and indexed anew.
  Status Take(WordIndex& index, uint32_t seg, SegmentLook* look) {
    const size_t length = static_cast<size_t>(t_.record_length());
    const uint32_t first = seg * kSegmentRecords + 1;
    const uint32_t n = std::min(kSegmentRecords, t_.count() - first + 1);
    if (look->fresh) index.KeepSegment(seg, look->patched ? &look->changes : nullptr);
    counted_ += look->count;
    if (look->built) {
      if (!look->status.ok()) return Failed(look->failed_at, look->status);
      if (look->full) index.GiveUp();
      if (indexing_ && index.Rewriting(seg)) {
        ids_.clear();
        for (const std::string& word : look->words) ids_.push_back(index.WordId(word));
        index.PutSegment(seg, look->segment, &ids_);
      }
    }
    if (look->fresh || look->built) {
      runs_.push_back(hits_.size());
      hits_.insert(hits_.end(), look->hits.begin(), look->hits.end());
      return Status::OK();
    }
    recs_.resize(n * length);
    for (uint32_t i = 0; i < n; ++i) {
      Status s = t_.Read(first + i, recs_.data() + i * length);
      if (!s.ok()) return Failed(first + i, s);
    }
    // Where no index can be written (a folder that is read-only, a disk that is full, texts of
    // too many words) the segment is only scanned, as fast as before there was an index.
    const bool rebuild = indexing_ && index.Rewriting(seg);
    StartRun();
    built_.Start(n);
    Building build{rebuild ? &built_ : nullptr, &index, 0, {}};
    for (uint32_t i = 0; i < n; ++i) {
      const char* rec = recs_.data() + i * length;
      built_.SetHash(i, RecordHash(rec, length));
      build.slot = i;
      Status s = Look(first + i, rec, build);
      if (!s.ok()) return Failed(first + i, s);
    }
    if (rebuild) index.PutSegment(seg, built_);
    EndRun();
    return Status::OK();
  }

  // The hits found from here on to EndRun are one run, put in date order.
  void StartRun() { runs_.push_back(hits_.size()); }
  void EndRun() {
    std::sort(hits_.begin() + static_cast<ptrdiff_t>(runs_.back()), hits_.end(), Before);
  }

  // The hit's key; its line is made once all are known, in their order.
  Status Hit(uint32_t r, const char* rec) {
    hits_.push_back(KeyOf(r, rec));
    return Status::OK();
  }
  HitKey KeyOf(uint32_t r, const char* rec) const {
    HitKey k;
    k.recno = r;
    const platform::Value start =
        platform::DecodeField(Field(at_.start), rec + Field(at_.start).offset);
    const platform::Date* day = std::get_if<platform::Date>(&start);
    k.day = day == nullptr || day->blank() ? UINT32_MAX : static_cast<uint32_t>(day->julian());
    const platform::Value lesson =
        platform::DecodeField(Field(at_.lesson), rec + Field(at_.lesson).offset);
    const double* number = std::get_if<double>(&lesson);
    k.lesson = number == nullptr ? 0 : *number;
    return k;
  }
  const platform::FieldDesc& Field(int i) const { return t_.fields()[static_cast<size_t>(i)]; }

  platform::Table& t_;
  const planfiles::PlanFieldIndex at_;
  SectionReader sections_;
  PlanMatcher matcher_;
  bool headers_;
  std::vector<HitKey> hits_;
  std::vector<size_t> runs_;   // where each run of hits_ begins
  std::string recs_;           // the records of a segment read again
  std::vector<uint32_t> ids_;  // of a built segment's words
  bool indexing_ = true, count_only_ = false;
  mutable std::atomic<size_t> patched_{0};  // records found changed and kept, by every thread
  size_t counted_ = 0;
  SegmentBuilder built_;
  uint32_t failed_at_ = 0;
};

}  // namespace

Status SearchPlans(platform::FileSystem& fs, const PlanFiles& files, const SearchArgs& args,
                   const std::function<void(std::string_view)>& emit, size_t* found) {
  *found = 0;
  std::vector<std::string> words;
  bool indexable = !args.section;  // the index does not tell the sections apart
  for (const std::string& w : args.words) {
    std::string folded;
    if (!planfiles::FoldUtf8(w, &folded)) return Status::OK();  // no plan can hold it
    indexable = indexable && IsIndexWord(folded);
    words.push_back(folded);
  }
  // The table's stamp before anything of it is read: a change after is seen by the next search.
  TableState state;
  state.taken = std::chrono::steady_clock::now();
  state.taken_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  if (indexable) {
    std::unique_ptr<platform::File> f;
    state.stamped =
        fs.Open(files.table, platform::OpenMode::kRead, &f).ok() && f->Stamp(&state.stamp).ok();
  }
  std::unique_ptr<platform::Table> t;
  Status s = OpenPlanTable(fs, files, &t);
  if (!s.ok()) return s;
  state.count = t->count();
  state.header_length = static_cast<uint32_t>(t->header_length());
  const planfiles::PlanFieldIndex at(*t);
  std::vector<int> fields;  // the sections searched, in their order
  for (int i = 0; i < planfiles::kSectionCount; ++i) {
    if (!args.section || *args.section == i) fields.push_back(at.sections[static_cast<size_t>(i)]);
  }
  Search search(*t, fields, words, !args.section);
  WordIndex index;  // only for words it can hold; else every text is read
  if (indexable) {
    index.Load(fs, WordIndex::PathFor(files.table), static_cast<uint32_t>(t->record_length()),
               state);
  }
  s = search.WithIndex(fs, files, index, indexable, args.count_only,
                       LineThreads(args.threads, SIZE_MAX));
  if (!s.ok()) {
    return search.failed_at() != 0 ? PlanReadFailure(files, search.failed_at(), s) : s;
  }
  const std::vector<HitKey>& keys = search.hits();
  if (args.count_only) {
    *found = search.found();
    return Status::OK();
  }
  uint32_t failed_at = 0;
  s = EmitLines(fs, files, *t, fields, words, LineThreads(args.threads, keys.size()), keys,
                search.runs(), emit, &failed_at);
  if (!s.ok() && failed_at != 0) {
    FirstFailure(fs, files, *t, fields, words, keys, &failed_at, &s);
    return PlanReadFailure(files, failed_at, s);
  }
  if (!s.ok()) return s;
  *found = keys.size();
  return Status::OK();
}

namespace {

// The lesson as "%.0f" writes it; whole numbers, which lessons are, without printf.
void AppendLesson(double lesson, std::string* out) {
  char text[16] = "";
  if (lesson == std::trunc(lesson) && std::fabs(lesson) < 1e15 && !std::signbit(lesson)) {
    *std::to_chars(text, text + sizeof text - 1, static_cast<int64_t>(lesson)).ptr = '\0';
  } else {
    std::snprintf(text, sizeof text, "%.0f", lesson);
  }
  const size_t n = std::strlen(text);
  if (n < 4) out->append(4 - n, ' ');
  out->append(text, n);
}

}  // namespace

std::string FormatHit(const SearchHit& hit) {
  // "%4s | %-10s | " by hand: search makes a line for each of many thousands of hits.
  std::string line;
  if (hit.plan.has_lesson) {
    AppendLesson(hit.plan.lesson, &line);
  } else {
    line.assign(4, ' ');
  }
  line += " | ";
  const size_t date_at = line.size();
  if (!hit.plan.start.blank()) line += IsoDate(hit.plan.start);
  if (line.size() < date_at + 10) line.append(date_at + 10 - line.size(), ' ');
  line += " | ";
  line += planfiles::StoredToUtf8(hit.plan.cls, false);
  line += " | ";
  line += planfiles::StoredToUtf8(hit.plan.title, false);
  if (!hit.excerpt.empty()) {
    line += " | ";
    line += hit.excerpt;
  }
  return planfiles::ForTerminal(line);
}

}  // namespace companion
