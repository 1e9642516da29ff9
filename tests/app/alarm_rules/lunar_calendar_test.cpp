/*
 * Converts dates between the solar and lunar calendars and compares the results with four kinds of
 * evidence: hand-picked almanac dates, ICU's Chinese calendar, the conversion back again, and a
 * reference table of solar term moments. The hand-picked cases fix the covered range and the
 * names. Two day-by-day sweeps then walk that range by Julian day. Solar terms have tests of their
 * own, which look them up by date and by year and index. The ICU sweep accepts differences inside
 * a fixed list of spans and fails when a listed span no longer differs.
 */
#include "support/test_paths.h"
#include "app/core/lunar/lunar_calendar.h"

#include <gtest/gtest.h>
#include <unicode/ucal.h>

#include <QFile>
#include <QTextStream>

#include <cmath>
#include <vector>

namespace {

using app::LunarCalendar;
using app::LunarDate;

// Joins the two name functions around 月 in the form the expected labels use, so {2020, 4, true,
// 11} becomes 闰四月十一.
QString label(const LunarDate& d) { return LunarCalendar::monthName(d.month, d.isLeap) + "月" + LunarCalendar::dayName(d.day); }

TEST(LunarCalendar, PublishedDates) {
  struct Case {
    QDate solar;
    LunarDate lunar;
    const char* label;
  };
  // The first two rows are both day 11 of month 4 in 2020 and differ in isLeap alone, so losing
  // that flag in either direction makes a row fail.
  const Case cases[] = {
      {{2020, 5, 3}, {2020, 4, false, 11}, "四月十一"},
      {{2020, 6, 2}, {2020, 4, true, 11}, "闰四月十一"},
      {{2025, 6, 25}, {2025, 6, false, 1}, "六月初一"},
      {{2025, 7, 25}, {2025, 6, true, 1}, "闰六月初一"},
      {{2025, 8, 23}, {2025, 7, false, 1}, "七月初一"},
      {{2026, 2, 17}, {2026, 1, false, 1}, "正月初一"},
      {{2025, 1, 28}, {2024, 12, false, 29}, "腊月廿九"},  // the lunar year ends before the solar one
      {{2023, 12, 13}, {2023, 11, false, 1}, "冬月初一"},
      {{1900, 1, 31}, {1900, 1, false, 1}, "正月初一"},     // first covered day
      {{2101, 1, 28}, {2100, 12, false, 29}, "腊月廿九"},   // last covered day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.solar.toString(Qt::ISODate).toStdString());
    const auto lunar = LunarCalendar::toLunar(c.solar);
    ASSERT_TRUE(lunar.has_value());
    EXPECT_EQ(*lunar, c.lunar);
    EXPECT_EQ(label(*lunar), QString::fromUtf8(c.label));
    EXPECT_EQ(LunarCalendar::toSolar(c.lunar.year, c.lunar.month, c.lunar.day, c.lunar.isLeap), c.solar);
  }
  // signedMonth() folds the leap flag into the sign: leap month 4 becomes -4.
  EXPECT_EQ(LunarCalendar::toLunar({2020, 6, 2})->signedMonth(), -4);
  EXPECT_EQ(LunarCalendar::firstDate(), QDate(1900, 1, 31));
  EXPECT_EQ(LunarCalendar::lastDate(), QDate(2101, 1, 28));
}

TEST(LunarCalendar, DatesThatDoNotExistConvertToNone) {
  EXPECT_FALSE(LunarCalendar::toLunar({1900, 1, 30}));
  EXPECT_FALSE(LunarCalendar::toLunar({2101, 1, 29}));
  // A default-constructed QDate is invalid and has to give no value, like a date outside the
  // range.
  EXPECT_FALSE(LunarCalendar::toLunar(QDate()));
  struct Case {
    int year, month, day;
    bool leap;
  };
  const Case missing[] = {
      {2025, 12, 30, false},  // 腊月 of 2025 has 29 days
      {2025, 6, 30, true},    // 闰六月 of 2025 has 29 days
      {2025, 5, 1, true},     // 2025 has no 闰五月
      {2024, 6, 1, true},     // 2024 has no leap month
      {2025, 0, 1, false},   {2025, 13, 1, false}, {2025, 1, 0, false}, {2025, 1, 31, false},
      {1899, 12, 1, false},  {2101, 1, 1, false},
  };
  for (const Case& c : missing) {
    EXPECT_FALSE(LunarCalendar::toSolar(c.year, c.month, c.day, c.leap))
        << c.year << "-" << c.month << "-" << c.day << (c.leap ? " leap" : "");
  }
  // The ordinary sixth month of 2025 does have a 30th, 29 days after June 25, so the missing 30th
  // in the table is a matter of the leap month's own length.
  EXPECT_EQ(LunarCalendar::toSolar(2025, 6, 30), QDate(2025, 7, 24));
  EXPECT_EQ(LunarCalendar::leapMonth(2025), 6);
  EXPECT_EQ(LunarCalendar::leapMonth(2024), 0);
  EXPECT_EQ(LunarCalendar::daysInMonth(2025, 6, true), 29);
  // A leap month the year does not have reports length 0.
  EXPECT_EQ(LunarCalendar::daysInMonth(2025, 5, true), 0);
}

TEST(LunarCalendar, MonthAndDayNames) {
  const char* months[] = {"正", "二", "三", "四", "五", "六", "七", "八", "九", "十", "冬", "腊"};
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(LunarCalendar::monthName(m), QString::fromUtf8(months[m - 1]));
    EXPECT_EQ(LunarCalendar::monthName(m, true), "闰" + QString::fromUtf8(months[m - 1]));
  }
  EXPECT_EQ(LunarCalendar::monthName(0), QString());
  // An invalid month gives an empty name even with the leap flag set, not a lone 闰.
  EXPECT_EQ(LunarCalendar::monthName(13, true), QString());
  // Days outside 1 to 30 fall back to plain digits, unlike months, which give an empty string.
  const std::pair<int, const char*> days[] = {{1, "初一"},  {9, "初九"},  {10, "初十"}, {11, "十一"},
                                              {19, "十九"}, {20, "二十"}, {21, "廿一"}, {29, "廿九"},
                                              {30, "三十"}, {0, "0"},     {31, "31"}};
  for (const auto& [d, name] : days) EXPECT_EQ(LunarCalendar::dayName(d), QString::fromUtf8(name)) << d;
}

// Months in which ICU's Chinese calendar disagrees with the table. The table
// follows the published almanacs: 1917 and 1922 were reckoned in Beijing local
// time, and the other months begin with a new moon (or hinge on a major solar
// term) within minutes of midnight, where ICU's coarser astronomy lands on the
// other side. The expected value is the table's for the first day of each span.
struct Disagreement {
  // Both ends belong to the span.
  QDate first, last;
  LunarDate ours;
};
// A span lasts 30 days, or 59 where the expected value is a leap month (1917, 1922 and 1987). Two
// entries open on day 30 instead of day 1, because the table still counts the old month there.
const Disagreement kIcuDisagreements[] = {
    {{1917, 3, 23}, {1917, 5, 20}, {1917, 2, true, 1}},   {{1922, 6, 25}, {1922, 8, 22}, {1922, 5, true, 1}},
    {{1954, 2, 3}, {1954, 3, 4}, {1954, 1, false, 1}},    {{1955, 2, 22}, {1955, 3, 23}, {1955, 2, false, 1}},
    {{1987, 7, 26}, {1987, 9, 22}, {1987, 6, true, 1}},   {{1999, 1, 17}, {1999, 2, 15}, {1998, 12, false, 1}},
    {{2012, 8, 17}, {2012, 9, 15}, {2012, 7, false, 1}},  {{2018, 11, 7}, {2018, 12, 6}, {2018, 9, false, 30}},
    {{2027, 2, 6}, {2027, 3, 7}, {2027, 1, false, 1}},    {{2030, 2, 2}, {2030, 3, 3}, {2029, 12, false, 30}},
    {{2057, 9, 28}, {2057, 10, 27}, {2057, 9, false, 1}}, {{2070, 3, 12}, {2070, 4, 10}, {2070, 2, false, 1}},
};

TEST(LunarCalendar, EveryDayAgreesWithIcuOutsideTheListedMonths) {
  UErrorCode status = U_ZERO_ERROR;
  // The fixed GMT+08:00 zone makes ICU turn the day at China midnight, whatever zone the test runs
  // in.
  UCalendar* chinese = ucal_open(u"GMT+08:00", -1, "zh_CN@calendar=chinese", UCAL_DEFAULT, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);

  std::vector<bool> spanSeen(std::size(kIcuDisagreements), false);
  int days = 0, differing = 0;
  const qint64 last = LunarCalendar::lastDate().toJulianDay();
  for (qint64 jd = LunarCalendar::firstDate().toJulianDay(); jd <= last; ++jd, ++days) {
    const QDate date = QDate::fromJulianDay(jd);
    const auto ours = LunarCalendar::toLunar(date);
    ASSERT_TRUE(ours) << date.toString(Qt::ISODate).toStdString();
    // Noon China time of that day.
    ucal_setMillis(chinese, static_cast<UDate>((jd - 2440588) * 86400000.0 + 4 * 3600000.0), &status);
    // The calendar stands at 04:00 UTC, which is 12:00 in China, far from either day boundary.
    // Subtracting 2637 brings ICU's year count to the one LunarDate uses, 4662 becoming 2025, and
    // UCAL_MONTH counts from 0, hence the + 1. ICU calls do nothing once the shared status has
    // failed, so one check after them is enough.
    const LunarDate icu{ucal_get(chinese, UCAL_EXTENDED_YEAR, &status) - 2637, ucal_get(chinese, UCAL_MONTH, &status) + 1,
                        ucal_get(chinese, UCAL_IS_LEAP_MONTH, &status) != 0, ucal_get(chinese, UCAL_DATE, &status)};
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    if (*ours == icu) continue;
    ++differing;
    bool listed = false;
    for (size_t i = 0; i < std::size(kIcuDisagreements); ++i) {
      // Marks the span as used too, so that an entry which no longer explains a difference is
      // reported after the loop.
      if (date >= kIcuDisagreements[i].first && date <= kIcuDisagreements[i].last) listed = spanSeen[i] = true;
    }
    ASSERT_TRUE(listed) << "unlisted difference on " << date.toString(Qt::ISODate).toStdString() << ": ours "
                        << ours->year << "/" << ours->month << (ours->isLeap ? "L" : "") << "/" << ours->day
                        << ", ICU " << icu.year << "/" << icu.month << (icu.isLeap ? "L" : "") << "/" << icu.day;
  }
  ucal_close(chinese);
  // The range holds 73412 days, so this catches a sweep that ran over a much shorter one.
  EXPECT_GT(days, 73000);
  // The listed spans cover 447 days together (three of 59 and nine of 30), so the limit leaves
  // little room for the list to grow.
  EXPECT_LT(differing, 600);
  for (size_t i = 0; i < std::size(kIcuDisagreements); ++i) {
    const Disagreement& d = kIcuDisagreements[i];
    EXPECT_TRUE(spanSeen[i]) << "no difference left in " << d.first.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(LunarCalendar::toLunar(d.first), d.ours) << d.first.toString(Qt::ISODate).toStdString();
  }
}

TEST(LunarCalendar, EveryDayRoundTrips) {
  const qint64 last = LunarCalendar::lastDate().toJulianDay();
  for (qint64 jd = LunarCalendar::firstDate().toJulianDay(); jd <= last; ++jd) {
    const QDate date = QDate::fromJulianDay(jd);
    const auto l = LunarCalendar::toLunar(date);
    ASSERT_TRUE(l);
    ASSERT_EQ(LunarCalendar::toSolar(l->year, l->month, l->day, l->isLeap), date) << date.toString().toStdString();
  }
}

TEST(SolarTerms, PublishedDates) {
  struct Case {
    QDate date;
    const char* name;
  };
  // An empty name means that no term falls on that day. 2101-01-05 has none although toLunar
  // covers it: terms stop with solar year 2100, while lunar year 2100 runs on into January 2101.
  const Case cases[] = {
      {{2024, 2, 4}, "立春"},  {{2026, 4, 5}, "清明"},   {{2025, 12, 21}, "冬至"}, {{2025, 1, 5}, "小寒"},
      {{2025, 3, 20}, "春分"}, {{2025, 6, 21}, "夏至"},  {{2025, 8, 23}, "处暑"}, {{2024, 12, 21}, "冬至"},
      {{2025, 12, 20}, ""},    {{2026, 4, 4}, ""},       {{1899, 12, 22}, ""},    {{2101, 1, 5}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LunarCalendar::solarTerm(c.date), QString::fromUtf8(c.name)) << c.date.toString(Qt::ISODate).toStdString();
  }
  // Terms are numbered from 小寒 in January as 0, so 立春 is 2 and the last valid index is 23.
  EXPECT_EQ(LunarCalendar::solarTermDate(2024, 2), QDate(2024, 2, 4));
  EXPECT_FALSE(LunarCalendar::solarTermDate(2024, 24));
  EXPECT_FALSE(LunarCalendar::solarTermDate(1899, 0));
}

// data/solar_terms.txt holds the moments of every term from 1900 to 2100 as an
// independent ephemeris computes them (see make_solar_terms.py there).
TEST(SolarTerms, MomentsMatchTheReferenceEphemeris) {
  QFile file(testSourceDir() + QStringLiteral("/tests/app/alarm_rules/data/solar_terms.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  QTextStream in(&file);
  int lines = 0;
  qint64 worst = 0;
  while (!in.atEnd()) {
    const QStringList f = in.readLine().split(' ', Qt::SkipEmptyParts);
    if (f.isEmpty()) continue;
    // A line is the year followed by its 24 moments in seconds since the epoch.
    ASSERT_EQ(f.size(), 25);
    const int year = f[0].toInt();
    for (int k = 0; k < 24; ++k) {
      const qint64 ref = f[k + 1].toLongLong();
      const auto ours = LunarCalendar::solarTermMoment(year, k);
      ASSERT_TRUE(ours);
      // solarTermMoment() returns milliseconds, the reference holds seconds.
      const qint64 diff = std::llabs(*ours / 1000 - ref);
      worst = std::max(worst, diff);
      EXPECT_LE(diff, 60) << year << " term " << k;
      // The day, unless the reference moment is within a minute of China midnight.
      const qint64 secondOfDay = ((ref + 8 * 3600) % 86400 + 86400) % 86400;
      // Moments before 1970 are negative, and the second modulo lifts them into range: -30000 +
      // 28800 = -1200 becomes 85200, or 23:40. Near midnight the allowed 60 seconds could put the
      // two moments on different days, so the day is not compared there.
      if (secondOfDay > 60 && secondOfDay < 86400 - 60) {
        const QDate refDay = QDateTime::fromSecsSinceEpoch(ref, Qt::OffsetFromUTC, 8 * 3600).date();
        EXPECT_EQ(LunarCalendar::solarTermDate(year, k), refDay) << year << " term " << k;
      }
    }
    ++lines;
  }
  // One line for each year from 1900 to 2100. Without this count an empty or shortened file would
  // pass.
  EXPECT_EQ(lines, 201);
  RecordProperty("worst_seconds", static_cast<int>(worst));
}

}  // namespace
