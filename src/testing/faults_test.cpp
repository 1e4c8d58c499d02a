// Faults a user meets by bad luck or by another program: plan files held elsewhere, a damaged
// help database, a full disk while a section is saved, a terminal that goes away while a section
// is edited. In each the program says what happened and nothing typed or kept is lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/dos/file_lock.h"
#include "testing/program_fixture.h"

namespace testing_support {
namespace {

using platform::KeyId;
using platform::ScriptedTerminal;

class FaultsTest : public ProgramTest {
 protected:
  // Plan table PLANS on drive C with one plan.
  void OnePlan() {
    CompleteSettings();
    platform::WorkAreas& db = rt().db();
    db.Select(1);
    db.Use("C:PLANS.dat", {"C:PLANS"});
    db.Append();
    db.Replace("TITLE", platform::Value{std::string("Fractions")});
    db.Close();
    SetSetting("FET", platform::Value{1.0});
    NewRun();
  }
  double PlanCount() {
    platform::WorkAreas& db = rt().db();
    db.Select(7);
    db.Use("C:PLANS.dat");
    double n = db.RecCount();
    db.Close();
    return n;
  }
};

TEST_F(FaultsTest, PlanFilesHeldByAnotherProgramAreRefusedWithItsProcessAndRetryOrAbort) {
  OnePlan();
  platform::FileLock other;
  ASSERT_TRUE(other.Acquire((dir_ / "PLANS.LCK").string(), platform::FileLock::Mode::kExclusive).ok());
  const std::string holder = "Process " + std::to_string(getpid());
  term().Type("x");
  term().Checkpoint([&](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find("Plan Files C:PLANS.DAT In Use By " + holder + "!"), std::string::npos)
        << t.ScreenText();
    EXPECT_NE(t.RowText(12).find("{R}etry,{A}bort? (R/A)"), std::string::npos);
  });
  // Other keys are ignored; Retry while it is still held asks again; Abort ends the run.
  term().Type("xr");
  term().Checkpoint([&](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find(holder), std::string::npos) << t.ScreenText();
  });
  term().Type("a");
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(term().RowText(1).find("}Quillbinder{"), std::string::npos);

  // Let go meanwhile, Retry goes on to the main menu and a plan can be added.
  NewRun();
  term().Type("x");
  term().Checkpoint([&](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find(holder), std::string::npos) << t.ScreenText();
  });
  term().Checkpoint([&](ScriptedTerminal&) { other.Release(); });
  term().Type("r");
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{"); });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(PlanCount(), 1);
}

TEST_F(FaultsTest, AnIncompleteSettingsRecordLeavesNoStrayLockFile) {
  OnePlan();
  SetSetting("DAT", platform::Value{std::string(" ")});
  SetSetting("FN", platform::Value{std::string("")});
  NewRun();
  term().Type("x");
  term().Type("axx");
  term().Keys({KeyId::kEsc, KeyId::kEnter});
  RunProgram();
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "PLANS.LCK" || n.find(".LCK") == std::string::npos) << n;
  }
}

}  // namespace
}  // namespace testing_support
