#include "printing/listing.h"

#include "platform/db/work_areas.h"
#include "platform/output/line_output.h"
#include "printing/print_test_util.h"

namespace printing {
namespace {

class ListingTest : public PrintTest {
 protected:
  // The listing with the destination typed as `keys`.
  void PrintTheListing(const char* keys) {
    term().Type(keys);
    ASSERT_TRUE(Run([&] {
      PrintRun run(rt(), st_);
      ASSERT_TRUE(run.AskDestination("QUILSLST.TXT"));
      PrintListing(run);
    }));
  }
};

// 49 plans fill the first page exactly (one filler line); the 50th opens a second page with
// the continuation heading, 51 filler lines and the notice.
TEST_F(ListingTest, PagesInEveryLayoutMatchTheirGoldenFiles) {
  struct Case {
    int plans;
    const char* laz;
    const char* keys;
    const char* golden;
  };
  const Case cases[] = {
      {0, "D", "f", "listing_0_file.txt"},         {49, "D", "\r", "listing_49_decorated.prn"},
      {50, "D", "\r", "listing_50_decorated.prn"}, {50, "L", "p", "listing_50_laser.prn"},
      {50, "D", "F", "listing_50_file.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    NewRun();
    fs::remove(dir_ / "printer");
    rt().db().Select(1);
    rt().db().Use("C:PLANS.dat", {"C:PLANS"});
    rt().db().Zap();
    rt().db().Close();
    AddPlans(NumberedPlans(c.plans));
    Open(c.laz);
    PrintTheListing(c.keys);
    bool to_file = std::string(c.golden).ends_with(".txt");
    ExpectGolden(c.golden, to_file ? PrintFile("QUILSLST.TXT") : Printed());
    EXPECT_TRUE(rt().output().console());
    EXPECT_FALSE(rt().output().printer());
    EXPECT_FALSE(rt().output().alternate());
  }
}

TEST_F(ListingTest, ASecondFileRunReplacesTheFirstFileWhateverTheCaseOfItsName) {
  WriteFile("quilslst.txt", std::string(5000, 'x'));
  AddPlans(NumberedPlans(2));
  Open();
  PrintTheListing("f");
  rt().db().GoTop();
  PrintTheListing("f");
  std::string second = PrintFile("quilslst.txt");
  EXPECT_FALSE(fs::exists(dir_ / "QUILSLST.TXT"));
  ASSERT_GT(second.size(), 2u);
  EXPECT_EQ(second.substr(0, 2), "\r\n");
  EXPECT_EQ(second.find('x'), std::string::npos);
  EXPECT_EQ(second.find("Plan 01"), second.rfind("Plan 01"));  // one listing, not two
  EXPECT_EQ(second.substr(second.size() - 3), "\r\n\x1a");
}

TEST_F(ListingTest, LabelsRepeatTheChosenPlansPerCopyBehindTheAlignmentPattern) {
  AddPlans({{"Fractions", "Maths 7", 12, "20270104", "20270108", 5},
            {"Poems", "English 7", 3, "20270111", "20270111", 1},
            {"Volcanoes", "Science 7", 40, "", "", 0}});
  Open();
  PrintAlignmentPattern(rt(), st_);
  ASSERT_TRUE(Run([&] { PrintFolderLabels(rt(), st_, 2); }));
  std::string printed = Printed();
  ExpectGolden("labels_3_plans_2_copies.prn", printed);
  // Six lines to a label, the pattern included: seven label blocks, then the closing line end.
  size_t lines = 0;
  for (size_t at = printed.find("\r\n"); at != std::string::npos; at = printed.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 7u * 6u + 1u);
  EXPECT_EQ(printed.find('\x0c'), std::string::npos);
}

}  // namespace
}  // namespace printing
