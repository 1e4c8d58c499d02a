// Test helper: an index file laid out by hand with its entries in exactly a given stored order,
// as another program may have written it (equal keys in any record order, pages filled as
// chosen), built from the page encoder alone.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/ntx_format.h"
#include "platform/db/ntx_index.h"
#include "platform/dos/file_system.h"

namespace platform {

// Writes `path` holding `entries` (keys of exactly `key_size` bytes) in this in-order sequence,
// at most `per_page` to a page, every leaf at one depth.
inline void LayIndexFile(FileSystem& fs, const std::string& path, const std::string& expression,
                         int key_size, const std::vector<IndexEntry>& entries, size_t per_page) {
  NtxHeader h = NewNtxHeader(expression, key_size, 0, false);
  ASSERT_LE(per_page, h.max_items);
  std::vector<uint64_t> capacity = {0, per_page};
  while (capacity.back() < entries.size()) {
    capacity.push_back((per_page + 1) * capacity.back() + per_page);
  }
  std::string image(kNtxPageSize, '\0');
  size_t next = 0;
  // Lays `size` entries from `next` on as a subtree of `height`; returns its page offset.
  auto lay = [&](auto& self, uint64_t size, size_t height) -> uint32_t {
    NtxPage page;
    auto take = [&]() {
      page.keys += entries[next].key;
      page.recno.push_back(entries[next].recno);
      ++next;
    };
    if (height == 1) {
      page.child.assign(size + 1, 0);
      for (uint64_t i = 0; i < size; ++i) take();
    } else {
      const uint64_t sub = capacity[height - 1];
      uint64_t k = std::max<uint64_t>(2, (size + 1 + sub) / (sub + 1));
      const uint64_t total = size - (k - 1);
      for (uint64_t i = 0; i < k; ++i) {
        page.child.push_back(self(self, total / k + (i < total % k ? 1 : 0), height - 1));
        if (i + 1 < k) take();
      }
    }
    const uint32_t offset = static_cast<uint32_t>(image.size());
    image.resize(image.size() + kNtxPageSize);
    EncodeNtxPage(page, h, image.data() + offset);
    return offset;
  };
  h.root = lay(lay, entries.size(), capacity.size() - 1);
  EncodeNtxHeader(h, image.data());
  ASSERT_TRUE(ReplaceFileContents(fs, path, image).ok());
}

}  // namespace platform
