// The index page cache against a plain map, under the load an index gives it: many pages at
// once (so the open-addressing table probes past collisions), pages dropped and added again in
// any order (so gaps are closed inside probe chains), growth, and eviction by the clock hand.
#include "platform/db/ntx_page_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace platform {
namespace {

// Every page the model holds is found at its own place, and none of `pool` else.
void ExpectSame(NtxPageCache& cache, const std::map<uint32_t, NtxPageCache::Page*>& model,
                const std::vector<uint32_t>& pool, const char* when) {
  ASSERT_EQ(cache.size(), model.size()) << when;
  for (uint32_t offset : pool) {
    auto it = model.find(offset);
    NtxPageCache::Page* p = cache.Find(offset);
    if (it == model.end()) {
      ASSERT_EQ(p, nullptr) << when << ": page at " << offset << " was dropped";
    } else {
      ASSERT_EQ(p, it->second) << when << ": page at " << offset;
      ASSERT_EQ(p->offset, offset) << when;
    }
  }
}

// Offsets of `count` pages spread over a file of four million pages (the largest an index can
// be), a third of them a stride of 1024 pages apart, which share their place in a table of
// 1024 slots and crowd a few in larger ones: long probe chains.
std::vector<uint32_t> SpreadPages(size_t count, std::mt19937& rng) {
  std::set<uint32_t> pages;
  std::uniform_int_distribution<uint32_t> anywhere(1, (1u << 22) - 1);
  for (uint32_t k = 1; pages.size() < count / 3; ++k) pages.insert(k * 1024 + 7);
  while (pages.size() < count) pages.insert(anywhere(rng));
  std::vector<uint32_t> offsets;
  for (uint32_t n : pages) offsets.push_back(n * kNtxPageSize);
  std::shuffle(offsets.begin(), offsets.end(), rng);
  return offsets;
}

TEST(NtxPageCacheTest, PagesAddedAndDroppedInAnyOrderAreFoundWhereTheyWereAdded) {
  NtxPageCache cache;
  std::map<uint32_t, NtxPageCache::Page*> model;
  std::mt19937 rng(2029);
  // 3000 pages for at most ~1500 at once: the table grows from 1024 slots twice.
  const std::vector<uint32_t> pool = SpreadPages(3000, rng);
  std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
  for (int step = 0; step < 40000; ++step) {
    const uint32_t offset = pool[pick(rng)];
    const bool grow = step < 20000 ? rng() % 3 != 0 : rng() % 2 == 0;
    if (model.count(offset) != 0) {
      if (!grow) {
        cache.Drop(offset);
        model.erase(offset);
      }
    } else if (grow) {
      model[offset] = &cache.Add(offset);
    }
    if (step % 4000 == 3999) ExpectSame(cache, model, pool, "after a run of changes");
  }
  ExpectSame(cache, model, pool, "at the end");
  // Dropping every other page leaves gaps in every chain; the rest are still found.
  for (auto it = model.begin(); it != model.end();) {
    if ((it->first / kNtxPageSize) % 2 == 0) {
      cache.Drop(it->first);
      it = model.erase(it);
    } else {
      ++it;
    }
  }
  ExpectSame(cache, model, pool, "after every even page went");
}

TEST(NtxPageCacheTest, TheClockHandEvictsAPageNotUsedSinceItLastPassed) {
  NtxPageCache cache;
  std::set<uint32_t> cached;
  std::mt19937 spread(5);
  const std::vector<uint32_t> pool = SpreadPages(5000, spread);
  for (size_t i = 0; i < 700; ++i) {
    cache.Add(pool[i]);
    cached.insert(pool[i]);
  }
  // A first lap of the hand: every page was used when added, so every one has its second
  // chance taken.
  ASSERT_EQ(cached.count(cache.Victim()), 1u);
  std::mt19937 rng(11);
  // The index's own pattern: a page in use is found, then a victim is chosen and dropped, and
  // a new page takes its place.
  for (size_t n = 700; n < pool.size(); ++n) {
    auto in_use = std::next(cached.begin(), static_cast<long>(rng() % cached.size()));
    const uint32_t used = *in_use;
    ASSERT_NE(cache.Find(used), nullptr);
    const uint32_t victim = cache.Victim();
    ASSERT_EQ(cached.count(victim), 1u) << "the victim is no cached page";
    ASSERT_NE(victim, used) << "the page just used was evicted";
    cache.Drop(victim);
    cached.erase(victim);
    ASSERT_EQ(cache.Find(victim), nullptr);
    cache.Add(pool[n]);
    cached.insert(pool[n]);
    ASSERT_EQ(cache.size(), cached.size());
  }
  for (uint32_t offset : cached) ASSERT_NE(cache.Find(offset), nullptr) << offset;
}

}  // namespace
}  // namespace platform
