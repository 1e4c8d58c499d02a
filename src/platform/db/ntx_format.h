// Index file layout: 1024-byte pages, page 0 the header, every other page a B-tree page of
// items (child offset, record number, key) ordered by an offset table. No I/O here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/db/coding.h"

namespace platform {

constexpr uint32_t kNtxPageSize = 1024;
constexpr size_t kNtxExpressionOffset = 22;
constexpr size_t kNtxExpressionSize = 256;
constexpr size_t kNtxUniqueOffset = 278;
constexpr uint16_t kNtxSignature = 6;
constexpr uint16_t kNtxOldSignature = 3;
inline constexpr const char* kIndexCorrupted = Describe(Fault::kIndexCorrupted);

struct NtxHeader {
  uint16_t signature = kNtxSignature;
  uint16_t version = 1;  // change counter
  uint32_t root = 0;
  uint32_t free_page = 0;
  uint16_t item_size = 0;
  uint16_t key_size = 0;
  uint16_t key_decimals = 0;
  uint16_t max_items = 0;
  uint16_t half = 0;
  std::string expression;
  bool unique = false;
};

// A header for a new index with keys of `key_size` bytes.
NtxHeader NewNtxHeader(const std::string& expression, int key_size, int key_decimals, bool unique);
// Decodes and checks page 0 of a file of `file_size` bytes: signature, sizes, page budget and
// the root and free offsets. Corruption(kIndexCorrupted) when anything is off.
Status DecodeNtxHeader(const char* page, uint64_t file_size, NtxHeader* header);
void EncodeNtxHeader(const NtxHeader& header, char* page);

// One B-tree page in key order. child has n+1 entries (all 0 in a leaf); keys holds n keys
// back to back.
struct NtxPage {
  std::vector<uint32_t> child;
  std::vector<uint32_t> recno;
  std::string keys;
  size_t n() const { return recno.size(); }
  bool leaf() const { return child.empty() || child[0] == 0; }
};

// Checks a B-tree page: n <= max, distinct in-range offset-table entries, child offsets
// inside the file (all zero or all non-zero), record numbers 1..max_recno.
Status CheckNtxPage(const char* bytes, const NtxHeader& header, uint64_t file_size,
                    uint32_t max_recno);
// Decodes a page CheckNtxPage passed.
void DecodeCheckedNtxPage(const char* bytes, const NtxHeader& header, NtxPage* page);
// Both of the above.
Status DecodeNtxPage(const char* bytes, const NtxHeader& header, uint64_t file_size,
                     uint32_t max_recno, NtxPage* page);

// The offset of item `i`'s slot in a page of the fresh layout.
inline size_t NtxFreshSlot(const NtxHeader& h, size_t i) {
  return 2 + 2 * (h.max_items + 1u) + i * h.item_size;
}

// Writes a page in the fresh layout: entry i of the offset table names slot i, so every one
// of the max+1 entries points at a distinct slot.
void EncodeNtxPage(const NtxPage& page, const NtxHeader& header, char* bytes);

}  // namespace platform
