/*
 * Checks the Chinese texts that a RepeatRule yields for a rule code and a JSON config: the
 * description, the reminder prefix, which takes a clock, and the interval label. The table tests
 * pass their rows to one helper, which builds each rule with fromConfig and compares the strings
 * exactly. Fractional amounts get their own test because that rule is built through copyWith, and
 * the last test calls the number-word functions directly. Local times rest on the zone that main
 * sets before the tests run.
 */
#include "app/modules/alarm/models/repeat_rule.h"

#include <gtest/gtest.h>

#include "tz_util.h"

namespace {

using app::alarm::RepeatRule;

// One config and the exact texts expected from it. Codes run from 0 to 5: once, daily, weekly,
// monthly, yearly, interval.
struct TextCase {
  int code;
  const char* config;
  const char* describe;
  const char* prefix;  // with the clock in 2025
  const char* label;   // nullptr: not checked
};

void expectTexts(const std::vector<TextCase>& cases) {
  vorlenta::ManualClock clock;
  // The year matters: 2025-03-07 is already past but loses its year in the prefix, while
  // 2026-01-05 keeps it.
  clock.setLocal(alarm_test::local("2025-06-01 12:00"));
  for (const TextCase& c : cases) {
    const RepeatRule rule = RepeatRule::fromConfig(c.code, QString::fromUtf8(c.config));
    // EXPECT lets the remaining rows run after a mismatch, and the streamed config shows which row
    // failed.
    EXPECT_EQ(rule.describe().toStdString(), c.describe) << c.config;
    EXPECT_EQ(rule.reminderCyclePrefix(clock).toStdString(), c.prefix) << c.config;
    // The null check must come first, since comparing a std::string with a null pointer is
    // undefined.
    if (c.label) EXPECT_EQ(rule.intervalReminderLabel().toStdString(), c.label) << c.config;
  }
}

TEST(Describe, OnceDailyWeekly) {
  // Lunar rows change only the prefix; the description keeps the solar date. 2025-01-28 still
  // belongs to the previous lunar year yet shows no year, so the solar year decides. Weekdays come
  // out sorted, with 7 as Sunday, and the sets 1 to 5 and 6 to 7 have names of their own.
  expectTexts({
      {0, "{}", "单次", "", nullptr},
      {0, R"({"date":"2025-03-07"})", "2025/03/07", "3月7日", nullptr},
      {0, R"({"date":"2026-01-05"})", "2026/01/05", "2026年1月5日", nullptr},
      {0, R"({"date":"2025-07-25","calendar":"lunar"})", "2025/07/25", "闰六月初一", nullptr},
      {0, R"({"date":"2026-02-17","calendar":"lunar"})", "2026/02/17", "2026年正月初一", nullptr},
      {0, R"({"date":"2025-01-28","calendar":"lunar"})", "2025/01/28", "腊月廿九", nullptr},
      {0, R"({"date":"1899-01-01","calendar":"lunar"})", "1899/01/01", "1899年1月1日", nullptr},  // outside the table
      {1, "{}", "每天", "每天", "间隔0天"},
      {2, R"({"weekdays":[1,2,3,4,5]})", "工作日", "工作日", nullptr},
      {2, R"({"weekdays":[1,2,3,4,5,6]})", "每周一、二、三、四、五、六", "每周 周一、周二、周三、周四、周五、周六", nullptr},
      {2, R"({"weekdays":[7,6]})", "双休日", "双休日", nullptr},
      {2, R"({"weekdays":[7]})", "每周日", "每周 周日", nullptr},
      {2, R"({"weekdays":[5,1,3]})", "每周一、三、五", "每周 周一、周三、周五", nullptr},
      {2, R"({"weekdays":[]})", "每周", "每周 ", nullptr},
  });
}

TEST(Describe, MonthlyYearly) {
  // The prefix lists at most ten days: ten print in full, eleven or twelve end in an ellipsis,
  // while the description lists them all. Absent fields fall back to the first Monday, the last
  // day or January 1.
  expectTexts({
      {3, R"({"mode":"weekday","weekday":3,"week":2})", "每月第二个周三", "每月 第二周 周三", nullptr},
      {3, R"({"mode":"weekday","weekday":5,"week":"last"})", "每月最后一个周五", "每月最后一个周五", nullptr},
      {3, R"({"mode":"weekday"})", "每月第一个周一", "每月 第一周 周一", nullptr},
      {3, R"({"mode":"weekday","weekday":1,"week":11})", "每月第十一个周一", "每月 第11周 周一", nullptr},
      {3, R"({"mode":"lastDays","days":[3]})", "每月倒数第三天", "每月倒数第3天", nullptr},
      {3, R"({"mode":"lastDays"})", "每月倒数第一天", "每月倒数第1天", nullptr},
      {3, R"({"days":[1,15]})", "每月 01、15", "每月 1、15 日", nullptr},
      {3, R"({"days":[1,15],"calendar":"lunar"})", "每月 初一、十五", "每月 初一、十五", nullptr},
      {3, R"({"days":[1,2,3,4,5,6,7,8,9,10,11,12]})", "每月 01、02、03、04、05、06、07、08、09、10、11、12",
       "每月 1、2、3、4、5、6、7、8、9、10… 日", nullptr},
      {3, R"({"days":[1,2,3,4,5,6,7,8,9,10],"calendar":"lunar"})", "每月 初一、初二、初三、初四、初五、初六、初七、初八、初九、初十",
       "每月 初一、初二、初三、初四、初五、初六、初七、初八、初九、初十", nullptr},
      {3, R"({"days":[1,2,3,4,5,6,7,8,9,10,30],"calendar":"lunar"})",
       "每月 初一、初二、初三、初四、初五、初六、初七、初八、初九、初十、三十",
       "每月 初一、初二、初三、初四、初五、初六、初七、初八、初九、初十…", nullptr},
      {3, R"({"mode":"date"})", "每月 ", "每月  日", nullptr},
      {4, R"({"calendar":"lunar","month":8,"day":15})", "每年 八月十五", "每年 八月十五", nullptr},
      {4, R"({"calendar":"lunar","month":12,"day":30})", "每年 十二月三十", "每年 十二月三十", nullptr},
      {4, R"({"month":5,"day":1})", "每年 05/01", "每年 5月1日", nullptr},
      {4, R"({"month":11,"day":25})", "每年 11/25", "每年 11月25日", nullptr},
      {4, "{}", "每年 01/01", "每年 1月1日", nullptr},
  });
}

TEST(Describe, Interval) {
  // In irregular mode a zero or missing interval reads as 0 days in the description, but as 7 days
  // on and a 3-day run in the prefix and label. With parts, units print from year down to minute
  // whatever the key order, and amounts of zero or less are dropped; if none remain, 0 days is
  // shown.
  expectTexts({
      {5, R"({"mode":"irregular","interval":{"value":2,"unit":"week"},"duration":{"value":3,"unit":"day"}})",
       "每隔2周，持续3天", "间隔2周 连续提醒3日", "间隔2周 提醒3天"},
      {5, R"({"mode":"irregular","interval":{"value":1,"unit":"year"},"duration":{"value":2,"unit":"month"}})",
       "每隔1年，持续2月", "间隔1年 连续提醒2月", "间隔1年 提醒2月"},
      {5, R"({"mode":"irregular","interval":{"value":0,"unit":"day"}})", "每隔0天", "间隔7日 连续提醒3日", "间隔7天 提醒3天"},
      {5, R"({"mode":"irregular"})", "每隔0天", "间隔7日 连续提醒3日", "间隔7天 提醒3天"},
      {5, R"({"mode":"irregular","interval":{"value":5},"duration":{"value":"3","unit":"day"}})", "每隔5天",
       "间隔5日 连续提醒3日", "间隔5天 提醒3天"},
      {5, R"({"mode":"irregular","interval":{"value":5,"unit":"hour"},"duration":{"value":0,"unit":"day"}})", "每隔5小时",
       "间隔 连续提醒3日", "间隔5天 提醒3天"},
      {5, R"({"mode":"irregular","interval":{"value":5,"unit":"fortnight"},"duration":{"value":1,"unit":"hour"}})",
       "每隔0天，持续1小时", "间隔", "间隔5天 提醒1天"},
      {5, R"({"parts":{"day":1,"hour":12}})", "每隔1天12小时", "间隔 1日12时", "间隔1天12小时"},
      {5, R"({"parts":{"hour":2,"minute":30}})", "每隔2小时30分钟", "间隔 2时30分", "间隔2小时30分钟"},
      {5, R"({"parts":{"minute":6,"hour":5,"day":4,"week":3,"month":2,"year":1}})", "每隔1年2月3周4天5小时6分钟",
       "间隔 1年2月3周4日5时6分", "间隔1年2月3周4天5小时6分钟"},
      {5, R"({"parts":{"day":0,"hour":-1}})", "每隔0天", "间隔 0日", "间隔0天"},
      {5, "{}", "每隔0天", "间隔 0日", "间隔0天"},
  });
}

// The editor may hand over fractional amounts; the label takes whole numbers, so
// a run of half a day has no text of its own there.
TEST(Describe, FractionalRunFromTheEditor) {
  vorlenta::ManualClock clock;
  clock.setLocal(alarm_test::local("2025-06-01 12:00"));
  // The config has no duration, so the half-day run comes solely from copyWith.
  const RepeatRule rule = RepeatRule::fromConfig(5, R"({"mode":"irregular","interval":{"value":2,"unit":"week"}})")
                              .copyWith({.duration = app::alarm::RuleMap{{"value", 0.5}, {"unit", "day"}}});
  EXPECT_EQ(rule.describe().toStdString(), "每隔2周，持续0.5天");
  EXPECT_EQ(rule.reminderCyclePrefix(clock).toStdString(), "间隔2周 连续提醒0.5日");
  // The run is left out here, not replaced by the 3 days that a missing or zero duration gets.
  EXPECT_EQ(rule.intervalReminderLabel().toStdString(), "间隔2周");
}

TEST(Describe, NumberWords) {
  // Words cover 0 to 99; 100 and -1 come back as digits. Ten has no leading one, so 11 is 十一 but
  // 21 is 二十一.
  const std::pair<qint64, const char*> num[] = {{0, "零"},     {9, "九"},       {10, "十"},   {11, "十一"}, {15, "十五"},
                                                {20, "二十"},  {21, "二十一"},  {99, "九十九"}, {100, "100"}, {-1, "-1"}};
  for (const auto& [n, text] : num) EXPECT_EQ(RepeatRule::numCn(n).toStdString(), text) << n;
  // Lunar days run from 1 to 30, so 0 and 31 sit just outside and stay digits. Unlike numCn, 21 is
  // written 廿一.
  const std::pair<qint64, const char*> lunar[] = {{1, "初一"}, {15, "十五"}, {21, "廿一"}, {30, "三十"}, {0, "0"}, {31, "31"}};
  for (const auto& [n, text] : lunar) EXPECT_EQ(RepeatRule::lunarDayCn(n).toStdString(), text) << n;
}

}  // namespace
