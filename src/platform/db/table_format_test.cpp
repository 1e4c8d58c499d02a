/*
 * Pins the exact bytes of the table format, in memory and without any file. Field values and memo
 * numbers are run through tables of cases, with separate cases for encoding and decoding because
 * the decoder accepts more forms than the encoder writes. Whole headers are laid out, encoded and
 * decoded again, then damaged one byte at a time to see that decoding refuses them.
 */
#include "platform/db/table_format.h"

#include <gtest/gtest.h>

#include "platform/db/coding.h"

namespace platform {
namespace {

TEST(TableFormatTest, FieldValuesAreStoredAsText) {
  // The field's layout without its name: GCC 12 at -O3 mistakes the destruction of a string
  // member in a table like this one for a use of uninitialised memory.
  struct Case {
    char type;
    int length, decimals;
    Value value;
    std::string stored;
  };
  // The numeric cases cover both ways through FormatNumber: -0.0 takes the whole-number path,
  // while -0.2 and 7.5 are rounded by snprintf. 9999 and -999 fill their four places exactly.
  const Case cases[] = {
      {'C', 5, 0, std::string("ab"), "ab   "},
      {'C', 3, 0, std::string("abcdef"), "abc"},
      {'N', 7, 2, -12.5, " -12.50"},
      {'N', 4, 0, 12.0, "  12"},
      {'N', 4, 0, 9999.0, "9999"},
      {'N', 4, 0, -0.2, "   0"},
      {'N', 4, 0, -0.0, "   0"},
      {'N', 4, 0, -999.0, "-999"},
      {'N', 4, 0, 7.5, "   8"},
      {'N', 10, 0, 123456789.0, " 123456789"},
      {'D', 8, 0, Date::FromDtos("20260131"), "20260131"},
      {'D', 8, 0, Date(), "        "},
      {'L', 1, 0, true, "T"},
      {'L', 1, 0, false, "F"},
  };
  for (const Case& c : cases) {
    const FieldDesc field{std::string(1, c.type), c.type, c.length, c.decimals};
    // The question marks make a byte that EncodeField left unwritten show up in the comparison.
    std::string bytes(static_cast<size_t>(field.length), '?');
    ASSERT_TRUE(EncodeField(field, c.value, bytes.data()).ok()) << c.stored;
    EXPECT_EQ(bytes, c.stored);
  }
}

TEST(TableFormatTest, RefusesNumbersThatDoNotFitAndValuesOfAnotherKind) {
  // Eight bytes hold the widest field used here, the date.
  char bytes[8];
  FieldDesc lesson{"LESSON", 'N', 4};
  EXPECT_EQ(EncodeField(lesson, 10000.0, bytes).message(), kNumericOverflow);
  // The sign takes a place too, so -1000 needs five where the field has four.
  EXPECT_EQ(EncodeField(lesson, -1000.0, bytes).message(), kNumericOverflow);
  // With two decimals 100 becomes 100.00, six characters for a field of five.
  EXPECT_EQ(EncodeField({"N", 'N', 5, 2}, 100.0, bytes).message(), kNumericOverflow);
  // Text is refused even when it spells a number that would fit.
  EXPECT_EQ(EncodeField(lesson, std::string("12"), bytes).message(), kTypeMismatch);
  EXPECT_EQ(EncodeField({"D", 'D', 8}, 1.0, bytes).message(), kTypeMismatch);
}

TEST(TableFormatTest, ReadsEveryStoredFormOfAValue) {
  struct Case {  // without the field's name, as above
    char type;
    int length, decimals;
    std::string stored;
    Value value;
  };
  // Several of these forms are never written by EncodeField, such as asterisks in a number, a date
  // of zeros or a lower-case logical. Unreadable content yields 0, a blank date or false.
  const Case cases[] = {
      {'N', 4, 0, "    ", 0.0}, {'N', 4, 0, "  12", 12.0},       {'N', 7, 2, " -12.50", -12.5},
      {'N', 4, 0, "****", 0.0}, {'D', 8, 0, "00000000", Date()}, {'D', 8, 0, "2026013x", Date()},
      {'L', 1, 0, "y", true},   {'L', 1, 0, "?", false},         {'L', 1, 0, " ", false},
      {'L', 1, 0, "t", true},
  };
  for (const Case& c : cases) {
    const FieldDesc field{std::string(1, c.type), c.type, c.length, c.decimals};
    // Comparing two values also compares their kinds, so a 0 returned where false is expected
    // would fail.
    EXPECT_EQ(DecodeField(field, c.stored.data()), c.value) << c.stored;
  }
}

TEST(TableFormatTest, MemoReferences) {
  struct Case {
    std::string stored;
    bool ok;
    uint32_t block;
  };
  // Padding may stand on either side of the digits but not between them. The last case is all
  // digits and fails only because it exceeds 32 bits.
  const Case cases[] = {
      {"          ", true, 0},  {"         1", true, 1},  {"0000000012", true, 12},
      {"12        ", true, 12}, {"  1 2     ", false, 0}, {"       -1 ", false, 0},
      {"9999999999", false, 0},
  };
  for (const Case& c : cases) {
    // 77 is no expected result, so a success that stored nothing would be noticed. After a refusal
    // the block is not looked at.
    uint32_t block = 77;
    EXPECT_EQ(DecodeMemoRef(c.stored.data(), &block), c.ok) << c.stored;
    if (c.ok) {
      EXPECT_EQ(block, c.block) << c.stored;
    }
  }
  // Written right-aligned in ten places, blanks before; none at all for "no memo".
  const std::pair<uint32_t, const char*> written[] = {
      {0, "          "},   {1, "         1"},          {10, "        10"},
      {907, "       907"}, {1000000000, "1000000000"}, {UINT32_MAX, "4294967295"}};
  for (const auto& [block, stored] : written) {
    // Eleven x's, of which the last must survive: it shows that exactly ten bytes are written.
    char out[12] = "xxxxxxxxxxx";
    EncodeMemoRef(block, out);
    EXPECT_EQ(std::string(out, 11), std::string(stored) + "x") << block;
    uint32_t back = 77;
    EXPECT_TRUE(DecodeMemoRef(out, &back));
    EXPECT_EQ(back, block);
  }
}

TEST(TableFormatTest, PlanTableHeaderHasTheDocumentedLayout) {
  TableHeader h;
  h.fields = {{"TITLE", 'C', 30},     {"CLASS", 'C', 30},     {"START", 'D', 8},
              {"END", 'D', 8},        {"DATES", 'N', 2},      {"LESSON", 'N', 4},
              {"METHOD", 'M', 10},    {"GOALS", 'M', 10},     {"OUTCOMES", 'M', 10},
              {"MATERIALS", 'M', 10}, {"EVALUATION", 'M', 10}};
  // Sets the version and both lengths that the encoder copies. The date and count can follow, as
  // LayoutTable does not touch them.
  ASSERT_TRUE(LayoutTable(&h).ok());
  h.updated = Date::FromDtos("20260305");
  h.count = 7;
  std::string bytes = EncodeTableHeader(h);
  // 32 bytes, 11 descriptors of 32 and the terminator make 385.
  ASSERT_EQ(bytes.size(), 385u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x83);
  // The year is stored as 2026 - 1900 = 126, which is 0x7E.
  EXPECT_EQ(bytes.substr(1, 3), std::string("\x7E\x03\x05", 3));
  EXPECT_EQ(GetU32(&bytes[4]), 7u);
  EXPECT_EQ(GetU16(&bytes[8]), 385);
  // The fields add up to 132 bytes, and the deletion flag makes 133.
  EXPECT_EQ(GetU16(&bytes[10]), 133);
  EXPECT_EQ(bytes[29], 0x01);
  EXPECT_EQ(bytes.back(), 0x0D);

  TableHeader back;
  ASSERT_TRUE(DecodeTableHeaderStart(bytes, &back).ok());
  // Must come second, as it checks against the lengths read by the call before.
  ASSERT_TRUE(DecodeFieldDescriptors(bytes, &back).ok());
  ASSERT_EQ(back.fields.size(), 11u);
  EXPECT_EQ(back.fields[5].name, "LESSON");
  EXPECT_EQ(back.fields[5].offset, 1 + 30 + 30 + 8 + 8 + 2);
  EXPECT_EQ(back.updated, h.updated);
}

TEST(TableFormatTest, DamagedHeadersAreRefused) {
  TableHeader h;
  h.fields = {{"A", 'C', 10}, {"B", 'N', 5}};
  ASSERT_TRUE(LayoutTable(&h).ok());
  const std::string good = EncodeTableHeader(h);
  struct Case {
    const char* what;
    size_t offset;
    char value;
  };
  // The intact header has 97 bytes with its terminator at 96, and a record length of 16. Without
  // the terminator the decoder expects a third descriptor and finds it truncated.
  const Case cases[] = {
      {"version", 0, 0x02},          {"header length", 8, 0x05},
      {"record length", 10, 0x20},   {"field type", 32 + 11, 'X'},
      {"char length 0", 32 + 16, 0}, {"numeric length 40", 64 + 16, 40},
      {"empty name", 32, 0},         {"no terminator", 96, 'Z'},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    bad[c.offset] = c.value;
    TableHeader out;
    Status s = DecodeTableHeaderStart(bad, &out);
    // The version and header length cases fail in the first call, the others here. Bad fields must
    // also report corruption, not the invalid argument ValidateField gives.
    if (s.ok()) s = DecodeFieldDescriptors(bad, &out);
    EXPECT_EQ(s.code(), Status::Code::kCorruption) << c.what;
  }
}

}  // namespace
}  // namespace platform
