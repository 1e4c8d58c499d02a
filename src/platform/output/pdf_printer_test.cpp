#include "platform/output/pdf_printer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/output/pdf_fonts.h"
#include "platform/output/printer_device.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The codes the golden print runs were made with (the settings of the printing tests).
const char kLaserSetup[] =
    "\x1b&a10L     \x1b&l60F     \x1b(10U      \x1b(s0P      \x1b(s10H     \x1b(s12V     \x1b(s0S  "
    "    ";
PrinterCodes GoldenCodes(bool laser) {
  return laser ? PrinterCodes::Laser(kLaserSetup)
               : PrinterCodes::DotMatrix("M", "P", "O", "E", "F", "W");
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Shell(const std::string& command) {
  std::string out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool HavePoppler() {
  return std::system("command -v pdftotext pdftohtml pdfinfo >/dev/null 2>&1") == 0;
}

// Runs of blanks as one, none at either end: the text of a line whatever its pitch and spacing.
std::string Squeezed(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == ' ' || c == '\r' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

using PageLines = std::vector<std::vector<std::string>>;

// The lines that carry text, page by page, of `text` whose pages end with form feeds.
PageLines SplitPages(const std::string& text) {
  PageLines pages(1);
  std::string line;
  auto end_line = [&] {
    std::string s = Squeezed(line);
    if (!s.empty()) pages.back().push_back(s);
    line.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      end_line();
    } else if (c == '\f') {
      end_line();
      pages.emplace_back();
    } else {
      line.push_back(c);
    }
  }
  end_line();
  return pages;
}

// What a plain printer would show of a golden run: the bytes with the codes taken out, and no
// empty sheet after the last printed one.
PageLines PlainPages(std::string bytes, bool laser) {
  std::string plain;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (laser && bytes.compare(i, sizeof kLaserSetup - 1, kLaserSetup) == 0) {
      i += sizeof kLaserSetup - 2;
    } else if (bytes[i] == '\x1b') {  // a dot-matrix code, or the bold-off code every layout sends
      i += !laser && bytes[i + 1] == 'W' ? 2 : 1;
    } else {
      plain.push_back(bytes[i]);
    }
  }
  PageLines pages = SplitPages(plain);
  while (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  return pages;
}

struct Segment {
  int page = 0;
  std::string text;
  int size = 0;
  bool bold = false;
};

class PdfPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qb_pdf_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    if (!HavePoppler())
      GTEST_SKIP() << "poppler-utils (pdftotext, pdftohtml, pdfinfo) is not installed";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Render(const std::string& bytes, const PrinterCodes& codes,
                  PaperSize paper = PaperSize::kA4) {
    std::string pdf;
    Status s = RenderPdf(bytes, codes, paper, &pdf);
    EXPECT_TRUE(s.ok()) << s.message();
    fs::path path = dir_ / ("out" + std::to_string(++count_) + ".pdf");
    std::ofstream(path, std::ios::binary) << pdf;
    return path;
  }

  int Pages(const fs::path& pdf) {
    std::smatch m;
    std::string info = Shell("pdfinfo '" + pdf.string() + "'");
    return std::regex_search(info, m, std::regex("Pages: *([0-9]+)")) ? std::stoi(m[1]) : -1;
  }

  // The text lines of each page, as the text extraction lays them out.
  PageLines TextPages(const fs::path& pdf) {
    PageLines pages = SplitPages(Shell("pdftotext -layout '" + pdf.string() + "' -"));
    if (!pages.empty() && pages.back().empty()) pages.pop_back();  // after the last page's FF
    return pages;
  }

  // Every stretch of text with the font size (points) and weight the extraction reports.
  std::vector<Segment> Segments(const fs::path& pdf) {
    std::string xml = Shell("pdftohtml -xml -i -zoom 1 -stdout '" + pdf.string() + "'");
    std::vector<Segment> out;
    std::map<std::string, int> sizes;
    std::regex page_re("<page number=\"([0-9]+)\""),
        font_re("<fontspec id=\"([0-9]+)\" size=\"([0-9]+)\"");
    std::regex text_re("<text [^>]*font=\"([0-9]+)\">(.*)</text>"), part_re("<b>(.*?)</b>|([^<]+)");
    int page = 0;
    std::istringstream in(xml);
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, page_re)) page = std::stoi(m[1]);
      if (std::regex_search(line, m, font_re)) sizes[m[1]] = std::stoi(m[2]);
      if (!std::regex_search(line, m, text_re)) continue;
      int size = sizes[m[1]];
      std::string body = m[2];
      for (std::sregex_iterator it(body.begin(), body.end(), part_re), end; it != end; ++it) {
        bool bold = (*it)[1].matched;
        std::string text = Squeezed(bold ? (*it)[1].str() : (*it)[2].str());
        if (!text.empty()) out.push_back({page, text, size, bold});
      }
    }
    return out;
  }

  fs::path dir_;
  int count_ = 0;
};

std::string Golden(const std::string& name) {
  return ReadAll(fs::path(QB_SOURCE_DIR) / "src/printing/testdata" / name);
}

TEST_F(PdfPrinterTest, GoldenRunsPrintTheirPlainLinesPageByPageOnBothPapers) {
  struct Case {
    const char* golden;
    bool laser;
  };
  const Case cases[] = {
      {"listing_49_decorated.prn", false},
      {"listing_50_decorated.prn", false},
      {"listing_50_laser.prn", true},
      {"labels_3_plans_2_copies.prn", false},
      {"quils_46_lines_decorated.prn", false},
      {"quils_empty_decorated.prn", false},
      {"quils_empty_laser.prn", true},
      {"sectionals_decorated.prn", false},
      {"sectionals_laser.prn", true},
      {"kustom_decorated.prn", false},
      {"kustom_laser.prn", true},
  };
  for (const Case& c : cases) {
    for (PaperSize paper : {PaperSize::kA4, PaperSize::kLetter}) {
      SCOPED_TRACE(std::string(c.golden) + (paper == PaperSize::kA4 ? " A4" : " Letter"));
      std::string bytes = Golden(c.golden);
      PageLines expected = PlainPages(bytes, c.laser);
      fs::path pdf = Render(bytes, GoldenCodes(c.laser), paper);
      EXPECT_EQ(Pages(pdf), static_cast<int>(expected.size()));
      EXPECT_EQ(TextPages(pdf), expected);
    }
  }
}

TEST_F(PdfPrinterTest, DecoratedListingReadsLikeTheFileRunOfTheSameListing) {
  PageLines printed = TextPages(Render(Golden("listing_50_decorated.prn"), GoldenCodes(false)));
  std::vector<std::string> all;
  for (const auto& page : printed) all.insert(all.end(), page.begin(), page.end());
  std::string file = Golden("listing_50_file.txt");
  file.erase(std::remove(file.begin(), file.end(), '\x1a'), file.end());
  file.erase(std::remove(file.begin(), file.end(), '\x1b'),
             file.end());  // the bold-off code, ESC F
  PageLines plain = SplitPages(file);
  ASSERT_EQ(plain.size(), 1u);
  for (std::string& line : plain[0]) {
    if (line.ends_with("TitleF")) line.pop_back();
  }
  EXPECT_EQ(all, plain[0]);
}

TEST_F(PdfPrinterTest, CodesBecomeBoldTwelveCpiAndDoubleSizeAndLaserTextIsPlain) {
  struct Expect {
    const char* golden;
    bool laser;
    const char* text;
    int size;
    bool bold;
  };
  const Expect cases[] = {
      // Bold from the page line to the column heading; the title words double high and wide;
      // ESC M after them puts the rest of the run at 12 cpi (10 point Courier).
      {"listing_50_decorated.prn", false, "Page 1", 12, true},
      {"listing_50_decorated.prn", false, "Quillbinder Listing", 24, true},
      {"listing_50_decorated.prn", false, "Ann Teacher", 10, true},
      {"listing_50_decorated.prn", false, "Grade 5 Science 1 01/04/27 01/08/27 5 Plan 01", 10,
       false},
      {"listing_50_decorated.prn", false, "Page 2", 10, true},
      {"quils_46_lines_decorated.prn", false, "Lesson Plan Number:", 10, true},
      {"quils_46_lines_decorated.prn", false, "I. Method Of Instruction", 10, true},
      {"quils_46_lines_decorated.prn", false, "Line 1", 10, false},
      {"listing_50_laser.prn", true, "Page 1 Quillbinder Listing", 12, false},
      {"listing_50_laser.prn", true, "Grade 5 Science 1 01/04/27 01/08/27 5 Plan 01", 12, false},
  };
  std::map<std::string, std::vector<Segment>> rendered;
  for (const Expect& c : cases) {
    SCOPED_TRACE(std::string(c.golden) + ": " + c.text);
    if (!rendered.count(c.golden))
      rendered[c.golden] = Segments(Render(Golden(c.golden), GoldenCodes(c.laser)));
    const std::vector<Segment>& segments = rendered[c.golden];
    auto it = std::find_if(segments.begin(), segments.end(),
                           [&](const Segment& s) { return s.text == c.text; });
    ASSERT_NE(it, segments.end());
    EXPECT_EQ(it->size, c.size);
    EXPECT_EQ(it->bold, c.bold);
  }
  for (const Segment& s : rendered["listing_50_laser.prn"]) EXPECT_FALSE(s.bold) << s.text;
}

TEST_F(PdfPrinterTest, CodesThatMeanNothingAndControlBytesNeverPrint) {
  PrinterCodes codes = GoldenCodes(false);
  // ESC with an unknown byte, ESC 0 and a bare ESC at the end; BEL, a DOS end mark, DEL.
  std::string bytes =
      "\r\n\x1bZOne\x1b\x07Two\x1b" + std::string(1, '\0') + "Three\a\x1a\x7f\r\nFour\x1b";
  EXPECT_EQ(TextPages(Render(bytes, codes)), (PageLines{{"OneTwoThree", "Four"}}));
  // With no codes set up at all, every code is dropped, arguments of double high included.
  EXPECT_EQ(TextPages(Render("\r\n\x1bW\x01"
                             "Big\x1bW" +
                                 std::string(1, '\0') +
                                 "\x1b"
                                 "EEnd",
                             PrinterCodes())),
            (PageLines{{"BigEnd"}}));
}

TEST_F(PdfPrinterTest, FullPageContinuesOnTheNextAndFormFeedsCountPages) {
  struct Case {
    std::string bytes;
    PaperSize paper;
    std::vector<size_t> lines_per_page;
  };
  std::string seventy;
  for (int i = 1; i <= 70; ++i) seventy += "\r\nL" + std::to_string(i);
  const Case cases[] = {
      // A sheet of either paper holds the 66 lines the print runs count; the first CR LF
      // only brings the carriage onto the first line.
      {seventy, PaperSize::kLetter, {66, 4}},
      {seventy, PaperSize::kA4, {66, 4}},
      // Two form feeds in a row eject an empty sheet between printed ones; at the end of the
      // job, as a whole-plan or sectional run ends, none; nor a sheet that line ends alone
      // reached, as labels that fill the last sheet to its foot end.
      {"\r\nA\f\r\f\rB", PaperSize::kA4, {1, 0, 1}},
      {"\r\nA\f\r\f\r", PaperSize::kA4, {1}},
      {seventy.substr(0, seventy.find("\r\nL67")) + "\r\n\r\n", PaperSize::kA4, {66}},
      {"\r\nA\f\rB", PaperSize::kA4, {1, 1}},
      {"", PaperSize::kA4, {0}},
      {"\f\r\f\r", PaperSize::kLetter, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Squeezed(c.bytes.substr(0, 20)));
    fs::path pdf = Render(c.bytes, GoldenCodes(false), c.paper);
    ASSERT_EQ(Pages(pdf), static_cast<int>(c.lines_per_page.size()));
    PageLines pages = TextPages(pdf);
    pages.resize(c.lines_per_page.size());
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(pages[i].size(), c.lines_per_page[i]) << "page " << i + 1;
  }
  PageLines pages = TextPages(Render(seventy, GoldenCodes(false), PaperSize::kLetter));
  EXPECT_EQ(pages[1].front(), "L67");
}

TEST_F(PdfPrinterTest, WholePlanOfFullFormsFitsEachSheetAndEndsWithoutABlankPage) {
  // Two forms of 66 counted lines each, every one ended by a form feed, as a plan print ends.
  std::string job;
  for (int form = 1; form <= 2; ++form) {
    for (int i = 1; i <= 66; ++i)
      job += "\r\nForm " + std::to_string(form) + " line " + std::to_string(i);
    job += "\f\r";
  }
  for (PaperSize paper : {PaperSize::kLetter, PaperSize::kA4}) {
    fs::path pdf = Render(job, GoldenCodes(false), paper);
    EXPECT_EQ(Pages(pdf), 2);
    PageLines pages = TextPages(pdf);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].size(), 66u);
    EXPECT_EQ(pages[0].back(), "Form 1 line 66");
    EXPECT_EQ(pages[1].front(), "Form 2 line 1");
  }
}

TEST_F(PdfPrinterTest, PaperSizeMarginsAndWideLinesStayOnThePage) {
  std::string bbox_re = "xMin=\"([0-9.]+)\" yMin=\"[-0-9.]+\" xMax=\"([0-9.]+)\"";
  auto first_and_last_x = [&](const fs::path& pdf) {
    std::string box = Shell("pdftotext -bbox '" + pdf.string() + "' -");
    std::vector<double> xs;
    std::regex re(bbox_re);
    for (std::sregex_iterator it(box.begin(), box.end(), re), end; it != end; ++it) {
      xs.push_back(std::stod((*it)[1]));
      xs.push_back(std::stod((*it)[2]));
    }
    return xs.empty() ? std::pair<double, double>{0, 0}
                      : std::pair<double, double>{*std::min_element(xs.begin(), xs.end()),
                                                  *std::max_element(xs.begin(), xs.end())};
  };
  fs::path letter = Render("\r\nX", GoldenCodes(false), PaperSize::kLetter);
  EXPECT_NE(Shell("pdfinfo '" + letter.string() + "'").find("612 x 792"), std::string::npos);
  EXPECT_NE(Shell("pdfinfo '" + Render("\r\nX", GoldenCodes(false)).string() + "'").find("(A4)"),
            std::string::npos);
  // Half an inch on the left; the laser margin of ten columns is one inch more.
  EXPECT_NEAR(first_and_last_x(letter).first, 36, 0.5);
  EXPECT_NEAR(first_and_last_x(Render("\x1b&a10L     \r\nX", GoldenCodes(true))).first, 108, 0.5);
  // A margin no line could start at is not set.
  EXPECT_NEAR(first_and_last_x(Render("\x1b&a10L\x1b&a5000L\r\nX", GoldenCodes(true))).first, 108,
              0.5);
  // 100 columns at 10 cpi would run off A4: the page is narrowed, every character kept.
  std::string wide = "\r\n" + std::string(99, 'W') + "Z";
  fs::path narrowed = Render(wide, GoldenCodes(false));
  auto [left, right] = first_and_last_x(narrowed);
  EXPECT_NEAR(left, 36, 0.5);
  EXPECT_LE(right, 595.3 - 36 + 0.5);
  EXPECT_EQ(TextPages(narrowed), (PageLines{{std::string(99, 'W') + "Z"}}));
}

TEST_F(PdfPrinterTest, CodePage437LettersAndSymbolsShowAsTheirGlyphsAndLinesAreDrawn) {
  // e acute, a umlaut, sharp s, plus-minus, pound, one half, alpha, pi, greater-or-equal;
  // then a box corner, double line, shade and full block, which are drawn, not text.
  std::string bytes = "\r\nCaf\x82 \x84 \xe1 \xf1 \x9c \xab \xe0 \xe3 \xf2\r\n\xc9\xcd\xb0\xdbX";
  EXPECT_EQ(TextPages(Render(bytes, GoldenCodes(false))),
            (PageLines{{"Café ä ß ± £ ½ α π ≥", "X"}}));
}

TEST_F(PdfPrinterTest, TextIsInTheEmbeddedMonospacedFacesAndAMissingFaceIsNamed) {
  std::string fonts =
      Shell("pdffonts '" + Render(Golden("listing_50_decorated.prn"), GoldenCodes(false)).string() +
            "' 2>/dev/null");
  int embedded = 0;
  std::istringstream rows(fonts);
  for (std::string row; std::getline(rows, row);) {
    if (row.find("+DejaVuSansMono") == std::string::npos) continue;
    EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << row;  // embedded, subset, Unicode
    ++embedded;
  }
  EXPECT_EQ(embedded, 2) << fonts;  // regular and bold, nothing else
  EXPECT_EQ(fonts.find("Courier"), std::string::npos) << fonts;

  HPDF_Doc doc = HPDF_New(nullptr, nullptr);
  PdfFonts faces;
  Status s = LoadPdfFonts(doc, PdfFamily::kMono, &faces, (dir_ / "no-fonts").string());
  HPDF_Free(doc);
  EXPECT_EQ(s.code(), Status::Code::kNotFound);
  EXPECT_NE(s.message().find((dir_ / "no-fonts" / "DejaVuSansMono.ttf").string()),
            std::string::npos)
      << s.message();
  EXPECT_NE(s.message().find("fonts-dejavu-core"), std::string::npos) << s.message();
}

TEST(PdfRenderTest, ArbitraryBytesAlwaysMakeAWholeDocument) {
  // Cut-off codes, laser commands without their end, margins out of range, long lines.
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    std::string job(random() % 3000, '\0');
    for (char& c : job)
      c = static_cast<char>(i % 2 ? random() % 256 : "\x1b&a(sW\x01\r\n\f9L"[random() % 13]);
    std::string pdf;
    ASSERT_TRUE(RenderPdf(job, GoldenCodes(i % 3 == 0), PaperSize::kLetter, &pdf).ok());
    ASSERT_TRUE(pdf.starts_with("%PDF-") && pdf.find("%%EOF") != std::string::npos) << i;
  }
}

TEST(PdfRenderTest, PaperComesFromTheVariableElseFromTheLocale) {
  fs::path locales = fs::temp_directory_path() / ("qb_pdf_locale_" + std::to_string(getpid()));
  // A locale whose paper is Letter, made where only this test looks for it.
  fs::create_directories(locales);
  // localedef may warn (exit 1) and still make the locale: the file it leaves is what counts.
  [[maybe_unused]] const int made = std::system(
      ("localedef -i en_US -f UTF-8 '" + (locales / "en_US.UTF-8").string() + "' >/dev/null 2>&1")
          .c_str());
  bool have_letter_locale = fs::exists(locales / "en_US.UTF-8" / "LC_PAPER");
  ::setenv("LOCPATH", locales.c_str(), 1);
  struct Case {
    const char* variable;  // nullptr: unset
    const char* lc_paper;
    PaperSize expected;
  };
  const Case cases[] = {
      {"Letter", "C", PaperSize::kLetter}, {"a4", "en_US.UTF-8", PaperSize::kA4},
      {"LETTER", "C", PaperSize::kLetter}, {"legal", "C", PaperSize::kA4},
      {nullptr, "C", PaperSize::kA4},      {nullptr, "en_US.UTF-8", PaperSize::kLetter},
  };
  for (const Case& c : cases) {
    if (!have_letter_locale && std::string(c.lc_paper) != "C") continue;
    SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + " " + c.lc_paper);
    if (c.variable)
      ::setenv("QUILLBINDER_PAPER", c.variable, 1);
    else
      ::unsetenv("QUILLBINDER_PAPER");
    ::setenv("LC_PAPER", c.lc_paper, 1);
    // In a child: the C library keeps a little memory for good when LOCPATH is set, which the
    // leak checker would blame on this test.
    pid_t child = ::fork();
    if (child == 0) ::_exit(PaperFromEnvironment() == PaperSize::kLetter ? 1 : 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status) == 1 ? PaperSize::kLetter : PaperSize::kA4, c.expected);
  }
  ::unsetenv("QUILLBINDER_PAPER");
  ::unsetenv("LC_PAPER");
  ::unsetenv("LOCPATH");
  fs::remove_all(locales);
  if (!have_letter_locale)
    GTEST_SKIP() << "localedef could not make a Letter locale; only the variable was checked";
}

// The device: a path ending in .pdf.
TEST_F(PdfPrinterTest, DirectoryOrNumberedTargetGivesEachJobAPdfOfItsOwn) {
  struct Case {
    std::string target;
    std::vector<std::string> files;  // after the two jobs
  };
  fs::create_directories(dir_ / "jobs");
  fs::create_directories(dir_ / "numbered");
  const Case cases[] = {
      // Listing then labels, and a listing again in the same minute.
      {(dir_ / "jobs").string() + "/",
       {"2026-12-21 14.02 Labels.pdf", "2026-12-21 14.02 Listing (2).pdf",
        "2026-12-21 14.02 Listing.pdf"}},
      {(dir_ / "numbered" / "job-%n.pdf").string(), {"job-1.pdf", "job-2.pdf", "job-3.pdf"}},
  };
  for (const Case& c : cases) {
    PrinterDevice device(c.target);
    ASSERT_TRUE(device.is_pdf() && device.pdf_per_job()) << c.target;
    device.set_codes(GoldenCodes(false));
    for (const char* name : {"Listing", "Labels", "Listing"}) {
      device.set_job_name(std::string("2026-12-21 14.02 ") + name);
      ASSERT_TRUE(device.Write(std::string("\r\n") + name + "\f\r").ok());
      ASSERT_TRUE(device.EndJob().ok());
      EXPECT_EQ(TextPages(device.last_pdf()), (PageLines{{name}})) << device.last_pdf();
    }
    fs::path dir = fs::path(c.target).parent_path();
    if (c.target.back() == '/') dir = fs::path(c.target.substr(0, c.target.size() - 1));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.files) << c.target;  // and no temporary file left
  }
  EXPECT_FALSE(PrinterDevice((dir_ / "plain.pdf").string()).pdf_per_job());
}

TEST_F(PdfPrinterTest, PdfDeviceReplacesTheFileEachJobAndLeavesNoTemporaryFile) {
  fs::path target = dir_ / "plans.pdf";
  PrinterDevice device(target.string());
  ASSERT_TRUE(device.is_pdf());
  device.set_codes(GoldenCodes(false));
  ASSERT_TRUE(device.Write("\r\nfirst job\f\r\r\nsecond page\f\r").ok());
  EXPECT_FALSE(fs::exists(target));  // nothing half written under the name
  ASSERT_TRUE(device.EndJob().ok());
  EXPECT_EQ(Pages(target), 2);
  ASSERT_TRUE(device
                  .Write("\r\n\x1b"
                         "Ebold\x1b"
                         "F again\f\r")
                  .ok());
  ASSERT_TRUE(device.EndJob().ok());
  EXPECT_EQ(TextPages(target), (PageLines{{"bold again"}}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  ASSERT_TRUE(device.Write("\r\ndropped").ok());
  device.DiscardJob();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_TRUE(PrinterDevice((dir_ / "X.PDF").string()).is_pdf());
  EXPECT_FALSE(PrinterDevice("|lpr x.pdf").is_pdf());
}

TEST_F(PdfPrinterTest, UnwritablePlaceIsNotReadyAndARetryLosesNothing) {
  fs::path missing = dir_ / "not_yet";
  PrinterDevice device((missing / "out.pdf").string());
  EXPECT_FALSE(device.Write("\r\nfirst line").ok());
  EXPECT_FALSE(device.Write({}).ok());  // still not ready
  fs::create_directories(missing);
  ASSERT_TRUE(device.Write({}).ok());
  ASSERT_TRUE(device.Write("\r\nsecond line").ok());
  ASSERT_TRUE(device.EndJob().ok());
  EXPECT_EQ(TextPages(missing / "out.pdf"), (PageLines{{"first line", "second line"}}));
}

}  // namespace
}  // namespace platform
