/*
 * Tests carrying an old index over to a packed table against an index built from scratch. Each
 * case starts from the sound entries of 700 records, may damage them, lays them out as a file and
 * then plays the pack's pass with Drop, Keep and KeysTaken before it calls Write. A carried index
 * is published and must equal the file that KeySorter and NtxIndex::Build give for the same kept
 * records; a refusal must leave the old file's bytes alone. The cases run on one thread, so
 * KeysTaken has to come before Write, which waits for it.
 */
#include "platform/db/index_carry_over.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/db/key_sorter.h"
#include "platform/db/ntx_test_layout.h"
#include "platform/dos/mem_file_system.h"

namespace platform {
namespace {

constexpr int kKeySize = 6;
constexpr uint32_t kRecords = 700;  // three levels of pages at 8 entries a page

// Record 1 gives 37 % 23 = 14, so "K14", and record 24 gives the same key again. Each of the 23
// keys has 30 or 31 records, against 8 entries a page. Keys sort as text, so "K10" comes before
// "K2".
std::string KeyOf(uint32_t recno) {  // few distinct keys: runs of equal keys cross pages
  std::string k = "K" + std::to_string((recno * 37) % 23);
  k.resize(kKeySize, ' ');
  return k;
}

// Every record's entry in (key, record number) order, as a sound index holds them.
std::vector<IndexEntry> SoundEntries() {
  std::vector<IndexEntry> e;
  for (uint32_t r = 1; r <= kRecords; ++r) e.push_back({KeyOf(r), r});
  std::sort(e.begin(), e.end(), [](const IndexEntry& a, const IndexEntry& b) {
    return a.key != b.key ? a.key < b.key : a.recno < b.recno;
  });
  return e;
}

// The index a build from the packed table writes: every kept record, renumbered, sorted.
std::string RebuiltBytes(MemFileSystem& fs, const std::set<uint32_t>& dropped,
                         const NtxHeader& header) {
  KeySorter keys(fs, "c/R.SRT", kKeySize);
  // Counts kept records only, as the packed table numbers them: with 1 and 2 dropped, record 3 is
  // added as 1.
  uint32_t fresh = 0;
  for (uint32_t r = 1; r <= kRecords; ++r) {
    if (dropped.count(r) == 0) {
      EXPECT_TRUE(keys.Add(KeyOf(r).data(), ++fresh).ok());
    }
  }
  EXPECT_TRUE(keys.Finish().ok());
  EXPECT_TRUE(NtxIndex::Build(fs, "c/R.NTX", header, keys).ok());
  return fs.Contents("c/R.NTX");
}

// Carried over only when the old index holds exactly the kept records' keys in order: then it
// is byte for byte the rebuilt index; any other old index is refused and stays as it was.
TEST(IndexCarryOverTest, CarriesOnlyAnIndexHoldingTheKeptRecordsInOrder) {
  using Entries = std::vector<IndexEntry>;
  struct Case {
    const char* name;
    std::set<uint32_t> dropped;
    std::function<void(Entries&)> damage;  // none: the sound index
    bool carried;
  };
  // Makes the amount a number is lowered by vary along the table: record 3 becomes 1 (two dropped
  // below it), while 351 becomes 348 (three dropped below it).
  const std::set<uint32_t> some = {1, 2, 350, 699, 700};
  auto find = [](Entries& e, uint32_t recno) {
    return std::find_if(e.begin(), e.end(), [&](const IndexEntry& x) { return x.recno == recno; });
  };
  const Case cases[] = {
      {"one record dropped", {350}, nullptr, true},
      {"records dropped at both ends and in runs", some, nullptr, true},
      {"nothing dropped", {}, nullptr, true},
      {"a dropped record's entry missing", some, [&](Entries& e) { e.erase(find(e, 350)); }, true},
      {"a kept record's entry missing", some, [&](Entries& e) { e.erase(find(e, 351)); }, false},
      {"a kept record twice", some, [&](Entries& e) { e.insert(find(e, 10), *find(e, 10)); },
       false},
      {"a kept record's entry under another key, in its place in the order", some,
       [&](Entries& e) {
         size_t last = 0;  // the first key's last entry
         while (e[last + 1].key == e[0].key) ++last;
         // The last blank (0x20) becomes '!' (0x21), so the entry still sorts after the other "K0"
         // entries and before "K1". Order and number of entries stay right, which leaves the hash
         // sum to tell the difference.
         e[last].key.back() = '!';
       },
       false},
      {"a kept record's entry renumbered to a dropped one", some,
       [&](Entries& e) { find(e, 3)->recno = 2; }, false},
      {"equal keys in descending record order", some,
       [&](Entries& e) {
         // These are the same entries, so their sum is unchanged; this case rests on the check of
         // the order.
         std::stable_sort(e.begin(), e.end(), [](const IndexEntry& a, const IndexEntry& b) {
           return a.key != b.key ? a.key < b.key : a.recno > b.recno;
         });
       },
       false},
      {"two keys out of order", some, [&](Entries& e) { std::swap(e[100].key, e[400].key); },
       false},
      {"an entry after the last kept record's", some,
       [&](Entries& e) {
         // Record 5 already has its entry. The extra one sorts last, so the order holds and there
         // is just one entry too many.
         e.push_back({std::string(kKeySize, 'Z'), 5});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemFileSystem fs;
    fs.AddDirectory("c");
    Entries entries = SoundEntries();
    if (c.damage) c.damage(entries);
    LayIndexFile(fs, "c/X.NTX", "TITLE", kKeySize, entries, 8);
    const std::string before = fs.Contents("c/X.NTX");
    const NtxHeader header = NewNtxHeader("TITLE", kKeySize, 0, false);
    std::unique_ptr<NtxIndex> old;
    ASSERT_TRUE(NtxIndex::Open(fs, "c/X.NTX", true, kRecords, &old).ok());
    IndexCarryOver carry;
    // Keep numbers the records by counting its calls, so the loop must run in ascending record
    // order.
    for (uint32_t r = 1; r <= kRecords; ++r) {
      if (c.dropped.count(r) != 0) {
        carry.Drop(r);
      } else {
        carry.Keep(KeyOf(r));
      }
    }
    carry.KeysTaken(true);
    NtxUnpublished built;
    Status s = carry.Write(fs, *old, kRecords, "c/X.NTX", header, &built);
    // Publish renames the new file over the path the old index was opened from, so the old index
    // is closed first.
    old.reset();
    if (s.ok()) s = built.Publish();
    EXPECT_EQ(s.ok(), c.carried) << s.ToString();
    if (c.carried) {
      EXPECT_TRUE(fs.Contents("c/X.NTX") == RebuiltBytes(fs, c.dropped, header));
    } else {
      EXPECT_EQ(s.fault(), Fault::kIndexCorrupted);
      EXPECT_TRUE(fs.Contents("c/X.NTX") == before);
    }
    // No file of this name may remain, whether the index was published or refused.
    EXPECT_FALSE(fs.Exists("c/X.NTX.$$$"));
  }
}

TEST(IndexCarryOverTest, AUniqueIndexOrAnEmptyTableIsLeftForARebuild) {
  MemFileSystem fs;
  fs.AddDirectory("c");
  LayIndexFile(fs, "c/X.NTX", "TITLE", kKeySize, SoundEntries(), 8);
  std::unique_ptr<NtxIndex> old;
  ASSERT_TRUE(NtxIndex::Open(fs, "c/X.NTX", true, kRecords, &old).ok());
  // `every` plays a pack that drops nothing, `none` one that keeps nothing and so leaves an empty
  // table.
  IndexCarryOver every, none;
  for (uint32_t r = 1; r <= kRecords; ++r) {
    every.Keep(KeyOf(r));
    none.Drop(r);
  }
  every.KeysTaken(true);
  none.KeysTaken(true);
  NtxUnpublished built;
  EXPECT_FALSE(
      every.Write(fs, *old, kRecords, "c/X.NTX", NewNtxHeader("TITLE", kKeySize, 0, true), &built)
          .ok());
  EXPECT_FALSE(
      none.Write(fs, *old, kRecords, "c/X.NTX", NewNtxHeader("TITLE", kKeySize, 0, false), &built)
          .ok());
  // The new header asks for keys of 7 bytes while the old index holds keys of 6, so its entries
  // don't fit.
  EXPECT_FALSE(every
                   .Write(fs, *old, kRecords, "c/X.NTX",
                          NewNtxHeader("TITLE", kKeySize + 1, 0, false), &built)
                   .ok());
  // All three refusals share `built`, so one check at the end covers them.
  EXPECT_FALSE(built.written());
}

}  // namespace
}  // namespace platform
