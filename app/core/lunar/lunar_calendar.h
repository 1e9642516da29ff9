#pragma once
// The Chinese lunar calendar for the lunar years 1900 to 2100 (solar dates
// 1900-01-31 to 2101-01-28), driven by a table of month lengths and leap months,
// plus the 24 solar terms, which are computed from the sun's apparent longitude.
//
// Days start at midnight China time (UTC+8; before 1929 the local time of
// Beijing), as the published almanacs count them. Every function is pure and
// safe to call from any thread.

#include <QDate>
#include <QString>

#include <array>
#include <optional>

namespace app {

struct LunarDate {
  int year = 0;        // lunar year, named by the solar year in which its first month begins
  int month = 0;       // 1 .. 12; for a leap month the number of the month it follows
  bool isLeap = false; // true inside a leap (intercalary) month
  int day = 0;         // 1 .. 30

  // The month as some callers store it: negative for a leap month (-6 = 闰六月).
  int signedMonth() const { return isLeap ? -month : month; }

  friend bool operator==(const LunarDate&, const LunarDate&) = default;
};

class LunarCalendar {
 public:
  static constexpr int kFirstYear = 1900;
  static constexpr int kLastYear = 2100;

  // The first and last solar days the table covers.
  static QDate firstDate();
  static QDate lastDate();

  // The lunar date of a solar day; none outside the covered range.
  static std::optional<LunarDate> toLunar(const QDate& date);

  // The solar day of a lunar date; none when that date does not exist: a year
  // outside the range, a month outside 1 .. 12, a leap month the year does not
  // have, or a day beyond the length of the month (day 30 of a 29-day month).
  static std::optional<QDate> toSolar(int year, int month, int day, bool isLeap = false);

  // The leap month of a lunar year (0 when it has none or is out of range).
  static int leapMonth(int year);
  // Days of a lunar month (29 or 30); 0 when the month does not exist.
  static int daysInMonth(int year, int month, bool isLeap = false);

  // The Chinese name of a lunar month without "月": "正", "二" … "十", "冬", "腊",
  // with "闰" in front for a leap month ("闰六"). Empty for a month outside 1 .. 12.
  static QString monthName(int month, bool isLeap = false);
  // The name of a lunar day: "初一" … "初十", "十一" … "十九", "二十", "廿一" … "廿九",
  // "三十"; any other number as its decimal digits.
  static QString dayName(int day);

  // The 24 solar terms in their yearly order, index 0 = 小寒 (sun at 285°) …
  // index 23 = 冬至 (270°).
  static const std::array<QString, 24>& solarTermNames();
  // The China-time day on which solar term `index` of the solar year `year` falls;
  // none outside 1900 .. 2100 or for an index outside 0 .. 23.
  static std::optional<QDate> solarTermDate(int year, int index);
  // The name of the solar term that falls on the day, or the empty text.
  static QString solarTerm(const QDate& date);
  // The moment of a solar term as milliseconds since the epoch (for checks and logs).
  static std::optional<qint64> solarTermMoment(int year, int index);
};

}  // namespace app
