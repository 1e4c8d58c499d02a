// NtxPageCache: the pages of one index file held in memory. A page in the fresh layout is kept
// as the bytes read from the file and decoded only when something is to change it, so a seek
// or a walk reads it where it lies; other pages, and a changed page until it is written again,
// live in their decoded form.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/db/ntx_format.h"

namespace platform {

class NtxPageCache {
 public:
  struct Page {
    uint32_t offset = 0;  // 0: an unused place (page 0 is the header, never cached)
    bool referenced = false;
    bool decoded = false;        // `page` holds the page
    bool bytes_current = false;  // `bytes` hold the page as the file has it, fresh layout
    bool checked = false;        // the whole page passed CheckNtxPage (or was made here)
    std::array<char, kNtxPageSize> bytes;
    NtxPage page;
  };

  // The page at `offset`, marked used; nullptr when it is not cached.
  Page* Find(uint32_t offset);
  // A place for `offset`, which is not cached: neither bytes nor decoded form yet. Addresses
  // of cached pages stay put until the page is dropped.
  Page& Add(uint32_t offset);
  void Drop(uint32_t offset);
  size_t size() const { return count_; }
  // The offset of a page to drop next (0 when none is cached): the clock hand passes over pages
  // used since it last came by, which approximates least recently used without a list to keep in
  // order.
  uint32_t Victim();

 private:
  struct Slot {
    uint32_t offset = 0;  // 0: empty
    uint32_t place = 0;
  };
  size_t Home(uint32_t offset) const;
  void Grow();

  std::deque<Page> places_;
  std::vector<uint32_t> unused_;  // places whose page was dropped
  std::vector<Slot> slots_;       // open addressing by offset, linear probing
  size_t count_ = 0;
  size_t hand_ = 0;
};

// A cached page read where it is: from its bytes while they are current, else decoded.
class NtxPageView {
 public:
  NtxPageView() = default;
  NtxPageView(const NtxPageCache::Page& p, const NtxHeader& h) : page_(&p.page), ks_(h.key_size) {
    if (p.bytes_current) {
      items_ = p.bytes.data() + NtxFreshSlot(h, 0);
      stride_ = h.item_size;
      n_ = GetU16(p.bytes.data());
    } else {
      n_ = p.page.n();
    }
  }
  NtxPageView(const NtxPage& p, const NtxHeader& h) : page_(&p), n_(p.n()), ks_(h.key_size) {}

  size_t n() const { return n_; }
  bool leaf() const { return child(0) == 0; }
  uint32_t child(size_t i) const { return items_ ? GetU32(item(i)) : page_->child[i]; }
  uint32_t recno(size_t i) const { return items_ ? GetU32(item(i) + 4) : page_->recno[i]; }
  const char* key(size_t i) const { return items_ ? item(i) + 8 : page_->keys.data() + i * ks_; }
  std::string_view key_view(size_t i) const { return std::string_view(key(i), ks_); }
  size_t key_size() const { return ks_; }

 private:
  const char* item(size_t i) const { return items_ + i * stride_; }
  const char* items_ = nullptr;  // item 0 of bytes in the fresh layout; null: decoded
  size_t stride_ = 0;
  const NtxPage* page_ = nullptr;
  size_t n_ = 0;
  size_t ks_ = 0;
};

}  // namespace platform
