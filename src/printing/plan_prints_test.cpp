#include "printing/plan_prints.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "planfiles/section_text.h"
#include "planfiles/section_text_cases.h"
#include "platform/db/work_areas.h"
#include "platform/output/pdf_printer.h"
#include "printing/print_test_util.h"

namespace printing {
namespace {

using platform::KeyId;
using platform::ScriptedTerminal;

class PlanPrintsTest : public PrintTest {
 protected:
  // The laser set-up string the run sends.
  std::string run_laser_setup() {
    PrintRun run(rt(), st_);
    return run.LaserSetup();
  }
  // The pages pdfinfo counts in the PDF the printer makes of `job`; -1 without poppler.
  int PdfPages(const std::string& job, const platform::PrinterCodes& codes,
               platform::PaperSize paper) {
    std::string pdf;
    if (!platform::RenderPdf(job, codes, paper, &pdf).ok()) return -2;
    const fs::path path = dir_ / "sheets.pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    std::FILE* p = ::popen(("pdfinfo '" + path.string() + "' 2>/dev/null").c_str(), "r");
    if (!p) return -1;
    char line[256];
    int pages = -1;
    while (std::fgets(line, sizeof line, p)) std::sscanf(line, "Pages: %d", &pages);
    ::pclose(p);
    return pages;
  }
  void Fresh(const std::vector<TestPlan>& plans, const char* laz) {
    NewRun();
    fs::remove(dir_ / "printer");
    rt().db().Select(1);
    rt().db().Use("C:PLANS.dat", {"C:PLANS"});
    rt().db().Zap();
    rt().db().Close();
    AddPlans(plans);
    Open(laz);
  }
  std::string Output(const char* golden, const char* file) {
    return std::string(golden).ends_with(".txt") ? PrintFile(file) : Printed();
  }
};

// Short texts with the line shapes the section editor leaves: a soft break from word wrap, an
// empty line, a closing line end.
std::vector<TestPlan> ShortPlans() {
  std::vector<TestPlan> plans;
  for (int i = 1; i <= 3; ++i) {
    TestPlan p;
    p.title = "Short " + std::to_string(i);
    p.lesson = i;
    p.sections[0] = "Read the chapter aloud and\x8d\nlist the new words\r\n\r\nQuiz " +
                    std::to_string(i) + "\r\n";
    p.sections[1] = "Goal of plan " + std::to_string(i);
    p.sections[2] = "Not chosen, never printed";
    plans.push_back(p);
  }
  return plans;
}

TEST_F(PlanPrintsTest, SectionalsRunShortPlansTogetherInChosenTableOrder) {
  struct Case {
    const char* laz;
    const char* dest;
    const char* golden;
  };
  const Case cases[] = {
      {"D", "\r", "sectionals_decorated.prn"},
      {"L", "\r", "sectionals_laser.prn"},
      {"D", "f", "sectionals_file.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    Fresh(ShortPlans(), c.laz);
    term().Type("g");  // Goals first, then Method, then Goals again
    term().Type("m");
    term().Type("g");
    term().Checkpoint([](ScriptedTerminal& t) {
      EXPECT_EQ(t.RowText(24).substr(0, 32), "Selected:  Goals      Method    ");
      EXPECT_EQ(t.RowText(24).find("Goals", 20), std::string::npos);
    });
    term().Keys({KeyId::kPgDn});
    term().Type(c.dest);
    ASSERT_TRUE(Run([&] { SECTS(rt(), st_); }));
    std::string out = Output(c.golden, "SECTION.TXT");
    ExpectGolden(c.golden, out);
    EXPECT_EQ(out.find("Not chosen"), std::string::npos);
    EXPECT_LT(out.find("Method Of Instruction"), out.find("Goals Of The Lesson"));
  }
}

// The sheets of a printer run, split at its form feeds: what a 66-line form must hold.
std::vector<std::string> Sheets(const std::string& job) {
  std::vector<std::string> sheets(1);
  for (char c : job) {
    if (c == '\f') {
      sheets.emplace_back();
    } else {
      sheets.back() += c;
    }
  }
  return sheets;
}

// Plans of `lines` Method lines and a one-line Goal each, lessons from 1.
std::vector<TestPlan> PlansOfLines(int n, int lines) {
  std::vector<TestPlan> plans = NumberedPlans(n);
  for (TestPlan& p : plans) {
    p.sections[0] = TextLines(lines);
    p.sections[1] = "One goal";
  }
  return plans;
}

TEST_F(PlanPrintsTest, EverySectionalSheetFitsAFormWithItsFooterAndItsPageNumber) {
  struct Case {
    int plans, lines;
    const char* laz;
  };
  // Many short plans, each with Method's uncounted line and a header no break is tested
  // before; plans whose text runs over through the plan page break; both printer layouts.
  const Case cases[] = {{12, 1, "D"}, {30, 2, "D"}, {9, 7, "D"},
                        {4, 40, "D"}, {30, 2, "L"}, {9, 7, "L"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.plans) + " plans of " + std::to_string(c.lines) + " lines, " +
                 c.laz);
    Fresh(PlansOfLines(c.plans, c.lines), c.laz);
    term().Type("m");
    term().Type("g");
    term().Keys({KeyId::kPgDn});
    term().Type("\r");
    ASSERT_TRUE(Run([&] { SECTS(rt(), st_); }));
    std::string out = Printed();
    std::vector<std::string> sheets = Sheets(out);
    // The footer's form feed, then the run's own: the sheet between is the one a printer ejects
    // empty at the end of a run.
    ASSERT_GE(sheets.size(), 3u);
    ASSERT_EQ(sheets[sheets.size() - 2], "\r");
    ASSERT_EQ(sheets.back(), "\r");
    sheets.resize(sheets.size() - 2);
    ASSERT_GE(sheets.size(), 2u);
    for (size_t i = 0; i < sheets.size(); ++i) {
      const std::string& sheet = sheets[i];
      SCOPED_TRACE("sheet " + std::to_string(i + 1));
      EXPECT_LE(std::count(sheet.begin(), sheet.end(), '\n'), 66);
      EXPECT_TRUE(sheet.ends_with(std::string("\r\n") + kNotice))
          << HexDump(sheet.substr(sheet.size() - 80));
      // The footer never stands alone, and a continuation sheet carries its own number.
      EXPECT_NE(sheet.find("Plan"), std::string::npos);
      if (i > 0) {
        EXPECT_NE(sheet.find("Page: " + RightAligned(static_cast<double>(i + 1), 4)),
                  std::string::npos);
      }
    }
    // Every plan, and every line of its text, is printed once.
    auto count = [&](const std::string& what) {
      size_t n = 0;
      for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("Lesson Plan Title: "), static_cast<size_t>(c.plans));
    EXPECT_EQ(count(NumberedPlans(c.plans).back().title), 1u);
    EXPECT_EQ(count("      Line "), static_cast<size_t>(c.plans * c.lines));
    // Rendered as the PDF printer does, a sheet a page on either paper, none blank at the end.
    const platform::PrinterCodes codes =
        c.laz[0] == 'L' ? platform::PrinterCodes::Laser(run_laser_setup())
                        : platform::PrinterCodes::DotMatrix(st_.CPI, st_.CPII, st_.CCPI, st_.BOLDR,
                                                            st_.BOLDO, st_.DDH);
    for (platform::PaperSize paper : {platform::PaperSize::kA4, platform::PaperSize::kLetter}) {
      EXPECT_EQ(PdfPages(out, codes, paper), static_cast<int>(sheets.size()));
    }
  }
}

TEST_F(PlanPrintsTest, SectionalsWithNothingChosenOrEscLeaveAsDocumented) {
  Fresh(ShortPlans(), "D");
  term().Keys({KeyId::kEsc});
  ASSERT_TRUE(Run([&] { SECTS(rt(), st_); }));
  term().Keys({KeyId::kPgDn});
  term().Keys({KeyId::kEsc});  // at the destination question
  ASSERT_TRUE(Run([&] { SECTS(rt(), st_); }));
  // Checked before the third run, which creates SECTION.TXT.
  EXPECT_FALSE(fs::exists(dir_ / "printer"));
  EXPECT_FALSE(fs::exists(dir_ / "SECTION.TXT"));

  term().Keys({KeyId::kPgDn});
  term().Type("f");
  ASSERT_TRUE(Run([&] { SECTS(rt(), st_); }));
  std::string out = PrintFile("SECTION.TXT");
  EXPECT_EQ(out.find("Read the chapter"), std::string::npos);
  EXPECT_NE(out.find("Lesson Plan Title: Short 3"), std::string::npos);  // headers only
}

TEST_F(PlanPrintsTest, WholePlansMatchTheirGoldenFiles) {
  TestPlan empty;
  empty.title = "Empty Sections";
  empty.lesson = 7;
  TestPlan long_method;
  long_method.title = "Long Method";
  long_method.klass = "History 9";
  long_method.lesson = 21;
  long_method.sections[0] = TextLines(46);
  long_method.sections[4] = "Ask three questions";
  TestPlan second = long_method;
  second.title = "Second Long Method";
  second.lesson = 22;
  struct Case {
    std::vector<TestPlan> plans;
    const char* laz;
    const char* dest;
    const char* golden;
  };
  const Case cases[] = {
      {{empty}, "D", "\r", "quils_empty_decorated.prn"},
      {{empty}, "L", "\r", "quils_empty_laser.prn"},
      {{empty}, "D", "f", "quils_empty_file.txt"},
      // The 46th line goes over to page 2; the next plan's overflow is page 3.
      {{long_method, second}, "D", "\r", "quils_46_lines_decorated.prn"},
      {{long_method}, "D", "f", "quils_46_lines_file.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    Fresh(c.plans, c.laz);
    term().Type(c.dest);
    ASSERT_TRUE(Run([&] { QUILS(rt(), st_); }));
    std::string out = Output(c.golden, "QUILS.TXT");
    ExpectGolden(c.golden, out);
  }
}

// The section texts every output is tested with, printed whole to a file: each stored line
// (between hard breaks, soft breaks and lone line ends) is a printed line at the margin, so
// nothing steps sideways, and "ì" before a hard break stays a letter. A cell imported with bare
// line feeds comes in as hard breaks and prints the same way.
TEST_F(PlanPrintsTest, EveryKindOfLineEndPrintsAsALineOfItsOwn) {
  std::vector<TestPlan> plans;
  std::vector<std::vector<std::string>> lines;  // the printed lines wanted, per plan
  auto add = [&](const std::string& title, const std::string& stored) {
    TestPlan p;
    p.title = title;
    p.lesson = static_cast<double>(plans.size() + 1);
    p.sections[0] = stored;
    plans.push_back(p);
    std::vector<std::string> want;
    size_t from = 0;
    for (size_t i = 0; i <= stored.size(); ++i) {
      const bool soft = i + 1 < stored.size() && stored[i] == '\x8D' && stored[i + 1] == '\n';
      if (i < stored.size() && stored[i] != '\r' && stored[i] != '\n' && !soft) continue;
      want.push_back("      " + stored.substr(from, i - from));
      if (soft || (i + 1 < stored.size() && stored[i] == '\r' && stored[i + 1] == '\n')) ++i;
      from = i + 1;
    }
    lines.push_back(want);
  };
  for (const planfiles::SectionTextCase& c : planfiles::SectionTextCases()) add(c.what, c.stored);
  std::string imported, why;
  ASSERT_TRUE(planfiles::Utf8ToSection("Luned\u00ec\nMarted\u00ec\nfine", &imported, &why, true));
  add("Imported with LF", imported);
  Fresh(plans, "D");
  term().Type("f");
  ASSERT_TRUE(Run([&] { QUILS(rt(), st_); }));
  const std::string out = PrintFile("QUILS.TXT");
  for (size_t k = 0; k < plans.size(); ++k) {
    std::string block;
    for (const std::string& l : lines[k]) block += l + "\r\n";
    EXPECT_NE(out.find(block), std::string::npos) << plans[k].title << "\n" << HexDump(out);
  }
  // No line end but CR LF anywhere in the run.
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      EXPECT_TRUE(i > 0 && out[i - 1] == '\r') << "a lone LF at " << i;
    } else if (out[i] == '\r') {
      EXPECT_TRUE(i + 1 < out.size() && out[i + 1] == '\n') << "a lone CR at " << i;
    }
  }
}

}  // namespace
}  // namespace printing
