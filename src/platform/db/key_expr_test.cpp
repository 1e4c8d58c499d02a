/*
 * Tests key expressions from parsing to key bytes, using one small table layout and records
 * written out by hand. One group parses expressions and compares type, size and evaluated key, or
 * expects a refusal. The other checks numeric keys: that their byte order is the numeric order,
 * that seek values give the same bytes as stored ones, and that a field's key depends on its value
 * and not on how the number was typed.
 */
#include "platform/db/key_expr.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform {
namespace {

std::vector<FieldDesc> Fields() {
  std::vector<FieldDesc> f = {{"TITLE", 'C', 10},
                              {"START", 'D', 8},
                              {"LESSON", 'N', 4},
                              {"PRICE", 'N', 7, 2},
                              {"NOTES", 'M', 10}};
  // Offsets start at 1 because byte 0 of a record is the deletion mark. TITLE is at 1, START at
  // 11, LESSON at 19, PRICE at 23 and NOTES at 30.
  int off = 1;
  for (FieldDesc& d : f) {
    d.offset = off;
    off += d.length;
  }
  return f;
}

// Only the title is padded. The other arguments must have their field's exact width (8, 4 and 7),
// or later fields shift away from their offsets, and a title over 10 characters would make the
// padding length wrap.
std::string Record(const std::string& title, const std::string& start, const std::string& lesson,
                   const std::string& price = "       ") {
  std::string r =
      " " + title + std::string(10 - title.size(), ' ') + start + lesson + price + "          ";
  return r;
}

TEST(KeyExprTest, EvaluatesTheKeysAnIndexStores) {
  struct Case {
    const char* expr;
    char type;
    int size;
    std::string key;
  };
  const std::string rec = Record("Fractions", "20260105", "  12");
  // The number shows the difference between key forms: the bare field gives "0012" with zeros, STR
  // gives blanks. SUBSTR(TITLE, 5) without a length takes 10 - 5 + 1 = 6 bytes.
  const Case cases[] = {
      {"title", 'C', 10, "Fractions "},
      {"  TITLE ", 'C', 10, "Fractions "},
      {"upper(Title)", 'C', 10, "FRACTIONS "},
      {"start", 'D', 8, "20260105"},
      {"DTOS(START)+TITLE", 'C', 18, "20260105Fractions "},
      {"lesson", 'N', 4, "0012"},
      {"STR(LESSON,6)", 'C', 6, "    12"},
      {"STR(LESSON)", 'C', 10, "        12"},
      {"SUBSTR(TITLE,2,3)", 'C', 3, "rac"},
      {"UPPER(SUBSTR(TITLE, 5))", 'C', 6, "TIONS "},
      {"'A'+TITLE", 'C', 11, "AFractions "},
  };
  for (const Case& c : cases) {
    KeyExpr e;
    Status s = KeyExpr::Parse(c.expr, Fields(), &e);
    ASSERT_TRUE(s.ok()) << c.expr << ": " << s.ToString();
    EXPECT_EQ(e.type(), c.type) << c.expr;
    EXPECT_EQ(e.size(), c.size) << c.expr;
    std::string key;
    e.Evaluate(rec.data(), &key);
    EXPECT_EQ(key, c.key) << c.expr;
  }
}

TEST(KeyExprTest, RefusesWhatItCannotEvaluate) {
  const char* bad[] = {"",
                       "NOSUCH",
                       "NOTES",
                       "TITLE+LESSON",
                       "TRIM(TITLE)",
                       "UPPER(LESSON)",
                       "TITLE)",
                       "SUBSTR(TITLE,0,2)",
                       "'open",
                       "LESSON*2"};
  for (const char* text : bad) {
    KeyExpr e;
    EXPECT_FALSE(KeyExpr::Parse(text, Fields(), &e).ok()) << text;
  }
  KeyExpr e;
  // This expression parses well and is refused for its size alone, so the message is checked and
  // not just the failure.
  EXPECT_EQ(KeyExpr::Parse("SUBSTR(TITLE,3,0)", Fields(), &e).message(), "zero length index key");
}

TEST(KeyExprTest, NumericKeysSortInNumericOrderIncludingNegatives) {
  const double values[] = {-1000, -999.99, -10, -7, -0.5, 0, 0.25, 7, 10, 99.5, 9999.99};
  std::vector<std::string> keys;
  for (double v : values) {
    // The filler is no part of a key, so a byte left unwritten would show.
    std::string k(7, '?');
    EncodeNumericKey(v, 7, 2, k.data());
    keys.push_back(k);
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // Sorted order alone would accept equal neighbours; this also demands that different values have
  // different keys.
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  std::string k(4, '?');
  EncodeNumericKey(12, 4, 0, k.data());
  EXPECT_EQ(k, "0012");
  EncodeNumericKey(-7, 4, 0, k.data());
  EXPECT_EQ(k, ",,,%");
  EncodeNumericKey(-10, 4, 0, k.data());
  // "0010" maps to ",,+,", which sorts before the ",,,%" of -7 because '+' (0x2B) is below ','
  // (0x2C).
  EXPECT_EQ(k, ",,+,");
}

TEST(KeyExprTest, SeekKeysFollowTheKeyType) {
  KeyExpr title, lesson, start;
  ASSERT_TRUE(KeyExpr::Parse("TITLE", Fields(), &title).ok());
  ASSERT_TRUE(KeyExpr::Parse("LESSON", Fields(), &lesson).ok());
  ASSERT_TRUE(KeyExpr::Parse("START", Fields(), &start).ok());
  std::string key;
  ASSERT_TRUE(title.SeekKey(std::string("Fra"), &key).ok());
  EXPECT_EQ(key, "Fra");
  ASSERT_TRUE(lesson.SeekKey(12.0, &key).ok());
  EXPECT_EQ(key, "0012");
  ASSERT_TRUE(start.SeekKey(Date::FromDtos("20260105"), &key).ok());
  EXPECT_EQ(key, "20260105");
  // Text is refused for a numeric key even when it reads as a number.
  EXPECT_FALSE(lesson.SeekKey(std::string("12"), &key).ok());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// However a number was written into the field, its key is the key of its value.
TEST(KeyExprTest, NumericFieldKeysDependOnlyOnTheValue) {
  KeyExpr price;
  ASSERT_TRUE(KeyExpr::Parse("PRICE", Fields(), &price).ok());
  // Four of these, such as "  12.50" and "0012.50", are copied with blanks turned to zeros; the
  // others are converted to a number and formatted again. Both ways must give the same key.
  for (const char* stored : {"  12.50", " -12.50", "   0.00", "       ", "12.5   ", "0012.50",
                             "   .50 ", "  -0.00", "9999.99", "  12.5 "}) {
    std::string key;
    price.Evaluate(Record("x", "20260101", "   1", stored).data(), &key);
    std::string want(7, '?');
    EncodeNumericKey(ParseNumber(stored), 7, 2, want.data());
    EXPECT_EQ(key, want) << '"' << stored << '"';
  }
}

}  // namespace
}  // namespace platform
