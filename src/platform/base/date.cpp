// Date: Julian day arithmetic, the stored form and the four display formats.
#include "platform/base/date.h"

#include <cctype>
#include <cstdio>

namespace platform {
namespace {

// Holds a date as one Julian day number, with 0 as the blank date, so that ordering and adding
// days are plain integer work. Text comes in through FromDtos or ParseDate, and both end in
// FromYmd, which checks the calendar before ToJulian converts. On the way out FromJulianParts
// splits the number again for the stored form, the display form and the single parts; those
// callers test for the blank date first, because 0 would otherwise unpack as a real day.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; FromYmd tests the month before it calls this.
int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Gregorian calendar to Julian day number (Fliegel and Van Flandern).
int64_t ToJulian(int y, int m, int d) {
  // `a` is 1 for January and February, which then count as months 10 and 11 of the year before, so
  // a leap day falls at the year's end. For 1 January 2000, `yy` is 6799, `mm` is 10 and the
  // result is 2451545.
  int64_t a = (14 - m) / 12;
  int64_t yy = y + 4800 - a;
  int64_t mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// The inverse of ToJulian. It takes off centuries (146097 days in 400 years), then years (1461
// days in four), then months counted from March. For 2451545, `b` is 67, `dd` 99, `e` 306 and `mm`
// 10, which gives 1 January 2000.
void FromJulianParts(int64_t jd, int& y, int& m, int& d) {
  int64_t a = jd + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t dd = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * dd / 4;
  int64_t mm = (5 * e + 2) / 153;
  d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
  // `mm` 10 and 11 are January and February: `mm / 10` is then 1, which takes 12 off the month
  // and, below, adds one to the year.
  m = static_cast<int>(mm + 3 - 12 * (mm / 10));
  y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

// Reads exactly `n` digits. Running past the end or meeting another character gives -1, which no
// digits can produce, so callers need only test for a negative value.
int Digits(std::string_view s, size_t pos, size_t n) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<Date> Date::FromYmd(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  Date d;
  d.julian_ = ToJulian(year, month, day);
  return d;
}

Date Date::FromDtos(std::string_view text) {
  // Only the first eight characters are read; a longer text is accepted and its tail ignored.
  if (text.size() < 8) return Date();
  int y = Digits(text, 0, 4), m = Digits(text, 4, 2), d = Digits(text, 6, 2);
  if (y < 0 || m < 0 || d < 0) return Date();
  return FromYmd(y, m, d).value_or(Date());
}

Date Date::FromJulian(int64_t julian_day) {
  Date d;
  // Zero and negative numbers stay blank, so AddDays cannot produce a negative day number.
  if (julian_day > 0) d.julian_ = julian_day;
  return d;
}

int Date::year() const {
  if (blank()) return 0;
  int y, m, d;
  FromJulianParts(julian_, y, m, d);
  return y;
}
int Date::month() const {
  if (blank()) return 0;
  int y, m, d;
  FromJulianParts(julian_, y, m, d);
  return m;
}
int Date::day() const {
  if (blank()) return 0;
  int y, m, d;
  FromJulianParts(julian_, y, m, d);
  return d;
}

std::string Date::Dtos() const {
  if (blank()) return std::string(8, ' ');
  int y, m, d;
  FromJulianParts(julian_, y, m, d);
  // The digit loop needs a year of at most four digits and no sign. AddDays can pass that limit,
  // as with the day after 31 December 9999.
  if (y >= 0 && y <= 9999) {
    // By hand: a copy of many plans stores two dates each, and formatting was a good part of it.
    std::string out(8, '0');
    for (int i = 3; i >= 0; --i, y /= 10)
      out[static_cast<size_t>(i)] = static_cast<char>('0' + y % 10);
    out[4] = static_cast<char>('0' + m / 10);
    out[5] = static_cast<char>('0' + m % 10);
    out[6] = static_cast<char>('0' + d / 10);
    out[7] = static_cast<char>('0' + d % 10);
    return out;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, m, d);
  return buf;
}

int Date::DayOfWeek() const {
  if (blank()) return 0;
  // Day number 0 was a Monday, so adding 1 makes Sunday the multiple of 7. 2451545 gives 6, then
  // 7, a Saturday.
  return static_cast<int>((julian_ + 1) % 7) + 1;
}

char DateSeparator(DateFormat format) {
  switch (format) {
    case DateFormat::kItalian: return '-';
    case DateFormat::kGerman: return '.';
    default: return '/';
  }
}

std::string FormatDate(const Date& date, DateFormat format) {
  char sep = DateSeparator(format);
  if (date.blank()) return std::string("  ") + sep + "  " + sep + "  ";
  int y, m, d;
  FromJulianParts(date.julian(), y, m, d);
  int first = format == DateFormat::kAmerican ? m : d;
  int second = format == DateFormat::kAmerican ? d : m;
  char buf[16];
  // The century is dropped here; ParseDate supplies it again from its epoch.
  std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", first, sep, second, sep, y % 100);
  return buf;
}

std::optional<Date> ParseDate(std::string_view text, DateFormat format, int epoch) {
  char sep = DateSeparator(format);
  bool all_blank = true;
  for (char c : text) {
    if (c != ' ' && c != sep) all_blank = false;
  }
  // A present but blank Date, unlike the nullopt of a refused entry. Empty text also ends here.
  if (all_blank) return Date();
  // The length is tested first, so positions 2 and 5 exist when they are read.
  if (text.size() != 8 || text[2] != sep || text[5] != sep) return std::nullopt;
  // A single blank in a two-digit part stands for a leading zero, as typed over the template.
  std::string t(text);
  for (char& c : t) {
    if (c == ' ') c = '0';
  }
  // A part left wholly blank is now "00", which FromYmd refuses as a month or day.
  int a = Digits(t, 0, 2), b = Digits(t, 3, 2), yy = Digits(t, 6, 2);
  if (a < 0 || b < 0 || yy < 0) return std::nullopt;
  int month = format == DateFormat::kAmerican ? a : b;
  int day = format == DateFormat::kAmerican ? b : a;
  int century = epoch / 100 * 100;
  int year = century + yy;
  // With epoch 1950, 26 is first 1926, which is too early, and becomes 2026; 90 stays 1990.
  if (year < epoch) year += 100;
  return Date::FromYmd(year, month, day);
}

DateFormat DateFormatFromLetter(std::string_view letter) {
  char c =
      letter.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
  switch (c) {
    case 'B':
    case 'F': return DateFormat::kBritish;
    case 'I': return DateFormat::kItalian;
    case 'G': return DateFormat::kGerman;
    default: return DateFormat::kAmerican;
  }
}

std::string_view DayName(const Date& date) {
  static constexpr std::string_view kDays[8] = {"",          "Sunday",   "Monday", "Tuesday",
                                                "Wednesday", "Thursday", "Friday", "Saturday"};
  // DayOfWeek answers 0 to 7, so the index needs no check; slot 0 serves the blank date.
  return kDays[date.DayOfWeek()];
}

std::string_view MonthName(int month) {
  static constexpr std::string_view kMonths[13] = {
      "",     "January", "February",  "March",   "April",    "May",     "June",
      "July", "August",  "September", "October", "November", "December"};
  return month >= 1 && month <= 12 ? kMonths[month] : "";
}

}  // namespace platform
