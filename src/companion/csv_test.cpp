/*
 * Checks the CSV writer and reader against literal text. The first test sends each written field
 * back through the reader. The others give one text to one reader and call Next in order, since
 * each call goes on where the last one stopped.
 */
#include "companion/csv.h"

#include <gtest/gtest.h>

namespace companion {
namespace {

TEST(CsvTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string field, written;
  };
  const Case cases[] = {{"plain", "plain"},       {"", ""},
                        {"a,b", "\"a,b\""},       {"say \"hi\"", "\"say \"\"hi\"\"\""},
                        {"two\r\nlines", "\"two\r\nlines\""}, {"lf\nonly", "\"lf\nonly\""},
                        {" spaced ", " spaced "}};
  for (const Case& c : cases) {
    std::string line;
    AppendCsvField(c.field, &line);
    EXPECT_EQ(line, c.written);
    // The second field shows that the first one ended where it should. The reader keeps only a
    // view, so the text needs a variable that outlives it.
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
  // The open quote takes in the rest of the text, so "more" yields no record.
  EXPECT_FALSE(reader.Next(&r));
}

}  // namespace
}  // namespace companion
