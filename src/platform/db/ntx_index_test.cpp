#include "platform/db/ntx_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>

#include "platform/db/coding.h"
#include "platform/db/ntx_check.h"
#include "platform/db/ntx_test_layout.h"
#include "platform/dos/mem_file_system.h"

namespace platform {
namespace {

using Entries = std::set<std::pair<std::string, uint32_t>>;

std::string Key(int v, int size) {
  std::string k = std::to_string(v);
  return std::string(static_cast<size_t>(size) - k.size(), '0') + k;
}

// Builds "I.NTX" from `entries` with a sorter that spills small runs, so merging is exercised,
// reading `run_read` bytes of a run at a time.
void BuildFile(MemFileSystem& fs, const Entries& entries, int key_size, bool unique,
               size_t run_read = 64 * 1024) {
  {
    KeySorter sorter(fs, "I.SRT", key_size, 64, 0, run_read);
    // Added in record order, as a build over a table adds them.
    std::vector<std::pair<uint32_t, std::string>> by_recno;
    for (const auto& [k, r] : entries) by_recno.emplace_back(r, k);
    std::sort(by_recno.begin(), by_recno.end());
    for (const auto& [r, k] : by_recno) ASSERT_TRUE(sorter.Add(k.data(), r).ok());
    ASSERT_TRUE(sorter.Finish().ok());
    ASSERT_TRUE(
        NtxIndex::Build(fs, "I.NTX", NewNtxHeader("KEY", key_size, 0, unique), sorter).ok());
  }
  EXPECT_FALSE(fs.Exists("I.SRT"));
}

Entries ReadAll(NtxIndex& x) {
  Entries out;
  IndexEntry e;
  bool found = false;
  EXPECT_TRUE(x.First(&e, &found).ok());
  while (found) {
    out.emplace(e.key, e.recno);
    IndexEntry prev = e;
    EXPECT_TRUE(x.After(prev, &e, &found).ok());
  }
  return out;
}

TEST(NtxIndexTest, BulkBuildGivesBalancedWellFilledTreesOfEverySize) {
  // Every size with runs read whole, and with runs read a few entries at a time.
  for (auto [key_size, run_read] :
       {std::pair<int, size_t>{30, 64 * 1024}, {4, 64 * 1024}, {30, 100}}) {
    for (int n : {0, 1, 24, 25, 26, 72, 73, 300, 625, 626, 5000}) {
      MemFileSystem fs;
      Entries entries;
      for (int i = 0; i < n; ++i) entries.emplace(Key((i * 7919) % 1000, key_size), i + 1);
      BuildFile(fs, entries, key_size, false, run_read);
      IndexCheckResult r;
      Status s = CheckIndexFile(fs, "I.NTX", nullptr, true, &r);
      ASSERT_TRUE(s.ok()) << "n=" << n << " key " << key_size << ": " << s.ToString();
      EXPECT_EQ(r.entries, static_cast<uint64_t>(n));
      std::unique_ptr<NtxIndex> x;
      ASSERT_TRUE(NtxIndex::Open(fs, "I.NTX", false, static_cast<uint32_t>(n), &x).ok());
      EXPECT_EQ(ReadAll(*x), entries) << n;
    }
  }
}

TEST(NtxIndexTest, UniqueBuildKeepsTheFirstRecordOfEachKey) {
  MemFileSystem fs;
  Entries entries;
  for (int i = 0; i < 500; ++i) entries.emplace(Key(i % 40, 8), i + 1);
  BuildFile(fs, entries, 8, true);
  std::unique_ptr<NtxIndex> x;
  ASSERT_TRUE(NtxIndex::Open(fs, "I.NTX", true, 500, &x).ok());
  Entries want;
  for (int i = 0; i < 40; ++i) want.emplace(Key(i, 8), i + 1);
  EXPECT_EQ(ReadAll(*x), want);
  // A later record with a present key stays out.
  ASSERT_TRUE(x->Insert(Key(3, 8), 999).ok());
  EXPECT_EQ(ReadAll(*x), want);
}

TEST(NtxIndexTest, InsertsAndRemovesKeepTheTreeSoundAndInOrder) {
  MemFileSystem fs;
  BuildFile(fs, {}, 30, false);
  std::unique_ptr<NtxIndex> x;
  ASSERT_TRUE(NtxIndex::Open(fs, "I.NTX", true, 100000, &x).ok());
  std::mt19937 rng(7);
  Entries model;
  for (int step = 0; step < 6000; ++step) {
    bool insert = model.size() < 50 || rng() % 100 < 55;
    if (insert) {
      std::string k = Key(static_cast<int>(rng() % 300), 30);  // many duplicates
      uint32_t r = static_cast<uint32_t>(step + 1);
      ASSERT_TRUE(x->Insert(k, r).ok());
      model.emplace(k, r);
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      ASSERT_TRUE(x->Remove(it->first, it->second).ok());
      model.erase(it);
    }
    if (step % 1000 == 999) {
      ASSERT_TRUE(x->Flush().ok());
      Status s = CheckIndexFile(fs, "I.NTX", nullptr, true, nullptr);
      ASSERT_TRUE(s.ok()) << step << ": " << s.ToString();
      EXPECT_EQ(ReadAll(*x), model);
    }
  }
  // Empty it completely: pages go to the free list and are reused.
  for (const auto& [k, r] : model) ASSERT_TRUE(x->Remove(k, r).ok());
  ASSERT_TRUE(x->Flush().ok());
  IndexCheckResult result;
  ASSERT_TRUE(CheckIndexFile(fs, "I.NTX", nullptr, true, &result).ok());
  EXPECT_EQ(result.entries, 0u);
  EXPECT_GT(result.free_pages, 0u);
  uint64_t size = fs.Contents("I.NTX").size();
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(x->Insert(Key(i, 30), static_cast<uint32_t>(i + 1)).ok());
  ASSERT_TRUE(x->Flush().ok());
  EXPECT_EQ(fs.Contents("I.NTX").size(), size);
  EXPECT_TRUE(CheckIndexFile(fs, "I.NTX", nullptr, true, nullptr).ok());
}

TEST(NtxIndexTest, SeeksFindTheFirstOfEqualKeysAndLeadingParts) {
  MemFileSystem fs;
  BuildFile(fs, {}, 10, false);
  std::unique_ptr<NtxIndex> x;
  ASSERT_TRUE(NtxIndex::Open(fs, "I.NTX", true, 10000, &x).ok());
  // Equal keys inserted in falling record order land left of branch copies.
  for (uint32_t r = 2000; r >= 1; --r) {
    ASSERT_TRUE(x->Insert(r % 2 ? "apple     " : "banana    ", r).ok());
  }
  IndexEntry e;
  bool found = false;
  ASSERT_TRUE(x->Seek("banana    ", 0, &e, &found).ok());
  ASSERT_TRUE(found);
  EXPECT_EQ(e.recno, 2u);
  ASSERT_TRUE(x->Seek("ban", 0, &e, &found).ok());
  EXPECT_EQ(e.key, "banana    ");
  EXPECT_EQ(e.recno, 2u);
  ASSERT_TRUE(x->Seek("b", 0, &e, &found).ok());
  EXPECT_EQ(e.recno, 2u);
  ASSERT_TRUE(x->Seek("c", 0, &e, &found).ok());
  EXPECT_FALSE(found);
  ASSERT_TRUE(x->Last(&e, &found).ok());
  EXPECT_EQ(e.recno, 2000u);
  ASSERT_TRUE(x->Before(IndexEntry{"banana    ", 2}, &e, &found).ok());
  EXPECT_EQ(e.key, "apple     ");
  EXPECT_EQ(e.recno, 1999u);
}

// An index laid out by hand from the documented bytes: a root with one key over two leaves,
// the offset tables deliberately not in slot order. `max` is the page capacity the header
// states (72 is what the key size gives by the usual formula).
std::string HandMadeIndex(int max = 72) {
  const int ks = 4, item = 12;
  std::string f(4 * 1024, '\0');
  PutU16(&f[0], 6);
  PutU16(&f[2], 3);
  PutU32(&f[4], 1024);  // root
  PutU16(&f[12], item);
  PutU16(&f[14], ks);
  PutU16(&f[18], static_cast<uint16_t>(max));
  PutU16(&f[20], static_cast<uint16_t>(max / 2));
  std::memcpy(&f[22], " lesson ", 8);
  auto page = [&](size_t at, const std::vector<std::tuple<uint32_t, uint32_t, std::string>>& items,
                  uint32_t right_child) {
    PutU16(&f[at], static_cast<uint16_t>(items.size()));
    const size_t first = 2 + 2 * (max + 1);
    // Logical item i lives in slot (max - i): the table, not the slots, gives the order.
    for (size_t i = 0; i <= static_cast<size_t>(max); ++i) {
      size_t slot = static_cast<size_t>(max) - i;
      PutU16(&f[at + 2 + 2 * i], static_cast<uint16_t>(first + slot * item));
    }
    for (size_t i = 0; i <= items.size(); ++i) {
      size_t off = at + first + (static_cast<size_t>(max) - i) * item;
      if (i < items.size()) {
        PutU32(&f[off], std::get<0>(items[i]));
        PutU32(&f[off + 4], std::get<1>(items[i]));
        std::memcpy(&f[off + 8], std::get<2>(items[i]).data(), ks);
      } else {
        PutU32(&f[off], right_child);
      }
    }
  };
  page(1024, {{2048, 2, "0005"}}, 3072);
  page(2048, {{0, 5, "0001"}, {0, 1, "0005"}}, 0);
  page(3072, {{0, 3, "0005"}, {0, 4, "0009"}}, 0);
  return f;
}

// Many equal keys over a deep tree, their records stored ascending or, as another program may
// keep them, descending: walks and random steps meet every entry once, in the stored order.
TEST(NtxIndexTest, CursorStepsMeetEqualKeysInTheirStoredOrderWhateverTheRecordNumbers) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    std::vector<IndexEntry> model;
    for (int k = 0; k < 6; ++k) {
      const int dups = k == 2 ? 1 : 97 + k * 13;
      for (int d = 0; d < dups; ++d) {
        uint32_t r = static_cast<uint32_t>(k * 1000 + (descending ? dups - d : d + 1));
        model.push_back({Key(k * 11, 6), r});
      }
    }
    MemFileSystem fs;
    LayIndexFile(fs, "I.NTX", "KEY", 6, model, 4);
    std::unique_ptr<NtxIndex> x;
    ASSERT_TRUE(NtxIndex::Open(fs, "I.NTX", false, 10000, &x).ok());
    auto same = [&](const NtxCursor& c, size_t i) {
      return c.entry.key == model[i].key && c.entry.recno == model[i].recno;
    };
    NtxCursor c;
    bool found = false;
    ASSERT_TRUE(x->CursorSeek(&c, "", 0, &found).ok());
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_TRUE(found && same(c, i)) << i;
      ASSERT_TRUE(x->CursorNext(&c, &found).ok());
    }
    EXPECT_FALSE(found);
    ASSERT_TRUE(x->CursorLast(&c, &found).ok());
    for (size_t i = model.size(); i-- > 0;) {
      ASSERT_TRUE(found && same(c, i)) << i;
      ASSERT_TRUE(x->CursorPrev(&c, &found).ok());
    }
    EXPECT_FALSE(found);

    // Random steps, falling off either end now and then.
    std::mt19937 random(7);
    ASSERT_TRUE(x->CursorLocate(&c, model[300].key, model[300].recno, &found).ok());
    ASSERT_TRUE(found);
    int64_t at = 300;
    for (int step = 0; step < 20000; ++step) {
      const bool forward = random() % 2 == 0;
      ASSERT_TRUE((forward ? x->CursorNext(&c, &found) : x->CursorPrev(&c, &found)).ok());
      at += forward ? 1 : -1;
      if (at < 0 || at >= static_cast<int64_t>(model.size())) {
        ASSERT_FALSE(found) << step;
        at = static_cast<int64_t>(random() % model.size());
        const IndexEntry& e = model[static_cast<size_t>(at)];
        ASSERT_TRUE(x->CursorLocate(&c, e.key, e.recno, &found).ok());
      }
      ASSERT_TRUE(found && same(c, static_cast<size_t>(at))) << step;
    }
    // A seek lands on the first stored entry of a key, a record not in the index is not found.
    ASSERT_TRUE(x->CursorSeek(&c, Key(33, 6), 0, &found).ok());
    EXPECT_TRUE(found && c.entry.recno == (descending ? 3000u + 97 + 39 : 3001u));
    ASSERT_TRUE(x->CursorLocate(&c, Key(33, 6), 2999, &found).ok());
    EXPECT_FALSE(found);
  }
}

TEST(NtxIndexTest, OpensAndSeeksAnIndexMadeFromTheByteLayout) {
  MemFileSystem fs;
  fs.SetContents("H.NTX", HandMadeIndex());
  std::unique_ptr<NtxIndex> x;
  ASSERT_TRUE(NtxIndex::Open(fs, "H.NTX", false, 5, &x).ok());
  EXPECT_EQ(x->header().expression, " lesson ");
  Entries want = {{"0001", 5}, {"0005", 1}, {"0005", 2}, {"0005", 3}, {"0009", 4}};
  EXPECT_EQ(ReadAll(*x), want);
  IndexEntry e;
  bool found = false;
  ASSERT_TRUE(x->Seek("0005", 0, &e, &found).ok());
  EXPECT_EQ(e.recno, 1u);
  ASSERT_TRUE(x->Seek("0006", 0, &e, &found).ok());
  EXPECT_EQ(e.key, "0009");
  EXPECT_TRUE(CheckIndexFile(fs, "H.NTX", nullptr, false, nullptr).ok());
}

TEST(NtxIndexTest, ThePageCapacityIsTheHeadersForTheCheckerAsForTheEngine) {
  // Writers that round the capacity down to an even number, or pick a smaller one, write sound
  // indexes: the engine reads them by the header, and so must the checker.
  for (int max : {70, 64, 2}) {
    MemFileSystem fs;
    fs.SetContents("H.NTX", HandMadeIndex(max));
    std::unique_ptr<NtxIndex> x;
    ASSERT_TRUE(NtxIndex::Open(fs, "H.NTX", false, 5, &x).ok()) << max;
    EXPECT_EQ(ReadAll(*x).size(), 5u) << max;
    Status s = CheckIndexFile(fs, "H.NTX", nullptr, false, nullptr);
    EXPECT_TRUE(s.ok()) << max << ": " << s.ToString();
  }
}

TEST(NtxIndexTest, DamagedFilesAreCorruptionNeverACrashOrALoop) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"signature", [](std::string& f) { PutU16(&f[0], 9); }},
      {"item size", [](std::string& f) { PutU16(&f[12], 13); }},
      {"max items too big", [](std::string& f) { PutU16(&f[18], 200); }},
      {"root not on a page", [](std::string& f) { PutU32(&f[4], 1000); }},
      {"root past the end", [](std::string& f) { PutU32(&f[4], 8192); }},
      {"count above max", [](std::string& f) { PutU16(&f[2048], 80); }},
      {"offset table twice the same",
       [](std::string& f) { PutU16(&f[2048 + 4], GetU16(&f[2048 + 2])); }},
      {"offset inside the table", [](std::string& f) { PutU16(&f[2048 + 2], 4); }},
      {"record number zero",
       [](std::string& f) { PutU32(&f[2048 + GetU16(&f[2048 + 2]) + 4], 0); }},
      {"record number past the table",
       [](std::string& f) { PutU32(&f[2048 + GetU16(&f[2048 + 2]) + 4], 77); }},
      {"child loops to the root",
       [](std::string& f) {
         PutU32(&f[3072 + GetU16(&f[3072 + 2])], 1024);
         PutU32(&f[3072 + GetU16(&f[3072 + 4])], 1024);
         PutU32(&f[3072 + GetU16(&f[3072 + 6])], 1024);
       }},
      {"branch child is zero", [](std::string& f) { PutU32(&f[1024 + GetU16(&f[1024 + 2])], 0); }},
      {"truncated", [](std::string& f) { f.resize(2500); }},
  };
  for (const Case& c : cases) {
    MemFileSystem fs;
    std::string f = HandMadeIndex();
    c.damage(f);
    fs.SetContents("H.NTX", f);
    std::unique_ptr<NtxIndex> x;
    Status s = NtxIndex::Open(fs, "H.NTX", true, 5, &x);
    if (s.ok()) {
      IndexEntry e;
      bool found = false;
      s = x->First(&e, &found);
      for (int steps = 0; s.ok() && found && steps < 100; ++steps) {
        IndexEntry prev = e;
        s = x->After(prev, &e, &found);
      }
      if (s.ok()) s = x->Last(&e, &found);
      if (s.ok()) s = x->Insert("0007", 5);
    }
    EXPECT_EQ(s.code(), Status::Code::kCorruption) << c.what;
    EXPECT_EQ(s.message(), kIndexCorrupted) << c.what;
    // Without its table the checker cannot know the record count.
    if (std::string(c.what) != "record number past the table") {
      EXPECT_FALSE(CheckIndexFile(fs, "H.NTX", nullptr, false, nullptr).ok()) << c.what;
    }
  }
}

// Pages in the engine's own layout are read where they lie and checked in the parts a look-up
// uses: damage in them still ends every walk, seek or change in Corruption, never a crash or a
// record number that is not there.
TEST(NtxIndexTest, DamagedPagesOfTheOwnLayoutAreCorruptionWhereverTheyAreMet) {
  std::vector<IndexEntry> model;
  for (int i = 0; i < 200; ++i) model.push_back({Key(i, 4), static_cast<uint32_t>(i + 1)});
  MemFileSystem sound;
  LayIndexFile(sound, "F.NTX", "KEY", 4, model, 4);
  const std::string image = sound.Contents("F.NTX");
  const NtxHeader h = NewNtxHeader("KEY", 4, 0, false);
  const uint32_t root = GetU32(&image[4]);
  const uint32_t branch = GetU32(&image[root + NtxFreshSlot(h, 1)]);  // root's second child
  uint32_t leaf = branch;
  while (GetU32(&image[leaf + NtxFreshSlot(h, 0)]) != 0)
    leaf = GetU32(&image[leaf + NtxFreshSlot(h, 0)]);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"leaf record number zero",
       [&](std::string& f) { PutU32(&f[leaf + NtxFreshSlot(h, 1) + 4], 0); }},
      {"leaf record number past the table",
       [&](std::string& f) { PutU32(&f[leaf + NtxFreshSlot(h, 2) + 4], 201); }},
      {"branch record number zero",
       [&](std::string& f) { PutU32(&f[branch + NtxFreshSlot(h, 0) + 4], 0); }},
      {"branch child zero", [&](std::string& f) { PutU32(&f[branch + NtxFreshSlot(h, 1)], 0); }},
      {"branch child off a page",
       [&](std::string& f) { PutU32(&f[branch + NtxFreshSlot(h, 1)], 1500); }},
      {"branch child past the end",
       [&](std::string& f) { PutU32(&f[branch + NtxFreshSlot(h, 1)], 1u << 30); }},
      {"branch child loops to the root",
       [&](std::string& f) { PutU32(&f[branch + NtxFreshSlot(h, 1)], root); }},
      {"count above max", [&](std::string& f) { PutU16(&f[leaf], 80); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemFileSystem fs;
    std::string f = image;
    c.damage(f);
    fs.SetContents("F.NTX", f);
    std::unique_ptr<NtxIndex> x;
    ASSERT_TRUE(NtxIndex::Open(fs, "F.NTX", true, 200, &x).ok());
    // Forward, backward, and a seek of every key: each either stops at the damage or meets
    // only entries that are in the model.
    NtxCursor cur;
    bool found = false;
    Status walk = x->CursorSeek(&cur, "", 0, &found);
    size_t steps = 0;
    for (; walk.ok() && found && steps <= model.size(); ++steps) {
      EXPECT_GE(cur.entry.recno, 1u);
      EXPECT_LE(cur.entry.recno, 200u);
      walk = x->CursorNext(&cur, &found);
    }
    EXPECT_EQ(walk.code(), Status::Code::kCorruption);
    Status back = x->CursorLast(&cur, &found);
    for (steps = 0; back.ok() && found && steps <= model.size(); ++steps)
      back = x->CursorPrev(&cur, &found);
    EXPECT_EQ(back.code(), Status::Code::kCorruption);
    bool seeks_failed = false;
    for (const IndexEntry& e : model) {
      IndexEntry got;
      Status s = x->Seek(e.key, 0, &got, &found);
      if (!s.ok()) {
        EXPECT_EQ(s.code(), Status::Code::kCorruption);
        seeks_failed = true;
      } else if (found) {
        EXPECT_GE(got.recno, 1u);
        EXPECT_LE(got.recno, 200u);
      }
    }
    EXPECT_TRUE(seeks_failed);
    // A change along the damaged path checks the page whole first.
    Status change = Status::OK();
    for (size_t i = 0; change.ok() && i < model.size(); i += 7) {
      change = x->Remove(model[i].key, model[i].recno);
      if (change.ok()) change = x->Insert(model[i].key, model[i].recno);
    }
    EXPECT_EQ(change.code(), Status::Code::kCorruption);
  }
}

}  // namespace
}  // namespace platform
