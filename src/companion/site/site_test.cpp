/*
 * Runs the companion's site command in a test's own program folder and reads back the files it
 * wrote. The tests follow one path: AddPlans fills the plan table, Run writes the site below web,
 * and the helpers list its pages or read them whole for comparison. A second run over the same
 * folder shows what is replaced, removed or left alone. Two tests need no folder and call the text
 * escaping and the search index directly.
 */
#include "companion/site/site.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "companion/companion_test_util.h"
#include "companion/site/search_index.h"
#include "companion/site/site_html.h"

namespace companion {
namespace {

// Read in binary, so the bytes compare as written. A file that cannot be opened gives an empty
// string, not an exception.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The plan pages below plan/, as "XX/ID.html".
std::set<std::string> PlanPages(const fs::path& web) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(web / "plan")) {
    if (e.path().extension() == ".html")
      names.insert(fs::relative(e.path(), web / "plan").string());
  }
  return names;
}

// The direct entries of a folder, subfolders included; a missing folder gives the empty set.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TestPlan Plan(const std::string& title, const std::string& cls, const std::string& start,
              const std::string& end, double lesson, const std::string& method) {
  // The method text goes into the first of the five sections and the rest stay empty. Dates are
  // YYYYMMDD, and an empty `end` leaves the plan without one.
  return {.title = title,
          .cls = cls,
          .start = start,
          .end = end,
          .lesson = lesson,
          .sections = {method, "", "", "", ""}};
}

class SiteTest : public CompanionTest {};

TEST(SiteHtmlTest, EveryMarkupCharacterIsEscapedAndControlBytesAreShown) {
  struct Case {
    std::string stored, shown;
  } cases[] = {
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a & \"b\"", "a &amp; &quot;b&quot;"},
      {"Caf\x82 \xE4", "Caf\xC3\xA9 \xCE\xA3"},  // é and Σ in code page 437
      {"\x1B[2J", "\xE2\x86\x90[2J"},            // ESC as its picture
  };
  // VisibleText must run first: it turns code page 437 into the UTF-8 that Escaped expects.
  for (const Case& c : cases) EXPECT_EQ(Escaped(VisibleText(c.stored)), c.shown) << c.stored;
}

TEST(SearchIndexTest, WordsAreFoldedAndTheirPlansWrittenAsGaps) {
  SearchIndex index;
  index.Add(0, "Caf\x82 ROUGE");
  index.Add(3, "cafe");
  // Byte 8Ah is è, folded to e, so this text gives photo, synthese and cafe; the break after photo
  // still parts two words.
  index.Add(40,
            "photo\x8D\nsynth\x8A"
            "se cafe");  // a soft break splits no word it wrapped
  const std::string script = index.Script({"[\"a\"]", "[\"b\"]"});
  EXPECT_EQ(script.find("(window.QB_SEARCH_INDEX = window.QB_SEARCH_INDEX || []).push("),
            script.find("(window"));
  EXPECT_NE(script.find("\"words\": \"cafe\\nphoto\\nrouge\\nsynthese\""), std::string::npos)
      << script;
  // cafe: plans 0, 3, 40 as 0, +3, +37 in base 36.
  EXPECT_NE(script.find("\"0 3 11\""), std::string::npos) << script;
  EXPECT_EQ(JsonString("a\"<\\\n\x01"), "\"a\\\"\\u003c\\\\\\n\\u0001\"");
}

TEST_F(SiteTest, ASecondRunRemovesThePagesOfPlansGoneAndKeepsWhatItDidNotWrite) {
  AddPlans({Plan("Fractions", "Grade 5", "20270104", "20270105", 1, "Halves"),
            Plan("Decimals", "Grade 5", "20270106", "", 2, "Tenths"),
            Plan("Maps", "Geography", "20270111", "", 1, "Scale")});
  const fs::path web = dir_ / "web";
  fs::create_directories(web);
  std::ofstream(web / "mine.txt") << "kept";
  ASSERT_EQ(Run({"site", "--output", "web"}).exit, kExitOk);
  const std::set<std::string> first = PlanPages(web);
  ASSERT_EQ(first.size(), 3u);
  // Three plans give two weeks: 4 and 6 January 2027 share the Monday 2027-01-04, and 11 January
  // is itself a Monday.
  EXPECT_EQ(Names(web / "week"), (std::set<std::string>{"2027-01-04.html", "2027-01-11.html"}));
  EXPECT_NE(Slurp(web / "index.html").find("Geography"), std::string::npos);
  // What a person puts among the pages stays too, at any depth.
  const fs::path shard = *fs::directory_iterator(web / "plan");
  std::ofstream(shard / "notes.txt") << "kept";
  std::ofstream(web / "week" / "notes.txt") << "kept";

  // A run cut short leaves its scratch folder; the next run clears it.
  fs::create_directories(web / ".quillbinder-site.new" / "plan");
  fs::remove(dir_ / "PLANS.DAT");
  fs::remove(dir_ / "PLANS.DBT");
  fs::remove(dir_ / "PLANS.NTX");
  MakeProgramDir(dir_);
  // Only the section text differs from the first run's plan, so the page must keep its name while
  // its content changes.
  AddPlans({Plan("Fractions", "Grade 5", "20270104", "20270105", 1, "Halves, quarters")});
  RunResult r = Run({"site", "--output", "web"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  const std::set<std::string> second = PlanPages(web);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(first.count(*second.begin())) << "a plan keeps its page name";
  EXPECT_NE(Slurp(web / "plan" / *second.begin()).find("Halves, quarters"), std::string::npos);
  EXPECT_EQ(Names(web / "week"), (std::set<std::string>{"2027-01-04.html", "notes.txt"}));
  EXPECT_TRUE(fs::exists(web / "mine.txt"));
  EXPECT_TRUE(fs::exists(web / "week" / "notes.txt"));
  // The note must survive whether or not its shard still holds the remaining plan's page.
  EXPECT_TRUE(fs::exists(shard / "notes.txt"));
  EXPECT_FALSE(fs::exists(web / ".quillbinder-site.new"));
  EXPECT_EQ(Slurp(web / "index.html").find("Geography"), std::string::npos);
}

// The plans are read and made into pages many at a time, yet what names and shows them follows
// the table's order: plans alike in class, lesson, title and start are numbered as read, a
// class is spelled as its first plan spells it, and the search index lists the plans in order,
// with plans of another class (left out by --class) between them.
TEST_F(SiteTest, PageNamesClassSpellingAndSearchOrderFollowTheTableHoweverItIsRead) {
  std::vector<TestPlan> plans;
  // All even, so none falls among the "Other" plans, and far apart, so that reading in parts is
  // likely to separate them.
  const std::set<int> alike = {10, 380, 1190};
  for (int i = 0; i < 1200; ++i) {
    if (i % 2) {
      plans.push_back(Plan("Plan " + std::to_string(i), "Other", "20270104", "", i, ""));
    } else if (alike.count(i)) {
      plans.push_back(Plan("Same", "Grade 5", "20270111", "", 1, "copy " + std::to_string(i)));
    } else {
      // The spelling changes at plan 400, but plan 0 comes first, so "Grade 5" must win on every
      // page.
      plans.push_back(Plan("Plan " + std::to_string(i), i < 400 ? "Grade 5" : "GRADE 5", "20270104",
                           "", i, "text " + std::to_string(i)));
    }
  }
  AddPlans(plans);
  ASSERT_EQ(Run({"site", "--output", "web", "--class", "grade 5"}).exit, kExitOk);
  const fs::path web = dir_ / "web";
  const std::set<std::string> pages = PlanPages(web);
  // The 600 even plans; --class matches both spellings.
  ASSERT_EQ(pages.size(), 600u);
  std::set<std::string> copies;  // the alike plans' pages
  for (const std::string& page : pages) {
    if (Slurp(web / "plan" / page).find("copy ") != std::string::npos) copies.insert(page);
  }
  ASSERT_EQ(copies.size(), 3u);
  // '-' sorts before '.', so the last name is the one without a number. Its first 19 characters
  // are three for "XX/" and 16 for the digest.
  const std::string id = copies.rbegin()->substr(0, 19);  // "XX/" and the digest
  const std::string names[] = {id + ".html", id + "-2.html", id + "-3.html"};
  EXPECT_EQ(copies, std::set<std::string>(std::begin(names), std::end(names)));
  int n = 0;
  // The set runs in ascending order, so plan 10 has the plain name, 380 has -2 and 1190 has -3.
  for (int i : alike) {
    EXPECT_NE(Slurp(web / "plan" / names[n++]).find("copy " + std::to_string(i)), std::string::npos)
        << i;
  }
  for (const auto& e : fs::recursive_directory_iterator(web)) {
    if (!e.is_regular_file()) continue;
    const std::string text = Slurp(e.path());
    EXPECT_EQ(text.find("GRADE 5"), std::string::npos) << e.path();
    EXPECT_EQ(text.find("Other"), std::string::npos) << e.path();
  }
  const std::string index = Slurp(web / "search" / "index-1.js");
  size_t at = 0;
  // Each search starts just past the previous hit, so a title out of table order is not found. The
  // quotes keep "Plan 1" from matching "Plan 10", and "Same" is met three times.
  for (int i = 0; i < 1200; i += 2) {
    const size_t found =
        index.find(alike.count(i) ? "\"Same\"" : "\"Plan " + std::to_string(i) + "\"", at);
    ASSERT_NE(found, std::string::npos) << "plan " << i << " out of order";
    at = found + 1;
  }
}

TEST_F(SiteTest, ANameTakenByAFileItDidNotWriteIsRefusedBeforeAnythingChanges) {
  AddPlans({Plan("Fractions", "Grade 5", "20270104", "", 1, "")});
  const fs::path web = dir_ / "web";
  fs::create_directories(web);
  std::ofstream(web / "index.html") << "the school's own page";
  RunResult r = Run({"site", "--output", "web"});
  EXPECT_EQ(r.exit, kExitProblems);
  EXPECT_NE(r.err.find("index.html was not written by the site command"), std::string::npos)
      << r.err;
  EXPECT_EQ(Slurp(web / "index.html"), "the school's own page");
  // The refusal leaves no page, folder or scratch folder behind.
  EXPECT_EQ(Names(web), std::set<std::string>{"index.html"});
}

TEST_F(SiteTest, DaysOffAreMarkedAndTheTeachersDateFormatIsUsed) {
  WithEngine(dir_, [](platform::WorkAreas& db) {
    db.Use("COLOUR.SET");
    // With FORM set to B the week page writes 6 January 2027 day first, as 06/01/27.
    db.Replace("FORM", platform::Value{std::string("B")});
  });
  // The plan runs Monday to Friday, across the Wednesday that off.txt marks as off.
  AddPlans({Plan("Fractions", "Grade 5", "20270104", "20270108", 1, "")});
  std::ofstream(dir_ / "off.txt") << "2027-01-06\n";
  ASSERT_EQ(Run({"site", "--output", "web", "--calendar", "off.txt"}).exit, kExitOk);
  const std::string week = Slurp(dir_ / "web" / "week" / "2027-01-04.html");
  EXPECT_NE(week.find("<th scope=\"col\" class=\"off\">Wednesday <span class=\"date\">06/01/27"),
            std::string::npos)
      << week;
  EXPECT_NE(week.find("<td class=\"off\">No school</td>"), std::string::npos);
  // A missing --output and a date that does not exist are usage errors. A missing parent folder is
  // a problem found while running, with its own exit code; the last folder of the path may be new,
  // as web was above.
  EXPECT_EQ(Run({"site"}).exit, kExitUsage);
  EXPECT_EQ(Run({"site", "--output", "w", "--from", "2027-02-30"}).exit, kExitUsage);
  RunResult r = Run({"site", "--output", "missing/web"});
  EXPECT_EQ(r.exit, kExitProblems);
  EXPECT_NE(r.err.find("no such folder: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace companion
