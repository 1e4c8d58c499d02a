#include "platform/db/table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/db/coding.h"
#include "platform/db/db_test_util.h"
#include "platform/db/in_place_change.h"
#include "platform/db/memo_format.h"

namespace platform {
namespace {

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        Table::Create(fs_, "T.DAT", "T.DBT", PlanFields(), Date::FromDtos("20260101")).ok());
  }
  std::unique_ptr<Table> Open(bool writable = true) {
    std::unique_ptr<Table> t;
    Status s = Table::Open(fs_, "T.DAT", "T.DBT", writable, &t);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return t;
  }
  MemFileSystem fs_;
};

TEST_F(TableTest, NewTableAndMemoFileHaveTheEmptyLayout) {
  std::string t = fs_.Contents("T.DAT");
  ASSERT_EQ(t.size(), 386u);  // header + terminator + end-of-file byte
  EXPECT_EQ(t[384], 0x0D);
  EXPECT_EQ(t[385], 0x1A);
  std::string m = fs_.Contents("T.DBT");
  ASSERT_EQ(m.size(), 512u);
  EXPECT_EQ(GetU32(m.data()), 1u);
}

TEST_F(TableTest, AppendWritesTheRecordTheEndByteAndThenTheCount) {
  auto t = Open();
  t->set_today(Date::FromDtos("20261221"));
  std::string rec = t->BlankRecord();
  ASSERT_TRUE(t->Set(rec.data(), 0, std::string("Fractions")).ok());
  ASSERT_TRUE(t->Set(rec.data(), 5, 42.0).ok());
  ASSERT_TRUE(t->Append(rec.data()).ok());
  ASSERT_TRUE(t->Append(t->BlankRecord().data()).ok());
  std::string bytes = fs_.Contents("T.DAT");
  ASSERT_EQ(bytes.size(), 385u + 2 * 133 + 1);
  EXPECT_EQ(GetU32(&bytes[4]), 2u);
  EXPECT_EQ(bytes.substr(1, 3), std::string("\x7E\x0C\x15", 3));
  EXPECT_EQ(bytes.substr(386, 9), "Fractions");
  EXPECT_EQ(bytes.back(), 0x1A);

  auto again = Open(false);
  ASSERT_EQ(again->count(), 2u);
  std::string back(133, '\0');
  ASSERT_TRUE(again->Read(1, back.data()).ok());
  Value v;
  ASSERT_TRUE(again->Get(back.data(), again->FieldIndex("lesson"), &v).ok());
  EXPECT_EQ(v, Value(42.0));
}

TEST_F(TableTest, MemoTextsTakeWholeBlocksAndAreReadBackUpToTheTerminator) {
  auto t = Open();
  struct Case {
    size_t length;
    uint32_t blocks;
  };
  const Case cases[] = {{509, 1}, {510, 1}, {511, 2}, {1022, 2}, {1023, 3}};
  uint32_t expect_block = 1;
  for (const Case& c : cases) {
    std::string text(c.length, 'x');
    text[0] = '\x8D';  // soft return pair kept as stored
    text[1] = '\n';
    uint32_t block = 0;
    ASSERT_TRUE(t->AppendMemo(text, &block).ok());
    EXPECT_EQ(block, expect_block) << c.length;
    expect_block += c.blocks;
    std::string back;
    ASSERT_TRUE(t->ReadMemo(block, &back).ok());
    EXPECT_EQ(back, text);
  }
  EXPECT_EQ(GetU32(fs_.Contents("T.DBT").data()), expect_block);
  // The file ends right after the last terminator, mid-block; the next memo pads first.
  uint32_t block = 0;
  ASSERT_TRUE(t->AppendMemo("a\x1A"
                            "b",
                            &block)
                  .ok());
  std::string back;
  ASSERT_TRUE(t->ReadMemo(block, &back).ok());
  EXPECT_EQ(back, "ab");
  EXPECT_EQ(fs_.Contents("T.DBT").size(), block * 512u + 4);
}

TEST_F(TableTest, AMemoViewIsTheTextAReadGivesWhereverTheTextLies) {
  auto t = Open();
  const std::string texts[] = {"short",
                               std::string(1400, 'a'),
                               std::string(3000, 'b'),
                               "after the long one",
                               std::string(70000, 'c'),
                               "last"};
  std::vector<uint32_t> blocks;
  for (const std::string& text : texts) {
    uint32_t block = 0;
    ASSERT_TRUE(t->AppendMemo(text, &block).ok());
    blocks.push_back(block);
  }
  auto t2 = Open(false);  // a fresh reader with nothing read yet
  std::string spill;
  std::string_view view;
  struct Case {
    uint32_t first, last;  // read ahead first, when first is not 0
    size_t text;
  };
  const Case cases[] = {
      {0, 0, 0},                  // nothing read ahead
      {blocks[0], blocks[3], 1},  // inside the read
      {blocks[0], blocks[3], 2},  // running past its end
      {blocks[0], blocks[3], 3},  // the window moved on
      {blocks[4], blocks[5], 4},  // far longer than any read ahead
      {blocks[4], blocks[5], 5},
      {blocks[5], blocks[5], 5},  // the last text, the file ends behind it
  };
  for (const Case& c : cases) {
    if (c.first != 0) {
      ASSERT_TRUE(t2->PrefetchMemo(c.first, c.last).ok());
    }
    ASSERT_TRUE(t2->ViewMemo(blocks[c.text], &spill, &view).ok()) << c.text;
    EXPECT_EQ(view, texts[c.text]) << c.text;
  }
  ASSERT_TRUE(t2->ViewMemo(0, &spill, &view).ok());
  EXPECT_TRUE(view.empty());
  for (uint32_t bad : {blocks[5] + 1, 999999u}) {
    EXPECT_EQ(t2->ViewMemo(bad, &spill, &view).message(), kMemoDamaged) << bad;
  }
}

TEST_F(TableTest, MemoViewsGiveTheTextsReadGivesInAndAcrossTheReadWindow) {
  auto t = Open();
  // A short text, one that runs past a prefetched window's end, one past the window, and a
  // text whose last block the file ends in.
  const std::string texts[] = {"alpha", std::string(3000, 'l') + "end", "omega",
                               std::string(700, 'z')};
  uint32_t blocks[4];
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(t->AppendMemo(texts[i], &blocks[i]).ok());
  t = Open(false);
  std::string scratch, read;
  std::string_view view;
  // Scattered order, each after a prefetch of its own and its neighbour's blocks, then once
  // more with the window left where the last read put it.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i : {2, 0, 1, 3, 1}) {
      if (pass == 0) {
        ASSERT_TRUE(t->PrefetchMemo(blocks[i], blocks[i]).ok());
      }
      ASSERT_TRUE(t->ViewMemo(blocks[i], &scratch, &view).ok()) << i;
      EXPECT_EQ(view, texts[i]) << i;
      ASSERT_TRUE(t->ReadMemo(blocks[i], &read).ok());
      EXPECT_EQ(read, texts[i]) << i;
    }
  }
  ASSERT_TRUE(t->ViewMemo(0, &scratch, &view).ok());
  EXPECT_TRUE(view.empty());
  EXPECT_EQ(t->ViewMemo(blocks[3] + 2, &scratch, &view).message(), kMemoDamaged);
  EXPECT_EQ(t->ViewMemo(999999, &scratch, &view).message(), kMemoDamaged);
}

TEST_F(TableTest, DamagedMemoReferencesAreReportedNotRead) {
  auto t = Open();
  uint32_t block = 0;
  ASSERT_TRUE(t->AppendMemo("text", &block).ok());
  std::string text;
  EXPECT_EQ(t->ReadMemo(2, &text).message(), kMemoDamaged);       // at next free
  EXPECT_EQ(t->ReadMemo(999999, &text).message(), kMemoDamaged);  // past the end
  std::string rec = t->BlankRecord();
  std::memcpy(&rec[1 + 30 + 30 + 8 + 8 + 2 + 4], "   x12    ", 10);
  Value v;
  EXPECT_EQ(t->Get(rec.data(), 6, &v).message(), kMemoDamaged);
}

TEST_F(TableTest, CountBeyondTheRecordsOpensWhatIsThereAndRefusesWrites) {
  {
    auto t = Open();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(t->Append(t->BlankRecord().data()).ok());
  }
  fs_.Shrink("T.DAT", 385 + 2 * 133 + 50);  // the third record half gone
  auto t = Open();
  EXPECT_EQ(t->count(), 2u);
  EXPECT_TRUE(t->needs_repair());
  std::string before = fs_.Contents("T.DAT");
  EXPECT_FALSE(t->Append(t->BlankRecord().data()).ok());
  EXPECT_FALSE(t->Write(1, t->BlankRecord().data()).ok());
  EXPECT_EQ(fs_.Contents("T.DAT"), before);
}

TEST_F(TableTest, CopiedRecordsAreTheRecordsReadGivesCutAtWhatTheFileHolds) {
  auto t = Open();
  for (const char* title : {"A", "B", "C"}) {
    std::string rec = t->BlankRecord();
    ASSERT_TRUE(t->Set(rec.data(), 0, std::string(title)).ok());
    ASSERT_TRUE(t->Append(rec.data()).ok());
  }
  std::string read(2 * 133, '\0'), copied(4 * 133, '\0');
  ASSERT_TRUE(t->Read(2, read.data()).ok());
  ASSERT_TRUE(t->Read(3, read.data() + 133).ok());
  uint32_t n = 0;
  ASSERT_TRUE(t->CopyRecords(2, 4, copied.data(), &n).ok());  // asked past the last record
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(copied.substr(0, 2 * 133), read);
  EXPECT_EQ(t->CopyRecords(4, 1, copied.data(), &n).code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(t->CopyRecords(1, 0, copied.data(), &n).code(), Status::Code::kInvalidArgument);
  // The file cut short under an open table: what is left, then damage.
  fs_.Shrink("T.DAT", 385 + 133 + 50);
  ASSERT_TRUE(t->CopyRecords(1, 3, copied.data(), &n).ok());
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(t->CopyRecords(2, 2, copied.data(), &n).code(), Status::Code::kCorruption);
  EXPECT_EQ(n, 0u);
}

TEST_F(TableTest, ToleratesTheVariantsOtherWritersLeave) {
  {
    auto t = Open();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(t->Append(t->BlankRecord().data()).ok());
  }
  // Two-byte terminator (header one longer), no end-of-file byte, junk in reserved bytes.
  std::string b = fs_.Contents("T.DAT");
  b.insert(385, 1, '\0');
  PutU16(&b[8], 386);
  b.pop_back();
  b[12] = '\x55';
  b[32 + 12] = '\x77';
  fs_.SetContents("T.DAT", b);
  auto t = Open();
  EXPECT_EQ(t->count(), 2u);
  EXPECT_EQ(t->header_length(), 386);
  std::string rec(133, '\0');
  EXPECT_TRUE(t->Read(2, rec.data()).ok());
  // The first change restores exactly one end-of-file byte after the last record.
  ASSERT_TRUE(t->Write(1, rec.data()).ok());
  EXPECT_EQ(fs_.Contents("T.DAT").size(), 386u + 2 * 133 + 1);
  EXPECT_EQ(fs_.Contents("T.DAT").back(), 0x1A);
}

TEST_F(TableTest, MissingOrTruncatedFilesFailToOpen) {
  std::unique_ptr<Table> t;
  EXPECT_EQ(Table::Open(fs_, "NONE.DAT", "NONE.DBT", true, &t).code(), Status::Code::kNotFound);
  ASSERT_TRUE(fs_.Remove("T.DBT").ok());
  EXPECT_EQ(Table::Open(fs_, "T.DAT", "T.DBT", true, &t).code(), Status::Code::kNotFound);
  fs_.SetContents("T.DBT", EncodeMemoHeader(1));
  fs_.Shrink("T.DAT", 200);
  EXPECT_EQ(Table::Open(fs_, "T.DAT", "T.DBT", true, &t).code(), Status::Code::kCorruption);
  fs_.Shrink("T.DAT", 10);
  EXPECT_EQ(Table::Open(fs_, "T.DAT", "T.DBT", true, &t).code(), Status::Code::kCorruption);
}

// What an open finishes of a change made in place that a stop cut short: a live cut-back
// record puts the memo file back as it was (gathered appends included), a retired one is only
// removed; a live redo log is written into the table, and a damaged one is refused, not
// written, and kept.
TEST_F(TableTest, AnOpenFinishesAChangeMadeInPlaceOrRefusesADamagedLog) {
  {
    auto t = Open();
    uint32_t block = 0;
    ASSERT_TRUE(t->AppendMemo("kept", &block).ok());
    ASSERT_TRUE(t->Append(t->BlankRecord().data()).ok());
    ASSERT_TRUE(t->Sync().ok());
  }
  const std::string memo = fs_.Contents("T.DBT"), table = fs_.Contents("T.DAT");
  ASSERT_TRUE(WriteMemoCutBack(fs_, "T.DAT", "T.DBT").ok());
  {
    // Appended as a copy appends: through the memo file alone, as an open of its table would
    // cut it back at once.
    std::unique_ptr<MemoFile> m;
    ASSERT_TRUE(MemoFile::Open(fs_, "T.DBT", true, &m).ok());
    m->GatherAppends();
    uint32_t block = 0;
    ASSERT_TRUE(m->Append(std::string(3000, 'x'), &block).ok());
    ASSERT_TRUE(m->Sync().ok());
  }
  ASSERT_GT(fs_.Contents("T.DBT").size(), memo.size());
  Open();
  EXPECT_EQ(fs_.Contents("T.DBT"), memo);
  EXPECT_FALSE(fs_.Exists(MemoCutBackPath("T.DAT")));

  fs_.SetContents(RetiredMemoCutBackPath("T.DAT"), "size 1\nnext-free 1\nend\n");
  Open();
  EXPECT_EQ(fs_.Contents("T.DBT"), memo);
  EXPECT_FALSE(fs_.Exists(RetiredMemoCutBackPath("T.DAT")));

  const std::vector<FilePatch> patches = {{386, "Fractions"}, {1, std::string("\x7F\x01\x02", 3)}};
  ASSERT_TRUE(WriteRedoLog(fs_, "T.RDO.new", patches).ok());
  std::string log = fs_.Contents("T.RDO.new");
  log[12] ^= 1;  // a byte of the first patch
  fs_.SetContents(TableRedoPath("T.DAT"), log);
  std::unique_ptr<Table> refused;
  EXPECT_EQ(Table::Open(fs_, "T.DAT", "T.DBT", false, &refused).code(), Status::Code::kCorruption);
  EXPECT_EQ(fs_.Contents("T.DAT"), table);
  EXPECT_TRUE(fs_.Exists(TableRedoPath("T.DAT")));

  ASSERT_TRUE(fs_.Rename("T.RDO.new", TableRedoPath("T.DAT")).ok());
  Open(false);
  std::string want = table;
  want.replace(386, 9, "Fractions");
  want.replace(1, 3, "\x7F\x01\x02");
  EXPECT_EQ(fs_.Contents("T.DAT"), want);
  EXPECT_FALSE(fs_.Exists(TableRedoPath("T.DAT")));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The memo file's reads counted: how many, and how many bytes.
class CountingFileSystem : public MemFileSystem {
 public:
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    Status s = MemFileSystem::Open(path, mode, file);
    if (s.ok() && path.size() > 4 && path.substr(path.size() - 4) == ".DBT") {
      *file = std::make_unique<Counted>(std::move(*file), this);
    }
    return s;
  }
  uint64_t reads = 0, bytes = 0;

 private:
  class Counted : public File {
   public:
    Counted(std::unique_ptr<File> f, CountingFileSystem* fs) : f_(std::move(f)), fs_(fs) {}
    Status Read(uint64_t offset, size_t n, char* dst, size_t* got) override {
      ++fs_->reads;
      fs_->bytes += n;
      return f_->Read(offset, n, dst, got);
    }
    Status Write(uint64_t offset, std::string_view data) override {
      return f_->Write(offset, data);
    }
    Status Size(uint64_t* size) override { return f_->Size(size); }
    Status Truncate(uint64_t size) override { return f_->Truncate(size); }
    Status Sync() override { return f_->Sync(); }

   private:
    std::unique_ptr<File> f_;
    CountingFileSystem* fs_;
  };
};

TEST(MemoReadAheadTest, OnlyTextsReadOneAfterAnotherComeInGrowingReads) {
  CountingFileSystem fs;
  ASSERT_TRUE(Table::Create(fs, "T.DAT", "T.DBT", PlanFields(), Date::FromDtos("20260101")).ok());
  std::vector<uint32_t> blocks;
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(fs, "T.DAT", "T.DBT", true, &t).ok());
    for (int i = 0; i < 300; ++i) {  // two blocks each
      uint32_t block = 0;
      ASSERT_TRUE(t->AppendMemo(std::string(1000, static_cast<char>('a' + i % 26)), &block).ok());
      blocks.push_back(block);
    }
  }
  struct Case {
    const char* what;
    size_t step;          // every step-th text, in file order
    uint64_t most_reads;  // of the memo file, besides opening it
    uint64_t most_bytes;
  } cases[] = {
      // One after another: each read twice the one before, the file in a few reads.
      {"every text", 1, 8, 600 * 1024},
      // 50 KB apart, as a few plans of a week lie: each text alone, not what lies between.
      {"every 25th text", 25, 12, 12 * 2048},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(fs, "T.DAT", "T.DBT", false, &t).ok());
    fs.reads = fs.bytes = 0;
    std::string text;
    for (size_t i = 0; i < blocks.size(); i += c.step) {
      ASSERT_TRUE(t->ReadMemo(blocks[i], &text).ok());
      EXPECT_EQ(text, std::string(1000, static_cast<char>('a' + i % 26)));
    }
    EXPECT_LE(fs.reads, c.most_reads) << c.what;
    EXPECT_LE(fs.bytes, c.most_bytes) << c.what;
  }
}

}  // namespace
}  // namespace platform
