// Stored program and shutdown settings, field texts, and the repeat field rules.

#include "app/modules/alarm/editing/editor_values.h"
#include "app/modules/alarm/editing/repeat_fields.h"
#include "common/json.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace app::alarm;
using namespace app::alarm::editing;

// Expected JSON is compared as exact text, so key order, the lack of spaces and the null display
// name are all part of the stored format.
TEST(EditorValues, ExecAndShutdownSettings) {
  EXPECT_EQ(execSettingsJson({}), R"({"displayName":null,"runMode":"normal","args":""})");
  const ExecSettings s{QStringLiteral("记事本"), QStringLiteral("custom"), QStringLiteral("-minimize")};
  // Writing and reading back must be lossless, including for a non-ASCII display name.
  EXPECT_EQ(parseExecSettings(execSettingsJson(s)), s);
  struct C {
    std::optional<QString> text;
    ExecSettings want;
  };
  // Text that is absent, null, not JSON or not an object gives the defaults. Inside an object each
  // field falls back by itself: in the last row "weird" becomes "normal" while args keeps "x".
  for (const C& c : {C{std::nullopt, {}}, C{QString(), {}}, C{QString("[1]"), {}}, C{QString("not json"), {}},
                     C{QString(R"({"displayName":3,"runMode":7,"args":false})"), {}},
                     C{QString(R"({"runMode":"maximized"})"), {std::nullopt, "maximized", ""}},
                     C{QString(R"({"runMode":"weird","args":"x"})"), {std::nullopt, "normal", "x"}}}) {
    EXPECT_EQ(parseExecSettings(c.text), c.want) << c.text.value_or("<none>").toStdString();
  }
  EXPECT_EQ(parseShutdownAction(QString(R"({"action":"restart"})")), "restart");
  // An unrecognised action reads as "shutdown"; "reboot" is not accepted as another word for
  // "restart".
  for (const auto& t : {std::optional<QString>{}, std::optional<QString>(""), std::optional<QString>("{"),
                        std::optional<QString>(R"({"action":"reboot"})")}) {
    EXPECT_EQ(parseShutdownAction(t), "shutdown");
  }
  EXPECT_EQ(shutdownSettingsJson("restart"), R"({"action":"restart"})");
  EXPECT_EQ(taskTypeForCategory("sys_shutdown"), 2);
  EXPECT_EQ(taskTypeForCategory("sys_exec"), 3);
  EXPECT_EQ(taskTypeForCategory("sys_birthday"), 0);
}

// Stored settings are read through the bounded JSON entry: a text nested deeper than it
// allows reads as the defaults, whatever it holds.
TEST(EditorValues, SettingsNestedTooDeeplyReadAsDefaults) {
  // The pad is one level past the limit even before the enclosing object adds its own. The other
  // fields hold valid non-default values, so getting the defaults back shows that the whole text
  // was refused.
  const int tooDeep = vorlenta::json::kMaxDepth + 1;
  const QString pad = QString(tooDeep, QLatin1Char('[')) + QString(tooDeep, QLatin1Char(']'));
  const QString exec = QStringLiteral(R"({"displayName":"x","runMode":"custom","args":"-a","pad":%1})").arg(pad);
  const QString shutdown = QStringLiteral(R"({"action":"restart","pad":%1})").arg(pad);
  EXPECT_EQ(parseExecSettings(exec), ExecSettings{});
  EXPECT_EQ(parseShutdownAction(shutdown), "shutdown");
  // Within the bound the same texts are read.
  const QString shallow = QStringLiteral("[[]]");
  // Only the pad is swapped, on a copy because replace() edits in place. This shows that the
  // depth, not the extra "pad" key, caused the fallback.
  EXPECT_EQ(parseExecSettings(QString(exec).replace(pad, shallow)).displayName, QStringLiteral("x"));
  EXPECT_EQ(parseShutdownAction(QString(shutdown).replace(pad, shallow)), "restart");
}

TEST(EditorValues, ProgramPathMustExist) {
  // The directory is newly created and empty, so missing.exe cannot exist in it.
  QTemporaryDir dir;
  EXPECT_FALSE(programPathExists(dir.path() + "/missing.exe"));
  EXPECT_FALSE(programPathExists(dir.path())) << "a folder is no program";
  EXPECT_FALSE(programPathExists(std::nullopt));
}

TEST(EditorValues, FieldTexts) {
  // No stored sound and "none" are different states: the first shows the default sound, the second
  // shows silence. The built-in prefix is stripped from the label, while other names pass through
  // unchanged.
  EXPECT_EQ(alarmSoundLabel(std::nullopt), QStringLiteral("默认声音"));
  EXPECT_EQ(alarmSoundLabel(QString("none")), QStringLiteral("无"));
  EXPECT_EQ(alarmSoundLabel(QStringLiteral("内置:bell.mp3")), "bell.mp3");
  EXPECT_EQ(alarmSoundLabel(QString("mine.wav")), "mine.wav");
  EXPECT_EQ(alarmSoundRepeatLabel(0), QStringLiteral("连续响铃"));
  EXPECT_EQ(alarmSoundRepeatLabel(5), QStringLiteral("响铃五次"));
  // The argument is not simply spelled out: 4 gets the wording for ten rings.
  EXPECT_EQ(alarmSoundRepeatLabel(4), QStringLiteral("响铃十次"));
  // The byte limit is shown in whole units of 1048576, rounded down. 10485760 is exactly 10, and
  // adding 1048575 stops one byte short of 11. 1000 bytes would round to 0, so a word replaces the
  // number.
  EXPECT_EQ(soundRefusedText(10485760), QStringLiteral("音频格式不支持或大小超过 10 MB"));
  EXPECT_EQ(soundRefusedText(10485760 + 1048575), QStringLiteral("音频格式不支持或大小超过 10 MB"));
  EXPECT_EQ(soundRefusedText(1000), QStringLiteral("音频格式不支持或大小超过 上限"));

  app::db::Category def, user, birthday;
  def.id = "sys_default";
  def.name = "默认";
  def.isSystem = true;
  birthday.id = "sys_birthday";
  birthday.name = "生日";
  birthday.isSystem = true;
  user.id = "u1";
  user.name = "工作";
  const std::vector<app::db::Category> cats = {def, birthday, user};
  EXPECT_EQ(categoryLabel(cats, "u1"), "工作");
  // An unknown id gets a fixed fallback text, not the stored name of the default category.
  EXPECT_EQ(categoryLabel(cats, "unknown-id"), QStringLiteral("默认分类"));
  // isSystem alone does not hide an entry: both system categories set it, yet only the birthday
  // one is left out.
  const auto menu = categoryMenuEntries(cats);
  // ASSERT ends the test here on a wrong size, before the indexing below could run out of bounds.
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].id, "sys_default");
  EXPECT_EQ(menu[1].id, "u1");

  // The group with the reserved name stands for "ungrouped". It is labelled like a missing or
  // unknown group and left out of the menu, so one of the two groups remains.
  app::db::TaskGroup anchor, g;
  anchor.id = "a";
  anchor.name = "__vorlenta_ungrouped__";
  g.id = "g1";
  g.name = "项目";
  const std::vector<app::db::TaskGroup> groups = {anchor, g};
  EXPECT_EQ(groupLabel(groups, QString("g1")), QStringLiteral("项目"));
  EXPECT_EQ(groupLabel(groups, QString("other")), QStringLiteral("未分组"));
  EXPECT_EQ(groupLabel(groups, QString("a")), QStringLiteral("未分组"));
  EXPECT_EQ(groupLabel(groups, std::nullopt), QStringLiteral("未分组"));
  EXPECT_EQ(groupMenuEntries(groups).size(), 1u);
}

TEST(RepeatFields, WeeklyMonthlyYearly) {
  RepeatRule r;
  r.type = RepeatType::weekly;
  r.weekdays = {1, 2, 3, 4, 5};
  EXPECT_FALSE(tapWeekdayTab(r, "work")) << "tapping the selected tab reports nothing";
  // {1, 3} is not the full work set, so the tap now returns a rule, with days 1 to 5 replacing the
  // old selection.
  r.weekdays = {1, 3};
  EXPECT_EQ(tapWeekdayTab(r, "work")->weekdays, (std::set<int>{1, 2, 3, 4, 5}));
  // Toggling returns a changed copy and leaves r alone, so both checks start from {1, 3}: 1 is
  // removed, 7 is added.
  EXPECT_EQ(toggleWeekday(r, 1).weekdays, std::set<int>{3});
  EXPECT_EQ(toggleWeekday(r, 7).weekdays, (std::set<int>{1, 3, 7}));

  RepeatRule m;
  m.type = RepeatType::monthly;
  // Days are tapped as 25 then 20 but must be stored in ascending order.
  m = toggleMonthDay(toggleMonthDay(m, 25), 20);
  EXPECT_EQ(*m.monthDays, (std::vector<int>{20, 25}));
  EXPECT_EQ(lastDaysBoxValue(m), 15);
  m = toggleMonthDay(m, 31);
  m.calendar = "lunar";
  EXPECT_EQ(monthGridDays(m), 30);
  EXPECT_EQ(m.monthDays->back(), 31) << "kept although the lunar grid ends at 30";
  EXPECT_EQ(monthDayCellText(m, 21), QStringLiteral("廿一"));
  m = chooseWeek(m, "3");
  // Choosing "last" changes the label but keeps the week number 3; choosing a numbered week
  // afterwards takes the label back from "last".
  m = chooseWeek(m, "last");
  EXPECT_EQ(weekBoxLabel(m), QStringLiteral("最后一周"));
  EXPECT_EQ(m.week, 3);
  m = chooseWeek(m, "2");
  EXPECT_EQ(weekBoxLabel(m), QStringLiteral("第二周"));
  // A weekday out of range is labelled as Monday.
  m.weekday = 42;
  EXPECT_EQ(weekdayBoxLabel(m), QStringLiteral("周一"));

  RepeatRule y;
  y.type = RepeatType::yearly;
  EXPECT_EQ(yearlyMonthLabel(y, 3), QStringLiteral("3 月"));
  // The calendar alone switches the month label from digits to Chinese numerals.
  y.calendar = "lunar";
  EXPECT_EQ(yearlyMonthLabel(y, 12), QStringLiteral("十二月"));
  EXPECT_EQ(yearlyDayLabel(y, 30), QStringLiteral("三十"));
  EXPECT_EQ(yearlyDayCount(y), 30);
}

TEST(RepeatFields, IntervalUnits) {
  RepeatRule r;
  r.type = RepeatType::interval;
  r.intervalMode = "irregular";
  EXPECT_EQ(shownInterval(r).value, 7);
  EXPECT_EQ(shownDuration(r).value, 3);
  EXPECT_FALSE(r.interval) << "nothing stored until a field changes";
  r = reportDuration(r, 3, "day");
  r = reportInterval(r, 7, "day");
  // The duration may not exceed the interval, so shortening 7 days to 2 pulls the stored 3 days
  // down to 2.
  RepeatRule shorter = reportInterval(r, 2, "day");
  EXPECT_EQ((*shorter.duration)["value"], 2);
  EXPECT_EQ((*shorter.duration)["unit"], "day");
  // Limits are compared across units: one week holds 3 days, so the duration stays. Measured in
  // weeks, it can be at most 1.
  RepeatRule week = reportInterval(r, 1, "week");
  EXPECT_EQ((*week.duration)["value"], 3);
  EXPECT_EQ(offeredDurationUnits(week), (std::vector<QString>{"day", "week"}));
  EXPECT_EQ(durationMax(reportDuration(week, 1, "week")), 1);
  // Stored and shown values can differ: the 0 is kept in the rule, but the field shows 7.
  RepeatRule zero = reportInterval(r, 0, "day");
  EXPECT_EQ((*zero.interval)["value"], 0) << "stored as reported";
  EXPECT_EQ(shownInterval(zero).value, 7);

  RepeatRule p = reportPart(r, "day", 2);
  EXPECT_EQ(partValue(p, "day"), 2);
  // A part that was never reported reads as 0.
  EXPECT_EQ(partValue(p, "hour"), 0);
  EXPECT_EQ(unitFieldValue(""), 0);
  // A correction is returned only when the text must be replaced: "0" rises to 1 and "150" drops
  // to 99. Empty text is left alone, although unitFieldValue reads it as 0.
  EXPECT_EQ(unitFieldCorrection("0", 99), 1);
  EXPECT_EQ(unitFieldCorrection("", 99), std::nullopt);
  EXPECT_EQ(unitFieldCorrection("150", 99), 99);
  EXPECT_EQ(unitFieldCorrection("12", 99), std::nullopt);
  EXPECT_EQ(digitsOf(99), 2);
  EXPECT_EQ(digitsOf(999999), 6);
  EXPECT_EQ(offeredRepeatTypes(true).size(), 1u);
}
