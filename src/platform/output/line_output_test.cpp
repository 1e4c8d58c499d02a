#include "platform/output/line_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/dos/mem_file_system.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LineOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qb_output_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  Screen screen_;
  FailureHooks hooks_;
  PosixFileSystem fs_;
};

TEST_F(LineOutputTest, AFailedEndOfThePrintFileIsToldAtItsClose) {
  MemFileSystem mem;
  mem.AddDirectory("d");
  LineOutput out(screen_, hooks_, mem);
  ASSERT_TRUE(out.OpenAlternate("d/LIST").ok());
  out.set_console(false);
  out.set_alternate(true);
  out.Line("kept");
  out.set_alternate(false);  // what was printed is in the file once printing to it stops
  EXPECT_EQ(mem.Contents("d/LIST.TXT"), "\r\nkept");
  mem.FailWritesAfter(0);  // the end mark does not fit
  EXPECT_EQ(out.CloseAlternate().code(), Status::Code::kIOError);
  EXPECT_FALSE(out.alternate_open());
}

TEST_F(LineOutputTest, AlternateFileGetsTxtExtensionCrLfLinesAndEndMark) {
  LineOutput out(screen_, hooks_, fs_);
  ASSERT_TRUE(out.OpenAlternate((dir_ / "QUILSLST").string()).ok());
  out.set_console(false);
  out.set_alternate(true);
  out.Line("first");
  out.Text(" more");
  out.Line("second");
  out.set_alternate(false);
  out.Line("not in the file");
  ASSERT_TRUE(out.CloseAlternate().ok());
  EXPECT_EQ(ReadAll(dir_ / "QUILSLST.TXT"), "\r\nfirst more\r\nsecond\x1a");
  ASSERT_TRUE(out.OpenAlternate((dir_ / "LIST.PRN").string()).ok());  // extension kept
  ASSERT_TRUE(out.CloseAlternate().ok());
  EXPECT_EQ(ReadAll(dir_ / "LIST.PRN"), "\x1a");
}

TEST_F(LineOutputTest, WhatARunPrintedIsOnDiskTheMomentItsFileOutputGoesOff) {
  LineOutput out(screen_, hooks_, fs_);
  out.set_console(false);
  // Two file runs, each long enough to have filled any write buffer several times over.
  for (const char* name : {"QUILSLST.TXT", "QUILS.TXT"}) {
    fs::path path = dir_ / name;
    ASSERT_TRUE(out.OpenAlternate(path.string()).ok());
    out.set_alternate(true);
    uint64_t printed = 0;
    for (int i = 0; i < 700; ++i) {
      std::string line = std::string(name) + " line " + std::to_string(i) + std::string(40, '.');
      out.Line(line);
      printed += 2 + line.size();
    }
    out.Line("");
    printed += 2;
    out.set_alternate(false);
    EXPECT_EQ(fs::file_size(path), printed) << name;
  }
  EXPECT_EQ(ReadAll(dir_ / "QUILSLST.TXT").back(), '\x1a');  // closed by the next file run
}

TEST_F(LineOutputTest, FullDiskAsksTheQuestionAndKeepsEveryCompleteLine) {
  struct Case {
    const char* what;
    bool retry;        // the answer to the question
    std::string file;  // the file afterwards
  };
  const Case cases[] = {
      {"space made, Y", true, "\r\none\r\ntwo two\r\nthree\r\n"},
      {"N", false, "\r\none"},
  };
  for (const Case& c : cases) {
    MemFileSystem mem;
    int asked = 0;
    hooks_.Install(FailureKind::kPrint, [&](const Failure& f) {
      EXPECT_EQ(f.extra, std::vector<std::string>{"PRINT.TXT"});
      ++asked;
      if (c.retry) mem.FailWritesAfter(-1);
      return c.retry;
    });
    LineOutput out(screen_, hooks_, mem);
    out.set_console(false);
    ASSERT_TRUE(out.OpenAlternate("PRINT.TXT").ok());
    mem.FailWritesAfter(9);  // the disk fills in the middle of the second line
    out.set_alternate(true);
    out.Line("one");
    out.Line("two");
    out.Text(" two");
    out.Line("three");
    out.Line("");
    out.set_alternate(false);
    EXPECT_EQ(asked, 1) << c.what;
    EXPECT_EQ(out.alternate_failed(), !c.retry) << c.what;
    EXPECT_EQ(mem.Contents("PRINT.TXT"), c.file) << c.what;
  }
}

TEST_F(LineOutputTest, PrinterPathAndSpoolCommandReceiveTheSameBytes) {
  fs::path device = dir_ / "lp0";
  fs::path spooled = dir_ / "spooled";
  for (const std::string& target : {device.string(), "|cat > " + spooled.string()}) {
    LineOutput out(screen_, hooks_, fs_);
    out.SetPrinterDevice(std::make_unique<PrinterDevice>(target));
    out.set_console(false);
    out.set_printer(true);
    out.PrinterBytes("\x1bM");
    out.Line("page one");
    out.FormFeed();
    out.EndPrintJob();
  }
  EXPECT_EQ(ReadAll(device), "\x1bM\r\npage one\x0c\x0d");
  EXPECT_EQ(ReadAll(spooled), "\x1bM\r\npage one\x0c\x0d");
}

TEST_F(LineOutputTest, FailingPrinterAsksTheHookAndRetriesWhileItSaysSo) {
  int asked = 0;
  fs::path flag = dir_ / "ready";
  fs::path spooled = dir_ / "out";
  hooks_.Install(FailureKind::kPrint, [&](const Failure& f) {
    EXPECT_EQ(f.info, "printer error");
    if (++asked == 2) std::ofstream(flag) << "x";  // the printer comes on line
    return true;
  });
  LineOutput out(screen_, hooks_, fs_);
  out.SetPrinterDevice(std::make_unique<PrinterDevice>("|test -e " + flag.string() + " && cat > " +
                                                       spooled.string()));
  out.set_console(false);
  out.set_printer(true);
  out.Line("retried");
  out.EndPrintJob();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ReadAll(spooled), "\r\nretried");

  LineOutput nowhere(screen_, hooks_, fs_);
  nowhere.SetPrinterDevice(std::make_unique<PrinterDevice>((dir_ / "no" / "such").string()));
  hooks_.Install(FailureKind::kPrint, [&](const Failure&) { return false; });
  nowhere.set_console(false);
  nowhere.set_printer(true);
  nowhere.Line("lost");  // given up: no crash, no endless retry
}

TEST_F(LineOutputTest, FormFeedReachesThePrinterWithItsSwitchOff) {
  fs::path device = dir_ / "lp0";
  LineOutput out(screen_, hooks_, fs_);
  out.SetPrinterDevice(std::make_unique<PrinterDevice>(device.string()));
  out.set_console(false);
  out.set_printer(true);
  out.Line("last");
  out.set_printer(false);
  out.Line("not printed");
  out.FormFeed();
  out.EndPrintJob();
  EXPECT_EQ(ReadAll(device), "\r\nlast\x0c\x0d");
}

// The device first refuses every byte (a full disk stands for a printer gone off line), then is
// switched to a working one by the retry answer: each byte arrives exactly once.
TEST_F(LineOutputTest, RetryAfterARefusedWriteNeitherLosesNorDoublesOutput) {
  fs::path link = dir_ / "lpt1";
  fs::path paper = dir_ / "paper";
  fs::create_symlink("/dev/full", link);
  int asked = 0;
  hooks_.Install(FailureKind::kPrint, [&](const Failure&) {
    if (++asked == 2) {
      fs::remove(link);
      fs::create_symlink(paper, link);
    }
    return true;
  });
  LineOutput out(screen_, hooks_, fs_);
  out.SetPrinterDevice(std::make_unique<PrinterDevice>(link.string()));
  out.set_console(false);
  out.set_printer(true);
  out.PrinterBytes(
      "\x1b"
      "E");
  out.Line("one");
  out.Line("two");
  out.FormFeed();
  out.EndPrintJob();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ReadAll(paper),
            "\x1b"
            "E\r\none\r\ntwo\x0c\x0d");
}

TEST_F(LineOutputTest, ConsoleEchoScrollsAtTheBottomRow) {
  LineOutput out(screen_, hooks_, fs_);
  screen_.SetCursor(23, 0);
  out.Text("row 23");
  out.Line("row 24");
  out.Line("new bottom");
  EXPECT_EQ(screen_.RowText(22).substr(0, 6), "row 23");
  EXPECT_EQ(screen_.RowText(23).substr(0, 6), "row 24");
  EXPECT_EQ(screen_.RowText(24).substr(0, 10), "new bottom");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Commands that stall or take only part of the job: the wait keeps the screen alive, Esc gives
// up without a question, and a job not taken whole is a failure the question is asked about.
TEST_F(LineOutputTest, ACommandThatStallsOrTakesPartOfTheJobIsAFailedJob) {
  struct Case {
    const char* what;
    std::string command;
    bool esc;           // Esc is typed while it runs
    bool asked;         // the printer-not-ready question comes
    std::string cause;  // what the question is told of why
  };
  const std::string out = (dir_ / "got").string();
  const Case cases[] = {
      {"stalls", "|sleep 100", false, true, "took nothing for 0 seconds"},
      {"stalls, Esc", "|sleep 100", true, false, ""},
      {"reads a little and ends well", "|head -c 10 > " + out, false, true,
       "took only 10 of 300000 bytes"},
      {"ends badly after reading it all", "|cat > " + out + "; exit 3", false, true,
       "cat exited with status 3"},
      {"takes it all", "|cat > " + out, false, false, ""},
  };
  const std::string job(300000, 'x');  // more than a pipe holds
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0, polls = 0;
    std::string cause;
    hooks_.Install(FailureKind::kPrint, [&](const Failure& f) {
      ++asked;
      cause = f.extra.empty() ? "" : f.extra[0];
      return false;  // N: give the job up
    });
    LineOutput output(screen_, hooks_, fs_);
    auto device = std::make_unique<PrinterDevice>(c.command);
    device->set_stall_seconds(0.3);
    PrinterDevice* dev = device.get();
    output.SetPrinterDevice(std::move(device));
    output.SetKeepGoing([&] { return !(c.esc && ++polls > 3); });
    output.set_console(false);
    output.PrinterBytes(job);
    auto start = std::chrono::steady_clock::now();
    output.EndPrintJob();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(asked, c.asked ? 1 : 0);
    EXPECT_EQ(cause, c.cause);
    EXPECT_EQ(dev->cancelled(), c.esc);
    EXPECT_FALSE(dev->job_open());
  }
  EXPECT_EQ(ReadAll(out), job);  // the last one took the whole job
}

}  // namespace
}  // namespace platform
