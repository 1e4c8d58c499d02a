// The whole program from its main menu to a folder's own screens and back out through the exit:
// what only a run of the program shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "help/help_entry.h"
#include "platform/db/work_areas.h"
#include "printing/print_run.h"
#include "printing/print_test_util.h"
#include "program/program_test_fixture.h"

namespace scenarios {
namespace {

namespace fs = std::filesystem;
using platform::KeyEvent;
using platform::KeyId;
using platform::ScriptedTerminal;
using platform::Value;

using MainMenuRouteTest = program::ProgramTest;

bool NoHelpShown(const ScriptedTerminal& t) {
  return t.Text(11, 20, 40) == " No HELP is available on desired topic. ";
}

TEST_F(MainMenuRouteTest, FirstStartCreatesAnEmptyDatabaseAndTheFirstF10FindsNoHelp) {
  for (const char* f : {"HELP.PLS", "HELP.DBT"}) fs::remove(dir_ / f);
  CompleteSettings();
  term().Type("x");
  term().Key(KeyEvent::Function(10));
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_TRUE(NoHelpShown(t)) << t.ScreenText();
    EXPECT_EQ(t.Text(13, 20, 20), "Esc=Cancel  F1=Index");
    EXPECT_EQ(t.Char(10, 8), 201);  // ╔ of the box (10, 8) - (14, 72)
    EXPECT_EQ(t.Char(14, 72), 188);
    EXPECT_EQ(t.Char(12, 8), 199);  // ╟ separator junction
  });
  term().Key(KeyEvent::Function(1));  // the index of an empty database: Enter does nothing
  term().Keys({KeyId::kEnter});
  term().Checkpoint(
      [](ScriptedTerminal& t) { EXPECT_EQ(t.Text(4, 49, 20), "          Help Index"); });
  term().Keys({KeyId::kEsc});
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{");
    EXPECT_FALSE(NoHelpShown(t));
  });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  for (const char* f : {"HELP.PLS", "HELP.DBT", "HELP.PXS", "HELP.PXI", "HELP.PXK"}) {
    EXPECT_TRUE(fs::exists(dir_ / f)) << f;
  }
  EXPECT_FALSE(fs::exists(dir_ / "_H_E_L_P.DBF"));
  NewRun();
  platform::WorkAreas& db = rt().db();
  db.Use("HELP.PLS");
  EXPECT_EQ(db.RecCount(), 0u);
  ASSERT_EQ(db.FieldCount(), static_cast<int>(help::kHelpFields.size()));
  for (int i = 0; i < db.FieldCount(); ++i)
    EXPECT_EQ(db.FieldName(i + 1), help::kHelpFields[i].name);
}

// From the main menu through "All" on an empty table: the listing file holds the heading only,
// and the program's end closes it with its end mark.
TEST_F(MainMenuRouteTest, TheMainMenuReachesTheListsAndTheExitClosesThePrintFile) {
  CompleteSettings();
  SetSetting("PROP", Value{std::string("Ann Teacher")});
  SetSetting("SCHO", Value{std::string("Hill School")});
  term().Type("x");
  term().Type("l");
  term().Type("a");
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(8, 16, 14), "}Lists&Labels{"); });
  term().Type("l");
  term().Type("f");
  term().Idle(1);
  term().Keys({KeyId::kEsc, KeyId::kEsc});
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  std::string file = ReadFile("QUILSLST.TXT");
  EXPECT_TRUE(file.starts_with("\r\nPage   1"));
  EXPECT_TRUE(
      file.ends_with("Title\x1b"
                     "F\r\n \r\n\x1a"))
      << printing::HexDump(file);
  EXPECT_EQ(file.find(printing::kNotice), std::string::npos);
}

}  // namespace
}  // namespace scenarios
