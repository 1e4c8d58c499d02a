/*
 * Checks CSV writing and reading against each other and against fixed texts. Written fields are
 * read back through CsvReader, and hand-made texts test its line numbers and its recovery after
 * malformed records. The last test holds planfiles::AppendStoredAsCsvField to the result of
 * converting with StoredToUtf8 first and quoting with AppendCsvField after.
 */
#include "companion/exchange/csv.h"

#include <gtest/gtest.h>

#include <random>

#include "planfiles/section_text.h"

namespace companion {
namespace {

TEST(CsvTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string field, written;
  };
  const Case cases[] = {{"plain", "plain"},
                        {"", ""},
                        {"a,b", "\"a,b\""},
                        {"say \"hi\"", "\"say \"\"hi\"\"\""},
                        {"two\r\nlines", "\"two\r\nlines\""},
                        {"lf\nonly", "\"lf\nonly\""},
                        {" spaced ", " spaced "}};
  for (const Case& c : cases) {
    std::string line;
    AppendCsvField(c.field, &line);
    EXPECT_EQ(line, c.written);
    // A second field after the tested one shows that the reader stops at the right comma, and not
    // merely at the end of the line.
    const std::string text = line + ",end\r\n";
    CsvReader reader(text);
    CsvRecord r;
    ASSERT_TRUE(reader.Next(&r));
    EXPECT_EQ(r.fields, (std::vector<std::string>{c.field, "end"}));
    EXPECT_EQ(r.error, "");
  }
}

TEST(CsvTest, RecordsKnowTheLineTheyStartOnWhateverTheLineEnds) {
  CsvReader reader(
      "\xEF\xBB\xBFH1,H2\r\n"
      "\"a\r\nb\nc\",x\n"
      "\n"
      "last,\"\"\r"
      "end,");
  std::vector<std::pair<int, std::vector<std::string>>> got;
  CsvRecord r;
  while (reader.Next(&r)) got.emplace_back(r.line, r.fields);
  const std::vector<std::pair<int, std::vector<std::string>>> want = {
      {1, {"H1", "H2"}}, {2, {"a\r\nb\nc", "x"}}, {6, {"last", ""}}, {7, {"end", ""}}};
  EXPECT_EQ(got, want);
}

TEST(CsvTest, AMalformedRecordIsReportedAndReadingGoesOnAtTheNextLine) {
  CsvReader reader("a\"b,c\r\n\"x\"y,z\r\nok,1\r\n\"never closed\r\nmore");
  CsvRecord r;
  ASSERT_TRUE(reader.Next(&r));
  EXPECT_EQ(r.error, "a quote inside an unquoted field");
  ASSERT_TRUE(reader.Next(&r));
  EXPECT_EQ(r.error, "text after the closing quote of a field");
  ASSERT_TRUE(reader.Next(&r));
  EXPECT_EQ(r.line, 3);
  EXPECT_EQ(r.fields, (std::vector<std::string>{"ok", "1"}));
  ASSERT_TRUE(reader.Next(&r));
  EXPECT_EQ(r.line, 4);
  EXPECT_EQ(r.error, "a quoted field is never closed");
  // The unclosed quote took "more" with it, so no record is left.
  EXPECT_FALSE(reader.Next(&r));
}

TEST(CsvTest, ACsvFieldMadeInOnePassIsTheCsvFieldOfTheConvertedText) {
  // The slow way in two steps, which sets the expected bytes.
  auto reference = [](std::string_view stored, bool soft_breaks) {
    std::string field;
    AppendCsvField(planfiles::StoredToUtf8(stored, soft_breaks), &field);
    return field;
  };
  const std::string cases[] = {
      "",
      "plain",
      "a,b",
      "say \"hi\"",
      "\"",
      "line\r\nnext",
      "lone\rCR",
      "lone\nLF",
      "wrapped \x8D\nline",
      "\x8D\n",
      "\x8D\x8D\n",
      "end \x8D",
      "caf\x82 \xC9\xCD\xBB",
      // Stops on either side of an eight- and a sixteen-byte step.
      std::string(7, 'x') + "\"" + std::string(8, 'y') + "\x8D\n" + std::string(15, 'z') + "\x82",
      std::string(16, 'x') + "\x8D" + "\n" + std::string(40, 'y'),
      std::string(100, 'x') + ",",
  };
  for (const std::string& c : cases) {
    for (bool soft : {false, true}) {
      // Text already in the string must survive, and must not affect whether the field is quoted.
      std::string got = "prefix";
      planfiles::AppendStoredAsCsvField(c, soft, &got);
      EXPECT_EQ(got, "prefix" + reference(c, soft)) << c << " soft " << soft;
    }
  }
  // Random texts from the bytes that matter, at every length across a few steps.
  const char alphabet[] = {'a', 'b', ' ', ',', '"', '\r', '\n', '\x8D', '\x82', '\xDB', '\x01'};
  // The fixed seed gives the same texts on every run, so a failing case number can be run again.
  std::mt19937 rng(22);
  for (int k = 0; k < 4000; ++k) {
    std::string text(static_cast<size_t>(k % 70), 'a');
    // With kinds at 1, 2 or 3, about a quarter, half or three quarters of the bytes are drawn anew
    // from the alphabet; lengths run from 0 to 69.
    const int kinds = 1 + k % 3;  // mostly letters, now and then the rest
    for (char& ch : text) {
      if (rng() % 4 < static_cast<unsigned>(kinds)) ch = alphabet[rng() % sizeof alphabet];
    }
    for (bool soft : {false, true}) {
      std::string got;
      planfiles::AppendStoredAsCsvField(text, soft, &got);
      ASSERT_EQ(got, reference(text, soft)) << "case " << k << " soft " << soft;
    }
  }
}

}  // namespace
}  // namespace companion
