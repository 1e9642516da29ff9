// The quick date picker's grid, pages, lunar labels and solar terms, labels and result.

#include "app/modules/alarm/editing/quick_date.h"

#include <gtest/gtest.h>

using namespace app::alarm;
using namespace app::alarm::editing;

namespace {
// A fixed moment passed in as the present, so start values that depend on the time of day give the
// same result on every run.
const QDateTime kNow(QDate(2026, 3, 10), QTime(9, 10));
}

TEST(QuickDate, MonthGrid) {
  struct C {
    int y, m, blanks, days;
  };
  // Weeks start on Monday. 1 March 2026 is a Sunday, so six cells stay blank before it, 1 June
  // 2026 is a Monday and needs none, and February 2024 has its leap day.
  for (const C& c : {C{2026, 3, 6, 31}, C{2026, 2, 6, 28}, C{2024, 2, 3, 29}, C{2026, 6, 0, 30}}) {
    const auto g = monthGridCells(c.y, c.m);
    EXPECT_EQ(g.leadingBlanks, c.blanks) << c.y << "-" << c.m;
    EXPECT_EQ(g.days, c.days) << c.y << "-" << c.m;
  }
}

TEST(QuickDate, LunarLabelsAndSolarTermsOfAKnownMonth) {
  // February 2026: 立春 on the 4th, 雨水 on the 18th, the new year (正月初一) on the 17th.
  EXPECT_EQ(lunarLabel(QDate(2026, 2, 4)), QStringLiteral("立春"));
  EXPECT_EQ(lunarLabel(QDate(2026, 2, 18)), QStringLiteral("雨水"));
  // The first day of a lunar month is labelled as a day, "初一", and not with the month's name.
  EXPECT_EQ(lunarLabel(QDate(2026, 2, 17)), QStringLiteral("初一"));
  EXPECT_EQ(lunarLabel(QDate(2026, 2, 26)), QStringLiteral("初十"));
  EXPECT_EQ(lunarLabel(QDate(2026, 2, 16)), QStringLiteral("廿九"));
  // By count this is the 17th day of the lunar month that began on 17 February, but the solar term
  // takes the place of the day.
  EXPECT_EQ(lunarLabel(QDate(2026, 3, 5)), QStringLiteral("惊蛰"));
  EXPECT_EQ(lunarLabel(QDate(1850, 1, 1)), QString()) << "outside the table";
}

TEST(QuickDate, HeaderPagesAndGrids) {
  QuickDateState s({.initialDate = QDateTime(QDate(2026, 1, 15), QTime(0, 0))}, kNow);
  EXPECT_EQ(s.title(), "2026年1月");
  s.previous();
  EXPECT_EQ(s.title(), "2025年12月");
  // Two steps from December 2025 cross the year again: January, then February 2026.
  s.next();
  s.next();
  EXPECT_EQ(s.title(), "2026年2月");
  // Tapping the title goes up one level, from days to months and then to years. Choosing a year
  // and then a month comes back down the same way.
  s.titleTapped();
  EXPECT_EQ(s.gridMode_, QuickDateState::GridMode::months);
  EXPECT_EQ(s.title(), "2026年");
  s.previous();
  EXPECT_EQ(s.title(), "2025年");
  EXPECT_FALSE(s.monthHighlight_);
  s.titleTapped();
  EXPECT_EQ(s.gridMode_, QuickDateState::GridMode::years);
  // A page holds twelve years, and the pages seen here begin at multiples of 12: 2025 lies in 2016
  // to 2027, where 2016 = 12 * 168.
  EXPECT_EQ(s.yearPage(), 2016);
  EXPECT_EQ(s.title(), "2016年-2027年");
  s.next();
  EXPECT_EQ(s.title(), "2028年-2039年");
  s.previous();
  s.previous();
  EXPECT_EQ(s.title(), "2004年-2015年");
  s.tapYear(2010);
  EXPECT_EQ(s.title(), "2010年");
  s.tapMonth(7);
  EXPECT_EQ(s.title(), "2010年7月");
  // The selected day did not move.
  EXPECT_EQ(s.date_.date(), QDate(2026, 1, 15));
  // Paging left the selection alone. Tapping a day moves it and also carries the month and day
  // over to the repeat fields.
  s.tapDay(QDate(2010, 7, 3));
  EXPECT_EQ(s.date_, QDateTime(QDate(2010, 7, 3), QTime(0, 0)));
  EXPECT_EQ(s.repeatMonth_, 7);
  EXPECT_EQ(s.repeatDay_, 3);
}

TEST(QuickDate, StartValues) {
  QuickDateState s({}, kNow);
  // With no time given, 09:10 is moved on to the next half hour, 09:30.
  EXPECT_EQ(s.time_, "09:30");
  EXPECT_EQ(s.repeatType_, RepeatType::once);
  QuickDateState birthday({.yearlyOnly = true}, kNow);
  EXPECT_EQ(birthday.repeatType_, RepeatType::yearly);
  ASSERT_EQ(birthday.repeatRows().size(), 1u);
  EXPECT_TRUE(birthday.repeatRows()[0].label.startsWith(QStringLiteral("每年")));
  QuickDateConfig prev;
  prev.date = QDateTime(QDate(2026, 4, 2), QTime(0, 0));
  prev.time = "07:00";
  prev.calendar = "lunar";
  prev.repeatType = RepeatType::weekly;
  prev.weekdays = {2};
  prev.month = 4;
  prev.day = 2;
  // An earlier result passed as initialConfig takes precedence over the defaults, so the picker
  // reopens with the time, calendar and weekdays chosen before.
  QuickDateState again({.initialConfig = prev}, kNow);
  EXPECT_EQ(again.time_, "07:00");
  EXPECT_EQ(again.calendar_, "lunar");
  EXPECT_EQ(again.weekdays_, std::set<int>{2});
}

TEST(QuickDate, LabelsSolarAndLunar) {
  const QDate today(2026, 3, 10);
  QuickDateState s({.initialDate = QDateTime(QDate(2026, 3, 5), QTime(0, 0)), .initialTime = QString("09:30")}, kNow);
  // The year is left out while it equals that of `today`, and appears once the date is in another
  // year.
  EXPECT_EQ(s.timeRowValue(today), "3/5 09:30");
  s.tapDay(QDate(2027, 3, 5));
  EXPECT_EQ(s.selectedDateLabel(today), "2027/3/5");
  s.calendar_ = "lunar";
  s.tapDay(QDate(2026, 2, 17));
  EXPECT_EQ(s.selectedDateLabel(today), QStringLiteral("正月初一"));
  s.tapDay(QDate(2027, 1, 15));  // 腊月初八 of the lunar year 2026
  // The year shown is the solar one, 2027, although the day still belongs to the lunar year that
  // began in 2026.
  EXPECT_EQ(s.selectedDateLabel(today), QStringLiteral("2027年腊月初八"));
  // 2025 has a leap sixth month; 2025-07-25 is its first day.
  s.tapDay(QDate(2025, 7, 29));
  // With the leap month starting on 25 July, the 29th is its fifth day, "初五".
  EXPECT_EQ(s.selectedDateLabel(today), QStringLiteral("2025年闰六月初五"));
  s.tapRepeatRow(4);
  EXPECT_EQ(s.repeatType_, RepeatType::yearly);
  EXPECT_EQ(s.repeatLabel(), QStringLiteral("每年 闰六月初五"));
  // What a yearly lunar rule stores for that day: the ordinary month.
  EXPECT_EQ(lunarMonthForRule(QDate(2025, 7, 29)), 6);
  EXPECT_EQ(lunarDayForRule(QDate(2025, 7, 29)), 5);
}

TEST(QuickDate, RepeatListAndResult) {
  QuickDateState s({.initialDate = QDateTime(QDate(2026, 3, 4), QTime(0, 0)), .initialTime = QString("08:00"),
                    .initialAdvance = 1440},
                   kNow);
  std::vector<QString> labels;
  for (const auto& r : s.repeatRows()) labels.push_back(r.label);
  // The labels follow the selected date: 4 March 2026 is a Wednesday, which gives "周三", "4日" and
  // "03/04".
  EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("单次提醒"), QStringLiteral("每天"), QStringLiteral("每周（周三）"),
                                          QStringLiteral("每月（4日）"), QStringLiteral("每年（03/04）"),
                                          QStringLiteral("工作日"), QStringLiteral("双休日")}));
  EXPECT_TRUE(s.repeatRows()[0].marked);
  s.tapRepeatRow(5);
  EXPECT_EQ(s.repeatLabel(), QStringLiteral("工作日"));
  EXPECT_TRUE(s.repeatRows()[5].marked);
  // The workdays row and the plain weekly row are told apart, so just the one that was tapped is
  // marked.
  EXPECT_FALSE(s.repeatRows()[2].marked);
  // Weekdays count from 1 for Monday, so {1, 3} reads as Monday and Wednesday.
  s.weekdays_ = {1, 3};
  EXPECT_EQ(s.repeatLabel(), QStringLiteral("每周一、三"));
  s.tapRepeatRow(3);
  EXPECT_EQ(s.repeatLabel(), QStringLiteral("每月 04"));
  // Changing to a monthly repeat drops the weekdays set before, so they cannot leak into the
  // result.
  EXPECT_TRUE(s.weekdays_.empty());
  s.tapRepeatRow(1);
  const auto c = s.buildConfig();
  EXPECT_EQ(c.repeatType, RepeatType::daily);
  // The lead is in minutes: 1440 is a full day, which a daily repeat cuts down to 60.
  EXPECT_EQ(c.advance, 60) << "a day's lead on a daily repeat is clamped";
  EXPECT_FALSE(c.monthDay);
  EXPECT_EQ(c.time, "08:00");
  s.subPanel_ = "repeat";
  EXPECT_EQ(s.subPanelTopFor(420), 80);
  s.subPanel_ = "time";
  EXPECT_EQ(s.subPanelTopFor(200), 200);
  // Ten is written "十" without a leading "一", and 31 as "三十一". 100 falls back to digits and 0
  // gives an empty string.
  EXPECT_EQ(numCnLabel(10), QStringLiteral("十"));
  EXPECT_EQ(numCnLabel(12), QStringLiteral("十二"));
  EXPECT_EQ(numCnLabel(31), QStringLiteral("三十一"));
  EXPECT_EQ(numCnLabel(100), QStringLiteral("100"));
  EXPECT_EQ(numCnLabel(0), QString());
}
