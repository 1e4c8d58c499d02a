/*
 * Drives the whole program with scripted keys in a seeded directory and checks the screen on the
 * way and the files at the end. Keys and checkpoints are queued first, in the order the program
 * will meet them, and nothing happens until RunProgram. It answers true only if the program ended
 * by itself, so a script with too few keys fails there. NewRun starts the program again over the
 * same directory, which lets a test look at what an earlier run left behind.
 */
#include "program/quillbnd.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "frame/error_handlers.h"
#include "platform/db/work_areas.h"
#include "program/program_test_fixture.h"

namespace program {
namespace {

namespace fs = std::filesystem;
using platform::KeyId;
using platform::ScriptedTerminal;

using QuillbndTest = ProgramTest;

TEST_F(QuillbndTest, FirstStartRefusesZCreatesThePlanTableAndReachesTheMainMenu) {
  // Answers the key prompt under the title screen.
  term().Type("x");
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(11, 11, 57), "Have You Changed To Your CONFIG.SYS To At Least 40 Files?");
  });
  // Any key but Esc goes on from the first-time message to Default SetUp, where four Downs lead to
  // the data drive.
  term().Type("x");
  term().Keys({KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown});
  term().Type(" ");
  term().Keys({KeyId::kPgDn});
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(11, 15, 50), "You Can Not Specify 'Z' As The Default Data Drive!");
    EXPECT_EQ(t.Text(12, 34, 11), "{Try Again}");
  });
  // The x answers the refusal. The form then starts again from its first field, so the four Downs
  // are needed once more before C can be typed.
  term().Type("x");
  term().Keys({KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown});
  term().Type("C");
  term().Keys({KeyId::kPgDn});
  term().Checkpoint(
      [](ScriptedTerminal& t) { EXPECT_EQ(t.Text(2, 27, 25), "Customize On Screen/Paper"); });
  // Accepts the Customize form as it stands, which leads to the main menu.
  term().Keys({KeyId::kPgDn});
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(19, 2, 14), "Quils:       0");
    EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{");
    EXPECT_EQ(t.Text(24, 0, 28), "Add A New Plan To Quils File");
  });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_TRUE(fs::exists(dir_ / "PLANS.DAT"));
  EXPECT_TRUE(fs::exists(dir_ / "PLANS.DBT"));
  EXPECT_TRUE(fs::exists(dir_ / "PLANS.NTX"));
  // An independent reader sees the plan structure (77: python3-dbf missing, not a failure here;
  // the interoperability tests of the engine report that).
  std::string check = std::string("/usr/bin/python3 ") + QB_SOURCE_DIR +
                      "/tests/interop/check_plan_table.py " + (dir_ / "PLANS.DAT").string() + " " +
                      (dir_ / "PLANS.DBT").string() + " >/dev/null";
  // The answer is a wait status, not an exit code, so it goes through the macros before it is
  // compared.
  int rc = std::system(check.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && (WEXITSTATUS(rc) == 0 || WEXITSTATUS(rc) == 77)) << check;
  EXPECT_EQ(term().Text(8, 22, 34), "Getting Your Lesson Quils In Order");  // left on the title

  // The next start goes straight to the main menu.
  NewRun();
  // One key is enough now: the stored drive is no longer Z, so the first-time message does not
  // come.
  term().Type("x");
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{");
    EXPECT_EQ(t.Text(18, 2, 6), "Date: ");
  });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
}

TEST_F(QuillbndTest, AClockThatWasNeverSetGetsTheDateCommandUntilADateFrom1990) {
  CompleteSettings();
  // Set before RunProgram, because StartUp tests the year before it opens the settings.
  run_->clock->SetToday(platform::Date::FromDtos("19800101"));
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.ScreenText().find("Current date is Tue 01-01-1980"), std::string::npos)
        << t.ScreenText();
    EXPECT_NE(t.ScreenText().find("Enter new date (mm-dd-yy):"), std::string::npos);
  });
  term().Type("13-45-99\r");  // no date: asked again
  term().Type("06-15-85\r");  // a date, but before 1990: the command comes again
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.ScreenText().find("Current date is Sat 06-15-1985"), std::string::npos);
  });
  // The two-digit year is read as 2027. As 1927 it would fall before 1990 and the command would
  // come a third time.
  term().Type("01-04-27\r");
  // StartUp draws the title again after each date command, and the key prompt follows as on a
  // normal start.
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(8, 22, 34), "Getting Your Lesson Quils In Order");
  });
  term().Type("x");
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(18, 2, 14), "Date: 01/04/27"); });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
}

TEST_F(QuillbndTest, EscAtTheFirstTimeMessageEndsBeforeAnyFileIsMade) {
  term().Type("x");
  // StartUp ends at this key, before CUSTOMIZ and ReopenPlanTable, the steps that could make a
  // plan table.
  term().Keys({KeyId::kEsc});
  EXPECT_TRUE(RunProgram());
  EXPECT_FALSE(fs::exists(dir_ / "PLANS.DAT"));
}

TEST_F(QuillbndTest, TheMainMenuShowsTodayInTheChosenDateFormat) {
  struct Case {
    const char* letter;
    const char* shown;
  };
  // All four show the same day. Day 21 cannot be taken for a month, so a swapped order would show,
  // and the letters come in both cases.
  const Case cases[] = {{"g", "21.12.26"}, {"X", "12/21/26"}, {"B", "21/12/26"}, {"i", "21-12-26"}};
  for (const Case& c : cases) {
    NewRun();
    CompleteSettings();
    SetSetting("FORM", platform::Value{std::string(c.letter)});
    term().Type("x");
    // Holds c by reference, so the run has to finish within the same turn of the loop.
    term().Checkpoint(
        [&](ScriptedTerminal& t) { EXPECT_EQ(t.Text(18, 8, 8), c.shown) << c.letter; });
    ExitProgram();
    EXPECT_TRUE(RunProgram());
  }
}

TEST_F(QuillbndTest, LeavingTheExitQuestionWithNoAnotherLetterOrEscKeepsTheScreen) {
  CompleteSettings();
  term().Type("x");
  std::string before;
  // Filled while the program runs, when the menu is first on the screen; the later checkpoints
  // compare with it.
  term().Checkpoint([&](ScriptedTerminal& t) { before = t.ScreenText(); });
  // Three ways of not confirming: ConfirmExit takes only Y or y, and turns Esc into N. Equal text
  // means that the window of the question is gone again.
  for (const char* answer : {"N", "q", "\x1b"}) {
    term().Keys({KeyId::kEsc});
    term().Type(answer);
    term().Checkpoint([&](ScriptedTerminal& t) { EXPECT_EQ(t.ScreenText(), before) << answer; });
  }
  ExitProgram();
  EXPECT_TRUE(RunProgram());
}

TEST_F(QuillbndTest, PgUpTestsColoursWithoutApplyingTheNames) {
  CompleteSettings();
  term().Type("x");
  term().Type("u");  // Utilities
  term().Type("d");  // Default SetUp
  // Typed into the first field of the form, a colour; the five Downs then lead to the field just
  // below the data drive.
  term().Type("GR+");
  term().Keys({KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown});
  term().Type("OTHER");
  term().Keys({KeyId::kPgUp});
  term().Checkpoint([](ScriptedTerminal& t) {
    // 0x1E is foreground 14, yellow, on background 1, blue; the yellow is the GR+ typed above.
    EXPECT_EQ(t.Attr(9, 31), 0x1E);  // the title redrawn in yellow on blue
  });
  term().Keys({KeyId::kEsc});  // a usable drive: Esc leaves
  term().Keys({KeyId::kEsc});  // and Esc leaves Utilities
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{");
    EXPECT_EQ(t.Attr(1, 3), 0x1E);  // the tested colours stay in force
  });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
}

TEST_F(QuillbndTest, UpgradeMigratesTheOldSettingsAndPrinterCodesAndDeletesThem) {
  CompleteSettings();
  // The previous version's files: its settings and its printer codes.
  fs::copy(dir_ / "COLOUR.SET", dir_ / "COLOUR.OLD");
  platform::WorkAreas& db = rt().db();
  // Area 5 serves for preparing the old files, and area 1 is selected again before the program
  // starts.
  db.Select(5);
  db.Use("COLOUR.OLD");
  db.Replace("PROP", platform::Value{std::string("Old Teacher")});
  db.Replace("LAZ", platform::Value{std::string("L")});
  db.Close();
  // Also made from COLOUR.SET, so it has the ELITE and CONDEN fields that are filled in below.
  fs::copy(dir_ / "COLOUR.SET", dir_ / "PRINT.SET");
  db.Use("PRINT.SET");
  db.Replace("ELITE", platform::Value{std::string("!")});
  db.Replace("CONDEN", platform::Value{std::string("\x0f")});
  db.Close();
  db.Select(1);

  term().Type("x");
  term().Type("u");
  term().Type("d");
  term().Keys({KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown});
  // In small letters here and in capitals in the next test; both must start the upgrade.
  term().Type("upgrade");
  term().Keys({KeyId::kPgDn});
  term().Keys({KeyId::kEsc});  // leaves Utilities
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_FALSE(fs::exists(dir_ / "COLOUR.OLD"));
  EXPECT_FALSE(fs::exists(dir_ / "PRINT.SET"));
  NewRun();
  rt().db().Select(5);
  rt().db().Use("COLOUR.SET");
  EXPECT_EQ(std::get<std::string>(rt().db().Get("PROP")).substr(0, 11), "Old Teacher");
  // Not everything is carried over: the old file says L for LAZ, but the record holds D after the
  // upgrade, while PROP comes across.
  EXPECT_EQ(std::get<std::string>(rt().db().Get("LAZ")), "D");
  EXPECT_EQ(std::get<std::string>(rt().db().Get("ELITE"))[0], '!');
  EXPECT_EQ(std::get<std::string>(rt().db().Get("CONDEN"))[0], '\x0f');
  // The upgrade writes into the one settings record and does not append a second.
  EXPECT_EQ(rt().db().RecCount(), 1u);
}

TEST_F(QuillbndTest, UpgradeWithoutThePrinterCodesLeavesTheSettingsAsTheyWere) {
  CompleteSettings();
  // Only the old settings are put in place; without PRINT.SET the upgrade must stop before it
  // changes anything.
  fs::copy(dir_ / "COLOUR.SET", dir_ / "COLOUR.OLD");
  auto before = fs::file_size(dir_ / "COLOUR.SET");
  term().Type("x");
  term().Type("u");
  term().Type("d");
  term().Keys({KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown});
  term().Type("UPGRADE");
  term().Keys({KeyId::kPgDn});
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find("Program Files Missing: PRINT.SET"), std::string::npos)
        << t.RowText(11);
  });
  term().Type("x");
  EXPECT_TRUE(RunProgram());
  // The same size means that no record was added or lost, and COLOUR.OLD must still be there for
  // another try.
  EXPECT_EQ(fs::file_size(dir_ / "COLOUR.SET"), before);
  EXPECT_TRUE(fs::exists(dir_ / "COLOUR.OLD"));
}

TEST_F(QuillbndTest, AMissingPlanTableOffersRetryAbortAndCreateChange) {
  CompleteSettings();
  // NOPE is a valid plan file name, so it passes RefuseStrayFileName and the failure comes from
  // opening the table.
  SetSetting("FN", platform::Value{std::string("NOPE")});
  const char* kQuestion =
      "Can't Find Drive/File(C:NOPE.DAT)! {R}etry,{A}bort,{C}reate/Change? (R/A/C)";
  // Retry asks again while the file is missing; Abort ends with a cleared screen.
  term().Type("x");
  term().Checkpoint([&](ScriptedTerminal& t) { EXPECT_EQ(t.Text(0, 0, 75), kQuestion); });
  term().Type("z");  // ignored
  term().Type("r");
  term().Checkpoint([&](ScriptedTerminal& t) { EXPECT_EQ(t.Text(0, 0, 75), kQuestion); });
  term().Type("a");
  EXPECT_TRUE(RunProgram());
  // Twenty-five empty rows, joined by 24 line ends.
  EXPECT_EQ(term().ScreenText(), std::string(24, '\n'));  // cleared

  // Create/Change: the reminder, Default SetUp, then the program ends.
  NewRun();
  term().Type("x");
  term().Type("c");
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find("Remember To Check Default Data Drive For Accuracy: C:"),
              std::string::npos);
  });
  // Answers the reminder about the drive, after which Default SetUp opens.
  term().Type("x");
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(9, 31, 15), "}Default SetUp{"); });
  term().Keys({KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown});
  term().Type("Z");
  term().Keys({KeyId::kPgDn});  // "Z" turns on create-new-file mode, and is refused
  // Answers the refusal of Z. The create mode it turned on remains, so accepting C now makes the
  // table.
  term().Type("x");
  term().Keys({KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown});
  term().Type("C");
  term().Keys({KeyId::kPgDn});  // creates NOPE.dat on drive C
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find("Error Corrected, Program Will Now Exit"), std::string::npos);
  });
  term().Type("x");
  EXPECT_TRUE(RunProgram());
  EXPECT_TRUE(fs::exists(dir_ / "NOPE.DAT"));
}

// Each of the three program files: the message is still on the screen after the program has
// ended, and the screen is kept on the terminal with the shell going on below row 23.
TEST_F(QuillbndTest, AMissingProgramFileLeavesItsMessageOnTheScreenAfterTheEnd) {
  struct Case {
    const char* file;
    std::function<void()> arrange;  // the files, and the keys up to the message
  };
  // Into Default SetUp from Utilities, there to make a new plan table or to upgrade.
  auto in_default_setup = [this](bool upgrade) {
    term().Type("x");
    term().Type("u");
    term().Type("d");
    term().Keys({KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown});
    if (upgrade) {
      term().Keys({KeyId::kDown});
      term().Type("UPGRADE");
    } else {
      term().Type("Z");  // create-new-file mode, and the drive refused
      term().Keys({KeyId::kPgDn});
      term().Type("x");
      term().Keys({KeyId::kDown, KeyId::kDown, KeyId::kDown, KeyId::kDown});
      term().Type("C");
    }
    term().Keys({KeyId::kPgDn});
  };
  // Each arrangement stops just short of the message, because the loop types the key that answers
  // it. COLOUR.SET needs no keys at all: StartUp opens it before its first wait.
  const Case cases[] = {
      {"COLOUR.SET", [&] { fs::remove(dir_ / "COLOUR.SET"); }},
      {"NEWUSER.DAT",
       [&] {
         CompleteSettings();
         fs::remove(dir_ / "NEWUSER.DAT");
         in_default_setup(false);
       }},
      {"PRINT.SET",
       [&] {
         CompleteSettings();
         // The old settings must be there, so that PRINT.SET is the file found missing.
         fs::copy(dir_ / "COLOUR.SET", dir_ / "COLOUR.OLD");
         in_default_setup(true);
       }},
  };
  for (const Case& c : cases) {
    NewRun();
    c.arrange();
    const std::string message =
        std::string("Program Files Missing: ") + c.file + " Must Be On Drive With Program!";
    term().Type("x");
    EXPECT_TRUE(RunProgram()) << c.file;
    EXPECT_EQ(exit_code(), frame::kExitAfterFailure) << c.file;  // a script sees the failure
    // The message is centred and the column cut to a whole number. For PRINT.SET it is 63
    // characters long: 40 - 31.5 gives 8.5, so column 8. Dividing by a whole 2 would give 9.
    const int column = static_cast<int>(40 - message.size() / 2.0);
    EXPECT_EQ(term().Text(11, column, static_cast<int>(message.size())), message) << c.file;
    EXPECT_EQ(term().RowText(24).substr(0, 28), "Press any key to continue...") << c.file;
    EXPECT_EQ(term().cursor().row, 23) << c.file;
    EXPECT_EQ(term().cursor().col, 0) << c.file;
    EXPECT_TRUE(term().keep_screen_on_close()) << c.file;
    EXPECT_FALSE(term().mouse_on()) << c.file;
    // The directory outlasts NewRun, so the next case needs it as it was: the old settings removed
    // and the deleted program files copied in again.
    fs::remove(dir_ / "COLOUR.OLD");
    for (const auto& e : fs::directory_iterator(QB_SHARE_DIR)) {
      fs::copy(e.path(), dir_ / e.path().filename(), fs::copy_options::overwrite_existing);
    }
  }
}

// The exit leaves the title screen exactly as ORB draws it, with the cursor at row 23,
// column 0, kept on the terminal.
TEST_F(QuillbndTest, TheExitLeavesTheTitleScreenAsDrawnOnTheTerminal) {
  CompleteSettings();
  term().Type("x");
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(exit_code(), 0);
  EXPECT_TRUE(term().keep_screen_on_close());
  // Copies, taken before NewRun, since term() belongs to the new run afterwards.
  platform::CellGrid left = term().grid();
  platform::CursorState cursor = term().cursor();

  NewRun();
  ORB(rt());
  // ORB only draws on the program's screen; Present brings it to the terminal, whose cells are
  // compared. Equal grids also show that the colour change at the end of ExitSequence repaints
  // nothing.
  rt().Present();
  EXPECT_EQ(left, term().grid());
  EXPECT_EQ(cursor.row, 23);
  EXPECT_EQ(cursor.col, 0);
}

}  // namespace
}  // namespace program
