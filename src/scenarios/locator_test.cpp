/*
 * Drives the program's plan choosers, lookups, selections and erasing with queued keys, over plans
 * written straight into the table. A test stores its plans and the count the settings keep beside
 * them, then queues keys and checkpoints, and RunProgram plays that queue. A checkpoint runs at
 * its place among the keys, so it sees the screen as it stands at that moment. What a run left on
 * disk is read back in a new run. The last test calls the plan count's functions directly instead.
 */
#include "plans/locator.h"

#include <gtest/gtest.h>

#include <functional>

#include "frame/plan_table.h"
#include "frame/settings.h"
#include "platform/db/work_areas.h"
#include "program/program_test_fixture.h"

namespace scenarios {
namespace {

using program::ProgramTest;

using platform::KeyEvent;
using platform::KeyId;
using platform::ScriptedTerminal;
using platform::Value;
namespace fs = std::filesystem;

// One row for AddPlans. Braces fill the members in this order, so a test can stop after the values
// it cares about. The two dates are year, month and day digits, as in 20270105.
struct Plan {
  std::string title;
  std::string klass = "Grade 5";
  double lesson = 1;
  const char* start = "";
  const char* end = "";
};

// A completed program directory with plans written straight into the table.
class LocatorTest : public program::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    CompleteSettings();
  }
  // Appends to whatever the table already holds, but sets FET to the size of this list alone, so
  // call it once on an empty table. Abandoned records stay out of the count: two plans with two
  // abandoned ones give four records and an FET of 2.
  void AddPlans(const std::vector<Plan>& plans, int abandoned = 0) {
    platform::WorkAreas& db = rt().db();
    db.Select(1);
    // Opened with its index, so that each title written below also enters the title order the
    // choosers list by.
    db.Use("C:PLANS.dat", {"C:PLANS"});
    for (const Plan& p : plans) {
      db.Append();
      db.Replace("TITLE", Value{p.title});
      db.Replace("CLASS", Value{p.klass});
      db.Replace("LESSON", Value{p.lesson});
      db.Replace("START", Value{platform::Date::FromDtos(p.start)});
      db.Replace("END", Value{platform::Date::FromDtos(p.end)});
      db.Replace("METHOD", Value{std::string("Method of ") + p.title});
    }
    for (int i = 0; i < abandoned; ++i) {
      db.Append();
      db.Delete();
    }
    db.Close();
    SetSetting("FET", Value{static_cast<double>(plans.size())});
  }
  void AddNumbered(int n) {
    std::vector<Plan> plans;
    for (int i = 1; i <= n; ++i) {
      char title[16];
      // The zero keeps title order equal to number order: without it "Plan 10" would sort before
      // "Plan 2".
      std::snprintf(title, sizeof title, "Plan %02d", i);
      plans.push_back({title, "Grade 5", static_cast<double>(i)});
    }
    AddPlans(plans);
  }
  // Walks the live plans through the index, so the result shows the stored title order as well as
  // which plans are left. It starts a new run, so use it after RunProgram.
  std::vector<std::string> Titles() {
    NewRun();
    platform::WorkAreas& db = rt().db();
    db.SetHideDeleted(true);
    db.Use("C:PLANS.dat", {"C:PLANS"});
    std::vector<std::string> t;
    for (db.GoTop(); !db.Eof(); db.Skip(1))
      t.push_back(frame::TrimRight(std::get<std::string>(db.Get("TITLE"))));
    return t;
  }
  double Count() {
    NewRun();
    rt().db().Use("COLOUR.SET");
    return std::get<double>(rt().db().Get("FET"));
  }
};

// A page has 32 slots, rows 2 to 17 of the left box and then of the right. With 15 plans the last
// stands at L16, so the lookups take L17 and R2 and the shading starts at R3. Changing keeps two
// slots for the lookups, so 31 plans leave them at R16 and R17, as 30 do. Reading has no lookups,
// and 32 plans fill the page.
TEST_F(LocatorTest, PagesPlaceTheLookupItemsAfterTheLastPlanAndShadeTheRest) {
  // An empty slot name means that item is not checked in this case.
  struct Case {
    int plans;
    char option;
    const char* lesson_at;
    const char* title_at;
    const char* first_shade;
  };
  // Slots: L = left box (column 11), R = right box (column 43), rows from 2.
  const Case cases[] = {
      {15, 'c', "L17", "R2", "R3"}, {16, 'c', "R2", "R3", "R4"}, {17, 'c', "R3", "R4", "R5"},
      {30, 'c', "R16", "R17", ""},  {31, 'c', "R16", "R17", ""}, {15, 'f', "", "", "L17"},
      {32, 'f', "", "", ""},        {31, 'f', "", "", "R17"},
  };
  for (const Case& c : cases) {
    NewRun();
    // AddPlans appends, so the plans of the case before must go, or 15 and 16 plans would make 31.
    fs::remove(dir_ / "PLANS.DAT");
    fs::remove(dir_ / "PLANS.DBT");
    fs::remove(dir_ / "PLANS.NTX");
    CompleteSettings();
    AddNumbered(c.plans);
    auto at = [](ScriptedTerminal& t, const char* slot, int len) {
      int col = slot[0] == 'L' ? 11 : 43;
      int row = std::atoi(slot + 1);
      return t.Text(row, col, len);
    };
    term().Type("x");
    term().Type(std::string(1, c.option));
    if (c.option == 'f') term().Keys({KeyId::kEnter});  // selection All
    // Capturing by reference works because RunProgram plays the checkpoint within this same turn
    // of the loop.
    term().Checkpoint([&](ScriptedTerminal& t) {
      std::string label = std::to_string(c.plans) + (c.option == 'c' ? " change" : " read");
      if (*c.lesson_at) {
        EXPECT_EQ(at(t, c.lesson_at, 26), "Enter Specific Lesson #   ") << label;
      }
      if (*c.title_at) {
        EXPECT_EQ(at(t, c.title_at, 26), "Enter Specific Plan Title ") << label;
      }
      if (*c.first_shade) {
        EXPECT_EQ(at(t, c.first_shade, 1), "▓") << label;
      }
      EXPECT_EQ(t.Text(2, 11, 26), "   1 Plan 01              ") << label;
    });
    term().Keys({KeyId::kEsc});
    if (c.option == 'f') term().Keys({KeyId::kEsc});
    ExitProgram();
    EXPECT_TRUE(RunProgram());
  }
}

// The plans of lesson 7 come in title order, Alpha, Delta, Gamma, not in the order they were
// added, and Beta with lesson 3 is passed over. Each step forward takes two PgDn, one to show the
// navigation line and one to move.
TEST_F(LocatorTest, ASharedLessonIsBrowsedPlanByPlanToTheEnd) {
  AddPlans({{"Alpha", "A", 7}, {"Beta", "A", 3}, {"Gamma", "A", 7}, {"Delta", "A", 7}});
  term().Type("x");
  term().Type("c");
  term().Type("E");  // "Enter Specific Lesson #" by its first letter
  term().Type("7\r");
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(2, 9, 5), "Alpha"); });
  term().Keys({KeyId::kPgDn});  // the form: PgDn shows the navigation line
  term().Keys({KeyId::kPgUp});  // PgUp on the first plan: the same plan
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(2, 9, 5), "Alpha"); });
  term().Keys({KeyId::kPgDn, KeyId::kPgDn});
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(2, 9, 5), "Delta"); });
  term().Keys({KeyId::kPgDn, KeyId::kPgDn});
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(2, 9, 5), "Gamma"); });
  term().Keys({KeyId::kPgDn, KeyId::kPgDn});
  term().Keys({KeyId::kEsc});
  ExitProgram();
  // The closing message is gone from the screen when the run ends, so Showed needs the history,
  // switched on before the run.
  term().KeepHistory(true);
  EXPECT_TRUE(RunProgram());
  EXPECT_TRUE(term().Showed("T-t-t-thats All Folks"));
}

TEST_F(LocatorTest, LookupsThatFindNothingSayNoSuch) {
  AddPlans({{"Alpha", "A", 7}});
  term().Type("x");
  term().Type("c");
  term().Type("E");
  term().Type("9\r");
  // Both lookup items begin with E and the letter takes the first, so the title one needs another
  // way in.
  term().Keys({KeyId::kEnd, KeyId::kEnter});  // the title lookup
  term().Type("zeta\r");
  term().Keys({KeyId::kEsc});
  ExitProgram();
  term().KeepHistory(true);
  EXPECT_TRUE(RunProgram());
  EXPECT_TRUE(term().Showed("No Such Lesson Number:   9"));
  EXPECT_TRUE(term().Showed("No Such Plan Title: ZETA"));
}

// The key in the title index has to follow the new text: with the old key Omega would still be
// listed first, where Alpha stood. The count stays at 3, since a change adds no plan.
TEST_F(LocatorTest, AChangedTitleMovesThePlanInTheTitleOrder) {
  AddPlans({{"Alpha", "A", 1}, {"Beta", "A", 2}, {"Gamma", "A", 3}});
  term().Type("x");
  term().Type("c");
  term().Keys({KeyId::kEnter});  // Alpha
  term().Keys({KeyId::kEnter});  // HeaderInfo
  term().Key(KeyEvent::Ctrl('Y'));
  term().Type("Omega\r");
  term().Keys({KeyId::kEsc, KeyId::kEsc});  // out of the header fields, then the form
  term().Keys({KeyId::kEsc});               // the chooser
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Beta", "Gamma", "Omega"}));
  EXPECT_EQ(Count(), 3);
}

// The table starts with four records, two live and two deleted. One erase leaves a single record
// in the file, yet the count drops from 2 to 1, because the abandoned records were not in it.
TEST_F(LocatorTest, EraseRemovesThePlanAndAbandonedOnesAndLowersTheCountByOne) {
  AddPlans({{"Alpha", "A", 1}, {"Beta", "A", 2}}, /*abandoned=*/2);
  term().Type("x");
  term().Type("e");
  term().Keys({KeyId::kEnter});  // Alpha
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(6, 1, 15), "Method of Alpha");
    EXPECT_NE(t.RowText(23).find("Are You Sure? N"), std::string::npos) << t.RowText(23);
  });
  term().Type("y");
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Beta"}));
  EXPECT_EQ(Count(), 1);
  NewRun();
  rt().db().Use("C:PLANS.dat");
  EXPECT_EQ(rt().db().RecCount(), 1u);
}

TEST_F(LocatorTest, ErasingTheOnlyPlanLeavesEveryChooserEmpty) {
  AddPlans({{"Alpha", "A", 1}});
  term().Type("x");
  term().Type("e");
  term().Keys({KeyId::kEnter});
  term().Type("y");
  for (char option : {'c', 'e'}) {
    term().Type(std::string(1, option));
    // The option is captured by value: the checkpoint runs in RunProgram, after this loop has
    // ended.
    term().Checkpoint([option](ScriptedTerminal& t) {
      std::string line = option == 'c' ? "You Have No Quillbinder To Change!"
                                       : "You Have No Quillbinder To Erase!";
      EXPECT_NE(t.RowText(11).find(line), std::string::npos) << t.RowText(11);
      EXPECT_NE(t.RowText(12).find("{Returning To Menu}"), std::string::npos);
    });
    term().Type("x");
  }
  term().Type("f");
  // Reading asks for a selection first, so All is accepted before the message can appear.
  term().Keys({KeyId::kEnter});
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find("You Have No Quillbinder To Read!"), std::string::npos);
  });
  term().Type("x");
  term().Keys({KeyId::kEsc});
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(Count(), 0);
}

TEST_F(LocatorTest, SelectionsFindTheirPlansOrSayCantFind) {
  // Three classes contain "math" in differing case, two plans share lesson 7, and Poems has no
  // dates, so each selection below has plans to leave out.
  AddPlans({{"Fractions", "MATHEMATICS", 5, "20270105", "20270112"},
            {"Decimals", "Applied Math", 7, "20270201", "20270210"},
            {"Poems", "English", 7},
            {"Ratios", "math 2", 9, "20270301", "20270301"}});
  // With an empty missing text the chooser must list count plans, starting with first; otherwise
  // the message is checked and those two are not used.
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string first;
    int count;
    std::string missing;
  };
  // keys: the letter of the selection, then what is typed at its question(s).
  const Case cases[] = {
      {"class math", {"c", "math\r"}, "Decimals", 3, ""},
      {"title", {"t", "cim\r"}, "Decimals", 1, ""},
      {"number", {"n", "7\r"}, "Decimals", 2, ""},
      {"date", {"d", "030127"}, "Ratios", 1, ""},
      {"date between", {"d", "010827"}, "Fractions", 1, ""},
      {"range defaults", {"r", "\r\r"}, "Decimals", 4, ""},
      {"range from above to", {"r", "9\r", "5\r"}, "", 0, "Can't Find: From:    9 to    5"},
      {"class none", {"c", "art\r"}, "", 0, "Can't Find: ART"},
      {"number none", {"n", "42\r"}, "", 0, "Can't Find:   42"},
  };
  for (const Case& c : cases) {
    NewRun();
    term().Type("x");
    term().Type("f");
    for (const std::string& k : c.keys) term().Type(k);
    if (c.missing.empty()) {
      term().Checkpoint([&](ScriptedTerminal& t) {
        EXPECT_EQ(t.Text(2, 16, static_cast<int>(c.first.size())), c.first) << c.name;
        int listed = 0;
        for (int r = 2; r <= 17; ++r) {
          // Column 15 is the gap between lesson number and title, blank on a listed plan and
          // shaded on an unused row.
          if (t.Text(r, 15, 1) != "▓") ++listed;
        }
        EXPECT_EQ(listed, c.count) << c.name;
      });
      term().Keys({KeyId::kEsc});
    } else {
      term().Checkpoint([&](ScriptedTerminal& t) {
        EXPECT_NE(t.RowText(11).find(c.missing), std::string::npos)
            << c.name << ": " << t.RowText(11);
      });
      term().Type("x");
    }
    term().Keys({KeyId::kEsc});
    ExitProgram();
    EXPECT_TRUE(RunProgram()) << c.name;
  }
}

// Poems sorts between the two Maths plans, so moving from Fractions straight to Ratios shows that
// the class still limits the browsing.
TEST_F(LocatorTest, ReadingAClassWalksOnlyThatClassAndChangesNothing) {
  AddPlans({{"Fractions", "Maths", 5}, {"Poems", "English", 6}, {"Ratios", "Maths", 9}});
  term().KeepHistory(true);
  term().Type("x");
  term().Type("f");
  term().Type("c");
  term().Type("maths\r");
  term().Keys({KeyId::kEnter});  // Fractions
  term().Keys({KeyId::kEnter});  // its Method, read-only
  term().Type("typing changes nothing");
  term().Keys({KeyId::kEsc});
  term().Keys({KeyId::kPgDn});  // leave the view
  term().Keys({KeyId::kPgDn});  // next plan of the class
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(2, 9, 6), "Ratios"); });
  term().Keys({KeyId::kPgDn, KeyId::kPgDn});
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_TRUE(t.Showed("T-t-t-thats All Folks"));
    EXPECT_EQ(t.Text(2, 16, 9), "Fractions");  // the chooser lists the class again
    EXPECT_EQ(t.Text(3, 16, 6), "Ratios");
  });
  term().Keys({KeyId::kEsc, KeyId::kEsc});
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  NewRun();
  rt().db().Use("C:PLANS.dat");
  // Opened without the index, the table stands on the first record added, which is Fractions, the
  // plan that was typed at.
  EXPECT_EQ(std::get<std::string>(rt().db().Get("METHOD")), "Method of Fractions");
}

}  // namespace
}  // namespace scenarios

namespace scenarios {
namespace {

// The limit must hold both when a count is set outright and when one is added at the top: 100000
// becomes 9999, and one more leaves it there. Count then reads the settings file in a new run, so
// the stored value is checked as well as the one in memory.
TEST_F(LocatorTest, ACountPastFourDigitsStaysAt9999InsteadOfOverflowing) {
  frame::AppState st;
  rt().db().Select(frame::kSettingsArea);
  rt().db().Use("COLOUR.SET");
  SetPlanCount(rt(), st, 100000);
  EXPECT_EQ(st.FET, 9999);
  ChangePlanCount(rt(), st, 1);
  EXPECT_EQ(st.FET, 9999);
  EXPECT_EQ(Count(), 9999);
}

}  // namespace
}  // namespace scenarios
