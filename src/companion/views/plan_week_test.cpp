/*
 * Runs the week command on a small table of plans and checks what reaches the page by turning the
 * PDF back into text with pdftotext. Pages cuts that text into pages, and Columns works out from
 * horizontal positions which day each title stands under, so a test compares one map of titles to
 * days. The plans come from the fixture's SetUp, and the test of a large table picks them out
 * again by record number, so their order there matters. The last test covers refused command
 * lines, comparing the folder before and after.
 */
#include "companion/views/plan_week.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "companion/companion_test_util.h"

namespace companion {
namespace {

// The Method and Goals texts are made from the title, so a search for a title also finds it inside
// them. Section 0 is the Method and section 1 the Goals.
TestPlan Plan(const std::string& title, const std::string& cls, const std::string& start,
              const std::string& end, double lesson = 1, bool deleted = false) {
  return {.title = title,
          .cls = cls,
          .start = start,
          .end = end,
          .lesson = lesson,
          .sections = {"Method of " + title, "Goals of " + title, "", "", ""},
          .deleted = deleted};
}

class WeekTest : public CompanionTest {
 protected:
  void SetUp() override {
    CompanionTest::SetUp();
    // GTEST_SKIP returns from SetUp here, so no plans are added and the test body does not run.
    if (system("command -v pdftotext >/dev/null") != 0) GTEST_SKIP() << "no pdftotext";
    WithEngine(dir_, [](platform::WorkAreas& db) {
      db.Use("COLOUR.SET");
      db.Replace("PROP", platform::Value{std::string("Ms. Okonkwo")});
      // The literal is split after \x90 because the c that follows is a hex digit and would be
      // read as part of the escape.
      db.Replace("SCHO", platform::Value{std::string("Hillside \x90"
                                                     "cole")});  // É
    });
    // These become records 1 to 8 in this order. The large-table test copies records 1, 2, 3, 5
    // and 7 by number, so a new plan belongs at the end.
    AddPlans({Plan("Spanning three", "Grade 5", "20261103", "20261105", 4),
              Plan("Monday only", "Grade 5", "20261102", "", 3),
              Plan("Friday art", "Art", "20261106", "20261106", 9),
              Plan("Started before", "Art", "20261029", "20261102", 8),
              Plan("Last week", "Grade 5", "20261030", "20261030"),
              Plan("Next week", "Grade 5", "20261109", "20261113"),
              Plan("Erased one", "Grade 5", "20261104", "20261104", 1, true),
              Plan("Caf\x82 fran\x87"
                   "ais",
                   "French", "20261104", "20261104", 2)});
  }

  // The text of the PDF, page by page (pdftotext -layout).
  std::vector<std::string> Pages(const fs::path& pdf) {
    std::string text = CommandOutput("pdftotext -layout " + pdf.string() + " -");
    std::vector<std::string> pages;
    size_t at = 0;
    // A form feed ends each page, so the text between two of them is one page.
    for (size_t ff; (ff = text.find('\f', at)) != std::string::npos; at = ff + 1) {
      pages.push_back(text.substr(at, ff - at));
    }
    // What follows the last form feed counts as a page only if it holds more than blanks and line
    // ends; otherwise the page count would be one too high.
    if (at < text.size() && text.find_first_not_of("\n ", at) != std::string::npos) {
      pages.push_back(text.substr(at));
    }
    return pages;
  }

  // For each title on the page, the day headings of the columns it shows in ("Tue 11/03").
  std::map<std::string, std::set<std::string>> Columns(const std::string& page,
                                                       const std::vector<std::string>& titles) {
    // With -layout a column on the paper stays a column of characters, so a title's offset in its
    // line can be compared with the offsets of the day headings. Offsets are in bytes.
    std::vector<std::string> lines;
    std::istringstream in(page);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::vector<std::pair<size_t, std::string>> heads;  // column of each day heading
    for (const std::string& l : lines) {
      for (const char* day : {"Mon ", "Tue ", "Wed ", "Thu ", "Fri ", "Sat ", "Sun "}) {
        for (size_t p = l.find(day); p != std::string::npos; p = l.find(day, p + 1)) {
          // A heading such as "Tue 11/03" is nine characters with the slash at offset 6; the check
          // passes over a weekday's short name in other text.
          if (p + 9 <= l.size() && l[p + 6] == '/') heads.emplace_back(p, l.substr(p, 9));
        }
      }
      // Only the first line with headings counts, so dates further down cannot add columns.
      if (!heads.empty()) break;
    }
    // The headings were gathered by weekday name for each line; the search below needs them from
    // left to right.
    std::sort(heads.begin(), heads.end());
    std::map<std::string, std::set<std::string>> out;
    for (const std::string& l : lines) {
      for (const std::string& t : titles) {
        for (size_t p = l.find(t); p != std::string::npos; p = l.find(t, p + 1)) {
          std::string day = "?";
          for (const auto& [col, name] : heads) {
            // The last heading that passes wins, the rightmost one starting no more than two
            // characters after the title. With headings at 0, 20 and 40, a title at 38 belongs to
            // the third and one at 37 to the second.
            if (col <= p + 2) day = name;
          }
          // A title with no heading to its left is filed under "?", which makes the comparison
          // fail visibly. A title not on the page gets no key at all.
          out[t].insert(day);
        }
      }
    }
    return out;
  }

  // In UTF-8, as pdftotext prints them, though the table holds code page 437. Plans that must not
  // show are listed too, so comparing whole maps also proves their absence.
  const std::vector<std::string> titles_ = {"Spanning three", "Monday only",  "Friday art",
                                            "Started before", "Last week",    "Next week",
                                            "Erased one",     "Café français"};
};

TEST_F(WeekTest, EachDayHoldsThePlansCoveringItInItsColumn) {
  // A Wednesday; the page and the file name both go by the Monday before it.
  RunResult r = Run({"week", "2026-11-04"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(r.out, "week-2026-11-02.pdf\n");
  std::vector<std::string> pages = Pages(dir_ / "week-2026-11-02.pdf");
  ASSERT_EQ(pages.size(), 1u);
  const std::string& page = pages[0];
  EXPECT_NE(page.find("Week of Monday, November 2, 2026"), std::string::npos) << page;
  EXPECT_NE(page.find("Ms. Okonkwo"), std::string::npos) << page;
  EXPECT_NE(page.find("Hillside École"), std::string::npos) << page;
  // "Monday only" has a blank END and covers just its START, while "Started before" began the
  // Thursday before and reaches only Monday.
  std::map<std::string, std::set<std::string>> want = {
      {"Spanning three", {"Tue 11/03", "Wed 11/04", "Thu 11/05"}},
      {"Monday only", {"Mon 11/02"}},
      {"Started before", {"Mon 11/02"}},
      {"Friday art", {"Fri 11/06"}},
      {"Café français", {"Wed 11/04"}},
  };
  EXPECT_EQ(Columns(page, titles_), want) << page;
  EXPECT_NE(page.find("Goals: Goals of Spanning three"), std::string::npos) << page;
  EXPECT_NE(page.find("Method: Method of Monday only"), std::string::npos) << page;
  EXPECT_NE(page.find("#4"), std::string::npos);
}

TEST_F(WeekTest, ADayOffIsANarrowColumnSayingNoSchoolAndEveryWeekHasItsPage) {
  WriteFile(dir_ / "off.txt", "2026-11-04\n");
  RunResult r = Run({"week", "2026-11-08", "--weeks", "2", "--calendar", "off.txt", "--class",
                     "GRADE 5", "--output", "two.pdf"});  // a Sunday: the week before it
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  std::vector<std::string> pages = Pages(dir_ / "two.pdf");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0].find("Wed 11/04"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("no school"), std::string::npos) << pages[0];
  // Wednesday is missing from the middle of "Spanning three" because it is a day off. Its heading
  // is still found, so a plan drawn beneath it would be listed and fail the test.
  std::map<std::string, std::set<std::string>> first = {
      {"Spanning three", {"Tue 11/03", "Thu 11/05"}}, {"Monday only", {"Mon 11/02"}}};
  EXPECT_EQ(Columns(pages[0], titles_), first) << pages[0];
  std::map<std::string, std::set<std::string>> second = {
      {"Next week", {"Mon 11/09", "Tue 11/10", "Wed 11/11", "Thu 11/12", "Fri 11/13"}}};
  EXPECT_EQ(Columns(pages[1], titles_), second) << pages[1];
}

TEST_F(WeekTest, TheTeachersDateFormatEveryCharacterANamedDayOffAndLongTitlesShow) {
  WithEngine(dir_, [](platform::WorkAreas& db) {
    db.Use("COLOUR.SET");
    db.Replace("FORM", platform::Value{std::string("B")});  // dd/mm/yy
  });
  // In code page 437 these bytes are a capital sigma, an alpha and a sharp s, looked for below as
  // Unicode.
  TestPlan symbols = Plan("Sums \xe4 and \xe0\xe1", "Maths", "20261102", "20261106", 5);
  symbols.sections[0] = "Draw \xda\xc4\xc4\xbf then \xc0\xc4\xc4\xd9 caf\x82";
  // The title is too long for a seventh of the page, so it must be cut while its lesson number,
  // 123, stays.
  AddPlans({symbols, Plan("Fractions and decimals review", "Maths", "20261102", "20261102", 123)});
  // Seven meeting days make narrow columns; a named day off and one the calendar leaves unnamed.
  WriteFile(dir_ / "off.ics",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
            "DTSTART;VALUE=DATE:20261104\r\nSUMMARY:Staff day\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  RunResult r = Run({"week", "2026-11-02", "--weekdays", "mon-sun", "--calendar", "off.ics",
                     "--class", "maths", "--output", "gb.pdf"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  std::vector<std::string> pages = Pages(dir_ / "gb.pdf");
  ASSERT_EQ(pages.size(), 1u);
  const std::string& page = pages[0];
  for (const char* want : {"Week of Monday 2 November 2026", "Mon 02/11", "Sun 08/11", "Wed 04/11",
                           "Staff day", "Sums \u03a3 and \u03b1\u00df", "\u250c\u2500\u2500\u2510",
                           "\u2514\u2500\u2500\u2518", "caf\u00e9", "\u2026 #123"}) {
    EXPECT_NE(page.find(want), std::string::npos) << want << "\n" << page;
  }
  // The month-first form of Monday's date must be gone everywhere, not just from the headings.
  EXPECT_EQ(page.find("11/02"), std::string::npos) << page;
  EXPECT_EQ(page.find("Fractions and decimals review"), std::string::npos) << page;
  // No day-off column holds a plan; the unnamed extra weekdays are school days here.
  EXPECT_EQ(Columns(page, {"Sums"})["Sums"],
            (std::set<std::string>{"Mon 02/11", "Tue 03/11", "Thu 05/11", "Fri 06/11"}));
  std::string fonts = CommandOutput("pdffonts " + (dir_ / "gb.pdf").string() + " 2>/dev/null");
  EXPECT_NE(fonts.find("DejaVuSans,Book"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("DejaVuSans-Bold"), std::string::npos) << fonts;
  std::istringstream rows(fonts);
  int embedded = 0;
  for (std::string row; std::getline(rows, row);) {
    if (row.find("DejaVu") != std::string::npos) {
      EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << row;  // embedded, subset, Unicode
      ++embedded;
    }
  }
  EXPECT_EQ(embedded, 2);
  // The faces are embedded unpacked, the pages packed: the file's structure is sound.
  EXPECT_EQ(std::system(("qpdf --check " + (dir_ / "gb.pdf").string() + " >/dev/null").c_str()), 0);
}

TEST_F(WeekTest, ALargeTablesPlansAreFoundOnEachSideOfEveryStretchItIsReadIn) {
  // The table grown to four stretches of 65,537 records, as the pass over a large one splits
  // it: copies of a Monday, a Tuesday-to-Thursday and a Friday plan (renamed "Edge N" for their
  // record) at the first and last record and on each side of every edge between stretches;
  // every other record is last week's plan, and a copy of the erased plan sits beside an edge.
  const fs::path table = dir_ / "PLANS.DAT";
  const std::string bytes = ReadFile(table);
  ASSERT_GT(bytes.size(), 32u);
  // Reads a little-endian number of `width` bytes, starting from the highest byte.
  auto number = [&](size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  // The dBASE header keeps its own length at byte 8 and the record length at byte 10.
  const size_t header = number(8, 2), len = number(10, 2);
  // Starts at 1 because byte 0 of a record is its deletion mark.
  size_t title_at = 1, title_len = 0;
  // Field descriptors are 32 bytes each, up to a 0x0D. The step adds the length of the field just
  // passed, and the break skips it, so title_at ends at the start of TITLE.
  for (size_t d = 32; bytes[d] != '\x0d'; d += 32, title_at += title_len) {
    title_len = static_cast<unsigned char>(bytes[d + 16]);
    if (std::string(bytes.data() + d) == "TITLE") break;
  }
  // Record numbers start at 1, hence the minus one.
  auto record = [&](uint32_t recno) { return bytes.substr(header + (recno - 1) * len, len); };
  constexpr uint32_t kPer = 65537, kCount = 4 * kPer;
  const std::string filler = record(5), erased = record(7);
  const std::string days[3] = {record(2), record(1), record(3)};  // Mon, Tue-Thu, Fri
  const std::vector<uint32_t> edges = {1,        kPer,         kPer + 1, 2 * kPer, 2 * kPer + 1,
                                       3 * kPer, 3 * kPer + 1, kCount};
  std::string grown = bytes.substr(0, header);
  // The header's record count, little-endian from byte 4, must match the grown table: 262,148 is
  // stored as 04 00 04 00.
  for (int i = 0; i < 4; ++i) grown[4 + i] = static_cast<char>(kCount >> (8 * i) & 0xFF);
  std::map<std::string, std::set<std::string>> want;
  const std::vector<std::set<std::string>> shown = {
      {"Mon 11/02"}, {"Tue 11/03", "Wed 11/04", "Thu 11/05"}, {"Fri 11/06"}};
  for (uint32_t r = 1, edge = 0; r <= kCount; ++r) {
    // One pass is enough because the edges are listed in rising order.
    if (edge < edges.size() && edges[edge] == r) {
      std::string rec = days[edge % 3];
      const std::string title = "Edge " + std::to_string(r);
      // Padded with blanks to the full field, so the record keeps its length and those after it
      // stay in place.
      rec.replace(title_at, title_len, title + std::string(title_len - title.size(), ' '));
      grown += rec;
      want[title] = shown[edge % 3];
      ++edge;
    } else {
      // The erased plan goes in at record 131,073, just before the edge plan at 131,074.
      grown += r == 2 * kPer - 1 ? erased : filler;
    }
  }
  WriteFile(table, grown + "\x1a");
  RunResult r = Run({"week", "2026-11-04"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  std::vector<std::string> pages = Pages(dir_ / "week-2026-11-02.pdf");
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::string> titles;
  // The blank at the end keeps "Edge 1" from matching inside "Edge 131074".
  for (uint32_t e : edges) titles.push_back("Edge " + std::to_string(e) + " ");
  std::map<std::string, std::set<std::string>> found = Columns(pages[0] + " ", titles);
  std::map<std::string, std::set<std::string>> expected;
  for (const auto& [title, cols] : want) expected[title + " "] = cols;
  EXPECT_EQ(found, expected) << pages[0];
  EXPECT_EQ(pages[0].find("Erased one"), std::string::npos) << pages[0];
}

TEST_F(WeekTest, BadInputIsRefusedWithOneLineAndNothingWritten) {
  // A malformed value exits 2 as any wrong command line, on one line.
  constexpr int kMalformed = -2;
  struct Case {
    std::vector<std::string> args;
    int exit;
  } cases[] = {{{"week", "2026-02-30"}, kMalformed},
               {{"week", "next"}, kMalformed},
               {{"week", "--weeks", "0"}, kMalformed},
               {{"week", "--weekdays", "mon,funday"}, kMalformed},
               {{"week", "--calendar", "missing.txt"}, kExitFailed},
               {{"week", "2026-11-02", "2026-11-09"}, kExitUsage}};
  // Taken once before all the cases, so a file left by any of them shows in the comparison at the
  // end.
  const auto before = Snapshot();
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exit, c.exit == kMalformed ? kExitUsage : c.exit) << c.args.back();
    // kMalformed is no real exit code: it stands for kExitUsage with a single line of error text.
    // A case marked kExitUsage itself, such as two dates, expects two lines.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.exit == kExitUsage ? 2 : 1) << r.err;
  }
  auto after = Snapshot();
  // The lock file is left out on both sides, so a run that makes or changes it still passes.
  after.erase("PLANS.LCK");
  auto was = before;
  was.erase("PLANS.LCK");
  EXPECT_EQ(after, was);
}

}  // namespace
}  // namespace companion
