// The swap journal: what it puts in place, what it refuses to decide, and who may replay it.
#include "platform/db/file_swap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/table.h"
#include "platform/dos/mem_file_system.h"

namespace platform {
namespace {

// A table "d/PLANS.DBF" with its memo file and the rebuilt pair under the work names; the
// journal of the swap that puts the rebuilt pair in place, written but not replayed (as a
// rebuild killed just after writing it leaves it).
class FileSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.AddDirectory("d");
    fs_.SetContents("d/PLANS.DBF", "old table, count 5");
    fs_.SetContents("d/PLANS.DBT", "old memo file");
    fs_.SetContents("d/TEMP.DBF", "new table, count 5");
    fs_.SetContents("d/TEMP.DBT", "new memo file");
  }
  // The journal SwapInFiles writes for the files as they are, left as a stop before its
  // first rename leaves it: caught on a copy of the files whose removal of it keeps it.
  void WriteJournalOnly() {
    struct KeepJournal : MemFileSystem {
      Status Remove(const std::string& path) override {
        return path == kJournal ? Status::OK() : MemFileSystem::Remove(path);
      }
    } keep;
    keep.AddDirectory("d");
    for (const char* p : {"d/PLANS.DBF", "d/PLANS.DBT", "d/TEMP.DBF", "d/TEMP.DBT"}) {
      keep.SetContents(p, fs_.Contents(p));
    }
    ASSERT_TRUE(SwapInFiles(keep, kJournal, kRenames).ok());
    journal_text_ = keep.Contents(kJournal);
    fs_.SetContents(kJournal, journal_text_);
  }
  SwapState State() {
    PendingSwap swap;
    EXPECT_TRUE(InspectPendingSwap(fs_, kJournal, &swap).ok());
    why_ = swap.why;
    return swap.state;
  }

  static constexpr const char* kJournal = "d/PLANS.DBF.SWP";
  inline static const std::vector<std::pair<std::string, std::string>> kRenames = {
      {"d/TEMP.DBT", "d/PLANS.DBT"}, {"d/TEMP.DBF", "d/PLANS.DBF"}};
  MemFileSystem fs_;
  std::string journal_text_, why_;
};

TEST_F(FileSwapTest, ASwapPutsTheNewFilesInPlaceAndLeavesNoJournal) {
  ASSERT_TRUE(SwapInFiles(fs_, kJournal, kRenames).ok());
  EXPECT_EQ(fs_.Contents("d/PLANS.DBF"), "new table, count 5");
  EXPECT_EQ(fs_.Contents("d/PLANS.DBT"), "new memo file");
  EXPECT_FALSE(fs_.Exists("d/TEMP.DBF"));
  EXPECT_FALSE(fs_.Exists(kJournal));
}

// Where the stop came: before the renames, between them, after them (the journal's removal
// not yet durable). Each is finished by the next holder of the lock.
TEST_F(FileSwapTest, AJournalLeftAtAnyStepIsFinishedByTheHolderOfTheLock) {
  for (int done = 0; done <= 2; ++done) {
    SCOPED_TRACE(done);
    SetUp();
    WriteJournalOnly();
    for (int i = 0; i < done; ++i)
      ASSERT_TRUE(fs_.Rename(kRenames[i].first, kRenames[i].second).ok());
    EXPECT_EQ(State(), done == 2 ? SwapState::kDone : SwapState::kPending);
    ASSERT_TRUE(FinishPendingSwap(fs_, kJournal).ok());
    EXPECT_EQ(fs_.Contents("d/PLANS.DBF"), "new table, count 5");
    EXPECT_EQ(fs_.Contents("d/PLANS.DBT"), "new memo file");
    EXPECT_FALSE(fs_.Exists(kJournal));
  }
}

// A reader without the lock changes nothing and reads the new files where they wait.
TEST_F(FileSwapTest, AReadOnlyOpenNeverReplaysAndReadsTheNewFiles) {
  std::vector<FieldDesc> fields = {{"TITLE", 'C', 10, 0}, {"METHOD", 'M', 10, 0}};
  ASSERT_TRUE(
      Table::Create(fs_, "d/TEMP.DBF", "d/TEMP.DBT", fields, Date::FromDtos("20260101")).ok());
  WriteJournalOnly();
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(fs_, "d/PLANS.DBF", "d/PLANS.DBT", false, &t).ok());
  EXPECT_EQ(t->fields().size(), 2u);
  EXPECT_TRUE(fs_.Exists(kJournal));
  EXPECT_EQ(fs_.Contents("d/PLANS.DBF"), "old table, count 5");
  t.reset();
  ASSERT_TRUE(Table::Open(fs_, "d/PLANS.DBF", "d/PLANS.DBT", true, &t).ok());
  EXPECT_FALSE(fs_.Exists(kJournal));
  EXPECT_FALSE(fs_.Exists("d/TEMP.DBF"));
}

// What the journal cannot decide is refused and kept, files and journal alike, and said.
TEST_F(FileSwapTest, FilesThatAreNotWhatTheJournalPromisedAreLeftForAChoice) {
  struct Case {
    const char* what;
    std::function<void(MemFileSystem&, const std::string& journal)> change;
    const char* why;  // a part of what is said
  };
  const Case cases[] = {
      {"a damaged journal",
       [](MemFileSystem& fs, const std::string&) { fs.SetByte(kJournal, 12, 'X'); }, "damaged"},
      {"a journal cut short",
       [](MemFileSystem& fs, const std::string& journal) {
         fs.Shrink(kJournal, journal.size() - 3);
       },
       "cut short"},
      {"the new table deleted by hand after the memo rename",
       [](MemFileSystem& fs, const std::string&) {
         ASSERT_TRUE(fs.Rename("d/TEMP.DBT", "d/PLANS.DBT").ok());
         ASSERT_TRUE(fs.Remove("d/TEMP.DBF").ok());
       },
       "TEMP.DBF is gone while PLANS.DBF is still the file it was to replace"},
      {"a table copied back by hand while the swap waits",
       [](MemFileSystem& fs, const std::string&) {
         fs.SetContents("d/PLANS.DBF", "a backup, count 4");
       },
       "PLANS.DBF was changed or put in place by hand"},
      {"a new file changed after the journal",
       [](MemFileSystem& fs, const std::string&) {
         fs.SetContents("d/TEMP.DBF", "new table, count 6");
       },
       "TEMP.DBF is not the file the rebuild wrote"},
      {"a journal line naming an absolute path",
       [](MemFileSystem& fs, const std::string&) {
         fs.SetContents(kJournal, "d/TEMP.DBF\t/etc/passwd\nend\n");
       },
       "outside its directory"},
      {"a journal of the earlier form naming a path up",
       [](MemFileSystem& fs, const std::string&) {
         fs.SetContents(kJournal, "TEMP.DBF\t../PLANS.DBF\nend\n");
       },
       "outside its directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    WriteJournalOnly();
    c.change(fs_, journal_text_);
    const std::string table = fs_.Contents("d/PLANS.DBF"), journal = fs_.Contents(kJournal);
    EXPECT_EQ(State(), SwapState::kUndecided);
    EXPECT_NE(why_.find(c.why), std::string::npos) << why_;
    Status s = FinishPendingSwap(fs_, kJournal);
    EXPECT_EQ(s.fault(), Fault::kSwapUndecided) << s.ToString();
    std::unique_ptr<Table> t;
    EXPECT_EQ(Table::Open(fs_, "d/PLANS.DBF", "d/PLANS.DBT", false, &t).fault(),
              Fault::kSwapUndecided);
    EXPECT_EQ(fs_.Contents("d/PLANS.DBF"), table);
    EXPECT_EQ(fs_.Contents(kJournal), journal);
  }
}

// The journal of the previous version (names, then "end") is replayed when which renames are
// done can be told from which new files are still there.
TEST_F(FileSwapTest, AJournalOfTheEarlierFormIsReplayedWhenItIsUnambiguous) {
  const std::string legacy = "TEMP.DBT\tPLANS.DBT\nTEMP.DBF\tPLANS.DBF\nend\n";
  struct Case {
    bool memo_done;
    bool table_gone;
    SwapState state;
  };
  for (const Case& c :
       {Case{false, false, SwapState::kPending}, Case{true, false, SwapState::kPending},
        Case{false, true, SwapState::kUndecided}}) {
    SetUp();
    fs_.SetContents(kJournal, legacy);
    if (c.memo_done) {
      ASSERT_TRUE(fs_.Rename("d/TEMP.DBT", "d/PLANS.DBT").ok());
    }
    if (c.table_gone) {
      ASSERT_TRUE(fs_.Remove("d/TEMP.DBF").ok());
    }
    ASSERT_EQ(State(), c.state) << why_;
    if (c.state != SwapState::kPending) continue;
    ASSERT_TRUE(FinishPendingSwap(fs_, kJournal).ok());
    EXPECT_EQ(fs_.Contents("d/PLANS.DBF"), "new table, count 5");
    EXPECT_EQ(fs_.Contents("d/PLANS.DBT"), "new memo file");
    EXPECT_FALSE(fs_.Exists(kJournal));
  }
}

TEST_F(FileSwapTest, TheJournalNamesOnlyFilesBesideIt) {
  fs_.AddDirectory("e");
  fs_.SetContents("e/TEMP.DBF", "elsewhere");
  EXPECT_EQ(SwapInFiles(fs_, kJournal, {{"e/TEMP.DBF", "d/PLANS.DBF"}}).code(),
            Status::Code::kInvalidArgument);
  EXPECT_EQ(fs_.Contents("d/PLANS.DBF"), "old table, count 5");
  EXPECT_FALSE(fs_.Exists(kJournal));
}

// Work files a killed writer left are found (whatever the case of their names), and those a
// pending journal still needs are not.
TEST_F(FileSwapTest, LeftoverWorkFilesAreThoseNoJournalNames) {
  for (const char* p : {"d/TEMP.DBF.$$$", "d/temp.dbt.$$$", "d/PLANS.DBT.new", "d/PLANS.NTX.new",
                        "d/TEMP.SRT", "d/NOTES.TXT", "d/PLANS.DBF.SWP.$$$"}) {
    fs_.SetContents(p, "x");
  }
  const std::vector<std::string> files = {"d/PLANS.DBF", "d/PLANS.DBT", "d/PLANS.NTX"};
  std::vector<std::string> found;
  ASSERT_TRUE(FindLeftoverWorkFiles(fs_, files, kJournal, &found).ok());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"d/PLANS.DBF.SWP.$$$", "d/PLANS.DBT.new",
                                             "d/PLANS.NTX.new", "d/TEMP.DBF", "d/TEMP.DBF.$$$",
                                             "d/TEMP.DBT", "d/TEMP.SRT", "d/temp.dbt.$$$"}));
  WriteJournalOnly();
  ASSERT_TRUE(FindLeftoverWorkFiles(fs_, files, kJournal, &found).ok());
  EXPECT_EQ(std::count(found.begin(), found.end(), "d/TEMP.DBF"), 0);
  EXPECT_EQ(std::count(found.begin(), found.end(), "d/TEMP.DBT"), 0);
  EXPECT_EQ(found.size(), 6u);
}

}  // namespace
}  // namespace platform
