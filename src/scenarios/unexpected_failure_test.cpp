// An exception nothing in the program catches, thrown while a menu waits for a key: the run
// ends with the terminal given back, one line saying what failed, a non-zero status, and plan
// files that open as before.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/db/work_areas.h"
#include "program/program_test_fixture.h"

namespace scenarios {
namespace {

using program::ProgramTest;

using platform::KeyId;

class UnexpectedFailureTest : public ProgramTest {};

TEST_F(UnexpectedFailureTest, EndsWithTheTerminalBackOneLineAndTablesThatOpen) {
  CompleteSettings();
  platform::WorkAreas& db = rt().db();
  db.Select(1);
  ASSERT_TRUE(db.Use("C:PLANS.dat", {"C:PLANS"}));
  db.Append();
  db.Replace("TITLE", platform::Value{std::string("Fractions")});
  db.Close();
  NewRun();

  // Into the form that adds a plan, where the plan table is open for writing.
  term().Type("x");
  term().Keys({KeyId::kEnter});
  term().Type("Poems");
  term().Checkpoint([](platform::ScriptedTerminal&) { throw std::logic_error("planted"); });
  std::string note;
  EXPECT_NE(program::RunToEnd(rt(), &note), 0);
  EXPECT_EQ(note, "stopped by an unexpected failure (planted); the plan files are intact");
  EXPECT_TRUE(term().suspended());
  EXPECT_FALSE(term().mouse_on());

  // The next start finds the tables as the exit would have left them.
  NewRun();
  platform::WorkAreas& again = rt().db();
  again.Select(1);
  ASSERT_TRUE(again.Use("C:PLANS.dat", {"C:PLANS"}));
  EXPECT_TRUE(again.Seek(platform::Value{std::string("Fractions")}));
  again.Close();
  term().Type("x");
  ExitProgram();
  EXPECT_EQ(program::RunToEnd(rt(), &note), 0);
  EXPECT_EQ(note, "");
}

}  // namespace
}  // namespace scenarios
