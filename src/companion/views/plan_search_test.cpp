/*
 * Runs the search command end to end against a small set of plans and compares its exit status and
 * printed lines with the expected ones. The fixture stores its plans before each test, and its
 * helper boils a listing down to titles, so that matching and order can be checked apart from
 * layout. Other tests compare whole lines, the count against the listing, and excerpts cut from
 * long sections. FormatHit is also called directly, without any plan files, to pin how lesson
 * numbers are written.
 */
#include "companion/views/plan_search.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "companion/companion_test_util.h"

namespace companion {
namespace {

// START also serves as END, so each plan lasts one day, and an empty `start` makes it undated.
// Text goes in as the plan files' own bytes, not UTF-8; the first section is Method and the second
// Goals.
TestPlan Plan(const std::string& title, const std::string& cls, const std::string& start,
              double lesson, std::array<std::string, 5> sections, bool deleted = false) {
  return {.title = title,
          .cls = cls,
          .start = start,
          .end = start,
          .lesson = lesson,
          .sections = sections,
          .deleted = deleted};
}

class SearchTest : public CompanionTest {
 protected:
  void SetUp() override {
    CompanionTest::SetUp();
    // Plans are added out of date order, so a listing in record order would fail. Some literals
    // are split after an accent's byte because a hex escape takes in every hex digit that follows:
    // "\x82e" would be read as one escape.
    AddPlans({
        Plan("Fractions", "Grade 5", "20261102", 1,
             {"Cut the pie into eight pieces", "Know halves", "", "", ""}),
        Plan("Caf\x82 culture", "French", "20261005", 7,
             {"",
              "Order a cr\x8Ame br\x96l\x82"
              "e",
              "", "", ""}),  // Café, crème brûlée
        Plan("Volcanoes", "Science", "", 3,
             {"", "", "", "", "Quiz \x8D\non magma photo\x8D\nsynthesis"}),
        Plan("Fractions old", "Grade 5", "20250101", 1, {"", "", "", "", ""}, true),
        Plan("Dict\x82"
             "e",
             "Fran\x87"
             "ais 9",
             "20261201", 4, {"", "", "", "", ""}),
    });
  }
  // The titles found, in the order listed, or the exit status when it is not 0.
  std::string Found(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"search"};
    args.insert(args.end(), words.begin(), words.end());
    RunResult r = Run(args);
    // A failed search must print nothing on standard output and exactly one line of error, which
    // each expected "exit N" row checks as well.
    if (r.exit != kExitOk) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      return "exit " + std::to_string(r.exit);
    }
    std::string titles;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      // The title follows the third " | ". In "   1 | 2026-11-02 | Grade 5 | Fractions | ..." the
      // separators are at 4, 17 and 27, so `a` is 30. Without an excerpt the last find gives npos,
      // and substr then runs to the end of the line.
      size_t a = line.find(" | ", line.find(" | ", line.find(" | ") + 3) + 3) + 3;
      titles += (titles.empty() ? "" : ",") + line.substr(a, line.find(" | ", a) - a);
    }
    return titles;
  }
};

// Options travel in `words` like any other argument. Exit 1 means that no plan matched, exit 2
// that the command line was wrong.
TEST_F(SearchTest, FindsEveryWordIgnoringCaseAndAccents) {
  struct Case {
    std::vector<std::string> words;
    std::string found;
  } cases[] = {
      {{"fractions"}, "Fractions"},
      {{"FRACTIONS"}, "Fractions"},           // case; the marked plan is not found
      {{"cafe"}, "Café culture"},             // é in the table, e asked
      {{"CRÈME", "brulee"}, "Café culture"},  // accents on either side, two words
      {{"crème brûlée"}, "Café culture"},     // a phrase is its words
      {{"pie", "halves"}, "Fractions"},       // words in two sections
      {{"magma"}, "Volcanoes"},               // a word only in a section
      {{"on", "magma"}, "Volcanoes"},         // across a soft break at a blank
      {{"photosynthesis"}, "Volcanoes"},      // a word wrapped across a soft break
      {{"FRAN\u00c7AIS"}, "Dict\u00e9e"},     // case and accents folded as --class folds them
      {{"fran\u00e7ais"}, "Dict\u00e9e"},
      {{"francais"}, "Dict\u00e9e"},
      {{"e"}, "Café culture,Fractions,Dictée,Volcanoes"},  // date order, undated last
      {{"grade", "5"}, "Fractions"},                       // the class
      {{"magma", "pie"}, "exit 1"},                        // every word, not any
      {{"old"}, "exit 1"},
      {{"--section", "method", "pie"}, "Fractions"},
      {{"--section", "GOALS", "pie"}, "exit 1"},
      {{"--section", "goals", "fractions"}, "exit 1"},  // the title is not searched then
      {{"naïve"}, "exit 1"},
      {{"☃"}, "exit 1"},                          // no plan can hold it
      {{}, "exit 2"},                             // no words: a wrong command line
      {{"--section", "notes", "pie"}, "exit 2"},  // a malformed value
  };
  // The row without words needs the guard, since back() on an empty vector is undefined.
  for (const Case& c : cases) {
    EXPECT_EQ(Found(c.words), c.found) << (c.words.empty() ? "" : c.words.back());
  }
}

// Brackets keep the text's own capitals and order, whatever the order asked, and mark part of a
// word too, as in "[pie]ces". An undated plan keeps its column with ten blanks.
TEST_F(SearchTest, ALineShowsTheLessonDateClassTitleAndTheWordsInAnExcerpt) {
  RunResult r = Run({"search", "PIE"});
  EXPECT_EQ(r.out, "   1 | 2026-11-02 | Grade 5 | Fractions | Cut the [pie] into eight [pie]ces\n");
  r = Run({"search", "magma", "quiz"});
  EXPECT_EQ(r.out, "   3 |            | Science | Volcanoes | [Quiz] on [magma] photosynthesis\n");
  r = Run({"search", "culture"});  // only in the title: no excerpt
  EXPECT_EQ(r.out, "   7 | 2026-10-05 | French | Café culture\n");
}

// The last query matches nothing: both runs must then exit alike, and the count still prints "0".
TEST_F(SearchTest, CountGivesTheNumberOfLinesTheListingGives) {
  const std::vector<std::vector<std::string>> queries = {
      {"e"}, {"fractions"}, {"on", "magma"}, {"--section", "method", "pie"}, {"magma", "pie"}};
  for (const std::vector<std::string>& words : queries) {
    std::vector<std::string> listing = {"search"}, counting = {"search", "--count"};
    listing.insert(listing.end(), words.begin(), words.end());
    counting.insert(counting.end(), words.begin(), words.end());
    RunResult listed = Run(listing);
    RunResult counted = Run(counting);
    EXPECT_EQ(counted.exit, listed.exit) << words.back();
    EXPECT_EQ(counted.out,
              std::to_string(std::count(listed.out.begin(), listed.out.end(), '\n')) + "\n")
        << words.back();
  }
}

// The lesson is written as "%.0f" writes it, right-aligned in four columns.
TEST(FormatHitTest, TheLessonIsWrittenAsPrintfWritesIt) {
  // Halves round to the even number, so 2.5 gives 2 and 3.5 gives 4. A missing lesson is four
  // blanks, unlike lesson 0, and a longer number widens the column instead of being cut.
  const struct {
    bool has;
    double lesson;
    const char* shown;
  } cases[] = {{false, 0, "    "},       {true, 0, "   0"},
               {true, 12, "  12"},       {true, 9999, "9999"},
               {true, 123456, "123456"}, {true, -3, "  -3"},
               {true, -0.0, "  -0"},     {true, 2.5, "   2"},
               {true, 3.5, "   4"},      {true, 123456789012345, "123456789012345"}};
  for (const auto& c : cases) {
    // The excerpt stays empty, so the expected line ends at the title with no separator after it.
    SearchHit hit;
    hit.plan.has_lesson = c.has;
    hit.plan.lesson = c.lesson;
    hit.plan.start = *platform::Date::FromYmd(2026, 11, 2);
    hit.plan.cls = "Grade 5";
    hit.plan.title = "Fractions";
    EXPECT_EQ(FormatHit(hit), std::string(c.shown) + " | 2026-11-02 | Grade 5 | Fractions")
        << c.lesson;
  }
}

// Both cuts fall between words, and dots mark each side where text was left out.
TEST_F(SearchTest, ALongSectionIsCutAroundTheWords) {
  AddPlans({Plan("Long", "Grade 6", "20261201", 9,
                 {"alpha beta gamma delta\r\nepsilon zeta eta theta the needle sits iota kappa "
                  "lambda mu nu xi omicron pi rho sigma tau upsilon",
                  "", "", "", ""})});
  RunResult r = Run({"search", "needle"});
  EXPECT_EQ(r.out,
            "   9 | 2026-12-01 | Grade 6 | Long | ...epsilon zeta eta theta the [needle] "
            "sits iota kappa lambda mu nu xi omicron pi...\n");
}

// The word starts after 600000 letters and a blank. That run has no blank to cut at, so the
// excerpt opens inside it, with 23 letters kept.
TEST_F(SearchTest, ASectionLongerThanTheReadWindowIsSearchedToItsEnd) {
  AddPlans({Plan("Huge", "Grade 6", "20261201", 9,
                 {"", std::string(600000, 'x') + " haystack end", "", "", ""}),
            Plan("After", "Grade 6", "20261202", 10, {"", "", "haystack", "", ""})});
  RunResult r = Run({"search", "haystack"});
  EXPECT_NE(r.out.find("| Huge | ..." + std::string(23, 'x') + " [haystack] end\n"),
            std::string::npos)
      << r.out.substr(0, 300);
  // A plan listed after the huge one must still be found with its own text; its section is the
  // word alone, so no dots appear.
  EXPECT_NE(r.out.find("| After | [haystack]\n"), std::string::npos);
}

}  // namespace
}  // namespace companion
