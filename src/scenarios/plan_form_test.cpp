/*
 * Drives the whole program by scripted keys through its Add Plan form, then checks the files it
 * leaves. Each test queues its keys and screen checks first, and they take effect once RunProgram
 * is called. Stored results are read afterwards through a new run: the plan table gives titles and
 * texts, the settings file a separately kept count, and the two must agree. Those readers replace
 * the current run, so they come after RunProgram.
 */
#include "plans/plan_form.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "frame/settings.h"
#include "platform/db/work_areas.h"
#include "program/program_test_fixture.h"

namespace scenarios {
namespace {

using program::ProgramTest;

using platform::KeyEvent;
using platform::KeyId;
using platform::ScriptedTerminal;

class AddPlanTest : public program::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    CompleteSettings();
  }
  // From the main menu: Add Plan, the header with `title`, a Method text, PgDn.
  void TypePlan(const char* title, const char* method) {
    term().Type("a");
    term().Keys({KeyId::kEnter});  // HeaderInfo
    term().Type(title);
    term().Keys({KeyId::kPgDn});
    term().Keys({KeyId::kEnter});  // the highlight moved on to the first section
    term().Type(method);
    // Alt-W ends the section's text and returns to the form; the PgDn after it ends the form and
    // brings up the question that the tests answer with y, n or c.
    term().Key(KeyEvent::Alt('W'));
    term().Keys({KeyId::kPgDn});
  }
  // Opens the plan table after the run and reads field `name` of every visible record.
  std::vector<std::string> Column(const char* name) {
    NewRun();
    platform::WorkAreas& db = rt().db();
    db.SetHideDeleted(true);
    db.Select(1);
    // With the index open the records come in its order, not in the order of entry: Decimals is
    // read before Fractions though it was typed second.
    db.Use("C:PLANS.dat", {"C:PLANS"});
    std::vector<std::string> values;
    for (db.GoTop(); !db.Eof(); db.Skip(1)) {
      values.push_back(frame::TrimRight(std::get<std::string>(db.Get(name))));
    }
    return values;
  }
  // Reads the number kept in the settings instead of counting records, so a plan stored but not
  // counted, or counted twice, shows up against Column.
  double Count() {
    NewRun();
    rt().db().Select(2);
    rt().db().Use("COLOUR.SET");
    return std::get<double>(rt().db().Get("FET"));
  }
};

TEST_F(AddPlanTest, TwoPlansKeptWithYThenNAreCountedAndStoredWithTheirSections) {
  term().Type("x");
  TypePlan("Fractions", "Pizza slices");
  term().Type("y");
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(2, 9, 9), "         "); });
  term().Keys({KeyId::kEnter});
  term().Type("Decimals");
  term().Keys({KeyId::kPgDn, KeyId::kEnter});
  term().Type("Money");
  term().Key(KeyEvent::Alt('W'));
  term().Keys({KeyId::kPgDn});
  term().Type("n");
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(19, 2, 14), "Quils:       2"); });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(Column("TITLE"), (std::vector<std::string>{"Decimals", "Fractions"}));
  EXPECT_EQ(Column("METHOD"), (std::vector<std::string>{"Money", "Pizza slices"}));
  EXPECT_EQ(Count(), 2);
  std::string check = std::string("/usr/bin/python3 ") + QB_SOURCE_DIR +
                      "/tests/interop/check_plan_table.py " + (dir_ / "PLANS.DAT").string() + " " +
                      (dir_ / "PLANS.DBT").string() + " >/dev/null";
  int rc = std::system(check.c_str());
  // Exit codes 0 and 77 both pass. Any other code fails, among them the shell's 127 when
  // /usr/bin/python3 is not there, and so does an end by a signal.
  EXPECT_TRUE(WIFEXITED(rc) && (WEXITSTATUS(rc) == 0 || WEXITSTATUS(rc) == 77));
}

TEST_F(AddPlanTest, MakeChangesBringsThePlanBackAndItIsCountedOnce) {
  term().Type("x");
  TypePlan("Fractions", "Pizza");
  term().Type("c");
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(2, 9, 9), "Fractions");
    EXPECT_EQ(t.Attr(1, 35), 0x70);  // the highlight on HeaderInfo
  });
  term().Keys({KeyId::kPgDn});
  term().Type("n");
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(Column("TITLE"), (std::vector<std::string>{"Fractions"}));
  EXPECT_EQ(Count(), 1);
}

TEST_F(AddPlanTest, EscOnTheFormMarksThePlanDeletedAndLeavesTheCount) {
  term().Type("x");
  term().Type("a");
  term().Keys({KeyId::kEnter});
  term().Type("Abandoned");
  term().Keys({KeyId::kEnter});  // written when the field is left
  term().Keys({KeyId::kEsc});    // ends the header fields
  term().Keys({KeyId::kEsc});    // ends the form
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(19, 2, 14), "Quils:       0"); });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_TRUE(Column("TITLE").empty());
  EXPECT_EQ(Count(), 0);
  NewRun();
  // Opened with neither the index nor the hiding of deleted records that Column uses, so the
  // marked record is the current one and Deleted() can read its mark.
  rt().db().Use("C:PLANS.dat");
  EXPECT_EQ(rt().db().RecCount(), 1u);  // kept, marked, until an erase compacts the table
  EXPECT_TRUE(rt().db().Deleted());
}

TEST_F(AddPlanTest, TheFormOffersDoneWithAMouseAndPageDownWithout) {
  for (bool mouse : {true, false}) {
    NewRun();
    term().set_mouse_capable(mouse);
    term().Type("x");
    term().Type("a");
    term().Checkpoint([mouse](ScriptedTerminal& t) {
      EXPECT_EQ(t.Text(21, 38, 4) == "Done", mouse);
      std::string keys = t.RowText(23);
      EXPECT_EQ(keys.find("PageDown=Done!") != std::string::npos, !mouse) << keys;
      EXPECT_NE(keys.find("ESC=Abort    F10=Help"), std::string::npos);
    });
    // One Esc is enough here because no field was entered; from inside the header fields it takes
    // two.
    term().Keys({KeyId::kEsc});
    ExitProgram();
    EXPECT_TRUE(RunProgram());
  }
}

TEST_F(AddPlanTest, AfterTheLastSectionTheHighlightStaysThere) {
  term().set_mouse_capable(false);
  term().Type("x");
  term().Type("a");
  term().Keys({KeyId::kEnd, KeyId::kEnter});  // Evaluation
  term().Keys({KeyId::kEsc});                 // untouched: leaves at once
  // Leaving an earlier section moves the highlight on to the next; the last has no next one, so
  // row 18 must still be lit.
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Attr(18, 35), 0x70); });
  term().Keys({KeyId::kEsc});
  ExitProgram();
  EXPECT_TRUE(RunProgram());
}

}  // namespace
}  // namespace scenarios
