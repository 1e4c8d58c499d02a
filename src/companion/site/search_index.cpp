// Building and writing the site's search index.
#include "companion/site/search_index.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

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

constexpr unsigned char kSoftBreakLead = 0x8D;  // before '\n'
// Words up to this long are folded on the stack while they are looked up.
constexpr size_t kShortWord = 64;

// What a word's bytes become, made once from the fold table.
struct WordBytes {
  // Per stored byte: its key byte, 0 for a byte that is in no word. A key byte is the folded
  // byte itself for ASCII, and from 80h on the rank of the others in the order of their
  // characters (all of which come after ASCII).
  unsigned char key[256];
  // Per key byte: its character as it stands inside a JSON string.
  char json[256][8];
  unsigned char json_size[256];
};

WordBytes MakeWordBytes() {
  std::vector<std::pair<std::string, unsigned char>> letters;  // folded letters by UTF-8
  bool seen[256] = {};
  for (int b = 0; b < 256; ++b) {
    const unsigned char f = planfiles::kFold[static_cast<size_t>(b)];
    if (!IsWordByte(static_cast<unsigned char>(b)) || seen[f]) continue;
    seen[f] = true;
    letters.emplace_back(planfiles::StoredToUtf8(std::string(1, static_cast<char>(f)), false), f);
  }
  // UTF-8 sorts as its characters do, so ranks in this order sort keys as their words' UTF-8.
  std::sort(letters.begin(), letters.end());
  WordBytes w{};
  unsigned char rank[256] = {};
  for (size_t i = 0, high = 0x80; i < letters.size(); ++i) {
    // An ASCII letter or digit keeps its byte, so that a run of them is folded as a whole.
    const unsigned char f = letters[i].second;
    const unsigned char r = f < 0x80 ? f : static_cast<unsigned char>(high++);
    rank[f] = r;
    const std::string json = JsonString(letters[i].first);
    w.json_size[r] = static_cast<unsigned char>(json.size() - 2);
    json.copy(w.json[r], json.size() - 2, 1);
  }
  for (int b = 0; b < 256; ++b) {
    if (IsWordByte(static_cast<unsigned char>(b))) {
      w.key[b] = rank[planfiles::kFold[static_cast<size_t>(b)]];
    }
  }
  return w;
}

const WordBytes& Bytes() {
  static const WordBytes bytes = MakeWordBytes();
  return bytes;
}

// A key's hash, mixed in eight bytes at a time as the key is folded.
constexpr uint64_t kHashSeed = 0x9E3779B97F4A7C15ull;
inline uint64_t HashMix(uint64_t h, uint64_t eight) {
  h = (h ^ eight) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}
inline uint32_t HashEnd(uint64_t h, size_t size) {
  return static_cast<uint32_t>(((h ^ size) * 0x94D049BB133111EBull) >> 32);
}
// Up to eight bytes of text held in a register, the first byte lowest, so that they are
// written with one store (keys are gathered so too).
static_assert(std::endian::native == std::endian::little, "text is gathered in registers");
struct Text8 {
  uint64_t bytes;
  size_t size;
};

// `n` in base 36 (at most 7 digits) from byte `at` of the text on.
inline Text8 Base36(uint32_t n, size_t at) {
  size_t end = at + 1;
  for (uint64_t limit = 36; n >= limit; limit *= 36) ++end;
  uint64_t bytes = 0;
  for (size_t i = end; i-- > at; n /= 36) {
    bytes |= uint64_t{static_cast<unsigned char>("0123456789abcdefghijklmnopqrstuvwxyz"[n % 36])}
             << (8 * i);
  }
  return {bytes, end};
}

// The gap from plan `last` to plan `plan` as it follows in a word's plans: " " and base 36.
inline Text8 Gap(uint32_t last, uint32_t plan) {
  Text8 t = Base36(plan - last, 1);
  t.bytes |= ' ';
  return t;
}

// The word at `p` when it is ASCII alone and ends before `end` and within kShortWord bytes:
// its key in `key` (zeros after it to a multiple of eight bytes), its hash as far as HashEnd
// in `h`, its size; 0 for any other word. Eight bytes are looked at together: a letter
// is lowered by setting its 20h bit, which a digit has already.
size_t AsciiWord(const unsigned char* p, const unsigned char* end, char* key, uint64_t* h) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // The top bit of each byte of `v` below 80h that lies in [lo, hi].
  auto in = [](uint64_t v, uint64_t lo, uint64_t hi) {
    return ((v | kHigh) - lo * kOnes) & ~((v | kHigh) - (hi + 1) * kOnes) & kHigh;
  };
  uint64_t hash = kHashSeed;
  size_t size = 0;
  for (;;) {
    // Too long, or too near the end, for eight bytes more.
    if (size + 8 > kShortWord || end - p < static_cast<ptrdiff_t>(size + 8)) return 0;
    uint64_t eight;
    std::memcpy(&eight, p + size, 8);
    const uint64_t lowered = eight | (kOnes * 0x20);
    const uint64_t word = (in(eight, '0', '9') | in(lowered, 'a', 'z')) & ~eight & kHigh;
    const uint64_t other = ~word & kHigh;
    const size_t n = other == 0 ? 8 : static_cast<size_t>(std::countr_zero(other)) / 8;
    // A byte from 80h on may go on with the word: that word is not ASCII alone.
    if (n < 8 && ((eight >> (8 * n)) & 0x80) != 0) return 0;
    if (n == 0) break;  // the word ended with the eight bytes before
    const uint64_t kept = n == 8 ? lowered : lowered & ((uint64_t{1} << (8 * n)) - 1);
    std::memcpy(key + size, &kept, 8);
    hash = HashMix(hash, kept);
    size += n;
    if (n < 8) break;
  }
  *h = hash;
  return size;
}

// A key's bytes as kept: whole eight-byte pieces.
constexpr size_t Padded(size_t size) { return (size + 7) & ~size_t{7}; }

}  // namespace

inline size_t SearchIndex::Slot(uint32_t hash, const char* key, size_t size) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) return at;
    if (static_cast<uint32_t>(slot >> 32) != hash) continue;
    const Word& w = words_[static_cast<uint32_t>(slot) - 1];
    if (w.key_size != size) continue;
    const char* here = keys_.data() + w.key_at;
    size_t i = 0;
    for (; i < size; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, here + i, 8);
      std::memcpy(&y, key + i, 8);
      if (x != y) break;
    }
    if (i >= size) return at;
  }
}

void SearchIndex::Reserve(size_t words) {
  if (words * 2 <= slots_.size()) return;
  size_t size = std::max<size_t>(slots_.size(), 1024);
  while (words * 2 > size) size *= 2;
  // The hashes are kept beside the words: growing looks at no key.
  slots_.assign(size, 0);
  for (size_t i = 0; i < words_.size(); ++i) {
    size_t at = words_[i].hash & (size - 1);
    while (slots_[at] != 0) at = (at + 1) & (size - 1);
    slots_[at] = (uint64_t{words_[i].hash} << 32) | (i + 1);
  }
}

uint32_t SearchIndex::Insert(size_t slot, uint32_t hash, const char* key, size_t size,
                             uint32_t first, uint32_t last) {
  const uint32_t n = static_cast<uint32_t>(words_.size());
  words_.push_back({keys_.size(), static_cast<uint32_t>(size), hash, first, last, 0, 0, 0});
  keys_.append(key, Padded(size));
  slots_[slot] = (uint64_t{hash} << 32) | (n + 1);
  if ((n + 1) * 2 > slots_.size()) Reserve(n + 1);
  return n;
}

void SearchIndex::AppendGaps(uint32_t word, const char* text, size_t size) {
  Word& w = words_[word];
  w.gap_bytes += static_cast<uint32_t>(size);
  while (size > 0) {
    if (w.tail == 0 || chunks_[w.tail].used == Chunk::kText) {
      if (chunks_.size() == 0) chunks_.Add(0);
      const uint32_t next = chunks_.Add(word);
      (w.tail == 0 ? w.head : chunks_[w.tail].next) = next;
      w.tail = next;
    }
    Chunk& c = chunks_[w.tail];
    const size_t n = std::min<size_t>(size, Chunk::kText - c.used);
    std::memcpy(c.text + c.used, text, n);
    c.used = static_cast<uint8_t>(c.used + n);
    text += n;
    size -= n;
  }
}

inline void SearchIndex::AppendGap(uint32_t word, uint64_t text, size_t size) {
  Word& w = words_[word];
  // Most gaps fit in the chunk the word's chain ends in.
  if (w.tail != 0 && chunks_[w.tail].used + sizeof text <= Chunk::kText) {
    Chunk& c = chunks_[w.tail];
    std::memcpy(c.text + c.used, &text, sizeof text);
    c.used = static_cast<uint8_t>(c.used + size);
    w.gap_bytes += static_cast<uint32_t>(size);
    return;
  }
  AppendGaps(word, reinterpret_cast<const char*>(&text), size);
}

void SearchIndex::AddWord(uint32_t plan, const char* key, size_t size, uint32_t hash) {
  const size_t slot = Slot(hash, key, size);
  if (slots_[slot] == 0) {
    Insert(slot, hash, key, size, plan, plan);
    return;
  }
  const uint32_t word = static_cast<uint32_t>(slots_[slot]) - 1;
  Word& w = words_[word];
  if (w.last == plan) return;
  const Text8 gap = Gap(w.last, plan);
  w.last = plan;
  AppendGap(word, gap.bytes, gap.size);
}

void SearchIndex::Add(uint32_t plan, std::string_view stored) {
  const unsigned char* const key_of = Bytes().key;
  if (slots_.empty()) Reserve(1);
  char key[kShortWord];
  const auto* p = reinterpret_cast<const unsigned char*>(stored.data());
  const auto* const end = p + stored.size();
  // A soft break (8Dh 0Ah) ends a word, as it does for the companion's search.
  auto soft_break = [end](const unsigned char* at) {
    return *at == kSoftBreakLead && at + 1 < end && at[1] == '\n';
  };
  while (p < end) {
    uint64_t k = key_of[*p];
    if (k == 0 || soft_break(p)) {
      ++p;
      continue;
    }
    uint64_t h;
    if (const size_t size = AsciiWord(p, end, key, &h); size != 0) {
      p += size;
      AddWord(plan, key, size, HashEnd(h, size));
      continue;
    }
    // Any other word is gathered and hashed eight bytes at a time in a register, and stored so.
    const unsigned char* const from = p;
    size_t size = 0;
    uint64_t eight = 0;
    h = kHashSeed;
    do {
      eight |= k << (8 * (size & 7));
      ++p;
      if ((++size & 7) == 0) {
        if (size <= kShortWord) std::memcpy(key + size - 8, &eight, 8);
        h = HashMix(h, eight);
        eight = 0;
      }
    } while (p < end && (k = key_of[*p]) != 0 && !soft_break(p));
    if ((size & 7) != 0) {
      if (size <= kShortWord) std::memcpy(key + (size & ~size_t{7}), &eight, 8);
      h = HashMix(h, eight);
    }
    if (size <= kShortWord) {
      AddWord(plan, key, size, HashEnd(h, size));
      continue;
    }
    long_word_.assign(Padded(size), '\0');
    for (size_t i = 0; i < size; ++i) long_word_[i] = static_cast<char>(key_of[from[i]]);
    AddWord(plan, long_word_.data(), size, HashEnd(h, size));
  }
}

void SearchIndex::Merge(SearchIndex&& later) {
  if (words_.empty()) {
    *this = std::move(later);
    later.Clear();
    return;
  }
  // The later index was made on another thread: its words and then its chunks are read in the
  // order they lie in memory, each chunk going to the end of its word's gaps here (a word's
  // chunks lie in the order of its chain).
  Reserve(words_.size() + later.words_.size());
  merged_.resize(later.words_.size());
  for (size_t i = 0; i < later.words_.size(); ++i) {
    const Word& lw = later.words_[i];
    const char* key = later.keys_.data() + lw.key_at;
    const size_t slot = Slot(lw.hash, key, lw.key_size);
    if (slots_[slot] == 0) {
      merged_[i] = Insert(slot, lw.hash, key, lw.key_size, lw.first, lw.last);
      continue;
    }
    const uint32_t word = static_cast<uint32_t>(slots_[slot]) - 1;
    merged_[i] = word;
    const Text8 gap = Gap(words_[word].last, lw.first);
    AppendGap(word, gap.bytes, gap.size);
    words_[word].last = lw.last;
  }
  for (uint32_t c = 1; c < later.chunks_.size(); ++c) {
    const Chunk& chunk = later.chunks_[c];
    AppendGaps(merged_[chunk.word], chunk.text, chunk.used);
  }
  later.Clear();
}

std::string SearchIndex::Script(const std::vector<std::string>& plans) const {
  const WordBytes& bytes = Bytes();
  // The words in order by their keys' first eight bytes (zeros past the end, which no key
  // byte is), then by the rest.
  struct Order {
    uint64_t head;
    uint32_t word;
  };
  std::vector<Order> order(words_.size());
  size_t size = 256;
  for (uint32_t i = 0; i < words_.size(); ++i) {
    const Word& w = words_[i];
    unsigned char head[8] = {};
    std::memcpy(head, keys_.data() + w.key_at, std::min<size_t>(w.key_size, 8));
    uint64_t h = 0;
    for (unsigned char b : head) h = (h << 8) | b;
    order[i] = {h, i};
    size += 8 * w.key_size + 16 + w.gap_bytes;
  }
  std::sort(order.begin(), order.end(), [this](const Order& a, const Order& b) {
    if (a.head != b.head) return a.head < b.head;
    const Word& x = words_[a.word];
    const Word& y = words_[b.word];
    return std::string_view(keys_).substr(x.key_at, x.key_size) <
           std::string_view(keys_).substr(y.key_at, y.key_size);
  });
  for (const std::string& p : plans) size += p.size() + 2;

  std::string out;
  out.reserve(size);
  out +=
      "\"use strict\";\n// Some plans and the words they hold; written by quillbinder-files site.\n"
      "(window.QB_SEARCH_INDEX = window.QB_SEARCH_INDEX || []).push({\n\"plans\": [\n";
  for (size_t i = 0; i < plans.size(); ++i) {
    out += plans[i];
    out += i + 1 < plans.size() ? ",\n" : "\n";
  }
  // The words in one string, a line each; the plans of each word as base-36 gaps, so that
  // the index stays small enough for a phone.
  out += "],\n\"words\": \"";
  for (size_t i = 0; i < order.size(); ++i) {
    if (i) out += "\\n";
    const Word& w = words_[order[i].word];
    const auto* key = reinterpret_cast<const unsigned char*>(keys_.data() + w.key_at);
    char text[kShortWord * 8];
    for (size_t k = 0; k < w.key_size;) {
      size_t n = 0;
      for (; k < w.key_size && n + 8 <= sizeof text; ++k) {
        std::memcpy(text + n, bytes.json[key[k]], 8);
        n += bytes.json_size[key[k]];
      }
      out.append(text, n);
    }
  }
  out += "\",\n\"plansOf\": [\n";
  for (size_t i = 0; i < order.size(); ++i) {
    const Word& w = words_[order[i].word];
    const Text8 first = Base36(w.first, 0);
    out += '"';
    out.append(reinterpret_cast<const char*>(&first.bytes), first.size);
    for (uint32_t c = w.head; c != 0; c = chunks_[c].next) {
      out.append(chunks_[c].text, chunks_[c].used);
    }
    out += i + 1 < order.size() ? "\",\n" : "\"\n";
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
