#include "printing/print_run.h"

#include <sys/stat.h>

#include <memory>

#include "platform/base/text.h"
#include "platform/db/work_areas.h"
#include "platform/output/line_output.h"
#include "platform/output/printer_device.h"
#include "printing/listing.h"
#include "printing/print_test_util.h"

namespace printing {
namespace {

using platform::KeyId;
using platform::ScriptedTerminal;

// Pause, abort and the printer-not-ready retry, over a listing of three plans.
class PrintRunTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    AddPlans(NumberedPlans(3));
    Open();
  }
  void Listing() {
    // Run gives false when the script has no key left, so a run that asks for more keys than the
    // test foresaw fails here instead of waiting.
    ASSERT_TRUE(Run([&] {
      PrintRun run(rt(), st_);
      if (run.AskDestination("QUILSLST.TXT")) PrintListing(run);
    }));
    // Back to the first plan, so that a second run in the same test lists the same plans.
    rt().db().GoTop();
  }
  // Poll points that find no key waiting.
  void Polls(int n) {
    for (int i = 0; i < n; ++i) term().Key(platform::KeyEvent{});
  }
  // The run's output with nothing typed during it.
  std::string Undisturbed(const char* destination) {
    term().Type(destination);
    Listing();
    // PrintFile closes the print file before reading it, so the end mark is part of the result.
    std::string out = destination[0] == 'f' ? PrintFile("QUILSLST.TXT") : Printed();
    fs::remove(dir_ / "printer");
    return out;
  }
};

TEST_F(PrintRunTest, PShowsThePauseBoxAfterTheCurrentPlanAndAnyKeyResumesWithNothingLost) {
  std::string whole = Undisturbed("\r");
  // Esc is tried as well because at a poll point it ends the run, while in the pause box it must
  // only resume.
  for (KeyId resume : {KeyId::kChar, KeyId::kEsc}) {
    term().KeepHistory(true);
    term().Type("\r");
    Polls(1);
    term().Type("p");  // read before plan 2, so the pause comes after it
    term().Checkpoint([&](ScriptedTerminal& t) {
      EXPECT_EQ(t.Text(11, 31, 15), "Print Paused...");
      EXPECT_EQ(t.Text(12, 26, 25), "{Press Any Key To Resume}");
      EXPECT_NE(Printed().find("Plan 02"), std::string::npos);
      EXPECT_EQ(Printed().find("Plan 03"), std::string::npos);
      // Printer output is off while the box is up, which keeps the box text out of the listing.
      EXPECT_FALSE(rt().output().printer());
    });
    if (resume == KeyId::kEsc) {
      term().Keys({KeyId::kEsc});
    } else {
      term().Type("p");  // the key that resumes asks for no second pause
    }
    term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(11, 36, 8), "Printing"); });
    Listing();
    EXPECT_EQ(Printed(), whole);
    fs::remove(dir_ / "printer");
  }
}

TEST_F(PrintRunTest, EscAtAPollPointEndsTheRunAtOnceWithItsEndSteps) {
  struct Case {
    const char* destination;
    const char* ending;
  };
  for (const Case& c : {Case{"\r", "Plan 01                       \x0c\x0d"},
                        Case{"f", "Plan 01                       \r\n\x1a"}}) {
    term().Type(c.destination);
    Polls(1);
    term().Keys({KeyId::kEsc});
    Listing();
    std::string out = c.destination[0] == 'f' ? PrintFile("QUILSLST.TXT") : Printed();
    EXPECT_TRUE(out.ends_with(c.ending)) << HexDump(out);
    EXPECT_EQ(out.find("Plan 02"), std::string::npos);
    EXPECT_EQ(out.find(kNotice), std::string::npos);
    EXPECT_TRUE(rt().output().console());
  }
}

TEST_F(PrintRunTest, PTypedInAFileRunOrAtTheDestinationQuestionIsNoPauseRequest) {
  std::string file = Undisturbed("f");
  std::string printed = Undisturbed("\r");
  // History is kept because the last check asks about screens that are gone by then.
  term().KeepHistory(true);
  term().Type("f");
  term().Type("pP");
  Listing();
  EXPECT_EQ(PrintFile("QUILSLST.TXT"), file);
  term().Type("p");  // the destination answer itself
  Listing();
  EXPECT_EQ(Printed(), printed);
  EXPECT_FALSE(term().Showed("Print Paused"));
}

TEST_F(PrintRunTest, APrinterNotReadyIsAskedAboutUntilItWorksAndPrintsEverythingOnce) {
  std::string whole = Undisturbed("\r");
  // The directory "off" does not exist yet, so the device cannot be opened until the later
  // checkpoint creates it.
  fs::path off_line = dir_ / "off" / "lp";
  rt().output().SetPrinterDevice(std::make_unique<platform::PrinterDevice>(off_line.string()));
  term().Type("\r");
  auto asks = [](ScriptedTerminal& t) {
    EXPECT_EQ(t.RowText(0).substr(0, 32), "Printer Not Ready!  Retry? (Y/N)");
  };
  term().Checkpoint(asks);
  term().Type("xy");  // x is no answer; y with the printer still off asks again
  term().Checkpoint(asks);
  term().Checkpoint([&](ScriptedTerminal&) { fs::create_directories(off_line.parent_path()); });
  term().Type("Y");
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.RowText(0).find("Printer Not Ready"), std::string::npos);
  });
  Listing();
  // Equality with the undisturbed run shows that the failed attempts neither lost nor doubled a
  // byte.
  EXPECT_EQ(ReadFile("off/lp"), whole);
}

// (A command's exit status is told the same way: LineOutputTest, ACommandThatStalls...)
TEST_F(PrintRunTest, ANotReadyPrinterSaysWhyWhenTheCauseIsKnown) {
  struct Case {
    std::string target;
    std::string row0;
  };
  const Case cases[] = {
      {(dir_ / "off" / "lp").string(),
       "Printer Not Ready!  Retry? (Y/N)  (no such folder: " + (dir_ / "off").string() + ")"},
      {"/dev/full", "Printer Not Ready!  Retry? (Y/N)  (No space left on device)"},
  };
  for (const Case& c : cases) {
    rt().output().SetPrinterDevice(std::make_unique<platform::PrinterDevice>(c.target));
    term().Type("\r");
    term().Checkpoint([&](ScriptedTerminal& t) {
      const std::string want = c.row0.size() > 80 ? c.row0.substr(0, 76) + "...)" : c.row0;
      EXPECT_EQ(platform::TrimRight(t.RowText(0)), want) << c.target;
    });
    term().Type("n");
    EXPECT_THROW(Listing(), platform::ProgramEnd) << c.target;
    rt().output().printer_device().DiscardJob();
  }
}

// The print file is the name the run gives it: a link is followed to the file it leads to,
// whatever that file is called, and a FIFO or a device there is refused for what it is.
TEST_F(PrintRunTest, APrintFileThroughALinkIsWrittenToTheLinksTargetAndAFifoIsRefused) {
  fs::create_symlink("kept-listing", dir_ / "QUILSLST.TXT");
  term().Type("f");
  Listing();
  EXPECT_NE(PrintFile("kept-listing").find("Plan 03"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "kept-listing.TXT"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "QUILSLST.TXT"));

  fs::remove(dir_ / "QUILSLST.TXT");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("pipe", dir_ / "QUILSLST.TXT");
  term().Type("f");
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(platform::TrimRight(t.RowText(0)),
              "Print File Is A FIFO(QUILSLST.TXT)! {R}etry,{A}bort? (R/A)");
  });
  term().Type("a");
  EXPECT_THROW(Listing(), platform::ProgramEnd);
  EXPECT_FALSE(fs::exists(dir_ / "pipe.TXT"));
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
}

}  // namespace
}  // namespace printing
