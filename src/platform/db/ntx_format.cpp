// Index header and page codecs with the checks made before trusting a page.
#include "platform/db/ntx_format.h"

#include <bitset>
#include <cstring>

#include "platform/db/coding.h"

namespace platform {
namespace {

// Converts index pages between their raw bytes and NtxHeader or NtxPage, doing no I/O: callers
// pass in page buffers and the file size. The header is decoded first, because its item size and
// max_items locate everything in a tree page. A tree page must then pass CheckNtxPage before
// DecodeCheckedNtxPage follows its offset table, which it does without bounds checks;
// DecodeNtxPage joins the two steps. Failed checks all give the same corruption status.
Status Corrupt() { return Status::Corruption(Fault::kIndexCorrupted); }

// Page 0 is the header, so offset 0 never names a tree page. The sum is taken in 64 bits because
// an offset near 4 GB would wrap in 32 and pass.
bool ValidPageOffset(uint32_t offset, uint64_t file_size) {
  return offset != 0 && offset % kNtxPageSize == 0 &&
         static_cast<uint64_t>(offset) + kNtxPageSize <= file_size;
}

}  // namespace

NtxHeader NewNtxHeader(const std::string& expression, int key_size, int key_decimals, bool unique) {
  NtxHeader h;
  h.key_size = static_cast<uint16_t>(key_size);
  h.item_size = static_cast<uint16_t>(key_size + 8);
  h.key_decimals = static_cast<uint16_t>(key_decimals);
  // Each item costs its slot plus a two-byte table entry, and one item is held back for the slot
  // that carries only the last child. A 10-byte key gives 1022 / 20 - 1 = 50 items, and half is
  // 25.
  h.max_items = static_cast<uint16_t>((kNtxPageSize - 2) / (key_size + 10) - 1);
  h.half = static_cast<uint16_t>(h.max_items / 2);
  h.expression = expression.substr(0, kNtxExpressionSize - 1);
  h.unique = unique;
  h.root = kNtxPageSize;
  return h;
}

// Fields are stored before they are judged, so after a failure the header holds rejected values
// and must not be used.
Status DecodeNtxHeader(const char* p, uint64_t file_size, NtxHeader* h) {
  h->signature = GetU16(p);
  h->version = GetU16(p + 2);
  h->root = GetU32(p + 4);
  h->free_page = GetU32(p + 8);
  h->item_size = GetU16(p + 12);
  h->key_size = GetU16(p + 14);
  h->key_decimals = GetU16(p + 16);
  h->max_items = GetU16(p + 18);
  h->half = GetU16(p + 20);
  h->expression.assign(p + kNtxExpressionOffset,
                       strnlen(p + kNtxExpressionOffset, kNtxExpressionSize));
  h->unique = p[kNtxUniqueOffset] != 0;
  if (h->signature != kNtxSignature && h->signature != kNtxOldSignature) return Corrupt();
  if (h->key_size < 1 || h->item_size != h->key_size + 8) return Corrupt();
  // This bound keeps the offset table and all max_items + 1 slots inside the page, so later code
  // can index by max_items. With 18-byte items, 50 gives 2 + 51 * 20 = 1022 and passes; 51 gives
  // 1042 and fails.
  if (h->max_items < 2 || 2u + (h->max_items + 1u) * (h->item_size + 2u) > kNtxPageSize)
    return Corrupt();
  if (h->half < 1 || h->half > h->max_items) return Corrupt();
  if (!ValidPageOffset(h->root, file_size)) return Corrupt();
  if (h->free_page != 0 && !ValidPageOffset(h->free_page, file_size)) return Corrupt();
  return Status::OK();
}

void EncodeNtxHeader(const NtxHeader& h, char* p) {
  std::memset(p, 0, kNtxPageSize);
  PutU16(p, h.signature);
  PutU16(p + 2, h.version);
  PutU32(p + 4, h.root);
  PutU32(p + 8, h.free_page);
  PutU16(p + 12, h.item_size);
  PutU16(p + 14, h.key_size);
  PutU16(p + 16, h.key_decimals);
  PutU16(p + 18, h.max_items);
  PutU16(p + 20, h.half);
  // Copying at most 255 bytes over the zeroed page leaves a terminating NUL before the unique
  // flag.
  std::memcpy(p + kNtxExpressionOffset, h.expression.data(),
              std::min(h.expression.size(), kNtxExpressionSize - 1));
  p[kNtxUniqueOffset] = h.unique ? 1 : 0;
}

Status CheckNtxPage(const char* b, const NtxHeader& h, uint64_t file_size, uint32_t max_recno) {
  const size_t n = GetU16(b);
  if (n > h.max_items) return Corrupt();
  const size_t first_slot = 2 + 2 * (h.max_items + 1u);
  const size_t last_slot = kNtxPageSize - h.item_size;
  // Pages in the fresh layout, as every page this engine writes, name slot i in entry i: their
  // entries are in range and distinct without keeping count of the ones met.
  bool fresh = true;
  for (size_t i = 0; i <= n; ++i) fresh &= GetU16(b + 2 + 2 * i) == NtxFreshSlot(h, i);
  if (!fresh) {
    std::bitset<kNtxPageSize> seen;  // slot offsets met so far
    for (size_t i = 0; i <= n; ++i) {
      uint16_t off = GetU16(b + 2 + 2 * i);
      // The range test must come first: an offset can reach 65535, while the bitset has only 1024
      // bits.
      if (off < first_slot || off > last_slot || seen[off]) return Corrupt();
      seen.set(off);
    }
  }
  // A whole-file check reads every page through here: the items are judged without a branch.
  auto check_items = [&](auto item) {
    bool bad = false;
    // Item 0's child decides the kind of page, as in NtxPage::leaf(), and the others must agree
    // with it.
    if (GetU32(item(0)) == 0) {  // a leaf: no child anywhere
      uint32_t any = 0;
      for (size_t i = 1; i <= n; ++i) any |= GetU32(item(i));
      bad = any != 0;
    } else {
      for (size_t i = 0; i <= n; ++i) {
        const uint64_t child = GetU32(item(i));
        bad |= (child == 0) | (child % kNtxPageSize != 0) | (child + kNtxPageSize > file_size);
      }
    }
    for (size_t i = 0; i < n; ++i) {
      bad |= GetU32(item(i) + 4) - 1u >= max_recno;  // 0 wraps round: 1..max_recno pass
    }
    return bad;
  };
  const char* items = b + NtxFreshSlot(h, 0);
  const bool bad = fresh ? check_items([&](size_t i) { return items + i * h.item_size; })
                         : check_items([&](size_t i) { return b + GetU16(b + 2 + 2 * i); });
  return bad ? Corrupt() : Status::OK();
}

void DecodeCheckedNtxPage(const char* b, const NtxHeader& h, NtxPage* page) {
  const size_t n = GetU16(b);
  page->child.resize(n + 1);
  page->recno.resize(n);
  page->keys.resize(n * h.key_size);
  // Item n carries only the rightmost child, so its record number and key are not read.
  for (size_t i = 0; i <= n; ++i) {
    const char* item = b + GetU16(b + 2 + 2 * i);
    page->child[i] = GetU32(item);
    if (i < n) {
      page->recno[i] = GetU32(item + 4);
      std::memcpy(page->keys.data() + i * h.key_size, item + 8, h.key_size);
    }
  }
}

Status DecodeNtxPage(const char* b, const NtxHeader& h, uint64_t file_size, uint32_t max_recno,
                     NtxPage* page) {
  Status s = CheckNtxPage(b, h, file_size, max_recno);
  if (s.ok()) DecodeCheckedNtxPage(b, h, page);
  return s;
}

void EncodeNtxPage(const NtxPage& page, const NtxHeader& h, char* b) {
  std::memset(b, 0, kNtxPageSize);
  const size_t n = page.n();
  PutU16(b, static_cast<uint16_t>(n));
  // Table entries past n are filled too, so unused slots keep distinct offsets. The page must hold
  // at most max_items items, as later ones would be counted but not written.
  for (size_t i = 0; i <= h.max_items; ++i) {
    size_t off = NtxFreshSlot(h, i);
    PutU16(b + 2 + 2 * i, static_cast<uint16_t>(off));
    if (i <= n) PutU32(b + off, i < page.child.size() ? page.child[i] : 0);
    if (i < n) {
      PutU32(b + off + 4, page.recno[i]);
      std::memcpy(b + off + 8, page.keys.data() + i * h.key_size, h.key_size);
    }
  }
}

}  // namespace platform
