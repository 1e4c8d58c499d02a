// Carrying an index over a pack: one pass over the old index in key order, checked against the
// keys the pack's own pass took from the table.
#include "platform/db/index_carry_over.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {
namespace {

Status Mismatch() { return Status::Corruption(Fault::kIndexCorrupted); }

// The finishing mix of SplitMix64: every input bit moves every output bit.
uint64_t Mix(uint64_t v) {
  v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
  v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
  return v ^ (v >> 31);
}

}  // namespace

uint64_t IndexCarryOver::EntryHash(std::string_view key, uint32_t recno) {
  // Eight bytes at a time, each stretch multiplied in: a key costs a few multiplications, for
  // it is taken twice for every record of a table of a million.
  constexpr uint64_t kOdd = 0x9e3779b97f4a7c15ull;
  uint64_t h = uint64_t{recno} * kOdd ^ key.size();
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t v;
    std::memcpy(&v, key.data() + i, 8);
    h = std::rotl((h ^ v) * kOdd, 29);
  }
  uint64_t tail = 0;  // byte by byte: a copy of a length not known here would be a call
  for (; i < key.size(); ++i) tail = tail << 8 | static_cast<unsigned char>(key[i]);
  return Mix(h ^ tail);
}

void IndexCarryOver::KeysTaken(bool complete) {
  std::lock_guard<std::mutex> l(mu_);
  taken_ = true;
  complete_ = complete;
  taken_cv_.notify_all();
}

bool IndexCarryOver::TableAgrees(uint32_t expected, uint64_t sum) {
  std::unique_lock<std::mutex> l(mu_);
  taken_cv_.wait(l, [this] { return taken_; });
  return complete_ && kept_ == expected && kept_sum_ == sum;
}

Status IndexCarryOver::Write(FileSystem& fs, NtxIndex& old, uint32_t records,
                             const std::string& path, const NtxHeader& header,
                             NtxUnpublished* built) {
  if (header.unique || dropped_.size() >= records || old.key_size() != header.key_size) {
    return Mismatch();
  }
  const uint32_t kept = records - static_cast<uint32_t>(dropped_.size());
  // Held here: the pass, which may run beside, writes its counts next to the list's own.
  const uint32_t* const dropped = dropped_.data();
  const uint32_t* const dropped_end = dropped + dropped_.size();
  NtxCursor c;
  bool started = false, found = false;
  std::string key;  // the entry handed out last, valid until the next one
  uint32_t recno = 0;
  uint32_t given = 0;
  uint64_t sum = 0;
  // The cursor to the next entry of `old` whose record stays, and that record's new number.
  auto next_kept = [&](uint32_t* fresh) -> Status {
    for (;;) {
      Status s = started ? old.CursorNext(&c, &found) : old.CursorSeek(&c, "", 0, &found);
      started = true;
      if (!s.ok() || !found) return s;
      const uint32_t r = c.entry.recno;
      const uint32_t* below = std::lower_bound(dropped, dropped_end, r);
      if (below != dropped_end && *below == r) continue;
      *fresh = r - static_cast<uint32_t>(below - dropped);
      return Status::OK();
    }
  };
  NtxPairs pairs = [&](std::string_view* out, uint32_t* out_recno, bool* done) -> Status {
    *done = false;
    uint32_t fresh = 0;
    Status s = next_kept(&fresh);
    if (!s.ok()) return s;
    if (!found) return Mismatch();  // fewer entries than kept records
    // Strictly ascending, so no entry comes twice; with as many entries as kept records and the
    // same sum, they are the kept records' own.
    const int order = given == 0 ? 1 : c.entry.key.compare(key);
    if (fresh > kept || order < 0 || (order == 0 && fresh <= recno)) return Mismatch();
    key = c.entry.key;
    recno = fresh;
    sum += EntryHash(key, recno);
    if (++given == kept) {
      // Past the last, only dropped records' entries may follow.
      uint32_t extra = 0;
      s = next_kept(&extra);
      if (!s.ok()) return s;
      if (found || !TableAgrees(kept, sum)) return Mismatch();
    }
    *out = key;
    *out_recno = recno;
    return Status::OK();
  };
  old.set_reading_ahead(true);
  Status s = NtxIndex::WriteFrom(fs, path, header, kept, pairs, built);
  old.set_reading_ahead(false);
  return s;
}

}  // namespace platform
