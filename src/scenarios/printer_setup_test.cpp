#include "printing/printer_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/db/work_areas.h"
#include "program/program_test_fixture.h"
#include "program/quillbnd.h"

namespace scenarios {
namespace {

using program::ProgramTest;

namespace fs = std::filesystem;
using platform::KeyId;
using platform::ScriptedTerminal;
using platform::Value;

// The program in a directory seeded with the shipped files and a plan table on drive C.
class PrinterSetupTest : public program::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    CompleteSettings();
  }
  void SetSetting(const char* field, const std::string& v) {
    ProgramTest::SetSetting(field, Value{v});
  }
  std::string Setting(const char* field) {
    NewRun();
    platform::WorkAreas& db = rt().db();
    db.Select(5);
    db.Use("COLOUR.SET");
    std::string v = std::get<std::string>(db.Get(field));
    db.Close();
    return v;
  }

  // Printer SetUp from the Utilities menu; `inside` types into it.
  bool RunPrinterSetUp(const std::function<void()>& inside) {
    term().Type("x");
    term().Type("u");
    term().Type("p");
    inside();
    term().Keys({KeyId::kEsc});  // Utilities
    term().Keys({KeyId::kEsc});  // main menu
    term().Keys({KeyId::kEnter});
    return RunProgram();
  }

  fs::path dir_;
  std::unique_ptr<platform::ScriptedRuntime> run_;
};

TEST_F(PrinterSetupTest, ARefusedTypeIsAskedAgainAndLowerCaseLOpensTheLaserCodes) {
  SetSetting("LAZ", "D");
  EXPECT_TRUE(RunPrinterSetUp([&] {
    term().Checkpoint([](ScriptedTerminal& t) {
      EXPECT_EQ(t.Text(11, 31, 18), "Type Of Printer? D");
      EXPECT_EQ(t.Text(12, 27, 25), "{(D)ot Matrix Or (L)aser}");
    });
    term().Type("q");
    term().Checkpoint([](ScriptedTerminal& t) {
      EXPECT_EQ(t.Text(11, 31, 16), "Type Of Printer?");  // asked again
    });
    term().Type("l");
    term().Checkpoint([](ScriptedTerminal& t) {
      EXPECT_EQ(t.Text(10, 21, 15), "}Printer SetUp{");
      EXPECT_EQ(t.Text(17, 17, 12), "Left Margin:");
      EXPECT_EQ(t.Text(2, 29, 47), "    Enter The Codes Required For The Command   ");
      EXPECT_EQ(t.Text(3, 29, 47), "           ie Left Margin: = &a10L             ");
      EXPECT_EQ(t.Text(4, 41, 25), "F10=Help    PageDown=Done");
    });
    for (int i = 0; i < 6; ++i) term().Keys({KeyId::kDown});
    term().Type("&a10L");
    term().Keys({KeyId::kPgDn});
  }));
  EXPECT_EQ(Setting("LAZ"), "L");
  EXPECT_EQ(Setting("MARG"), "&a10L     ");  // as typed, with the blanks of the field
}

TEST_F(PrinterSetupTest, EscAtTheTypeQuestionChangesNothing) {
  SetSetting("LAZ", "L");
  EXPECT_TRUE(RunPrinterSetUp([&] {
    term().Type("q");
    term().Keys({KeyId::kEsc});
  }));
  EXPECT_EQ(Setting("LAZ"), "L");
}

TEST_F(PrinterSetupTest, DotMatrixCodesAreShownAndStoredInTheirForms) {
  SetSetting("LAZ", "D");
  SetSetting("ELITE", "M");
  SetSetting("CONDEN", "\x0F");
  SetSetting("BOLD", "");
  SetSetting("DW", "W");
  SetSetting("DH", "X");
  EXPECT_TRUE(RunPrinterSetUp([&] {
    term().Type("d");
    term().Checkpoint([](ScriptedTerminal& t) {
      EXPECT_EQ(t.Text(10, 19, 15), "}Printer SetUp{");
      EXPECT_EQ(t.Text(11, 17, 21), "12 cpi:           M  ");
      EXPECT_EQ(t.Text(15, 17, 21), "Condensed:        15 ");
      EXPECT_EQ(t.Text(16, 35, 3), "   ");
      EXPECT_EQ(t.Text(2, 29, 47), "Enter Either Number Or Letter For Code Required");
    });
    term().Keys({KeyId::kDown, KeyId::kDown, KeyId::kDown});
    term().Type("   ");           // Double High/Wide left blank: it takes the Enlarged code
    term().Keys({KeyId::kDown});  // past Condensed, where the blanks moved on to
    term().Type("300");           // no character code: refused, the cursor stays
    term().Type("69 ");           // Bold On typed as a number
    term().Type("B  ");           // Bold Off as a letter: the last field, so the entry ends
  }));
  EXPECT_EQ(Setting("ELITE"), "M  ");
  EXPECT_EQ(Setting("CONDEN"), "\x0F  ");
  EXPECT_EQ(Setting("BOLD"), "E  ");
  EXPECT_EQ(Setting("BOLDF"), "B  ");
  EXPECT_EQ(Setting("DH"), "W  ");
}

}  // namespace
}  // namespace scenarios
