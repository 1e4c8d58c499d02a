/*
 * Drives WorkAreas through its public calls, on the fixture's file system and in the last test on
 * the host's own, and compares the answers with expected values and with the bytes left in the
 * table, memo and index files. Each WorkAreasTest starts with an empty PLANS table open in area 1;
 * Add fills it, Walk reads the titles back in the current order, and ExpectIndexSound checks an
 * index file against the table. Handlers collect failures in failures_, so a test can assert on a
 * message or on silence. Cases that alter an open table's files behind the engine close it first
 * and open it again afterwards.
 */
#include "platform/db/work_areas.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "platform/db/db_test_util.h"
#include "platform/db/filters.h"
#include "platform/db/memo.h"
#include "platform/db/ntx_check.h"
#include "platform/db/ntx_test_layout.h"

namespace platform {
namespace {

// One row for Add. An empty start or end becomes a blank date, and an empty method writes no memo
// text at all, which the memo size checks rely on. The pointers are borrowed and need to last only
// for the call.
struct Plan {
  const char* title;
  double lesson;
  const char* start = "";
  const char* end = "";
  const char* method = "";
};

// The table is opened exclusively and without an index, so records come in number order until a
// test calls IndexOn.
class WorkAreasTest : public DbTest {
 protected:
  void SetUp() override {
    CreateTable("PLANS.dat", PlanFields());
    ASSERT_TRUE(db_.Use("C:PLANS.dat"));
  }
  // Append makes the new record current, and each Replace then works on that record. With an index
  // open, the entry is first made for a blank key and moves when its field is replaced, so every
  // Add also exercises the index update.
  void Add(const Plan& p) {
    db_.Append();
    db_.Replace("TITLE", std::string(p.title));
    db_.Replace("LESSON", p.lesson);
    db_.Replace("START", Date::FromDtos(p.start));
    db_.Replace("END", Date::FromDtos(p.end));
    if (*p.method) db_.Replace("METHOD", std::string(p.method));
  }
  std::string Title() { return std::get<std::string>(db_.Get("TITLE")); }
  // Titles (trailing blanks removed) from the top in the current order.
  std::vector<std::string> Walk() {
    // For an all-blank title find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
    // is an empty string. The walk leaves the area at end-of-file; a test that needs a current
    // record has to move again.
    std::vector<std::string> out;
    for (db_.GoTop(); !db_.Eof(); db_.Skip()) {
      std::string t = Title();
      out.push_back(t.substr(0, t.find_last_not_of(' ') + 1));
    }
    return out;
  }
  // Every index entry matches the table, the tree is sound.
  void ExpectIndexSound(const std::string& path) {
    // This opens the table a second time beside db_ and so sees only what has reached the file
    // system. After plain Append or Replace calls FlushAll must run first, as index pages may
    // still be in memory. A failed ASSERT here ends this helper, not the calling test.
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(fs_, "c/PLANS.DAT", "c/PLANS.DBT", false, &t).ok());
    Status s = CheckIndexFile(fs_, path, t.get(), false, nullptr);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  using V = std::vector<std::string>;
};

TEST_F(WorkAreasTest, FieldsReadAndReplacedByNameAndThePhantomRecordIsBlank) {
  Add({"Fractions", 12, "20260105", "20260109", "Line one\r\nsoft\x8D\nwrap"});
  db_.Replace("dates", 5.0);
  // TITLE is 30 wide and comes back padded: 9 letters and 21 blanks.
  EXPECT_EQ(db_.Get("title"), Value(std::string("Fractions") + std::string(21, ' ')));
  EXPECT_EQ(db_.Get("Lesson"), Value(12.0));
  EXPECT_EQ(db_.Get("START"), Value(Date::FromDtos("20260105")));
  EXPECT_EQ(db_.Get("METHOD"), Value(std::string("Line one\r\nsoft\x8D\nwrap")));
  EXPECT_EQ(db_.RecNo(), 1u);
  EXPECT_EQ(db_.FieldCount(), 11);
  EXPECT_EQ(db_.FieldName(6), "LESSON");
  // 32 bytes of header, 11 field descriptors of 32 bytes and one end byte make 32 + 352 + 1 = 385.
  EXPECT_EQ(db_.HeaderSize(), 385);
  EXPECT_EQ(db_.RecordSize(), 133);

  // Skipping past the only record lands on the phantom record, numbered record count + 1 = 2. Each
  // field type has its own blank there: spaces for characters, 0 for numbers, an empty date and an
  // empty memo.
  db_.Skip();
  ASSERT_TRUE(db_.Eof());
  EXPECT_EQ(db_.RecNo(), 2u);
  EXPECT_EQ(db_.Get("TITLE"), Value(std::string(30, ' ')));
  EXPECT_EQ(db_.Get("LESSON"), Value(0.0));
  EXPECT_EQ(db_.Get("START"), Value(Date()));
  EXPECT_EQ(db_.Get("METHOD"), Value(std::string()));
  // Replace on the phantom record neither adds a record nor raises a failure, hence the count of 1
  // and the empty failure list below.
  db_.Replace("TITLE", std::string("ignored at end of file"));
  EXPECT_EQ(db_.RecCount(), 1u);
  EXPECT_TRUE(failures_.empty());
}

TEST_F(WorkAreasTest, MovementStopsAtBothEndsInIndexOrder) {
  // Records 1 to 4 are b, C, a, B, so the title order is 4, 2, 3, 1.
  for (const char* t : {"b", "C", "a", "B"}) Add({t, 1});
  db_.IndexOn("TITLE", "C:PLANS");
  // Character order: capitals before lower case.
  EXPECT_EQ(Walk(), (V{"B", "C", "a", "b"}));
  db_.GoBottom();
  EXPECT_EQ(Title().substr(0, 1), "b");
  db_.Skip();
  EXPECT_TRUE(db_.Eof());
  // Stepping back from the phantom record returns to the last entry of the index, not to the one
  // before it.
  db_.Skip(-1);
  EXPECT_FALSE(db_.Eof());
  EXPECT_EQ(Title().substr(0, 1), "b");
  db_.GoTop();
  // Moving before the first entry sets start-of-file but keeps the record, so the Skip(2) that
  // follows counts from B: over C to a.
  db_.Skip(-1);
  EXPECT_TRUE(db_.Bof());
  EXPECT_EQ(Title().substr(0, 1), "B");
  db_.Skip(2);
  EXPECT_EQ(Title().substr(0, 1), "a");
  db_.Skip(10);
  EXPECT_TRUE(db_.Eof());
  // Goto takes a record number, not a place in the index: record 3 is a, while the third entry
  // would also be a only by this choice of titles.
  db_.Goto(3);
  EXPECT_EQ(Title().substr(0, 1), "a");
  db_.Goto(99);
  EXPECT_TRUE(db_.Eof());
}

TEST_F(WorkAreasTest, EmptyTableIsBothEnds) {
  db_.GoTop();
  EXPECT_TRUE(db_.Eof());
  EXPECT_TRUE(db_.Bof());
  // With no records, the phantom record is number 0 + 1.
  EXPECT_EQ(db_.RecNo(), 1u);
  EXPECT_EQ(db_.Count(), 0u);
}

TEST_F(WorkAreasTest, IndexesFollowAppendsAndReplaces) {
  db_.IndexOn("TITLE", "C:PLANS");
  // The 300 records have just two titles, so the tree must split pages while holding long runs of
  // equal keys.
  for (int i = 0; i < 300; ++i) Add({i % 2 ? "Odd" : "Even", static_cast<double>(i)});
  Add({"Middle", 1});
  EXPECT_EQ(Walk().front(), "Even");
  db_.Goto(301);
  db_.Replace("TITLE", std::string("Aardvark"));  // the changed title moves the record
  EXPECT_EQ(Walk().front(), "Aardvark");
  // The check below reads the files, so the pages changed by the appends and the Replace have to
  // be written first.
  db_.FlushAll();
  ExpectIndexSound("c/PLANS.NTX");
  // Reopened, the stored key rebuilds the same order.
  ASSERT_TRUE(db_.Use("C:PLANS.dat", {"C:PLANS"}));
  EXPECT_EQ(Walk().front(), "Aardvark");
  db_.Reindex();
  EXPECT_EQ(Walk().size(), 301u);
  ExpectIndexSound("c/PLANS.NTX");
}

TEST_F(WorkAreasTest, SeekFindsEveryPlanOfALessonAndLeadingParts) {
  Add({"Graphing", 7});
  Add({"Angles", 3});
  Add({"Area", 7});
  Add({"Algebra", 9});
  db_.IndexOn("LESSON", "C:BYLESSON");
  std::vector<std::string> seven;
  // Seek stops at the first of the equal keys. The loop then needs no second seek: it steps on
  // until the lesson changes from 7 to 9. Records 1 and 3 share the key and come in record order.
  ASSERT_TRUE(db_.Seek(7.0));
  while (!db_.Eof() && std::get<double>(db_.Get("LESSON")) == 7) {
    seven.push_back(Title().substr(0, 4));
    db_.Skip();
  }
  EXPECT_EQ(seven, (V{"Grap", "Area"}));
  // 8 lies between the keys 7 and 9. A failed seek goes to end-of-file and does not rest on the
  // next larger key.
  EXPECT_FALSE(db_.Seek(8.0));
  EXPECT_FALSE(db_.Found());
  EXPECT_TRUE(db_.Eof());

  // IndexOn leaves its new index as the area's only one, so each seek below is answered by the
  // index built just before it.
  db_.IndexOn("TITLE", "C:PLANS");
  ASSERT_TRUE(db_.Seek(std::string("Ar")));
  EXPECT_EQ(Title().substr(0, 4), "Area");
  EXPECT_FALSE(db_.Seek(std::string("ar")));  // case-sensitive, like the order
  db_.IndexOn("START", "C:BYDATE");
  EXPECT_FALSE(db_.Seek(Date::FromDtos("20260101")));
  EXPECT_TRUE(db_.Seek(Date()));  // every plan here has a blank start
}

TEST_F(WorkAreasTest, FilterAndHiddenDeletedRecordsAreSkippedByEveryMovement) {
  Add({"Intro to Fractions", 1, "20260105", "20260109"});
  Add({"fractions review", 2, "20260110", "20260112"});
  Add({"Decimals", 3, "20260105", "20260106"});
  Add({"FRACTIONS TEST", 4});
  // The mark falls on the last plan added, record 4, which Add left current.
  db_.Delete();
  db_.IndexOn("LESSON", "C:PLANS");
  // The needle's trailing blanks are dropped and case is ignored, so it matches all three
  // spellings; with its blanks kept it would match none of them.
  db_.SetFilter(FieldContains("title", "fraction  "));
  EXPECT_EQ(Walk(), (V{"Intro to Fractions", "fractions review", "FRACTIONS TEST"}));
  db_.SetHideDeleted(true);
  EXPECT_EQ(Walk(), (V{"Intro to Fractions", "fractions review"}));
  EXPECT_EQ(db_.Count(), 2u);
  // Key 4 is in the index, but its record is marked and hidden, so the seek must report not found
  // rather than land on it.
  EXPECT_FALSE(db_.Seek(4.0));
  EXPECT_FALSE(db_.Seek(3.0));  // there, but the filter hides it
  // Lesson order ends with records 3 and 4; the filter hides 3 and the mark hides 4, so the last
  // visible record is 2.
  db_.GoBottom();
  EXPECT_EQ(db_.RecNo(), 2u);

  struct Case {
    Filter filter;
    V titles;
  };
  // Hide-deleted is still on, so record 4 can appear in no result. Both ends of a range count:
  // lessons 2 to 3 give both plans, January 5 takes plans starting that day, and January 9 takes
  // the one ending that day. A blank field and an unknown field name let no record pass.
  const Case cases[] = {
      {FieldEquals("LESSON", 2), {"fractions review"}},
      {FieldInRange("LESSON", 2, 3), {"fractions review", "Decimals"}},
      {DateWithin("START", "END", Date::FromDtos("20260105")), {"Intro to Fractions", "Decimals"}},
      {DateWithin("START", "END", Date::FromDtos("20260109")), {"Intro to Fractions"}},
      {FieldContains("CLASS", "x"), {}},
      {FieldContains("NOSUCH", "x"), {}},
  };
  for (const Case& c : cases) {
    db_.SetFilter(c.filter);
    EXPECT_EQ(Walk(), c.titles);
  }
  // Without filter and switch the marked record counts again, giving 4.
  db_.ClearFilter();
  db_.SetHideDeleted(false);
  EXPECT_EQ(db_.Count(), 4u);
}

// Counting over whole runs of records agrees with a plain reading of "contains": titles of
// bytes that differ from letters only in the case bit, needles at the field's ends, longer
// than the field, and enough records to cross read-ahead windows, some of them marked.
TEST_F(WorkAreasTest, ContainsCountedOverRunsAgreesWithRecordByRecord) {
  // The pairs @ and `, [ and {, \x81 and \xA1 are 0x20 apart, just like A and a. Folding case by
  // that bit alone would make them equal; only a to z may be folded.
  const char alphabet[] = {'a', 'A', 'b', 'B', '@', '`', '[', '{', ' ', '1', '\x81', '\xA1'};
  // A fixed seed gives the same titles and marks on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<std::string> titles;
  std::vector<bool> marked;
  for (int i = 0; i < 4500; ++i) {
    std::string t(30, ' ');
    for (char& c : t) c = alphabet[rng() % sizeof alphabet];
    titles.push_back(t);
    marked.push_back(rng() % 7 == 0);
    db_.Append();
    db_.Replace("TITLE", t);
    if (marked.back()) db_.Delete();
  }
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  // The literal for \xA1 followed by b is split in two because a hex escape runs on over every hex
  // digit, and b is one.
  for (const char* needle : {"ab", "AB", "a", "@", "`", "[a", "{A", "\x81",
                             "\xA1"
                             "b",
                             "ba ", "1", "bab", "aaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", ""}) {
    // The needle is prepared as the filter is expected to treat it: upper case, then without
    // trailing blanks, so that \"ba \" becomes BA. The empty needle is found at position 0 of
    // every title and so counts every record the switch leaves visible.
    std::string n;
    for (const char* p = needle; *p; ++p) n += upper(*p);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    for (bool hide : {false, true}) {
      db_.SetHideDeleted(hide);
      uint32_t want = 0;
      for (size_t i = 0; i < titles.size(); ++i) {
        std::string t;
        for (char c : titles[i]) t += upper(c);
        want += (!hide || !marked[i]) && t.find(n) != std::string::npos ? 1 : 0;
      }
      db_.SetFilter(FieldContains("TITLE", needle));
      EXPECT_EQ(db_.Count(), want) << "needle '" << needle << "' hide " << hide;
    }
  }
  db_.SetHideDeleted(false);
  db_.ClearFilter();
  EXPECT_TRUE(failures_.empty());
}

TEST_F(WorkAreasTest, PackDropsMarkedRecordsAndRebuildsTheIndex) {
  // Record r holds lesson 51 - r, so lesson order is the reverse of record order.
  for (int i = 0; i < 50; ++i) Add({"Plan", static_cast<double>(50 - i), "", "", "memo text"});
  db_.IndexOn("LESSON", "C:PLANS");
  std::string memo_before = fs_.Contents("c/PLANS.DBT");
  // Records 1, 4, up to 49 are marked, 17 in all, and 50 - 17 = 33 remain. Record 50, with lesson
  // 1, is kept and comes first after the pack.
  for (uint32_t r = 1; r <= 50; r += 3) {
    db_.Goto(r);
    db_.Delete();
  }
  db_.Pack();
  EXPECT_EQ(db_.RecCount(), 33u);
  EXPECT_EQ(db_.Count(), 33u);
  db_.GoTop();
  EXPECT_EQ(db_.Get("LESSON"), Value(1.0));
  EXPECT_EQ(db_.Get("METHOD"), Value(std::string("memo text")));
  // Record 50 is kept and owns the last memo text, so there is no unused tail to cut. Texts of
  // dropped records further forward stay where they are, and the file is unchanged.
  EXPECT_EQ(fs_.Contents("c/PLANS.DBT"), memo_before);
  EXPECT_FALSE(fs_.Exists("c/PLANS.DAT.$$$"));
  ExpectIndexSound("c/PLANS.NTX");
  db_.Zap();
  EXPECT_EQ(db_.RecCount(), 0u);
  // This is one byte more than the 385 that HeaderSize() reports, with no record data left.
  EXPECT_EQ(fs_.Contents("c/PLANS.DAT").size(), 386u);
  EXPECT_TRUE(db_.Eof());
  ExpectIndexSound("c/PLANS.NTX");
}

// Whatever the old index held, a pack leaves the index a build from the packed table writes,
// byte for byte: carried over from a sound one, built again from the table otherwise.
TEST_F(WorkAreasTest, APackedTablesIndexIsTheOneARebuildWrites) {
  const char* titles[] = {"Algebra", "Botany", "Chemistry", "Drama", "Essay"};
  struct Case {
    const char* name;
    std::function<void()> index;  // the index of the titles, made its own way
  };
  const Case cases[] = {
      {"built here and changed since",
       [&] {
         db_.IndexOn("TITLE", "C:T");
         // Records 5, 12, up to 397 get one of the first three titles, so their entries move
         // within the index and its pages are no longer laid out as a build leaves them.
         for (uint32_t r = 5; r <= 400; r += 7) {
           db_.Goto(r);
           db_.Replace("TITLE", std::string(titles[r % 3]));
         }
         Add({"Botany", 1});
       }},
      {"unique",
       [&] {
         // The index holds one entry per title, for records 1 to 5. Marking 1, 2 and 3 below
         // removes the entries of Chemistry, Essay and Botany, and records 6, 7 and 8, which the
         // old index never held, must take their place. The switch is off again before the pack.
         db_.SetUnique(true);
         db_.IndexOn("TITLE", "C:T");
         db_.SetUnique(false);
       }},
      {"laid by another program, equal titles in descending record order",
       [&] {
         // The titles are already in alphabetical order, so appending title by title gives
         // ascending keys. The loop needs RecCount(), so it has to run before the Close below.
         std::vector<IndexEntry> laid;
         for (const char* t : titles) {
           std::string key(t);
           key.resize(30, ' ');
           for (uint32_t r = db_.RecCount(); r >= 1; --r) {
             if (titles[(r * 7) % 5] == std::string(t)) laid.push_back({key, r});
           }
         }
         db_.Close();
         LayIndexFile(fs_, "c/T.NTX", "TITLE", 30, laid, 24);
         ASSERT_TRUE(db_.Use("C:PLANS.dat", {"C:T"}));
       }},
      {"behind the table: a title changed in the file alone",
       [&] {
         db_.IndexOn("TITLE", "C:T");
         db_.Close();
         std::string table = fs_.Contents("c/PLANS.DAT");
         // The offset passes the header and ten records of 133 bytes. The index still holds the
         // old title Chemistry for record 11, so its entries must not be carried over.
         table[386 + 10 * 133 + 1] = 'Z';  // record 11's title
         fs_.SetContents("c/PLANS.DAT", table);
         ASSERT_TRUE(db_.Use("C:PLANS.dat", {"C:T"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new table and no index file. Closing comes first because the
    // previous table is still open; on the first round there is no T.NTX, so the result of Remove
    // is ignored.
    db_.Close();
    fs_.Remove("c/T.NTX").IgnoreError();
    CreateTable("PLANS.dat", PlanFields());
    ASSERT_TRUE(db_.Use("C:PLANS.dat"));
    for (uint32_t r = 1; r <= 400; ++r) Add({titles[(r * 7) % 5], static_cast<double>(r % 9)});
    c.index();
    // The marks take in both ends of the table and one record in the middle.
    for (uint32_t r : {1u, 2u, 3u, 200u, 399u, 400u}) {
      db_.Goto(r);
      db_.Delete();
    }
    db_.Pack();
    // Only the first case appends a plan: 401 - 6 = 395 records remain there, and 394 in the
    // others.
    ASSERT_EQ(db_.RecCount(), 400u - 6u + (std::string(c.name).find("built") == 0 ? 1u : 0u));
    // The bytes are kept before Reindex writes over the same file.
    const std::string packed = fs_.Contents("c/T.NTX");
    db_.Reindex();
    EXPECT_TRUE(fs_.Contents("c/T.NTX") == packed);
    ExpectIndexSound("c/T.NTX");
  }
  EXPECT_TRUE(failures_.empty());
}

// The memo file's end after a pack and at an open of the files: texts only dropped records used
// are cut off at the end, a text any remaining record uses never is.
TEST_F(WorkAreasTest, MemoEndCutAfterTheTextsInUseAndNeverBefore) {
  const std::string memo = "c/PLANS.DBT";
  auto size = [&] { return fs_.Contents(memo).size(); };
  auto method = [&](uint32_t r) {
    db_.Goto(r);
    return std::get<std::string>(db_.Get("METHOD"));
  };
  auto open_check = [&] {  // as the program judges the files when it takes them
    // The table must be closed while the memo file is judged and cut. It is open again on return,
    // and the result is the number of bytes cut.
    db_.Close();
    uint64_t cut = 0;
    EXPECT_TRUE(ReclaimMemoTailAtOpen(fs_, "c/PLANS.DAT", memo, &cut).ok());
    EXPECT_TRUE(db_.Use("C:PLANS.dat"));
    return cut;
  };
  // Plans "P1".."Pn", each with a method text of its own; the memo file's size after each.
  auto plans = [&](int n) {
    // sizes[0] is the file before any text and sizes[i] the file after the text of plan i. That
    // text is 100 * i copies of one letter, b for plan 1, c for plan 2 and d for plan 3, so a
    // wrong block shows in both length and letter.
    std::vector<size_t> sizes{size()};
    for (int i = 1; i <= n; ++i) {
      Add({("P" + std::to_string(i)).c_str(), static_cast<double>(i), "", "",
           std::string(100 * i, static_cast<char>('a' + i % 26)).c_str()});
      sizes.push_back(size());
    }
    return sizes;
  };
  // The numbers are those before the pack; all marks are set first because Pack renumbers the
  // records.
  auto drop = [&](std::initializer_list<uint32_t> records) {
    for (uint32_t r : records) {
      db_.Goto(r);
      db_.Delete();
    }
    db_.Pack();
  };
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"texts of the last records at the end dropped",
       [&] {
         const std::vector<size_t> sizes = plans(5);
         // Texts 4 and 5 are the last in the file, so the cut goes back to the end of text 3, and
         // a check at open then finds nothing more to take.
         drop({4, 5});
         EXPECT_EQ(size(), sizes[3]);
         EXPECT_EQ(method(3), std::string(300, 'd'));
         EXPECT_EQ(open_check(), 0u);
         EXPECT_EQ(size(), sizes[3]);
       }},
      {"a live text at the end after an erase of an earlier plan",
       [&] {
         plans(5);
         db_.Goto(2);
         // A replaced memo is written at the end of the file, so record 2 now owns the last text.
         // Dropping plan 4 leaves only a gap before it, and the size must not change.
         db_.Replace("METHOD", std::string("two, changed last"));
         const size_t before = size();
         drop({4});
         EXPECT_EQ(size(), before);
         EXPECT_EQ(method(2), "two, changed last");
         EXPECT_EQ(open_check(), 0u);
         EXPECT_EQ(size(), before);
       }},
      {"the plan changed last dropped: cut after the last record's text",
       [&] {
         const std::vector<size_t> sizes = plans(3);
         db_.Goto(1);
         db_.Replace("METHOD", std::string("one, changed last"));
         // Plan 1 leaves with the last text, so the file shrinks to the end of plan 3's text.
         // Plans 2 and 3 become records 1 and 2, which is why method(2) gives 300 times d.
         drop({1});
         EXPECT_EQ(size(), sizes[3]);
         EXPECT_EQ(method(2), std::string(300, 'd'));
       }},
      {"every plan dropped",
       [&] {
         plans(3);
         drop({1, 2, 3});
         // With no text in use only the 512-byte header block remains.
         EXPECT_EQ(size(), 512u);
       }},
      {"an empty memo file",
       [&] {
         Add({"No texts", 1});
         Add({"None here", 2});
         drop({2});
         EXPECT_EQ(size(), 512u);
         EXPECT_EQ(open_check(), 0u);
         EXPECT_EQ(size(), 512u);
       }},
      {"an append stopped before its header: the text past the next free block cut",
       [&] {
         const std::vector<size_t> sizes = plans(2);
         db_.Close();
         std::string bytes = fs_.Contents(memo);
         // Rounds the size up to a whole block: two texts end at 1024 + 200 + 2 = 1226, which
         // becomes 1536, where block 3 starts. The header's next free block is left alone, as if
         // the program had stopped after writing the text.
         bytes.resize((bytes.size() + 511) / 512 * 512, '\0');
         fs_.SetContents(memo, bytes + "a text no record got\x1A\x1A");
         ASSERT_TRUE(db_.Use("C:PLANS.dat"));
         EXPECT_GT(open_check(), 0u);
         EXPECT_EQ(size(), sizes[2]);
         EXPECT_EQ(method(2), std::string(200, 'c'));
       }},
      {"a dead text the next free block covers, the last records' texts before it",
       [&] {
         const std::vector<size_t> sizes = plans(3);
         uint32_t block = 0;  // a text written, no record changed to refer to it
         db_.Close();
         std::unique_ptr<Table> t;
         ASSERT_TRUE(Table::Open(fs_, "c/PLANS.DAT", memo, true, &t).ok());
         // AppendMemo also moves the next free block past the new text, so the header gives no
         // sign that it is unused. Only the records' own references show it.
         ASSERT_TRUE(t->AppendMemo("dead", &block).ok());
         ASSERT_TRUE(t->Sync().ok());
         t.reset();
         ASSERT_TRUE(db_.Use("C:PLANS.dat"));
         EXPECT_GT(open_check(), 0u);
         EXPECT_EQ(size(), sizes[3]);
       }},
      {"the text at the end used by a plan long before the last records",
       [&] {
         for (int i = 0; i < 2100; ++i) Add({"Many", static_cast<double>(i), "", "", "m"});
         db_.Goto(3);
         // Record 3 now owns the last text, with some 2,100 records after it. A check that looked
         // only at references near the table's end would cut a text in use.
         db_.Replace("METHOD", std::string("three, changed last"));
         const size_t before = size();
         EXPECT_EQ(open_check(), 0u);
         EXPECT_EQ(size(), before);
         EXPECT_EQ(method(3), "three, changed last");
       }},
      {"a damaged header: nothing cut (last: leaves the files unopened)",
       [&] {
         plans(3);
         db_.Close();
         // Three one-block texts make 4 the true next free block. 0, 1 and 2 point at the header
         // or at texts in use, and 100000 lies far beyond the end of the file. The number is
         // stored low byte first.
         for (uint32_t next_free : {0u, 1u, 2u, 100000u}) {
           std::string bytes = fs_.Contents(memo);
           for (int i = 0; i < 4; ++i)
             bytes[static_cast<size_t>(i)] = static_cast<char>(next_free >> (8 * i));
           fs_.SetContents(memo, bytes);
           const size_t before = size();
           uint64_t cut = 0;
           EXPECT_TRUE(ReclaimMemoTailAtOpen(fs_, "c/PLANS.DAT", memo, &cut).ok());
           EXPECT_EQ(cut, 0u) << next_free;
           EXPECT_EQ(size(), before) << next_free;
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zap needs an open table, so every case but the last must leave one. The memo file is then
    // created anew, with the table closed, so that sizes start from a bare header block.
    db_.Zap();
    db_.Close();
    ASSERT_TRUE(MemoFile::Create(fs_, memo).ok());
    ASSERT_TRUE(db_.Use("C:PLANS.dat"));
    c.run();
    failures_.clear();
  }
}

TEST_F(WorkAreasTest, SortedCopyCarriesMarksAndWritesMemosCompactly) {
  Add({"Three", 3, "", "", "old text"});
  db_.Replace("METHOD", std::string("three's method"));  // the old text becomes dead space
  Add({"One", 1, "", "", std::string(600, 'x').c_str()});
  Add({"Two", 2});
  db_.Delete();
  // The records are sorted but the texts are not: the expected 1626 bytes are the header block,
  // one block for the method of Three, then the 600 bytes and their two end bytes. With the long
  // text first the file would end at 1552, and a copied \"old text\" would add a block.
  db_.CopyTo("C:TEMP", "lesson");
  ASSERT_TRUE(db_.Use("C:TEMP.DBF"));
  EXPECT_EQ(Walk(), (V{"One", "Two", "Three"}));
  db_.Goto(2);
  EXPECT_TRUE(db_.Deleted());
  db_.Goto(3);
  EXPECT_EQ(db_.Get("METHOD"), Value(std::string("three's method")));
  db_.Goto(1);
  EXPECT_EQ(db_.Get("METHOD"), Value(std::string(600, 'x')));
  // Two blocks for the long memo, one for the short, none dead.
  EXPECT_EQ(fs_.Contents("c/TEMP.DBT").size(), 2 * 512u + 600 + 2);

  db_.Select(2);
  ASSERT_TRUE(db_.Use("C:PLANS.dat"));
  // The second copy has no sort field and no open index, so it takes record order, and Two, being
  // marked, stays out.
  db_.SetHideDeleted(true);
  db_.CopyTo("C:TEMP");  // replaces the old copy whole
  db_.Use("C:TEMP");
  EXPECT_EQ(Walk(), (V{"Three", "One"}));
}

TEST_F(WorkAreasTest, AppendFromMatchesFieldsByName) {
  CreateTable("OTHER.DBF",
              {{"LESSON", 'N', 6}, {"TITLE", 'C', 40}, {"NOTE", 'C', 5}, {"METHOD", 'M', 10}});
  db_.Select(2);
  ASSERT_TRUE(db_.Use("OTHER"));
  db_.Append();
  db_.Replace("TITLE", std::string("A title longer than thirty characters"));
  // The value fits the six digits of OTHER, so the source holds it; it is the copy into PLANS that
  // has no room.
  db_.Replace("LESSON", 12345.0);  // too wide for LESSON N4: stays blank
  db_.Replace("METHOD", std::string("carried"));
  db_.Append();
  db_.Replace("LESSON", 8.0);
  db_.Delete();
  db_.Select(1);
  // OTHER is still open in area 2 with its new records when area 1 reads it by name.
  db_.AppendFrom("OTHER");
  EXPECT_EQ(db_.RecCount(), 2u);
  db_.Goto(1);
  // The title is cut at the 30 characters of the target field, which it fills exactly, so no
  // padding is seen.
  EXPECT_EQ(Title(), "A title longer than thirty cha");
  EXPECT_EQ(db_.Get("LESSON"), Value(0.0));
  EXPECT_EQ(db_.Get("METHOD"), Value(std::string("carried")));
  db_.Goto(2);
  EXPECT_TRUE(db_.Deleted());
  EXPECT_EQ(db_.Get("LESSON"), Value(8.0));
}

TEST_F(WorkAreasTest, CreatesATableFromAFieldDescriptionTable) {
  CreateTable("STRU.DBF", {{"FIELD_NAME", 'C', 10},
                           {"FIELD_TYPE", 'C', 1},
                           {"FIELD_LEN", 'N', 3},
                           {"FIELD_DEC", 'N', 3}});
  db_.Select(2);
  ASSERT_TRUE(db_.Use("STRU"));
  struct Row {
    const char* name;
    const char* type;
    double len, dec;
  };
  // The lower-case title and n check that names and type letters are taken in either case.
  for (Row r : {Row{"title", "C", 30, 0}, Row{"PRICE", "n", 7, 2}, Row{"NOTES", "M", 10, 0}}) {
    db_.Append();
    db_.Replace("FIELD_NAME", std::string(r.name));
    db_.Replace("FIELD_TYPE", std::string(r.type));
    db_.Replace("FIELD_LEN", r.len);
    db_.Replace("FIELD_DEC", r.dec);
  }
  db_.CreateFrom("C:NEW.DAT", "STRU");
  ASSERT_TRUE(db_.Use("C:NEW.DAT"));
  EXPECT_EQ(db_.FieldCount(), 3);
  EXPECT_EQ(db_.FieldName(1), "TITLE");
  // One byte for the deletion mark comes before the fields; a memo field takes 10 bytes in the
  // record.
  EXPECT_EQ(db_.RecordSize(), 1 + 30 + 7 + 10);
  EXPECT_EQ(db_.RecCount(), 0u);
  EXPECT_EQ(fs_.Contents("c/NEW.DBT").size(), 512u);
  EXPECT_TRUE(failures_.empty());
}

TEST_F(WorkAreasTest, UniqueSwitchKeepsTheFirstRecordOfEachKey) {
  for (const char* t : {"Same", "Other", "Same", "Other", "Last"}) Add({t, 1});
  db_.SetUnique(true);
  db_.IndexOn("TITLE", "C:U");
  EXPECT_EQ(Walk(), (V{"Last", "Other", "Same"}));
  // Last, Other and Same are records 5, 2 and 1. The second entry must be record 2, the first of
  // the two titled Other, not record 4.
  db_.GoTop();
  db_.Skip();
  EXPECT_EQ(db_.RecNo(), 2u);
  ExpectIndexSound("c/U.NTX");
}

TEST_F(WorkAreasTest, FlushAllMakesChangesDurableAndIsCheapWhenNothingChanged) {
  db_.IndexOn("TITLE", "C:PLANS");
  Add({"Plan", 1, "", "", "memo"});
  int before = fs_.syncs();
  db_.FlushAll();
  EXPECT_GT(fs_.syncs(), before);
  // The second flush follows with no change between, and the unchanged count shows that it made no
  // sync.
  before = fs_.syncs();
  db_.FlushAll();
  EXPECT_EQ(fs_.syncs(), before);
  ExpectIndexSound("c/PLANS.NTX");
}

TEST_F(WorkAreasTest, FailuresReachTheHandlersWithTheirDescriptions) {
  db_.Replace("LESSON", 1.0);  // at end of file: nothing to do, nothing to report
  Add({"Plan", 1});
  // 12345 needs five digits and LESSON has four. The refused value must leave the stored 1 in
  // place.
  db_.Replace("LESSON", 12345.0);
  EXPECT_EQ(failures_.back().kind, FailureKind::kDb);
  EXPECT_EQ(LastInfo(), "field numeric overflow");
  EXPECT_EQ(db_.Get("LESSON"), Value(1.0));
  db_.Replace("LESSON", std::string("7"));
  EXPECT_EQ(failures_.back().kind, FailureKind::kMisc);
  EXPECT_EQ(LastInfo(), "type mismatch");
  db_.Get("NOSUCH");
  EXPECT_EQ(failures_.back().kind, FailureKind::kUndef);
  EXPECT_EQ(failures_.back().extra, std::vector<std::string>{"NOSUCH"});
  db_.IndexOn("TRIM(TITLE)", "C:X");
  EXPECT_EQ(LastInfo(), "expression error");
  db_.IndexOn("SUBSTR(TITLE,1,0)", "C:X");
  EXPECT_EQ(LastInfo(), "zero length index key");
  // Neither refused expression left an index open, so the seek has nothing to search.
  db_.Seek(std::string("x"));
  EXPECT_EQ(LastInfo(), "index required");
  ASSERT_TRUE(db_.Use("C:PLANS.dat", {}, true));
  db_.Pack();
  EXPECT_EQ(LastInfo(), "exclusive required");
  // Area 9 never had a table opened. Get still returns a value there, an empty character string,
  // so callers need no special case.
  db_.Select(9);
  db_.GoTop();
  EXPECT_EQ(failures_.back().kind, FailureKind::kDb);
  EXPECT_EQ(LastInfo(), "database required");
  EXPECT_EQ(db_.Get("TITLE"), Value(std::string()));
}

TEST_F(WorkAreasTest, AFailedOpenAsksTheHandlerAndRetriesWhileItSaysSo) {
  db_.Close();
  // The handler answers true twice and then false: one open and two retries, each reported, make
  // three failures.
  retries_left_ = 2;
  EXPECT_FALSE(db_.Use("C:NOPLANS.dat"));
  ASSERT_EQ(failures_.size(), 3u);
  EXPECT_EQ(failures_[0].kind, FailureKind::kOpen);
  EXPECT_EQ(failures_[0].info, "open error");
  EXPECT_EQ(failures_[0].model, "USE");
  EXPECT_EQ(failures_[0].extra, std::vector<std::string>{"C:NOPLANS.dat"});
  EXPECT_FALSE(db_.Used());

  // The handler fixes the cause (a disk put in), and the retried open succeeds.
  failures_.clear();
  // The file is created inside the handler, before it answers true, so the one retry finds it.
  hooks_.Install(FailureKind::kOpen, [this](const Failure& f) {
    failures_.push_back(f);
    CreateTable("LATER.DAT", PlanFields());
    return true;
  });
  EXPECT_TRUE(db_.Use("C:LATER.DAT"));
  EXPECT_EQ(failures_.size(), 1u);

  hooks_.Install(FailureKind::kOpen, [this](const Failure& f) {
    failures_.push_back(f);
    return false;
  });
  EXPECT_FALSE(db_.Use("A:PLANS.dat"));  // a drive that does not exist
  EXPECT_EQ(failures_.back().extra, std::vector<std::string>{"A:PLANS.dat"});
  EXPECT_FALSE(db_.Used());
}

TEST_F(WorkAreasTest, ADamagedIndexIsReportedAndNothingIsWrittenIntoIt) {
  Add({"Plan", 1});
  db_.IndexOn("TITLE", "C:PLANS");
  db_.Close();
  fs_.SetByte("c/PLANS.NTX", 1024, '\x7F');  // the root's count beyond max items
  // The snapshot is taken after the damage, so the comparison shows that the refused open wrote
  // nothing back.
  std::string damaged = fs_.Contents("c/PLANS.NTX");
  EXPECT_FALSE(db_.Use("C:PLANS.dat", {"C:PLANS"}));
  EXPECT_EQ(failures_.back().kind, FailureKind::kDb);
  EXPECT_EQ(LastInfo(), "index file corrupted: C:PLANS.NTX");  // the file it is about
  EXPECT_EQ(fs_.Contents("c/PLANS.NTX"), damaged);
  // A damaged index fails the whole open: the table, though sound, is not left open without its
  // index.
  EXPECT_FALSE(db_.Used());
}

TEST_F(WorkAreasTest, SelectZeroTakesTheLowestFreeArea) {
  // Selecting an area does not take it. Area 2 counts as used only once a table is open there,
  // which is why the next Select(0) gives 3.
  db_.Select(0);
  EXPECT_EQ(db_.selected(), 2);
  ASSERT_TRUE(db_.Use("PLANS.dat"));
  db_.Select(0);
  EXPECT_EQ(db_.selected(), 3);
  db_.CloseAll();
  db_.Select(1);
  EXPECT_FALSE(db_.Used());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST_F(WorkAreasTest, AnIndexLeftHalfWrittenByAKillIsRebuiltFromTheTableOnTheNextOpen) {
  for (const char* t : {"Beta", "Alpha"}) Add({t, 1});
  db_.IndexOn("TITLE", "C:PLANS");
  db_.FlushAll();
  EXPECT_FALSE(fs_.Exists("c/PLANS.NTX~"));  // nothing pending once durable
  // The marker file must exist from the first change after a flush until the next one, as it is
  // the only sign that the index pages may lag behind the table.
  Add({"Gamma", 2});  // the table has it; the index pages are still in memory
  EXPECT_TRUE(fs_.Exists("c/PLANS.NTX~"));
  // What a kill at this moment leaves on disk, opened by the next start.
  MemFileSystem after;
  after.AddDirectory("c");
  // The files are copied without closing or flushing db_, since either would write the pending
  // pages and remove the marker.
  for (const char* f : {"c/PLANS.DAT", "c/PLANS.DBT", "c/PLANS.NTX", "c/PLANS.NTX~"}) {
    after.SetContents(f, fs_.Contents(f));
  }
  Drives drives(after, "c", [](const std::string&) { return std::optional<std::string>(); });
  // It shares the hooks with db_, so its failures would land in failures_ too. It is declared
  // after the file system and drives it refers to and is therefore destroyed before them.
  WorkAreas next(after, clock_, drives, hooks_);
  ASSERT_TRUE(next.Use("C:PLANS.dat", {"C:PLANS"}));
  std::vector<std::string> titles;
  for (next.GoTop(); !next.Eof(); next.Skip()) {
    std::string t = std::get<std::string>(next.Get("TITLE"));
    titles.push_back(t.substr(0, t.find_last_not_of(' ') + 1));
  }
  // The index pages on disk do not yet know Gamma, so its presence shows that the order came from
  // the table.
  EXPECT_EQ(titles, (V{"Alpha", "Beta", "Gamma"}));
  EXPECT_FALSE(after.Exists("c/PLANS.NTX~"));
  next.CloseAll();
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(after, "c/PLANS.DAT", "c/PLANS.DBT", false, &t).ok());
  EXPECT_TRUE(CheckIndexFile(after, "c/PLANS.NTX", t.get(), false, nullptr).ok());
  EXPECT_TRUE(failures_.empty());
}

// An index from another program keeps equal titles in descending record order: walks, random
// steps and filtered walks (long enough to read the table in file order) meet every plan once,
// in the order the index holds them.
TEST_F(WorkAreasTest, EqualKeysStoredInDescendingRecordOrderAreWalkedWhole) {
  const char* titles[] = {"Algebra", "Botany", "Chemistry", "Drama"};
  std::vector<IndexEntry> laid;
  for (int i = 0; i < 1200; ++i) Add({titles[(i * 7) % 4], static_cast<double>(i % 37)});
  for (const char* t : titles) {
    std::string key(t);
    key.resize(30, ' ');
    for (uint32_t r = 1200; r >= 1; --r) {
      // Both sides are pointers into titles, so comparing addresses is enough here. Record r was
      // added with i = r - 1.
      if (titles[((r - 1) * 7) % 4] == t) laid.push_back({key, r});
    }
  }
  db_.Close();
  LayIndexFile(fs_, "c/TITLES.NTX", "TITLE", 30, laid, 24);
  ASSERT_TRUE(db_.Use("C:PLANS.dat", {"C:TITLES"}));
  std::vector<uint32_t> model, walked;
  for (const IndexEntry& e : laid) model.push_back(e.recno);
  for (db_.GoTop(); !db_.Eof(); db_.Skip()) walked.push_back(db_.RecNo());
  EXPECT_EQ(walked, model);
  walked.clear();
  // Walking back and inserting at the front yields the same order as the forward walk, so one
  // model serves both.
  for (db_.GoBottom(); !db_.Bof(); db_.Skip(-1)) walked.insert(walked.begin(), db_.RecNo());
  EXPECT_EQ(walked, model);

  std::mt19937 random(3);
  db_.GoTop();
  int64_t at = 0;
  for (int step = 0; step < 5000; ++step) {
    // About two steps in three go forward, so the position drifts towards the end while turning
    // often inside runs of equal keys. At 0 the step is forced forward, which keeps the model off
    // start-of-file.
    const bool forward = random() % 3 != 0 || at == 0;
    db_.Skip(forward ? 1 : -1);
    at += forward ? 1 : -1;
    // One step past the last entry is end-of-file; the model and the area then both start again at
    // the top.
    if (at == static_cast<int64_t>(model.size())) {
      ASSERT_TRUE(db_.Eof());
      db_.GoTop();
      at = 0;
    }
    ASSERT_EQ(db_.RecNo(), model[static_cast<size_t>(at)]) << step;
  }

  db_.SetFilter(FieldEquals("LESSON", 5));
  std::vector<uint32_t> filtered;
  for (uint32_t r : model) {
    // LESSON is i % 37 with i = r - 1, so 33 of the 1200 records pass: 6, 43 and so on up to 1190.
    if ((r - 1) % 37 == 5) filtered.push_back(r);
  }
  walked.clear();
  for (db_.GoTop(); !db_.Eof(); db_.Skip()) walked.push_back(db_.RecNo());
  EXPECT_EQ(walked, filtered);
  // A change to the table after the file-order read is seen by the next walk.
  db_.Goto(filtered.back());
  // The index is on TITLE, so this change moves no entry. Only the filter's answer for the record
  // changes, and an answer remembered from the earlier read must not be used again.
  db_.Replace("LESSON", 6.0);
  filtered.pop_back();
  walked.clear();
  for (db_.GoBottom(); !db_.Bof(); db_.Skip(-1)) walked.insert(walked.begin(), db_.RecNo());
  EXPECT_EQ(walked, filtered);
  EXPECT_TRUE(failures_.empty());
}

// On the host's file system, which takes files from several threads at once, the indexes are
// carried over beside the pass that writes the table: each index a pack leaves is still the one
// a build from the packed table writes, and one that no longer matches the table is refused
// there too and built again.
TEST(WorkAreasHostTest, IndexesCarriedOverBesideThePassAreTheOnesARebuildWrites) {
  // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
  char tmpl[] = "/tmp/qbpackXXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  PosixFileSystem fs;
  // Without this property the test would not reach the concurrent path it is about.
  ASSERT_TRUE(fs.ConcurrentFiles());
  ManualClock clock(Date::FromDtos("20261221"));
  Drives drives(fs, dir, [](const std::string&) { return std::optional<std::string>(); });
  FailureHooks hooks;
  std::vector<Failure> failures;
  for (FailureKind k : {FailureKind::kDb, FailureKind::kOpen, FailureKind::kMisc}) {
    hooks.Install(k, [&](const Failure& f) {
      failures.push_back(f);
      return false;
    });
  }
  const char* titles[] = {"Algebra", "Botany", "Chemistry", "Drama", "Essay", "Fractions"};
  auto contents = [&](const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "a title changed in the table file alone" : "sound indexes");
    WorkAreas db(fs, clock, drives, hooks);
    // The second round creates the table over the files of the first, whose WorkAreas object is
    // already gone.
    ASSERT_TRUE(
        Table::Create(fs, dir + "/PLANS.DAT", dir + "/PLANS.DBT", PlanFields(), clock.Today())
            .ok());
    ASSERT_TRUE(db.Use("C:PLANS.dat"));
    for (uint32_t r = 1; r <= 3000; ++r) {
      db.Append();
      db.Replace("TITLE", std::string(titles[(r * 7) % 6]));
      db.Replace("LESSON", static_cast<double>(r % 37));
    }
    db.IndexOn("TITLE", "C:T");
    // This IndexOn drops T.NTX from the area's open indexes. The table is therefore closed and
    // opened again below with both, so that one pack handles two indexes.
    db.IndexOn("LESSON", "C:L");
    db.Close();
    // Only the title index disagrees with the table after this; the lesson index still matches it.
    // The stream is closed at the end of the block, so the byte is in the file before the table is
    // opened again.
    if (behind) {
      std::fstream table(dir + "/PLANS.DAT", std::ios::in | std::ios::out | std::ios::binary);
      table.seekp(386 + 10 * 133 + 1);  // record 11's title
      table.put('Z');
    }
    ASSERT_TRUE(db.Use("C:PLANS.dat", {"C:T", "C:L"}));
    for (uint32_t r : {1u, 2u, 700u, 1500u, 2999u, 3000u}) {
      db.Goto(r);
      db.Delete();
    }
    db.Pack();
    // Six of the 3000 records were marked, leaving 2994.
    EXPECT_EQ(db.RecCount(), 2994u);
    // Both files are read before Reindex writes over them.
    const std::string title_index = contents("T.NTX"), lesson_index = contents("L.NTX");
    db.Reindex();
    EXPECT_TRUE(contents("T.NTX") == title_index);
    EXPECT_TRUE(contents("L.NTX") == lesson_index);
    db.Close();
  }
  // An index refused for carrying over is simply built again, so even that round must raise
  // nothing.
  EXPECT_TRUE(failures.empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
