/*
 * Checks Date and its text forms with GoogleTest: the stored form, the four display formats, the
 * settings letters and names, and typed entries. Most checks go through tables of cases, and dates
 * are built with FromDtos, so a fault there would show in several tests at once. Typed dates are
 * parsed with the default epoch of 1950.
 */
#include "platform/base/date.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Date, StoredFormRoundTripsAndRejectsNonsense) {
  EXPECT_EQ(Date::FromDtos("20261221").Dtos(), "20261221");
  EXPECT_EQ(Date::FromDtos("20240229").Dtos(), "20240229");
  // 2023 has no 29 February; the result is blank, not rolled over to 1 March.
  EXPECT_TRUE(Date::FromDtos("20230229").blank());
  // These are valid digits, but year, month and day 0 are no calendar date.
  EXPECT_TRUE(Date::FromDtos("00000000").blank());
  EXPECT_TRUE(Date::FromDtos("        ").blank());
  EXPECT_TRUE(Date::FromDtos("2026").blank());
  EXPECT_EQ(Date().Dtos(), "        ");
  EXPECT_LT(Date(), Date::FromDtos("19900101"));
  EXPECT_EQ(Date::FromDtos("19991231").AddDays(1).Dtos(), "20000101");
  EXPECT_EQ(Date::FromDtos("20261221").DayOfWeek(), 2);  // a Monday
}

TEST(Date, EachFormatShowsEightCharacters) {
  struct Case {
    DateFormat format;
    const char* shown;
    const char* blank;
  };
  const Case cases[] = {
      {DateFormat::kAmerican, "12/21/26", "  /  /  "},
      {DateFormat::kBritish, "21/12/26", "  /  /  "},
      {DateFormat::kItalian, "21-12-26", "  -  -  "},
      {DateFormat::kGerman, "21.12.26", "  .  .  "},
  };
  Date d = Date::FromDtos("20261221");
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate(d, c.format), c.shown);
    EXPECT_EQ(FormatDate(Date(), c.format), c.blank);
    // The round trip holds because 26 falls in 2026 under the default epoch; a date outside 1950
    // to 2049 would come back in another century.
    auto parsed = ParseDate(c.shown, c.format);
    // Stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(parsed.has_value()) << c.shown;
    EXPECT_EQ(*parsed, d);
  }
}

TEST(Date, SettingsLettersNameFormatsAndDaysAndMonthsHaveTheirNames) {
  struct Case {
    const char* letter;
    DateFormat format;
  };
  const Case cases[] = {{"B", DateFormat::kBritish},  {"f", DateFormat::kBritish},
                        {"i", DateFormat::kItalian},  {"G", DateFormat::kGerman},
                        {"X", DateFormat::kAmerican}, {"", DateFormat::kAmerican}};
  for (const Case& c : cases) EXPECT_EQ(DateFormatFromLetter(c.letter), c.format) << c.letter;
  EXPECT_EQ(DayName(Date::FromDtos("20261221")), "Monday");
  EXPECT_EQ(DayName(Date::FromDtos("20261227")), "Sunday");
  EXPECT_EQ(DayName(Date()), "");
  EXPECT_EQ(MonthName(9), "September");
  EXPECT_EQ(MonthName(13), "");
}

TEST(Date, TypedDatesInTheWrongFormOrInvalidAreRefused) {
  struct Case {
    const char* typed;
    DateFormat format;
    bool ok;
    const char* stored;
  };
  // 90 and 49 lie on either side of the epoch, giving 1990 and 2049. The blank template is
  // accepted and stored as eight blanks, while "1/1/26" fails on its length.
  const Case cases[] = {
      {"21/12/26", DateFormat::kAmerican, false, ""},  // month 21
      {"12-21-26", DateFormat::kAmerican, false, ""},  // wrong separator
      {"02/30/26", DateFormat::kAmerican, false, ""},
      {"02/29/24", DateFormat::kAmerican, true, "20240229"},
      {"01/01/90", DateFormat::kAmerican, true, "19900101"},
      {"01/01/49", DateFormat::kAmerican, true, "20490101"},
      {" 1/ 2/27", DateFormat::kAmerican, true, "20270102"},
      {"  /  /  ", DateFormat::kAmerican, true, "        "},
      {"ab/cd/ef", DateFormat::kBritish, false, ""},
      {"1/1/26", DateFormat::kBritish, false, ""},
  };
  for (const Case& c : cases) {
    auto parsed = ParseDate(c.typed, c.format);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.typed;
    // A refused row has no date to compare, so its `stored` text is never read. The first check
    // does not stop the loop, hence the test of `parsed` too.
    if (parsed && c.ok) {
      EXPECT_EQ(parsed->Dtos(), c.stored) << c.typed;
    }
  }
}

}  // namespace
}  // namespace platform
