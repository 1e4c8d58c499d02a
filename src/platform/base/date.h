// Date: a calendar date or the blank date, as tables and forms hold it.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A value type; the blank date orders before every real date, as an empty date field does.
class Date {
 public:
  Date() = default;  // blank
  static Date Blank() { return Date(); }
  // Nothing when y/m/d is no calendar date (years 1..9999).
  static std::optional<Date> FromYmd(int year, int month, int day);
  // From the stored "CCYYMMDD" form; blanks, "00000000" and anything malformed give the blank date.
  static Date FromDtos(std::string_view text);
  static Date FromJulian(int64_t julian_day);

  bool blank() const { return julian_ == 0; }
  int year() const;
  int month() const;
  int day() const;
  // Julian day number; 0 for the blank date.
  int64_t julian() const { return julian_; }
  // Stored form "CCYYMMDD", 8 blanks for the blank date.
  std::string Dtos() const;
  // Day of the week, 1 = Sunday ... 7 = Saturday; 0 for the blank date.
  int DayOfWeek() const;

  Date AddDays(int64_t days) const { return blank() ? Date() : FromJulian(julian_ + days); }
  auto operator<=>(const Date&) const = default;

 private:
  int64_t julian_ = 0;
};

// The date formats the program offers; every one shows exactly 8 characters.
enum class DateFormat {
  kAmerican /* mm/dd/yy */,
  kBritish /* dd/mm/yy */,
  kItalian /* dd-mm-yy */,
  kGerman /* dd.mm.yy */
};

// Display form in the given format; the blank date shows blanks between separators ("  /  /  ").
std::string FormatDate(const Date& date, DateFormat format);
// Parses a date typed in the given format (two-digit year, or the blank template).
// Nothing when the text is not a valid date in that format. An all-blank entry is the blank date.
// A two-digit year yy is taken in the hundred years that start at `epoch` (1950: 50..99 are
// 1950..1999, 00..49 are 2000..2049), so dates of this century can be typed.
std::optional<Date> ParseDate(std::string_view text, DateFormat format, int epoch = 1950);
// The separator character of a format ('/', '-' or '.').
char DateSeparator(DateFormat format);
// The format the settings' date-format letter stands for: B or F british, I italian, G german,
// either case; anything else american.
DateFormat DateFormatFromLetter(std::string_view letter);

// The names the program writes dates with, in English: the day of the week ("Monday"; its
// first three letters are the short form, "Mon"), "" for the blank date; the month 1..12
// ("September"), "" for any other number.
std::string_view DayName(const Date& date);
std::string_view MonthName(int month);

}  // namespace platform
