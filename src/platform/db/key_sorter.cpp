// Bounded-memory sort of index entries.
#include "platform/db/key_sorter.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Packs 8 bytes with the first one highest, so comparing the integers gives the same order as
// comparing the bytes. Places past `width` count as zero, which changes no order because all
// entries have the same width.
uint64_t Leading8(const char* p, size_t from, size_t width) {
  uint64_t v = 0;
  for (size_t i = from; i < from + 8; ++i) {
    v = (v << 8) | (i < width ? static_cast<unsigned char>(p[i]) : 0u);
  }
  return v;
}

// In this file it sets how much SpillBuffer gathers before each write.
constexpr size_t kRunReadBytes = 64 * 1024;

// memcmp order of two entries of `width` ordering bytes, deciding on 8 bytes at a time.
bool EntryLess(const char* a, const char* b, size_t width) {
  size_t i = 0;
  for (; i + 8 <= width; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    // The swap makes the first byte the highest on a little-endian machine; without it the last of
    // the 8 bytes would decide.
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
  }
  return std::memcmp(a + i, b + i, width - i) < 0;
}

}  // namespace

// An entry is the key, 4 bytes of record number and the payload, and only the first two are
// ordered. A run holds at most 16 MiB of entries but never fewer than 16: with 6-byte keys and no
// payload an entry has 10 bytes, so the limit is 1677721 entries. Each width is derived from the
// one before, so the members must be declared in this order.
KeySorter::KeySorter(FileSystem& fs, std::string scratch_path, int key_size, size_t run_entries,
                     size_t payload_size, size_t run_read_bytes)
    : fs_(fs),
      scratch_path_(std::move(scratch_path)),
      order_width_(static_cast<size_t>(key_size) + 4),
      width_(order_width_ + payload_size),
      run_entries_(std::max<size_t>(std::min(run_entries, (size_t{16} << 20) / width_), 16)),
      run_read_bytes_(run_read_bytes) {}

KeySorter::~KeySorter() {
  if (scratch_) {
    // The file is closed before it is removed.
    scratch_.reset();
    fs_.Remove(scratch_path_).IgnoreError();  // a scratch file left behind holds nothing needed
  }
}

Status KeySorter::Add(const char* key, uint32_t recno, const char* payload) {
  // Spills only when another entry arrives, so a table that exactly fills one run still sorts in
  // memory.
  if (order_.size() == run_entries_) {
    Status s = SpillBuffer();
    if (!s.ok()) return s;
  }
  if (order_.empty()) {
    buffer_.reserve(run_entries_ * width_);
    order_.reserve(run_entries_);
  }
  size_t at = buffer_.size();
  buffer_.resize(at + width_);
  char* e = buffer_.data() + at;
  std::memcpy(e, key, order_width_ - 4);
  char* r = e + order_width_ - 4;
  // The highest byte goes first, so that plain byte order puts equal keys in record order: 300 is
  // stored as 00 00 01 2C.
  r[0] = static_cast<char>(recno >> 24);
  r[1] = static_cast<char>(recno >> 16);
  r[2] = static_cast<char>(recno >> 8);
  r[3] = static_cast<char>(recno);
  if (width_ > order_width_) std::memcpy(e + order_width_, payload, width_ - order_width_);
  // The slot holds the first 16 ordering bytes and the entry's place, so sorting moves small slots
  // and seldom has to look at the entries.
  order_.push_back(Slot{{Leading8(e, 0, order_width_), Leading8(e, 8, order_width_)},
                        static_cast<uint32_t>(order_.size())});
  ++total_;
  return Status::OK();
}

Status KeySorter::SortBuffer() {
  // Radix passes over the first 8 ordering bytes (skipping bytes every entry shares), then a
  // comparison sort inside each group that those bytes leave tied.
  const size_t n = order_.size();
  std::vector<Slot> tmp(n);
  // Goes from the last of the 8 bytes to the first. Each pass keeps the order of equal bytes, so
  // the earlier passes still count among ties.
  for (int byte = 0; byte < 8; ++byte) {
    const int shift = 8 * byte;
    size_t count[256] = {};
    for (const Slot& sl : order_) ++count[(sl.lead[0] >> shift) & 0xFF];
    if (count[(order_.empty() ? 0 : order_[0].lead[0] >> shift) & 0xFF] == n) continue;
    size_t pos = 0;
    // Turns counts into starting places: counts 3, 0, 2 become 0, 3, 3.
    for (size_t& c : count) {
      size_t k = c;
      c = pos;
      pos += k;
    }
    for (const Slot& sl : order_) tmp[count[(sl.lead[0] >> shift) & 0xFF]++] = sl;
    order_.swap(tmp);
  }
  // With keys of up to 4 bytes, key and record number fit in the first 8 bytes and the order is
  // already complete.
  if (order_width_ <= 8) return Status::OK();
  const char* base = buffer_.data();
  const size_t w = width_, ow = order_width_;
  auto less = [base, w, ow](const Slot& a, const Slot& b) {
    if (a.lead[1] != b.lead[1]) return a.lead[1] < b.lead[1];
    // Up to 16 ordering bytes are all in the slot, so entries that tie here are equal.
    if (ow <= 16) return false;
    return std::memcmp(base + size_t{a.index} * w + 16, base + size_t{b.index} * w + 16, ow - 16) <
           0;
  };
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && order_[j].lead[0] == order_[i].lead[0]) ++j;
    if (j - i > 1)
      std::sort(order_.begin() + static_cast<ptrdiff_t>(i),
                order_.begin() + static_cast<ptrdiff_t>(j), less);
    i = j;
  }
  return Status::OK();
}

Status KeySorter::SpillBuffer() {
  Status s = SortBuffer();
  if (!s.ok()) return s;
  if (!scratch_) {
    // The scratch file is created at the first spill, so a sort that fits in memory writes nothing
    // to disk.
    s = fs_.Open(scratch_path_, OpenMode::kCreate, &scratch_);
    if (!s.ok()) return s;
  }
  in_memory_ = false;
  Run run;
  // A run lies in one piece from here on, which lets Fill find an entry by its number alone.
  run.offset = scratch_size_;
  run.entries = order_.size();
  std::string out;
  out.reserve(kRunReadBytes + width_);
  for (const Slot& slot : order_) {
    out.append(buffer_.data() + static_cast<size_t>(slot.index) * width_, width_);
    if (out.size() >= kRunReadBytes) {
      s = scratch_->Write(scratch_size_, out);
      if (!s.ok()) return s;
      scratch_size_ += out.size();
      out.clear();
    }
  }
  if (!out.empty()) {
    s = scratch_->Write(scratch_size_, out);
    if (!s.ok()) return s;
    scratch_size_ += out.size();
  }
  runs_.push_back(std::move(run));
  // clear() keeps the memory, so the next run fills the same buffers.
  buffer_.clear();
  order_.clear();
  return Status::OK();
}

// Must come after the last Add and before Next. If nothing was spilled the entries are sorted
// where they are; otherwise the rest becomes the last run.
Status KeySorter::Finish() {
  Status s = in_memory_ ? SortBuffer() : (order_.empty() ? Status::OK() : SpillBuffer());
  if (!s.ok()) return s;
  if (in_memory_) {
    // Gathered in one tight pass, the entries are then read in order from consecutive memory.
    std::string sorted(buffer_.size(), '\0');
    char* out = sorted.data();
    for (const Slot& slot : order_) {
      std::memcpy(out, buffer_.data() + static_cast<size_t>(slot.index) * width_, width_);
      out += width_;
    }
    buffer_.swap(sorted);
    // The entries now lie in sorted order, so each slot has to name its new place.
    for (size_t i = 0; i < order_.size(); ++i) order_[i].index = static_cast<uint32_t>(i);
  }
  if (!in_memory_) {
    buffer_.clear();
    buffer_.shrink_to_fit();
    order_.clear();
    order_.shrink_to_fit();
  }
  return Rewind();
}

// Emptying a run's buffer makes Next load it again from its start, so the sorted entries can be
// read more than once.
Status KeySorter::Rewind() {
  mem_pos_ = 0;
  for (Run& r : runs_) {
    r.read = 0;
    r.buf.clear();
    r.pos = 0;
  }
  return Status::OK();
}

Status KeySorter::Fill(Run& run) {
  uint64_t left = run.entries - run.read;
  // The added 1 means at least one entry is read even if an entry is larger than the read size.
  // With 65536 bytes and 10-byte entries that is 6554, or fewer at the end of the run.
  size_t n = static_cast<size_t>(std::min<uint64_t>(left, run_read_bytes_ / width_ + 1));
  run.buf.resize(n * width_);
  run.pos = 0;
  // `read` counts entries handed out. A buffer is refilled only once used up, so this is also the
  // first entry not yet loaded.
  return ReadExact(*scratch_, run.offset + run.read * width_, run.buf.size(), run.buf.data(),
                   "sort scratch file");
}

// Hands out the smallest entry left, found by comparing the front entry of each run. The views
// point into the sorter's own buffers, and a later call may refill them, so a caller that needs
// the bytes longer must copy them. At the end only `done` is set.
Status KeySorter::Next(std::string_view* key, uint32_t* recno, bool* done,
                       std::string_view* payload) {
  const char* entry = nullptr;
  if (in_memory_) {
    if (mem_pos_ == order_.size()) {
      *done = true;
      return Status::OK();
    }
    entry = buffer_.data() + mem_pos_++ * width_;
  } else {
    Run* best = nullptr;
    for (Run& r : runs_) {
      if (r.read == r.entries) continue;
      if (r.pos == r.buf.size()) {
        Status s = Fill(r);
        if (!s.ok()) return s;
      }
      if (best == nullptr ||
          EntryLess(r.buf.data() + r.pos, best->buf.data() + best->pos, order_width_)) {
        best = &r;
      }
    }
    if (best == nullptr) {
      *done = true;
      return Status::OK();
    }
    entry = best->buf.data() + best->pos;
    best->pos += width_;
    ++best->read;
  }
  *done = false;
  *key = std::string_view(entry, order_width_ - 4);
  if (payload != nullptr) *payload = std::string_view(entry + order_width_, width_ - order_width_);
  // Read as unsigned, so that a byte of 0x80 or more is not sign-extended into the higher ones.
  const auto* r = reinterpret_cast<const unsigned char*>(entry + order_width_ - 4);
  *recno = (static_cast<uint32_t>(r[0]) << 24) | (static_cast<uint32_t>(r[1]) << 16) |
           (static_cast<uint32_t>(r[2]) << 8) | r[3];
  return Status::OK();
}

}  // namespace platform
