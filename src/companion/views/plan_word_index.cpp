// The word index file. Its layout, all numbers little-endian:
//   "QBWORDS2", then the segments end to end, then the directory, then the footer.
//   segment:   u32 records n, u32 entries e, e x (u32 word id, u32 bytes, u64 hash of the
//              slots), u64 hash of all that; n x u64 record hash, u64 hash of those; then the
//              e slot sets: a bitmap of 1024 bytes (bit s for slot s) or, when shorter, the
//              slots as u16, rising. A search that need not check the records reads no hash.
//   directory: u32 record length, u32 words, u32 segments, each word (u16 length, bytes),
//              each segment (u64 offset, u64 bytes).
//   footer:    u64 directory offset, u64 directory bytes, u64 hash of the directory, "QBWORDS2".
// The changes file beside it, written whole each time:
//   "QBWCHGS1", the index it was written for (u8 stamped, its stamp, u64 size, u64 hash of its
//   directory), the table it last agreed with (u8 stamped, u8 settled, its stamp, u32 records,
//   u32 header bytes), u32 records changed, each (u32 record number, u64 hash, u32 bytes of its
//   words, each once, a blank between), rising by number; u64 hash of all that.
//   A stamp: u64 device, inode, size, modification and change time (ns).
#include "companion/views/plan_word_index.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "planfiles/text_match.h"
#include "platform/db/coding.h"

namespace companion {

using platform::Status;

namespace {

constexpr char kMagic[] = "QBWORDS2";
constexpr char kChangesMagic[] = "QBWCHGS1";
constexpr size_t kMagicSize = 8, kFooterSize = 32, kBitmapBytes = kSegmentRecords / 8;
// Sizes past which a file is not this program's index, read before anything is allocated.
constexpr uint32_t kMaxVocabulary = 1u << 18;
constexpr uint32_t kMaxWords = 1u << 24, kMaxSegments = 1u << 20, kMaxWordLength = 0xFFFF;
// Past this the changed records are folded into the index: each search reads them all.
constexpr size_t kMostChangeBytes = 4u << 20;
// A changes file larger is no changes file of this program's.
constexpr uint64_t kMaxChangesFile = 64u << 20;
// A table's stamp is trusted only when it was recorded this long after the table's last change:
// a change within the same tick of the file system's clock leaves the stamp as it was, and a
// clock may tick as coarsely as every two seconds.
constexpr int64_t kSettledNs = 2000000000;

uint64_t GetU64(const char* p) {
  return platform::GetU32(p) | static_cast<uint64_t>(platform::GetU32(p + 4)) << 32;
}
void PutU64(std::string* out, uint64_t v) {
  char b[8];
  platform::PutU32(b, static_cast<uint32_t>(v));
  platform::PutU32(b + 4, static_cast<uint32_t>(v >> 32));
  out->append(b, 8);
}
void PutU32(std::string* out, uint32_t v) {
  char b[4];
  platform::PutU32(b, v);
  out->append(b, 4);
}

// A 64-bit hash eight bytes at a time: a check against damage and a change detector, not a
// defence against made-up collisions.
uint64_t Hash(const char* p, size_t n) {
  uint64_t h = 0x243F6A8885A308D3ull ^ n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p + i, n - i);
  h = (h ^ tail) * 0xBF58476D1CE4E5B9ull;
  h ^= h >> 31;
  return h * 0x94D049BB133111EBull ^ (h >> 27);
}

void PutStamp(std::string* out, const platform::FileStamp& st) {
  PutU64(out, st.device);
  PutU64(out, st.inode);
  PutU64(out, st.size);
  PutU64(out, static_cast<uint64_t>(st.modified_ns));
  PutU64(out, static_cast<uint64_t>(st.changed_ns));
}

// Reads the bytes of a changes file in order; every Get fails once one has run past its end.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  bool Take(size_t n, const char** p) {
    if (!ok_ || b_.size() - at_ < n) return ok_ = false;
    *p = b_.data() + at_;
    at_ += n;
    return true;
  }
  uint64_t U64() {
    const char* p;
    return Take(8, &p) ? GetU64(p) : 0;
  }
  uint32_t U32() {
    const char* p;
    return Take(4, &p) ? platform::GetU32(p) : 0;
  }
  uint16_t U16() {
    const char* p;
    return Take(2, &p) ? platform::GetU16(p) : 0;
  }
  uint8_t U8() {
    const char* p;
    return Take(1, &p) ? static_cast<uint8_t>(*p) : 0;
  }
  platform::FileStamp Stamp() {
    platform::FileStamp st;
    st.device = U64();
    st.inode = U64();
    st.size = U64();
    st.modified_ns = static_cast<int64_t>(U64());
    st.changed_ns = static_cast<int64_t>(U64());
    return st;
  }
  bool ok() const { return ok_; }
  bool done() const { return ok_ && at_ == b_.size(); }

 private:
  std::string_view b_;
  size_t at_ = 0;
  bool ok_ = true;
};

bool ReadAt(platform::File& f, uint64_t offset, size_t n, std::string* out) {
  out->resize(n);
  size_t got = 0;
  return f.Read(offset, n, out->data(), &got).ok() && got == n;
}

// The index and its side file are the search's own: reached through a symbolic link, the file
// the link leads to is replaced only when it already is one of them, of this format or an older
// one (nor is a missing one made there). A search over a folder must not overwrite whatever file
// a link put where the index goes; it then answers without keeping an index.
bool MayReplace(platform::FileSystem& fs, const std::string& path, std::string_view magic) {
  const std::string real = fs.RealPath(path);
  if (real == path) return true;
  std::unique_ptr<platform::File> f;
  std::string head;
  return fs.Open(real, platform::OpenMode::kRead, &f).ok() && ReadAt(*f, 0, magic.size(), &head) &&
         head.compare(0, magic.size() - 1, magic.substr(0, magic.size() - 1)) == 0;
}

void Unite(std::string_view set, SlotSet* into) {
  if (set.size() == kBitmapBytes) {
    for (size_t w = 0; w < into->size(); ++w) (*into)[w] |= GetU64(set.data() + 8 * w);
    return;
  }
  for (size_t i = 0; i + 2 <= set.size(); i += 2) {
    const uint16_t s = platform::GetU16(set.data() + i);
    if (s < kSegmentRecords) (*into)[s / 64] |= uint64_t{1} << (s % 64);
  }
}

}  // namespace

void FoldFast(const char* src, size_t n, std::string* out) {
  if (out->size() < n) out->resize(n);
  FoldInto(src, n, out->data());
}

void FoldInto(const char* src, size_t n, char* out) {
  unsigned char* dst = reinterpret_cast<unsigned char*>(out);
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
    dst[i] = planfiles::kFold[in[i]];
    if (in[i] == 0x8D && i + 1 < n && in[i + 1] == '\n') dst[i] = ' ';
  }
}

bool IsWordByte(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

bool IsIndexWord(std::string_view folded) {
  if (folded.empty()) return false;
  for (char c : folded) {
    if (!IsWordByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

uint64_t RecordHash(const char* record, size_t length) {
  // Four words at a time in four lanes, which the processor multiplies side by side: every
  // record of the table is hashed when its stamp does not tell.
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t a = 0x243F6A8885A308D3ull ^ length, b = 0x13198A2E03707344ull;
  uint64_t c = 0xA4093822299F31D0ull, d = 0x082EFA98EC4E6C89ull;
  auto mix_word = [](uint64_t h, uint64_t w) {
    h = (h ^ w) * kMul;
    return h ^ (h >> 29);
  };
  auto mix = [&mix_word](uint64_t h, const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return mix_word(h, w);
  };
  auto block = [&](const char* p) {
    a = mix(a, p);
    b = mix(b, p + 8);
    c = mix(c, p + 16);
    d = mix(d, p + 24);
  };
  size_t i = 0;
  for (; i + 32 <= length; i += 32) block(record + i);
  for (; i + 8 <= length; i += 8) a = mix(a, record + i);
  if (i < length) {
    // The last bytes as the end of the record's last eight, read at once.
    uint64_t w = 0;
    if (length >= 8) {
      std::memcpy(&w, record + length - 8, 8);
      w >>= 8 * (8 - (length - i));
    } else {
      std::memcpy(&w, record + i, length - i);
    }
    b = mix_word(b, w);
  }
  const uint64_t h =
      (a ^ std::rotl(b, 16) ^ std::rotl(c, 32) ^ std::rotl(d, 48)) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

void SegmentBuilder::Start(uint32_t records) {
  hashes_.assign(records, 0);
  for (uint32_t id : touched_) {
    sets_[id].clear();
    counts_[id] = 0;
    last_[id] = kNoSlot;
  }
  touched_.clear();
}

// As Encode would write the slots so far: a list while it is shorter than a bitmap.
void SegmentBuilder::AddSlot(uint32_t id, uint16_t slot) {
  std::string& set = sets_[id];
  const uint32_t count = ++counts_[id];
  if (count * 2 < kBitmapBytes) {
    char b[2];
    platform::PutU16(b, slot);
    set.append(b, 2);
    return;
  }
  if (count * 2 == kBitmapBytes) {
    std::string bits(kBitmapBytes, '\0');
    for (size_t i = 0; i + 2 <= set.size(); i += 2) {
      const uint16_t s = platform::GetU16(set.data() + i);
      bits[s / 8] = static_cast<char>(bits[s / 8] | (1 << (s % 8)));
    }
    set.swap(bits);
  }
  set[slot / 8] = static_cast<char>(set[slot / 8] | (1 << (slot % 8)));
}

void SegmentBuilder::AddText(uint32_t slot, std::string_view folded, WordIndex& index) {
  static const std::array<bool, 256> kWord = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
      t[static_cast<size_t>(c)] = IsWordByte(static_cast<unsigned char>(c));
    return t;
  }();
  const unsigned char* u = reinterpret_cast<const unsigned char*>(folded.data());
  const size_t n = folded.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && !kWord[u[i]]) ++i;
    const size_t from = i;
    while (i < n && kWord[u[i]]) ++i;
    if (i == from) continue;
    const size_t len = i - from;
    uint32_t id;
    if (len <= 8) {
      // Most words: their bytes as one number, read from the padding the caller leaves.
      uint64_t key;
      std::memcpy(&key, u + from, 8);
      if (len < 8) key &= (uint64_t{1} << (8 * len)) - 1;
      id = index.ShortWordId(key, folded.substr(from, len));
    } else {
      id = index.WordId(folded.substr(from, len));
    }
    if (id == WordIndex::kNoWord) continue;
    if (id >= last_.size()) {
      sets_.resize(id + 1);
      counts_.resize(id + 1, 0);
      last_.resize(id + 1, kNoSlot);
    }
    // The last slot of each word kept apart, side by side: most words repeat within a record.
    if (last_[id] == slot) continue;
    if (last_[id] == kNoSlot) touched_.push_back(id);
    last_[id] = slot;
    AddSlot(id, static_cast<uint16_t>(slot));
  }
}

std::string WordIndex::ChangesPathFor(const std::string& index_path) {
  return index_path.substr(0, index_path.size() - 4) + ".QWD";
}

std::string WordIndex::PathFor(const std::string& table_path) {
  const size_t slash = table_path.find_last_of('/');
  const size_t dot = table_path.find_last_of('.');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ext ? table_path.substr(0, dot) : table_path) + ".QWX";
}

WordIndex::~WordIndex() { Abandon(); }

void WordIndex::Load(platform::FileSystem& fs, const std::string& path, uint32_t record_length,
                     const TableState& table) {
  fs_ = &fs;
  path_ = path;
  record_length_ = record_length;
  table_ = table;
  if (!fs.Open(path, platform::OpenMode::kRead, &file_).ok()) return;
  binding_.stamped = file_->Stamp(&binding_.stamp).ok();
  uint64_t size = 0;
  std::string foot, dir;
  if (!file_->Size(&size).ok() || size < kMagicSize + kFooterSize ||
      !ReadAt(*file_, size - kFooterSize, kFooterSize, &foot) ||
      std::memcmp(foot.data() + 24, kMagic, kMagicSize) != 0) {
    return;
  }
  const uint64_t dir_at = GetU64(foot.data()), dir_len = GetU64(foot.data() + 8);
  if (dir_at < kMagicSize || dir_len < 12 || dir_at + dir_len != size - kFooterSize ||
      !ReadAt(*file_, dir_at, dir_len, &dir) ||
      Hash(dir.data(), dir.size()) != GetU64(foot.data() + 16) ||
      platform::GetU32(dir.data()) != record_length) {
    return;
  }
  const uint32_t words = platform::GetU32(dir.data() + 4), segs = platform::GetU32(dir.data() + 8);
  if (words > kMaxVocabulary || segs > kMaxSegments) return;
  size_t at = 12;
  for (uint32_t w = 0; w < words; ++w) {
    if (at + 2 > dir.size()) return;
    const size_t len = platform::GetU16(dir.data() + at);
    if (at + 2 + len > dir.size()) return;
    WordId(std::string_view(dir.data() + at + 2, len));
    at += 2 + len;
  }
  if (words_.size() != words || at + 16ull * segs != dir.size()) return;
  for (uint32_t s = 0; s < segs; ++s, at += 16) {
    const Segment seg{GetU64(dir.data() + at), GetU64(dir.data() + at + 8)};
    if (seg.offset < kMagicSize || seg.offset + seg.length > dir_at) return;
    segments_.push_back(seg);
  }
  loaded_ = true;
  binding_.size = size;
  binding_.directory_hash = GetU64(foot.data() + 16);
  LoadChanges(table);
}

void WordIndex::LoadChanges(const TableState& table) {
  std::unique_ptr<platform::File> f;
  uint64_t size = 0;
  std::string b;
  if (!fs_->Open(ChangesPathFor(path_), platform::OpenMode::kRead, &f).ok() ||
      !f->Size(&size).ok() || size < 16 || size > kMaxChangesFile || !ReadAt(*f, 0, size, &b) ||
      std::memcmp(b.data(), kChangesMagic, kMagicSize) != 0 ||
      Hash(b.data(), size - 8) != GetU64(b.data() + size - 8)) {
    return;
  }
  Reader in(std::string_view(b.data() + kMagicSize, size - kMagicSize - 8));
  Binding bound;
  bound.stamped = in.U8() != 0;
  bound.stamp = in.Stamp();
  bound.size = in.U64();
  bound.directory_hash = in.U64();
  if (!(bound == binding_)) return;  // written for an index since replaced
  recorded_.stamped = in.U8() != 0;
  recorded_firm_ = in.U8() != 0;
  recorded_.stamp = in.Stamp();
  recorded_.count = in.U32();
  recorded_.header_length = in.U32();
  const uint32_t n = in.U32();
  std::vector<ChangedRecord> changes;
  for (uint32_t i = 0; i < n && in.ok(); ++i) {
    ChangedRecord c;
    c.recno = in.U32();
    c.hash = in.U64();
    const uint32_t len = in.U32();
    if (c.recno == 0 || (!changes.empty() && c.recno <= changes.back().recno)) return;
    const char* p = nullptr;
    if (in.Take(len, &p)) c.words.assign(p, len);
    changes.push_back(std::move(c));
  }
  if (!in.done()) return;
  changes_ = std::move(changes);
  changes_loaded_ = true;
  trusted_ = table.stamped && recorded_.stamped && recorded_firm_ &&
             recorded_.stamp == table.stamp && recorded_.count == table.count &&
             recorded_.header_length == table.header_length;
  merging_ = changes_.size() > kMostChanges || size > kMostChangeBytes;
}

const ChangedRecord* WordIndex::ChangesIn(uint32_t seg, size_t* n) const {
  const uint32_t first = seg * kSegmentRecords + 1;
  auto by_recno = [](const ChangedRecord& c, uint32_t r) { return c.recno < r; };
  const auto from = std::lower_bound(changes_.begin(), changes_.end(), first, by_recno);
  const auto to = std::lower_bound(from, changes_.end(), first + kSegmentRecords, by_recno);
  *n = static_cast<size_t>(to - from);
  return changes_.data() + (from - changes_.begin());
}

bool WordIndex::Holds(const ChangedRecord& record) const {
  // A word asked for holds no blank, so it is found only inside one of the words.
  for (const std::string& asked : asked_) {
    if (record.words.find(asked) == std::string::npos) return false;
  }
  return true;
}

bool WordIndex::ReadHead(uint32_t seg, Head* head, bool hashes) const {
  head->records = 0;
  head->hashes.clear();
  head->entries.clear();
  if (!loaded_ || seg >= segments_.size()) return false;
  const Segment& s = segments_[seg];
  std::string b;
  // Most heads in one read.
  if (s.length < 24 || !ReadAt(*file_, s.offset, std::min<uint64_t>(s.length, 16384), &b)) {
    return false;
  }
  const uint32_t n = platform::GetU32(b.data()), e = platform::GetU32(b.data() + 4);
  const uint64_t entries_bytes = 8 + 16ull * e + 8, hashes_bytes = 8ull * n + 8;
  if (n > kSegmentRecords || e > kMaxWords || entries_bytes + hashes_bytes > s.length ||
      (b.size() < entries_bytes && !ReadAt(*file_, s.offset, entries_bytes, &b)) ||
      Hash(b.data(), entries_bytes - 8) != GetU64(b.data() + entries_bytes - 8)) {
    return false;
  }
  head->records = n;
  uint64_t at = s.offset + entries_bytes + hashes_bytes;
  head->entries.reserve(e);
  for (uint32_t i = 0; i < e; ++i) {
    const char* p = b.data() + 8 + 16 * i;
    Entry entry{platform::GetU32(p), platform::GetU32(p + 4), at, GetU64(p + 8)};
    if (entry.word >= words_.size() || entry.length > kBitmapBytes) return false;
    at += entry.length;
    head->entries.push_back(entry);
  }
  if (at != s.offset + s.length) return false;
  if (!hashes) return true;
  if (!ReadAt(*file_, s.offset + entries_bytes, hashes_bytes, &b) ||
      Hash(b.data(), hashes_bytes - 8) != GetU64(b.data() + hashes_bytes - 8)) {
    return false;
  }
  head->hashes.resize(n);
  for (uint32_t i = 0; i < n; ++i) head->hashes[i] = GetU64(b.data() + 8 * i);
  return true;
}

void WordIndex::PrepareLookup(const std::vector<std::string>& words) {
  if (holds_.size() == words.size()) return;
  asked_ = words;
  // Which indexed words hold each word asked for: looked up once, the vocabulary is small.
  holds_.assign(words.size(), std::vector<bool>(words_.size()));
  for (size_t q = 0; q < words.size(); ++q) {
    for (size_t v = 0; v < words_.size(); ++v) {
      holds_[q][v] = words_[v].find(words[q]) != std::string::npos;
    }
  }
}

bool WordIndex::LookupIn(const Head& head, SlotSet* slots) const {
  slots->assign(kSegmentRecords / 64, ~uint64_t{0});
  SlotSet any(kSegmentRecords / 64);
  std::string set;
  for (const std::vector<bool>& holds : holds_) {
    std::fill(any.begin(), any.end(), 0);
    for (const Entry& e : head.entries) {
      if (e.word >= holds.size()) return false;  // a word the loaded vocabulary lacks
      if (!holds[e.word]) continue;
      if (!ReadAt(*file_, e.offset, e.length, &set) || Hash(set.data(), set.size()) != e.hash) {
        return false;
      }
      Unite(set, &any);
    }
    for (size_t i = 0; i < any.size(); ++i) (*slots)[i] &= any[i];
  }
  return true;
}

uint32_t WordIndex::WordId(std::string_view word) {
  if (words_.size() >= kMaxVocabulary) {
    // Texts of that many different words are no vocabulary to index: the scan answers, in the
    // memory it always took.
    failed_ = true;
    return kNoWord;
  }
  if (ids_.size() < 2 * (words_.size() + 1)) {
    std::vector<std::pair<uint64_t, uint32_t>> old(std::max<size_t>(1024, 4 * ids_.size()));
    old.swap(ids_);
    for (const auto& [hash, id] : old) {
      if (id == 0) continue;
      size_t at = hash & (ids_.size() - 1);
      while (ids_[at].second != 0) at = (at + 1) & (ids_.size() - 1);
      ids_[at] = {hash, id};
    }
  }
  const uint64_t hash = Hash(word.data(), word.size());
  for (size_t at = hash & (ids_.size() - 1);; at = (at + 1) & (ids_.size() - 1)) {
    auto& [h, id] = ids_[at];
    if (id == 0) {
      words_.emplace_back(word);
      h = hash;
      id = static_cast<uint32_t>(words_.size());
      return id - 1;
    }
    if (h == hash && words_[id - 1] == word) return id - 1;
  }
}

uint32_t WordIndex::ShortWordId(uint64_t key, std::string_view word) {
  if (short_ids_.size() < 2 * (short_count_ + 1)) {
    std::vector<std::pair<uint64_t, uint32_t>> old(std::max<size_t>(1024, 4 * short_ids_.size()));
    old.swap(short_ids_);
    for (const auto& [k, id] : old) {
      if (id == 0) continue;
      size_t at = (k * 0x9E3779B97F4A7C15ull) >> 20 & (short_ids_.size() - 1);
      while (short_ids_[at].second != 0) at = (at + 1) & (short_ids_.size() - 1);
      short_ids_[at] = {k, id};
    }
  }
  for (size_t at = (key * 0x9E3779B97F4A7C15ull) >> 20 & (short_ids_.size() - 1);;
       at = (at + 1) & (short_ids_.size() - 1)) {
    auto& [k, id] = short_ids_[at];
    if (id != 0 && k == key) return id - 1;
    if (id == 0) {
      const uint32_t found = WordId(word);
      if (found == kNoWord) return found;
      k = key;
      id = found + 1;
      ++short_count_;
      return found;
    }
  }
}

bool WordIndex::Write(std::string_view bytes) {
  if (failed_ || out_ == nullptr) return false;
  if (!out_->Write(out_at_, bytes).ok()) {
    failed_ = true;
    return false;
  }
  out_at_ += bytes.size();
  return true;
}

// Opens the work file and copies the segments before `upto` from the old file, all fresh.
void WordIndex::StartWriting(uint32_t upto) {
  if (changed_) return;
  changed_ = true;
  // A name no other search writes under at the same time: the process and a counter.
  static std::atomic<uint32_t> serial{0};
  work_path_ = path_ + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  if (fs_ == nullptr || !fs_->Open(work_path_, platform::OpenMode::kCreate, &out_).ok()) {
    failed_ = true;
    return;
  }
  Write(std::string_view(kMagic, kMagicSize));
  const uint32_t copies = out_next_;
  out_next_ = 0;
  for (uint32_t s = 0; s < copies && s < upto; ++s) CopySegment(s);
}

void WordIndex::KeepSegment(uint32_t seg, std::vector<ChangedRecord>* changes) {
  if (changes != nullptr) {
    changes_changed_ = true;
    for (ChangedRecord& c : *changes) changes_out_.push_back(std::move(c));
  } else {
    size_t n = 0;
    const ChangedRecord* c = ChangesIn(seg, &n);
    changes_out_.insert(changes_out_.end(), c, c + n);
  }
  if (!changed_) {
    ++out_next_;  // copied only when something after it changes
    return;
  }
  CopySegment(seg);
}

void WordIndex::CopySegment(uint32_t seg) {
  std::string blob;
  const Segment& s = segments_[seg];
  if (failed_ || !ReadAt(*file_, s.offset, s.length, &blob)) {
    failed_ = true;
    return;
  }
  out_segments_.push_back({out_at_, s.length});
  Write(blob);
  ++out_next_;
}

void WordIndex::PutSegment(uint32_t seg, const SegmentBuilder& built,
                           const std::vector<uint32_t>* ids) {
  StartWriting(seg);
  std::vector<std::pair<uint32_t, std::string_view>> sets;
  for (size_t i = 0; i < built.words().size(); ++i) {
    const uint32_t word = built.words()[i];
    sets.emplace_back(ids != nullptr ? (*ids)[i] : word, built.SetOf(word));
  }
  std::sort(sets.begin(), sets.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t n = 0;
  ChangesIn(seg, &n);
  changes_changed_ = changes_changed_ || n != 0;  // built from the texts as they are
  std::string head;
  PutU32(&head, static_cast<uint32_t>(built.hashes().size()));
  PutU32(&head, static_cast<uint32_t>(sets.size()));
  uint64_t length = 0;
  for (const auto& [word, set] : sets) {
    PutU32(&head, word);
    PutU32(&head, static_cast<uint32_t>(set.size()));
    PutU64(&head, Hash(set.data(), set.size()));
    length += set.size();
  }
  PutU64(&head, Hash(head.data(), head.size()));
  const size_t hashes_at = head.size();
  for (uint64_t h : built.hashes()) PutU64(&head, h);
  PutU64(&head, Hash(head.data() + hashes_at, head.size() - hashes_at));
  out_segments_.push_back({out_at_, head.size() + length});
  Write(head);
  for (const auto& [word, set] : sets) Write(set);
  ++out_next_;
}

void WordIndex::Finish(uint32_t segments) {
  if (changed_ || segments != segments_.size() || !loaded_) {
    StartWriting(segments);
    if (failed_ || out_segments_.size() != segments) return Abandon();
    std::string dir;
    PutU32(&dir, record_length_);
    PutU32(&dir, static_cast<uint32_t>(words_.size()));
    PutU32(&dir, segments);
    for (const std::string& w : words_) {
      if (w.size() > kMaxWordLength) return Abandon();  // no such word in a plan's few kilobytes
      char len[2];
      platform::PutU16(len, static_cast<uint16_t>(w.size()));
      dir.append(len, 2);
      dir.append(w);
    }
    for (const Segment& s : out_segments_) {
      PutU64(&dir, s.offset);
      PutU64(&dir, s.length);
    }
    std::string foot;
    PutU64(&foot, out_at_);
    PutU64(&foot, dir.size());
    PutU64(&foot, Hash(dir.data(), dir.size()));
    foot.append(kMagic, kMagicSize);
    if (!Write(dir) || !Write(foot) || !out_->Sync().ok()) return Abandon();
    if (!MayReplace(*fs_, path_, std::string_view(kMagic, kMagicSize))) return Abandon();
    // Last writer wins: a search that renamed its file first is simply replaced.
    if (!fs_->Rename(work_path_, path_).ok()) return Abandon();
    work_path_.clear();
    // The stamp after the rename, which sets the change time.
    binding_ = Binding{};
    binding_.stamped = out_->Stamp(&binding_.stamp).ok();
    binding_.size = out_at_;
    binding_.directory_hash = GetU64(foot.data() + 16);
    out_.reset();
    changes_changed_ = true;
  } else if (failed_) {
    return;
  }
  if (changes_changed_) return WriteChanges();
  const bool recorded = changes_loaded_ && recorded_firm_ && recorded_.stamp == table_.stamp &&
                        recorded_.count == table_.count &&
                        recorded_.header_length == table_.header_length;
  // Only the table's stamp would be new: not worth a write where the system's clock already
  // says it is too recent to be believed (the file system's clock decides when it is not).
  if (recorded || !table_.stamped || table_.taken_ns - table_.stamp.changed_ns < kSettledNs) {
    return;
  }
  WriteChanges();
}

void WordIndex::WriteChanges() {
  const std::string path = ChangesPathFor(path_);
  if (!MayReplace(*fs_, path, std::string_view(kChangesMagic, kMagicSize))) return;
  static std::atomic<uint32_t> serial{0};
  const std::string work = path + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  std::unique_ptr<platform::File> f;
  if (!fs_->Open(work, platform::OpenMode::kCreate, &f).ok()) return;
  // The file system's clock now, as the new file's time, less the time since the table's
  // stamp was taken: the stamp is settled when no change since could have kept it.
  bool firm = false;
  platform::FileStamp now;
  if (table_.stamped && f->Stamp(&now).ok()) {
    const int64_t since = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - table_.taken)
                              .count();
    firm = now.modified_ns - since - table_.stamp.changed_ns >= kSettledNs;
  }
  std::string b(kChangesMagic, kMagicSize);
  b += static_cast<char>(binding_.stamped);
  PutStamp(&b, binding_.stamp);
  PutU64(&b, binding_.size);
  PutU64(&b, binding_.directory_hash);
  b += static_cast<char>(table_.stamped);
  b += static_cast<char>(firm);
  PutStamp(&b, table_.stamp);
  PutU32(&b, table_.count);
  PutU32(&b, table_.header_length);
  PutU32(&b, static_cast<uint32_t>(changes_out_.size()));
  for (const ChangedRecord& c : changes_out_) {
    PutU32(&b, c.recno);
    PutU64(&b, c.hash);
    PutU32(&b, static_cast<uint32_t>(c.words.size()));
    b += c.words;
  }
  PutU64(&b, Hash(b.data(), b.size()));
  if (!f->Write(0, b).ok() || !f->Sync().ok() || !fs_->Rename(work, path).ok()) {
    f.reset();
    fs_->Remove(work).IgnoreError();
  }
}

void WordIndex::Abandon() {
  out_.reset();
  // The work file may never have been made.
  if (!work_path_.empty() && fs_ != nullptr) fs_->Remove(work_path_).IgnoreError();
  work_path_.clear();
}

}  // namespace companion
