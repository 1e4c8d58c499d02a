/*
 * Runs the custom list designer with scripted keys, from choosing columns to the finished output,
 * and compares the result with golden files or searches it for expected lines. Each test first
 * rebuilds the plan table with Fresh, then queues the column letters, PgDn and the answer to the
 * destination question before calling CUSTOM. The answer "f" sends the list to KUSTOM.TXT, Enter
 * to the printer.
 */
#include "printing/custom_list.h"

#include "platform/db/work_areas.h"
#include "printing/print_test_util.h"

namespace printing {
namespace {

using platform::KeyId;
using platform::ScriptedTerminal;

class CustomListTest : public PrintTest {
 protected:
  // Starts a run with exactly `plans` numbered plans. The old printer output is removed and the
  // table emptied first, so that one case of a loop does not add to the next.
  void Fresh(int plans, const char* laz) {
    NewRun();
    fs::remove(dir_ / "printer");
    rt().db().Select(1);
    rt().db().Use("C:PLANS.dat", {"C:PLANS"});
    rt().db().Zap();
    rt().db().Close();
    AddPlans(NumberedPlans(plans));
    Open(laz);
  }
};

TEST_F(CustomListTest, EightySpacesAreFilledExactlyAndAFurtherColumnIsRefused) {
  struct Case {
    const char* laz;
    const char* dest;
    const char* golden;
  };
  const Case cases[] = {
      {"D", "\r", "kustom_decorated.prn"},
      {"D", "f", "kustom_dot_matrix_file.txt"},  // the coded heading goes into the file too
      {"L", "\r", "kustom_laser.prn"},
      {"L", "f", "kustom_plain_file.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    Fresh(3, c.laz);
    term().KeepHistory(true);
    // Title, Class, Start and End use up the 80 spaces exactly, so the Days column typed next must
    // be refused.
    term().Type("tcse");
    term().Checkpoint([](ScriptedTerminal& t) {
      EXPECT_EQ(t.RowText(24).substr(0, 47), "Selected:  Title Class Start End  0 Spaces Left");
    });
    term().Type("d");
    term().Checkpoint([](ScriptedTerminal& t) {
      EXPECT_EQ(t.Text(11, 27, 26), "Not Enough Room. Try Again");
      EXPECT_GE(t.bell_count(), 1);
    });
    term().Type("x");  // closes the message
    term().Keys({KeyId::kPgDn});
    term().Type(c.dest);
    ASSERT_TRUE(Run([&] { CUSTOM(rt(), st_); }));
    // The golden file's ending tells where the output went: ".txt" is read from KUSTOM.TXT,
    // anything else from the printer.
    std::string out = std::string(c.golden).ends_with(".txt") ? PrintFile("KUSTOM.TXT") : Printed();
    ExpectGolden(c.golden, out);
    EXPECT_EQ(out.find("#D"), std::string::npos);  // no Days column
  }
}

TEST_F(CustomListTest, NumberChosenTwicePrintsTheLessonTwiceOnEveryLine) {
  Fresh(3, "L");
  term().Type("nn");
  term().Keys({KeyId::kPgDn});
  term().Type("f");
  ASSERT_TRUE(Run([&] { CUSTOM(rt(), st_); }));
  std::string out = PrintFile("KUSTOM.TXT");
  ExpectGolden("kustom_number_twice_file.txt", out);
  // Each Number column takes five characters and one blank closes the line, so two columns make
  // eleven.
  EXPECT_NE(out.find("\r\n   2    2  \r\n"), std::string::npos);
}

TEST_F(CustomListTest, FiftyPlansGiveFortyNineLinesThenOneUnderAFullHeading) {
  Fresh(50, "L");
  term().Type("n");
  term().Keys({KeyId::kPgDn});
  term().Type("f");
  ASSERT_TRUE(Run([&] { CUSTOM(rt(), st_); }));
  std::string out = PrintFile("KUSTOM.TXT");
  size_t page2 = out.find("Page   2");
  ASSERT_NE(page2, std::string::npos);
  EXPECT_NE(out.find("\r\n  49  \r\n \r\nPrepared"), std::string::npos);
  // Searching from the second page's number proves that the heading is repeated there and that
  // plan 50 stands below it, not on the first page.
  EXPECT_NE(out.find("As Of:", page2), std::string::npos);
  EXPECT_NE(out.find("\r\n  50  \r\n", page2), std::string::npos);
}

}  // namespace
}  // namespace printing
