/*
 * Drives the command line in-process through Run and checks exit status, messages and the files
 * left on disk. The tests work on a fixture directory in which AddPlans and SetPlanCount prepare
 * plans and settings through the engine, Run starts the command there, and StoredPlans, PlanCount
 * or Snapshot read back the result. Two tests hold PLANS.LCK themselves, to show that the command
 * and the full-screen program keep out of each other's way. The others cover usage errors, tables
 * named by path, failed output and calendar input.
 */
#include "companion/companion.h"

#include <gtest/gtest.h>

#include <fstream>

#include "companion/companion_test_util.h"
#include "platform/dos/file_lock.h"
#include "platform/testing/scripted_runtime.h"
#include "program/quillbnd.h"

namespace companion {
namespace {

// Adds nothing to the fixture but a suite name. SetUp gives every test a new program directory
// with an empty plan table, so a test that needs plans adds its own.
class CommandLineTest : public CompanionTest {};

TEST_F(CommandLineTest, EachCommandExplainsItselfAndMistakesAreUsageErrors) {
  for (const char* c : {"export", "import", "check", "repair", "backup", "copy", "bump", "recover",
                        "search", "week", "ical", "publish", "site", "init"}) {
    RunResult r = Run({c, "--help"});
    EXPECT_EQ(r.exit, kExitOk);
    // init is exempt from the common usage line but must still explain its exit statuses.
    if (std::string(c) != "init") {
      // rfind with position 0 can match only at the very start, so this is a "begins with" test:
      // the help may not print anything before its usage line.
      EXPECT_EQ(r.out.rfind(std::string("Usage: quillbinder-files [--table PATH] ") + c, 0), 0u)
          << r.out;
    }
    // Each says what its exit statuses mean.
    EXPECT_NE(r.out.find("Exit status: 0 "), std::string::npos) << c << ": " << r.out;
    EXPECT_NE(r.out.find("2 wrong usage"), std::string::npos) << c << ": " << r.out;
    EXPECT_NE(r.out.find("3 could not run"), std::string::npos) << c << ": " << r.out;
  }
  const std::string top = Run({"--help"}).out;
  EXPECT_NE(top.find("Commands:"), std::string::npos);
  EXPECT_NE(top.find("CSV, JSON Lines or an xlsx spreadsheet"), std::string::npos) << top;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The empty command line counts as a mistake too. In the last case --table is the final word, so
  // there is no path left for it to take.
  const Case cases[] = {{{}, "Usage:"},
                        {{"frobnicate"}, "unknown command frobnicate"},
                        {{"--verbose", "check"}, "unknown option --verbose"},
                        {{"export", "--format", "xml"}, "--format is csv, jsonl or xlsx, not xml"},
                        {{"import"}, "import needs the CSV file to read"},
                        {{"check", "now"}, "check: unexpected now"},
                        {{"backup", "--output", "a", "--restore", "b"}, "not both"},
                        {{"check", "--table"}, "--table needs a path"}};
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exit, kExitUsage);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(CommandLineTest, EveryCommandRefusesWhileAnotherHolderHasThePlanFiles) {
  AddPlans({SamplePlans()[0]});
  WriteFile(dir_ / "in.csv", "TITLE\r\nNew\r\n");
  // Made before the lock is taken, because backup is itself refused below; the restore case then
  // names an archive that exists.
  ASSERT_EQ(Run({"backup", "--output", "b.tar.gz"}).exit, kExitOk);
  // The holder and the commands run in this one process, so the test depends on the lock
  // conflicting between two FileLock objects and not just between two processes.
  platform::FileLock program;  // as the program holds it while it has the table open
  ASSERT_TRUE(
      program.Acquire((dir_ / "PLANS.LCK").string(), platform::FileLock::Mode::kExclusive).ok());
  // Taken once the lock is held, so a lock file that Acquire creates is in both snapshots and does
  // not count as a change.
  const auto before = Snapshot();
  const std::vector<std::vector<std::string>> commands = {
      {"export"},
      {"import", "in.csv"},
      {"check"},
      {"repair"},
      {"backup"},
      {"backup", "--restore", "b.tar.gz"},
      {"copy", "--start", "2027-01-04"},
      {"bump", "--from", "2026-01-01", "--days", "1"}};
  for (const auto& c : commands) {
    RunResult r = Run(c);
    EXPECT_EQ(r.exit, kExitFailed) << c[0];
    EXPECT_NE(r.err.find("the plan files are in use"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Compares names and contents, so a stray new file would fail here as well as an altered table.
  EXPECT_EQ(Snapshot(), before);
  // Readers share: an export runs beside another reader.
  ASSERT_TRUE(
      program.Acquire((dir_ / "PLANS.LCK").string(), platform::FileLock::Mode::kShared).ok());
  // The same lock object now holds the shared mode: export gets in beside it, while import, which
  // changes the table, is still refused.
  EXPECT_EQ(Run({"export"}).exit, kExitOk);
  EXPECT_EQ(Run({"import", "in.csv"}).exit, kExitFailed);
}

TEST_F(CommandLineTest, TheProgramRefusesPlanFilesASubcommandHolds) {
  AddPlans({SamplePlans()[0]});
  // AddPlans leaves the count in COLOUR.SET alone, so it is set by hand to match the one plan
  // added.
  SetPlanCount(1);
  platform::FileLock companion;  // as a subcommand holds it
  ASSERT_TRUE(
      companion.Acquire((dir_ / "PLANS.LCK").string(), platform::FileLock::Mode::kExclusive).ok());
  platform::ScriptedRuntime run(ProgramSetup());
  run.term->Type("x");
  // Set inside the checkpoint and tested again after the run; if the script never got as far as
  // the checkpoint, its own expectation would not run and this would stay false.
  bool asked = false;
  run.term->Checkpoint([&asked](platform::ScriptedTerminal& t) {
    asked =
        t.RowText(11).find("In Use By Process " + std::to_string(getpid())) != std::string::npos;
    EXPECT_TRUE(asked) << t.ScreenText();
  });
  run.term->Type("a");
  // False when the script runs out first, so a program still waiting for keys after the "a" fails
  // the test.
  EXPECT_TRUE(RunsToEnd(run));
  EXPECT_TRUE(asked);
  EXPECT_FALSE(run.rt->data_lock().held());
}

TEST_F(CommandLineTest, ATableGivenByPathKeepsTheCountOnlyWhenTheSettingsNameIt) {
  fs::path elsewhere = MakeDir("elsewhere");
  MakeProgramDir(elsewhere);
  // Without settings of its own, the other directory leaves the COLOUR.SET of the start directory
  // as the one count the import could wrongly change.
  fs::remove(elsewhere / "COLOUR.SET");
  SetPlanCount(0);
  // The table of another directory: the program directory's count is not its count.
  RunResult r =
      Run({"--table", (elsewhere / "plans.dat").string(), "import", "-"}, {}, "TITLE\r\nOne\r\n");
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(PlanCount(), 0);
  // Shows that the row went into the other table, so the unchanged count does not come from an
  // import that did nothing.
  EXPECT_EQ(StoredPlans(elsewhere).size(), 1u);
  // This directory's own table, named by path: counted.
  r = Run({"import", "--table", "PLANS.DAT", "-"}, {}, "TITLE\r\nTwo\r\n");
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(PlanCount(), 1);
}

TEST_F(CommandLineTest, AnExportFileAppearsOnlyWhenComplete) {
  AddPlans({SamplePlans()[0]});
  // Overwrites ten bytes in place, so the table keeps its length and the damage shows up when the
  // METHOD text of record 1 is read.
  SetBytes(Table(), 385 + 83, "      9999");  // the export fails at this section
  WriteFile(dir_ / "out.csv", "last week's export");
  RunResult r = Run({"export", "--output", "out.csv"});
  EXPECT_EQ(r.exit, kExitFailed);
  EXPECT_NE(r.err.find("the METHOD text of record 1 cannot be read"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir_ / "out.csv"), "last week's export");
  // The unfinished output under its temporary name must be gone as well, not just kept from
  // replacing the old export.
  EXPECT_FALSE(fs::exists(dir_ / "out.csv.new"));
}

TEST_F(CommandLineTest, WithoutAPlanTableSetUpTheCommandSaysWhy) {
  // The settings stay readable but name drive Z in place of the fixture's C, which must give a
  // different message from the missing settings file tested below.
  WithEngine(dir_, [](platform::WorkAreas& db) {
    db.Use("COLOUR.SET");
    db.Replace("DAT", platform::Value{std::string("Z")});
  });
  RunResult r = Run({"check"});
  EXPECT_EQ(r.exit, kExitFailed);
  EXPECT_NE(r.err.find("no plan table is set up yet"), std::string::npos) << r.err;
  fs::path empty = MakeDir("empty");
  r = Run({"check"}, empty);
  EXPECT_EQ(r.exit, kExitFailed);
  EXPECT_NE(r.err.find("COLOUR.SET is not in"), std::string::npos) << r.err;
}

TEST_F(CommandLineTest, AMissingOutputFolderIsNamedAsTheFolderAndNothingIsWritten) {
  AddPlans({{.title = "Fractions", .cls = "Grade 5", .start = "20270104"}});
  // The commands get relative paths, yet the message must show the folder in full, as resolved
  // from the start directory.
  const std::string missing = (dir_ / "nodir").string();
  const std::vector<std::vector<std::string>> commands = {
      {"export", "--output", "nodir/plans.csv"},
      {"ical", "--output", "nodir/plans.ics"},
      {"week", "2027-01-04", "--output", "nodir/week.pdf"},
      {"backup", "--output", "nodir/"},
      {"backup", "--output", "nodir/plans.tar.gz"}};
  for (const auto& c : commands) {
    RunResult r = Run(c);
    EXPECT_EQ(r.exit, kExitFailed) << c[0];
    // Compares the whole error text, so a second message or a differently worded one from any of
    // these commands fails. "nodir/" and "nodir/plans.tar.gz" must both name the same folder.
    EXPECT_EQ(r.err, "quillbinder-files: no such folder: " + missing + "\n") << c[0];
  }
  EXPECT_FALSE(fs::exists(dir_ / "nodir"));
}

TEST_F(CommandLineTest, ACalendarFileMayBeginWithAByteOrderMark) {
  // The plan runs from Monday 4 to Friday 8 January 2027, five school days. With the 6th off, 5 -
  // 1 = 4 are shown; a first line lost to the byte order mark could not give that count for the
  // plain date list.
  AddPlans({{.title = "Fractions", .cls = "Grade 5", .start = "20270104", .end = "20270108"}});
  for (const std::string text : {"2027-01-06\n",
                                 "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\n"
                                 "DTSTART;VALUE=DATE:20270106\nEND:VEVENT\n"
                                 "END:VCALENDAR\n"}) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Run reads it, and the second round replaces the first round's text.
    std::ofstream(dir_ / "off.txt") << "\xEF\xBB\xBF" << text;
    RunResult r = Run({"week", "2027-01-04", "--calendar", "off.txt", "--output", "w.pdf"});
    EXPECT_EQ(r.exit, kExitOk) << r.err;
    // Four school days: the plan on each but the day off.
    EXPECT_NE(r.err.find("4 plans shown"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace companion
