// One table of section texts through every output of the companion: each must say the same
// thing of a section as the others (soft breaks joined as the editor made them, "ì" a letter,
// every line end a line end, every code page 437 letter itself).
#include <gtest/gtest.h>

#include <cstdio>

#include "companion/companion_test_util.h"
#include "planfiles/section_text_cases.h"

namespace companion {
namespace {

using planfiles::SectionTextCase;

// Every run of blanks and line ends one blank, none at either end: how a text reads on one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Line ends as a line feed alone.
std::string LfLines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\r' ? '\n' : text[i];
  }
  return out;
}

std::string JsonEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += std::string("\\") + c;
    } else {
      out += c;
    }
  }
  return out;
}

class TextOutputsTest : public CompanionTest {
 protected:
  void SetUp() override {
    CompanionTest::SetUp();
    cases_ = planfiles::SectionTextCases();
    std::vector<TestPlan> plans;
    // Case k on the Monday of week k from 2026-11-02, in its Goals.
    platform::Date monday = platform::Date::FromDtos("20261102");
    for (size_t k = 0; k < cases_.size(); ++k) {
      TestPlan p;
      p.title = Title(k);
      p.cls = "Texts";
      p.start = p.end = monday.AddDays(7 * static_cast<int64_t>(k)).Dtos();
      p.lesson = static_cast<double>(k + 1);
      p.sections = {"", cases_[k].stored, "", "", ""};
      plans.push_back(p);
    }
    AddPlans(plans);
  }
  static std::string Title(size_t k) { return "Case " + std::to_string(k + 1); }

  std::vector<SectionTextCase> cases_;
};

TEST_F(TextOutputsTest, CsvAndJsonLinesHoldTheParagraphs) {
  RunResult csv = Run({"export"});
  ASSERT_EQ(csv.exit, kExitOk) << csv.err;
  RunResult json = Run({"export", "--format", "jsonl"});
  ASSERT_EQ(json.exit, kExitOk) << json.err;
  for (const SectionTextCase& c : cases_) {
    EXPECT_NE(csv.out.find(c.paragraphs), std::string::npos) << c.what << "\n" << csv.out;
    EXPECT_NE(json.out.find("\"GOALS\":\"" + JsonEscaped(c.paragraphs) + "\""), std::string::npos)
        << c.what;
  }
}

TEST_F(TextOutputsTest, TheSpreadsheetHoldsTheParagraphsWithLineFeeds) {
  if (system("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "no python3";
  const fs::path xlsx = dir_ / "plans.xlsx";
  RunResult r = Run({"export", "--format", "xlsx", "--output", xlsx.string()});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  const std::string xml = CommandOutput(
      "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
      "sys.stdout.write(''.join(z.read(n).decode() for n in z.namelist() "
      "if n.startswith('xl/')))\" " +
      xlsx.string());
  for (const SectionTextCase& c : cases_) {
    EXPECT_NE(xml.find(LfLines(c.paragraphs)), std::string::npos) << c.what;
  }
}

TEST_F(TextOutputsTest, SearchShowsTheParagraphsOnOneLine) {
  for (const SectionTextCase& c : cases_) {
    RunResult r = Run({"search", c.word});
    ASSERT_EQ(r.exit, kExitOk) << c.what << ": " << r.err;
    std::string line;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) {
      if (l.find(" | " + Title(static_cast<size_t>(&c - cases_.data())) + " | ") !=
          std::string::npos) {
        line = l;
      }
    }
    // The excerpt, the words' brackets taken out; a long text is cut after the words ("...").
    std::string excerpt;
    for (char ch : line.substr(line.rfind(" | ") + 3)) {
      if (ch != '[' && ch != ']') excerpt += ch;
    }
    const bool cut = excerpt.ends_with("...");
    if (cut) excerpt.resize(excerpt.size() - 3);
    EXPECT_EQ(OneLine(c.paragraphs).substr(0, cut ? excerpt.size() : std::string::npos), excerpt)
        << c.what << ": " << r.out;
  }
}

TEST_F(TextOutputsTest, TheWeekSheetShowsTheParagraphsOnOneLine) {
  if (system("command -v pdftotext >/dev/null") != 0) GTEST_SKIP() << "no pdftotext";
  const fs::path pdf = dir_ / "weeks.pdf";
  RunResult r = Run(
      {"week", "2026-11-02", "--weeks", std::to_string(cases_.size()), "--output", pdf.string()});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  const std::string text = CommandOutput("pdftotext " + pdf.string() + " -");
  std::vector<std::string> pages;
  for (size_t at = 0, ff; (ff = text.find('\f', at)) != std::string::npos; at = ff + 1) {
    pages.push_back(OneLine(text.substr(at, ff - at)));
  }
  ASSERT_EQ(pages.size(), cases_.size()) << text;
  for (size_t k = 0; k < cases_.size(); ++k) {
    EXPECT_NE(pages[k].find(OneLine(cases_[k].paragraphs)), std::string::npos)
        << cases_[k].what << ": " << pages[k];
  }
}

TEST_F(TextOutputsTest, ICalendarHoldsTheParagraphsWithLineFeeds) {
  RunResult r = Run({"ical"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  // Unfold the content lines, then read the escapes of TEXT values back.
  std::string unfolded;
  for (size_t i = 0; i < r.out.size(); ++i) {
    if (r.out.compare(i, 3, "\r\n ") == 0) {
      i += 2;
      continue;
    }
    unfolded += r.out[i];
  }
  std::string text;
  for (size_t i = 0; i < unfolded.size(); ++i) {
    if (unfolded[i] == '\\' && i + 1 < unfolded.size()) {
      const char e = unfolded[++i];
      text += e == 'n' || e == 'N' ? '\n' : e;
    } else {
      text += unfolded[i];
    }
  }
  for (const SectionTextCase& c : cases_) {
    EXPECT_NE(text.find(LfLines(c.paragraphs)), std::string::npos) << c.what;
  }
}

// A cell saved with bare line feeds (as LibreOffice and Python's csv module write them) is
// stored with hard breaks, so that the program prints and shows it line by line; "ì" before a
// line feed stays a letter.
TEST_F(TextOutputsTest, ImportedLineFeedsAreStoredAsHardBreaks) {
  const fs::path other = MakeDir("lf");
  MakeProgramDir(other);
  const fs::path csv = dir_ / "lf.csv";
  WriteFile(csv,
            "TITLE,GOALS\n\"Giorni\",\"Luned\u00ec\nMarted\u00ec\"\n\"Cos\u00ec\","
            "\"cos\u00ec\ns\u00ec\rno\r\nfine\"\n");
  RunResult r = Run({"import", csv.string()}, other);
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  std::vector<StoredPlan> got = StoredPlans(other);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].sections[1], "Luned\x8D\r\nMarted\x8D");
  EXPECT_EQ(got[1].sections[1], "cos\x8D\r\ns\x8D\r\nno\r\nfine");
  RunResult e = Run({"export"}, other);
  EXPECT_NE(e.out.find("\"Luned\u00ec\r\nMarted\u00ec\""), std::string::npos) << e.out;
}

// Stored text reaches the terminal without its control bytes acting on it, and import does
// not store them.
TEST_F(TextOutputsTest, ControlBytesNeitherComeInNorReachTheTerminal) {
  AddPlans({{.title = "Esc\x1B[2J\x1B]0;pwn\x07", .cls = "Texts", .lesson = 99.0}});
  RunResult r = Run({"search", "pwn"});
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Esc\u2190[2J\u2190]0;pwn\u2022"), std::string::npos) << r.out;

  const fs::path csv = dir_ / "esc.csv";
  WriteFile(csv, "TITLE,GOALS\nplain,\"bell \x07 here\"\n");
  const auto before = Snapshot();
  RunResult i = Run({"import", csv.string()});
  EXPECT_EQ(i.exit, kExitProblems) << i.err;
  EXPECT_NE(i.err.find("control character 07h"), std::string::npos) << i.err;
  auto after = Snapshot();
  after.erase("PLANS.LCK");
  auto was = before;
  was.erase("PLANS.LCK");
  EXPECT_EQ(after, was);
}

}  // namespace
}  // namespace companion
