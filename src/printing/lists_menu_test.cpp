/*
 * Runs the lists-and-labels menu against a scripted terminal and judges it by the screen, the plan
 * table and the bytes in the printer file. A test queues its keys and checkpoints first and then
 * calls Lnl, which sets the filter and plays them. The menu loops until an Esc reaches it, so each
 * script ends with one.
 */
#include "printing/lists_menu.h"

#include "platform/db/filters.h"
#include "platform/db/work_areas.h"
#include "printing/print_run.h"
#include "printing/print_test_util.h"

namespace printing {
namespace {

using platform::KeyId;
using platform::ScriptedTerminal;

class ListsMenuTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    // Two Maths plans around an English one: Poems turning up in a count or a print shows that the
    // filter was lost.
    AddPlans({{"Fractions", "Maths 7", 12}, {"Poems", "English 7", 3}, {"Ratios", "Maths 7", 14}});
  }
  // LNL as plan selection enters it: the Maths plans chosen, the first of them current.
  void Lnl() {
    rt().db().SetFilter(platform::FieldContains("CLASS", "MATHS"));
    rt().db().GoTop();
    ASSERT_TRUE(Run([&] { LNL(rt(), st_); }));
  }
  size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(ListsMenuTest, AbandonedOptionsComeBackToListingAndEscClearsTheSelection) {
  Open();
  uint8_t bar = 0;
  term().Checkpoint([&](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(8, 16, 14), "}Lists&Labels{");
    EXPECT_EQ(t.RowText(24).substr(0, 25), "Print Quillbinder Listing");
    bar = t.Attr(9, 16);
  });
  for (const char* option : {"l", "s", "q", "k"}) {
    term().Type(option);
    // These two open a screen of their own first, and PgDn leads from it to the destination
    // question.
    if (option[0] == 's' || option[0] == 'k') term().Keys({KeyId::kPgDn});
    term().Keys({KeyId::kEsc});  // at the destination question
    // The checkpoint runs later, inside Lnl, so the loop's option is captured by value, while bar
    // outlives the run and can go by reference.
    term().Checkpoint([&, option](ScriptedTerminal& t) {
      EXPECT_EQ(t.Attr(9, 16), bar) << option;
      EXPECT_NE(t.Attr(10, 16), bar) << option;
      EXPECT_EQ(t.RowText(24).substr(0, 25), "Print Quillbinder Listing") << option;
      EXPECT_EQ(rt().db().Count(), 2u) << option;
    });
  }
  term().Keys({KeyId::kEsc});
  Lnl();
  EXPECT_FALSE(fs::exists(dir_ / "printer"));
  EXPECT_EQ(rt().db().Count(), 3u);
  EXPECT_EQ(frame::TrimRight(PlanText(rt(), "TITLE")), "Fractions");
}

TEST_F(ListsMenuTest, AlignmentRepeatsWhileYesThenCopiesPrintEachSetFromTheFirstChosenPlan) {
  Open();
  term().Type("f");
  term().Type("y");
  term().Type("\r");  // Enter keeps the Y shown: a second pattern
  term().Type("n");
  term().Type("2\r");
  term().Idle(1);  // the run's poll points find nothing; the menu waits for the Esc
  term().Keys({KeyId::kEsc});
  Lnl();
  std::string printed = Printed();
  // Two patterns of five full lines each, one for the typed y and one for Enter; below, two plans
  // times two copies make four labels.
  EXPECT_EQ(Count(printed, std::string(40, 'X') + "\r\n"), 10u);
  EXPECT_EQ(Count(printed, "Teacher: "), 4u);
  size_t first = printed.find("Fractions"), ratios = printed.find("Ratios");
  EXPECT_LT(printed.find(std::string(40, 'X')), first);
  EXPECT_LT(first, ratios);
  // Fractions comes again after Ratios, so the copies are whole sets, not each label twice in a
  // row.
  EXPECT_LT(ratios, printed.find("Fractions", ratios));
  EXPECT_EQ(printed.find("Poems"), std::string::npos);
}

TEST_F(ListsMenuTest, LabelsPrintNothingForALaserPrinterOrEscAndOneLineEndForNoCopies) {
  struct Case {
    const char* laz;
    std::vector<std::string> keys;
    // Null means that the printer file must not exist; otherwise this is its whole content.
    const char* printed;
  };
  const Case cases[] = {
      {"L", {"f"}, nullptr},
      {"D", {"f", "n", "0\r"}, "\r\n"},    // no label, only the end of the run
      {"D", {"f", "\x1b"}, nullptr},       // Esc at the alignment question
      {"D", {"f", "n", "\x1b"}, nullptr},  // Esc at the copies question
  };
  for (const Case& c : cases) {
    NewRun();
    fs::remove(dir_ / "printer");
    Open(c.laz);
    // The menu is drawn back over the notice before Lnl returns, so the final screen could not
    // show it.
    term().KeepHistory(true);
    for (const std::string& k : c.keys) {
      if (k == "\x1b") {
        term().Keys({KeyId::kEsc});
      } else {
        term().Type(k);
      }
    }
    term().Keys({KeyId::kEsc});
    Lnl();
    if (c.printed == nullptr) {
      EXPECT_FALSE(fs::exists(dir_ / "printer")) << c.keys.size();
    } else {
      EXPECT_EQ(Printed(), c.printed);
    }
    EXPECT_EQ(term().Showed("Only For Dot Matrix Printers"), c.laz[0] == 'L');
  }
}

}  // namespace
}  // namespace printing
