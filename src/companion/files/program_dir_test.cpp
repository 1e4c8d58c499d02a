#include "companion/files/program_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "companion/companion_test_util.h"

namespace companion {
namespace {

class InitTest : public CompanionTest {
 protected:
  std::vector<std::string> Shipped() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(QB_SHARE_DIR)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(InitTest, FillsAnEmptyDirectoryAndKeepsWhatIsThere) {
  // The directory is made, relative to the start directory.
  const fs::path start = MakeDir("start");
  RunResult r = Run({"init", "plans"}, start);
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  const fs::path made = start / "plans";
  std::string expected;
  for (const std::string& n : Shipped()) {
    expected += "copied " + n + "\n";
    EXPECT_EQ(ReadFile(made / n), ReadFile(fs::path(QB_SHARE_DIR) / n)) << n;
  }
  EXPECT_EQ(r.out, expected);
  EXPECT_NE(r.out.find("copied READ1ST.DOC\n"), std::string::npos);

  // A settings file of the user's own, under a lower-case name, is kept; the rest is copied.
  const fs::path part = MakeDir("part");
  WriteFile(part / "colour.set", "mine");
  r = Run({"init"}, part);
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(ReadFile(part / "colour.set"), "mine");
  EXPECT_FALSE(fs::exists(part / "COLOUR.SET.$$$"));
  EXPECT_EQ(r.out.find("copied COLOUR.SET"), std::string::npos);
  EXPECT_NE(r.out.find("copied NEWUSER.DAT\n"), std::string::npos);
  EXPECT_NE(r.out.find("kept as they were: COLOUR.SET\n"), std::string::npos) << r.out;

  // Run again, it finds everything there and copies nothing.
  const auto before = Snapshot(part);
  r = Run({"init", part.string()});
  EXPECT_EQ(r.exit, kExitOk);
  EXPECT_EQ(r.out, part.string() + " holds every program file already; nothing copied\n");
  EXPECT_EQ(Snapshot(part), before);
}

TEST_F(InitTest, ADirectoryThatCannotBeWrittenIsAFailure) {
  const fs::path read_only = MakeDir("locked");
  ASSERT_EQ(::chmod(read_only.c_str(), 0555), 0);
  // Permissions do not stop root; /proc takes no new files from anybody.
  const fs::path locked = ::geteuid() == 0 ? fs::path("/proc") : read_only;
  RunResult r = Run({"init", locked.string()});
  ::chmod(read_only.c_str(), 0755);
  EXPECT_EQ(r.exit, kExitFailed);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("quillbinder-files: cannot write COLOUR.SET into " + locked.string()),
            std::string::npos)
      << r.err;

  fs::path file = dir_ / "COLOUR.SET";  // a file where the directory should be
  r = Run({"init", (file / "sub").string()});
  EXPECT_EQ(r.exit, kExitFailed);
  EXPECT_NE(r.err.find("cannot make the directory"), std::string::npos) << r.err;

  EXPECT_EQ(Run({"init", "a", "b"}).exit, kExitUsage);
}

// What a restore into a fresh folder leaves once the program has started there: the plan
// files and settings, and the empty help table the program made for want of one.
TEST_F(InitTest, AnEmptyHelpTableIsReplacedByTheShippedHelpAndItsIndexesGo) {
  const fs::path share(QB_SHARE_DIR);
  const std::string help = ReadFile(share / "HELP.PLS");
  const size_t header =
      static_cast<uint8_t>(help[8]) | static_cast<size_t>(static_cast<uint8_t>(help[9])) << 8;
  ASSERT_NE(help.substr(4, 4), std::string(4, '\0')) << "the shipped help holds entries";
  std::string empty = help.substr(0, header) + "\x1A";
  empty.replace(4, 4, std::string(4, '\0'));

  struct Case {
    const char* what;
    std::string table;  // the HELP.PLS there
    bool replaced;
  };
  const Case cases[] = {{"empty", empty, true}, {"with entries", help, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path there = MakeDir(std::string("restored-") + c.what);
    for (const char* n : {"COLOUR.SET", "NEWUSER.DAT", "NEWUSER.DBT", "READ1ST.DOC"}) {
      fs::copy_file(share / n, there / n);
    }
    WriteFile(there / "HELP.PLS", c.table);
    WriteFile(there / "HELP.DBT",
              std::string("\x01", 1) + std::string(511, '\0'));  // an empty memo file
    for (const char* n : {"HELP.PXS", "HELP.PXI", "HELP.PXK"}) WriteFile(there / n, "index");
    RunResult r = Run({"init", there.string()});
    ASSERT_EQ(r.exit, kExitOk) << r.err;
    if (c.replaced) {
      EXPECT_EQ(r.out,
                "copied HELP.DBT\ncopied HELP.PLS\nkept as they were: COLOUR.SET NEWUSER.DAT "
                "NEWUSER.DBT READ1ST.DOC\n");
      EXPECT_EQ(ReadFile(there / "HELP.PLS"), help);
      EXPECT_EQ(ReadFile(there / "HELP.DBT"), ReadFile(share / "HELP.DBT"));
      for (const char* n : {"HELP.PXS", "HELP.PXI", "HELP.PXK"})
        EXPECT_FALSE(fs::exists(there / n)) << n;
    } else {
      EXPECT_EQ(r.out, there.string() + " holds every program file already; nothing copied\n");
      EXPECT_EQ(ReadFile(there / "HELP.PXS"), "index");
    }
  }
}

}  // namespace
}  // namespace companion
