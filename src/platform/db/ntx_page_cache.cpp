// Index page cache: places that keep their address, an open-addressing table from page offset
// to place, and a clock hand that picks the page to drop.
#include "platform/db/ntx_page_cache.h"

namespace platform {

size_t NtxPageCache::Home(uint32_t offset) const {
  // Offsets are multiples of the page size: multiplying by an odd constant spreads them.
  return static_cast<size_t>((offset / kNtxPageSize) * 0x9E3779B1u) & (slots_.size() - 1);
}

NtxPageCache::Page* NtxPageCache::Find(uint32_t offset) {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(offset);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.offset == offset) {
      Page& p = places_[s.place];
      p.referenced = true;
      return &p;
    }
    if (s.offset == 0) return nullptr;
  }
}

void NtxPageCache::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot());
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.offset == 0) continue;
    size_t i = Home(s.offset);
    while (slots_[i].offset != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

NtxPageCache::Page& NtxPageCache::Add(uint32_t offset) {
  if (2 * (count_ + 1) > slots_.size()) Grow();  // at most half full: short probes
  uint32_t place = 0;
  if (!unused_.empty()) {
    place = unused_.back();
    unused_.pop_back();
  } else {
    place = static_cast<uint32_t>(places_.size());
    places_.emplace_back();
  }
  const size_t mask = slots_.size() - 1;
  size_t i = Home(offset);
  while (slots_[i].offset != 0) i = (i + 1) & mask;
  slots_[i] = Slot{offset, place};
  ++count_;
  Page& p = places_[place];  // a dropped page's storage serves the new one
  p.offset = offset;
  p.referenced = true;
  p.decoded = false;
  p.bytes_current = false;
  p.checked = false;
  return p;
}

void NtxPageCache::Drop(uint32_t offset) {
  if (slots_.empty()) return;
  const size_t mask = slots_.size() - 1;
  size_t i = Home(offset);
  while (slots_[i].offset != offset) {
    if (slots_[i].offset == 0) return;
    i = (i + 1) & mask;
  }
  places_[slots_[i].place].offset = 0;
  unused_.push_back(slots_[i].place);
  --count_;
  // Close the gap: a later slot moves back when its home is not between the gap and it.
  for (size_t j = (i + 1) & mask; slots_[j].offset != 0; j = (j + 1) & mask) {
    const size_t home = Home(slots_[j].offset);
    const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (!between) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Slot();
}

uint32_t NtxPageCache::Victim() {
  if (count_ == 0) return 0;
  for (;;) {
    if (hand_ >= places_.size()) hand_ = 0;
    Page& p = places_[hand_++];
    if (p.offset == 0) continue;
    if (!p.referenced) return p.offset;
    p.referenced = false;
  }
}

}  // namespace platform
