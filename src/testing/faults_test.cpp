// Faults a user meets by bad luck or by another program: plan files held elsewhere, a damaged
// help database, a full disk while a section is saved, a terminal that goes away while a section
// is edited. In each the program says what happened and nothing typed or kept is lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <variant>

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

// Keys that add a plan "Poems" and open its first section; the caller types in it.
void OpenNewPlanSection(ScriptedTerminal& t) {
  t.Type("a");
  t.Keys({KeyId::kEnter});
  t.Type("Poems");
  t.Keys({KeyId::kPgDn, KeyId::kEnter});
}
// Keys that save the section, end the form and answer "Another?" with N.
void SaveSectionAndLeave(ScriptedTerminal& t) {
  t.Key(platform::KeyEvent::Alt('W'));
  t.Keys({KeyId::kPgDn});
  t.Type("n");
}

std::string FieldOfRecord(platform::Runtime& rt, int recno, const char* field) {
  platform::WorkAreas& db = rt.db();
  db.Select(7);
  db.Use("C:PLANS.dat");
  db.Goto(static_cast<uint32_t>(recno));
  platform::Value v = db.Get(field);
  db.Close();
  const std::string* text = std::get_if<std::string>(&v);
  return text ? *text : std::string();
}

TEST_F(FaultsTest, ADamagedHelpDatabaseAtF10InASectionSaysSoAndTheTextIsKept) {
  struct Case {
    const char* file;
    size_t keep;  // bytes of the file left
  };
  const Case cases[] = {{"HELP.PLS", 0}, {"HELP.PLS", 20}, {"HELP.PLS", 700}, {"HELP.DBT", 0}};
  OnePlan();
  term().Type("x");
  ExitProgram();
  ASSERT_TRUE(RunProgram());  // the first start indexes the help database
  std::map<std::string, std::string> sound;
  for (const auto& e : fs::directory_iterator(dir_)) {
    sound[e.path().filename().string()] = ReadFile(e.path().filename().string());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " cut to " + std::to_string(c.keep));
    for (const auto& [n, bytes] : sound) WriteFile(n, bytes);
    WriteFile(c.file, ReadFile(c.file).substr(0, c.keep));
    NewRun();
    term().Type("x");
    OpenNewPlanSection(term());
    term().Type("Read two poems");
    int reached = 0;
    term().Key(platform::KeyEvent::Function(10));
    term().Checkpoint([&reached](ScriptedTerminal& t) {
      ++reached;
      // A table cut inside its records reads as one with fewer entries.
      EXPECT_TRUE(t.RowText(11).find("No HELP: HELP.") != std::string::npos ||
                  t.RowText(11).find("No HELP is available") != std::string::npos)
          << t.ScreenText();
    });
    term().Keys({KeyId::kEsc});
    term().Checkpoint([&reached](ScriptedTerminal& t) {
      ++reached;
      EXPECT_EQ(t.Text(6, 2, 14), "Read two poems") << t.ScreenText();
    });
    term().Type(" aloud");
    SaveSectionAndLeave(term());
    term().Checkpoint([&reached](ScriptedTerminal& t) {
      ++reached;
      EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{") << t.ScreenText();
      EXPECT_EQ(t.Text(19, 2, 14), "Quils:       2");
    });
    ExitProgram();
    EXPECT_TRUE(RunProgram());
    EXPECT_EQ(reached, 3);
    NewRun();
    EXPECT_EQ(FieldOfRecord(rt(), 2, "METHOD"), "Read two poems aloud");
  }
}

TEST_F(FaultsTest, AHelpDatabaseThatCannotBeIndexedAtStartUpSaysSoAndTheProgramGoesOn) {
  OnePlan();
  WriteFile("HELP.PLS", "");
  bool told = false;
  term().Checkpoint([&told](ScriptedTerminal& t) {
    told = t.RowText(11).find("No HELP: HELP.PLS") != std::string::npos;
    EXPECT_TRUE(told) << t.ScreenText();
  });
  term().Type("xx");
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{"); });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_TRUE(told);
  EXPECT_EQ(ReadFile("HELP.PLS"), "");
}

}  // namespace
}  // namespace testing_support
