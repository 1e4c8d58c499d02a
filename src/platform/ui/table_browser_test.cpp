/*
 * Runs the table browser over a small in-memory table and checks the window's contents, the
 * highlighted row and the calls made to the key function. A test adds records, queues keys and
 * view checks in the order they should happen, then calls Browse, which works through the queue.
 * The calls gather in a log of mode and subject, so a test can check both the order of the modes
 * and the record current at each call. Keys must end with Esc, on which the tests' key functions
 * end the browse.
 */
#include "platform/ui/table_browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/filters.h"
#include "platform/db/table.h"
#include "platform/dos/drives.h"
#include "platform/dos/mem_file_system.h"
#include "platform/testing/scripted_runtime.h"

namespace platform {
namespace {

// A table SUBJ (SUBJ C 8, KEY C 4) on an in-memory drive C, open in the current area. The
// window is rows 3 to 7 (heading, rule, three records), columns 10 to 25.
class TableBrowserTest : public ::testing::Test {
 protected:
  // The order of steps matters: the directory must exist before the table is created in it, and
  // the table before it is opened.
  TableBrowserTest()
      : drives_(fs_, "c", [](const std::string&) { return std::optional<std::string>(); }),
        db_(fs_, s_.rt->clock(), drives_, s_.rt->failures()) {
    fs_.AddDirectory("c");
    std::string path, memo;
    EXPECT_TRUE(drives_.Resolve("C:SUBJ.DBF", &path).ok());
    EXPECT_TRUE(drives_.Resolve("C:SUBJ.DBT", &memo).ok());
    EXPECT_TRUE(Table::Create(fs_, path, memo, {{"SUBJ", 'C', 8, 0}, {"KEY", 'C', 4, 0}},
                              s_.rt->clock().Today())
                    .ok());
    EXPECT_TRUE(db_.Use("C:SUBJ.DBF"));
  }
  void Add(std::initializer_list<const char*> subjects) {
    for (const char* subj : subjects) {
      db_.Append();
      db_.Replace("SUBJ", std::string(subj));
      db_.Replace("KEY", std::string(subj).substr(0, 2));
    }
    // Appending leaves the pointer on the newest record; going to the top makes the browse start
    // on the first one.
    db_.GoTop();
  }
  // Runs the browser; `fn` sees each call after it is logged as "mode:SUBJ" (the subject of
  // the current record, "-" at end-of-file or when empty).
  int Browse(BrowseFunction fn, std::vector<std::string> headings = {"Subject"}) {
    // Takes its own copy of `fn` and logs before calling it, so the entry shows the record as the
    // browser left it, not where `fn` moves it.
    BrowseFunction logged = [&, fn](int mode, int column) {
      std::string subj = db_.Eof() ? "-" : std::get<std::string>(db_.Get("SUBJ"));
      // Field values are padded with blanks to 8 characters; cutting at the first blank gives
      // "0:Alpha".
      log_.push_back(std::to_string(mode) + ":" + subj.substr(0, subj.find(' ')));
      return fn(mode, column);
    };
    return BrowseTable(*s_.rt, db_, 3, 10, 7, 25, {"SUBJ"}, logged, headings);
  }
  // Ends on Esc (mode 4), goes on otherwise.
  static int EndOnEsc(Runtime& rt, int mode) {
    return mode == browse_mode::kOther && rt.last_key() == keys::kEsc ? browse_answer::kEnd
                                                                      : browse_answer::kGoOn;
  }
  // The three record rows, trailing blanks removed, joined by '|'.
  std::string Rows() const {
    std::string out;
    for (int r = 5; r <= 7; ++r) {
      std::string t = s_.Text(r, 10, 16);
      // On a blank row nothing is found, and npos + 1 wraps to 0, so the whole text is erased. An
      // empty table thus gives "||".
      t.erase(t.find_last_not_of(' ') + 1);
      out += (r > 5 ? "|" : "") + t;
    }
    return out;
  }
  // The record row in the enhanced colour, or -1.
  int Highlighted() const {
    for (int r = 5; r <= 7; ++r) {
      // Looking at the first column is enough, because the browser paints a record row in one
      // colour across the window.
      if (s_.rt->screen().At(r, 10).attr == s_.rt->screen().colour().enhanced) return r - 5;
    }
    return -1;
  }
  // Only queues the check. It runs later, inside Browse, which is why the expected values are
  // captured by copy.
  void ExpectView(const std::string& rows, int highlighted) {
    s_.term->Checkpoint([this, rows, highlighted](ScriptedTerminal&) {
      EXPECT_EQ(Rows(), rows);
      EXPECT_EQ(Highlighted(), highlighted);
    });
  }

  // The order of these members is needed: the drives are built on the file system, and the work
  // areas on the runtime, the file system and the drives.
  ScriptedRuntime s_;
  MemFileSystem fs_;
  Drives drives_;
  WorkAreas db_;
  std::vector<std::string> log_;
};

TEST_F(TableBrowserTest, ShowsHeadingRuleAndRowsAndMovesWithinTheWindow) {
  Add({"Alpha", "Bravo", "Charlie", "Delta", "Echo"});
  // Fills the screen with '#' so that anything drawn outside the window shows. The texts checked
  // start at column 9 and are 18 wide, one cell more than the window on either side.
  for (int r = 0; r < kScreenRows; ++r) s_.rt->screen().Fill(r, 0, '#', kScreenCols, 0x07);
  s_.term->Checkpoint([this](ScriptedTerminal&) {
    EXPECT_EQ(s_.Text(3, 9, 18), "#Subject         #");
    EXPECT_EQ(s_.Text(4, 9, 18), "#────────────────#");
    EXPECT_EQ(s_.Text(2, 9, 18), std::string(18, '#'));
    EXPECT_EQ(s_.Text(8, 9, 18), std::string(18, '#'));
  });
  ExpectView("Alpha|Bravo|Charlie", 0);
  s_.term->Keys({KeyId::kDown, KeyId::kDown});
  ExpectView("Alpha|Bravo|Charlie", 2);
  s_.term->Keys({KeyId::kDown});
  ExpectView("Bravo|Charlie|Delta", 2);
  s_.term->Keys({KeyId::kUp});
  ExpectView("Bravo|Charlie|Delta", 1);
  // From Charlie the page reaches past Echo, so the browser settles on Echo at the foot.
  s_.term->Keys({KeyId::kPgDn});
  ExpectView("Charlie|Delta|Echo", 2);
  // Three records up from Echo is Bravo. Only Alpha lies above it, so the highlight moves from row
  // 2 to row 1.
  s_.term->Keys({KeyId::kPgUp});
  ExpectView("Alpha|Bravo|Charlie", 1);
  s_.term->Keys({KeyId::kCtrlPgDn});
  ExpectView("Charlie|Delta|Echo", 2);
  s_.term->Keys({KeyId::kHome});
  ExpectView("Alpha|Bravo|Charlie", 0);
  s_.term->Keys({KeyId::kEnd, KeyId::kCtrlPgUp, KeyId::kEsc});
  EXPECT_EQ(Browse([this](int mode, int) { return EndOnEsc(*s_.rt, mode); }), keys::kEsc);
  EXPECT_EQ(log_.back(), "4:Alpha");
}

TEST_F(TableBrowserTest, ReportsMovesPastBothEndsAndStaysOnTheEndRecord) {
  Add({"Alpha", "Bravo"});
  // As the help index answers: send the browser to its first or last record.
  auto fn = [this](int mode, int) {
    // The fed key is handled before the next idle call, so the log shows no extra entry for it:
    // "1:Alpha" is followed directly by "0:Alpha".
    if (mode == browse_mode::kTop) s_.rt->type_ahead().Feed(KeyEvent::FromCode(keys::kCtrlPgUp));
    if (mode == browse_mode::kBottom) s_.rt->type_ahead().Feed(KeyEvent::FromCode(keys::kCtrlPgDn));
    return EndOnEsc(*s_.rt, mode);
  };
  s_.term->Keys({KeyId::kUp, KeyId::kPgUp, KeyId::kDown, KeyId::kDown, KeyId::kPgDn});
  ExpectView("Alpha|Bravo|", 1);
  s_.term->Keys({KeyId::kEsc});
  Browse(fn);
  // An idle entry comes before each scripted key. The first Down moves to Bravo and logs no call
  // of its own; the second Down and PgDn both report mode 2.
  const std::vector<std::string> expected = {"0:Alpha", "1:Alpha", "0:Alpha", "1:Alpha",
                                             "0:Alpha", "0:Bravo", "2:Bravo", "0:Bravo",
                                             "2:Bravo", "0:Bravo", "4:Bravo"};
  EXPECT_EQ(log_, expected);
}

TEST_F(TableBrowserTest, AnEmptyTableShowsTheHeadingOnlyAndPassesEveryKey) {
  s_.term->Checkpoint([this](ScriptedTerminal&) {
    EXPECT_EQ(s_.Text(3, 10, 7), "Subject");
    EXPECT_EQ(Rows(), "||");
  });
  s_.term->Keys({KeyId::kDown, KeyId::kEnter, KeyId::kEsc});
  Browse([this](int mode, int) { return EndOnEsc(*s_.rt, mode); });
  // Every key gives a pair, the idle call as mode 3 and the key itself as mode 4. Down is passed
  // on too, as there is nothing to move over.
  const std::vector<std::string> expected = {"3:-", "4:-", "3:-", "4:-", "3:-", "4:-"};
  EXPECT_EQ(log_, expected);
}

TEST_F(TableBrowserTest, HonoursTheFilterAndHiddenDeletedRecords) {
  Add({"Alpha", "Bravo", "Charlie", "Delta", "Echo"});
  // Record 4 is Delta. With it hidden and Bravo filtered out, three of the five records remain and
  // exactly fill the window.
  db_.Goto(4);
  db_.Delete();
  db_.SetHideDeleted(true);
  db_.SetFilter([](const RecordView& r) { return std::get<std::string>(r.Get("SUBJ"))[0] != 'B'; });
  // The pointer still stands on the deleted Delta, so it is moved to the first record that can be
  // shown.
  db_.GoTop();
  ExpectView("Alpha|Charlie|Echo", 0);
  s_.term->Keys({KeyId::kDown, KeyId::kDown, KeyId::kDown});
  ExpectView("Alpha|Charlie|Echo", 2);
  s_.term->Keys({KeyId::kEsc});
  Browse([this](int mode, int) { return EndOnEsc(*s_.rt, mode); });
  // The third Down reports the bottom; the idle call and Esc follow it, which puts the report
  // third from the end.
  EXPECT_EQ(log_[log_.size() - 3], "2:Echo");
}

TEST_F(TableBrowserTest, ListsAUniqueIndexInKeyOrderEachKeyOnce) {
  Add({"Pencil", "ink", "Ink", "Apple", "Pencil", "Apple"});
  // The switch is needed only while the index is built. Six records give four keys, and capitals
  // sort before small letters, so "ink" comes last and differs from "Ink".
  db_.SetUnique(true);
  db_.IndexOn("SUBJ", "C:SUBJ");
  db_.SetUnique(false);
  ExpectView("Apple|Ink|Pencil", 0);
  s_.term->Keys({KeyId::kCtrlPgDn});
  ExpectView("Ink|Pencil|ink", 2);
  s_.term->Keys({KeyId::kEsc});
  Browse([this](int mode, int) { return EndOnEsc(*s_.rt, mode); });
}

TEST_F(TableBrowserTest, ShowsTheRecordTheKeyFunctionMovedTo) {
  Add({"Alpha", "Bravo", "Charlie", "Delta", "Echo"});
  auto fn = [this](int mode, int) {
    if (mode == browse_mode::kOther && s_.rt->last_key() == 'd') {
      // The highlight was on row 0 and stays there, so Delta appears at the top with Echo below
      // and one blank row, even though the answer is only kGoOn.
      db_.Goto(4);
      return browse_answer::kGoOn;
    }
    if (mode == browse_mode::kOther && s_.rt->last_key() == 'z') return browse_answer::kRedraw;
    return EndOnEsc(*s_.rt, mode);
  };
  s_.term->Type("d");
  ExpectView("Delta|Echo|", 0);
  s_.term->Type("z");
  ExpectView("Delta|Echo|", 0);
  s_.term->Keys({KeyId::kEsc});
  Browse(fn);
}

TEST_F(TableBrowserTest, WithoutAKeyFunctionEscEnds) {
  Add({"Alpha"});
  s_.term->Keys({KeyId::kDown, KeyId::kEsc});
  // Down on the only record reports the bottom, which without a key function just goes on; Esc
  // then ends. The cells take 8 + 1 + 4 = 13 of the 16 columns, and the rest is blank.
  EXPECT_EQ(BrowseTable(*s_.rt, db_, 3, 10, 7, 25, {"SUBJ", "KEY"}, {}, {}), keys::kEsc);
  // Headings default to the field names; columns are as wide as their values, a blank apart.
  EXPECT_EQ(s_.Text(3, 10, 16), "SUBJ     KEY    ");
  EXPECT_EQ(s_.Text(5, 10, 16), "Alpha    Al     ");
}

}  // namespace
}  // namespace platform
