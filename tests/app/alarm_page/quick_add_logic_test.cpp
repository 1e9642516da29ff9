/*
 * Tests the steps from the choices in the quick-add bar to what gets stored or shown: the repeat
 * type with its JSON, the new task, its reminder and the date label. The tables call the functions
 * directly, with no database or widgets. The repeat table comes first and spells out the expected
 * types; the task table then checks its repeat type against buildRepeatFromConfig instead of
 * listing it again.
 */
#include "app/modules/alarm/page_logic/quick_add_logic.h"

#include <gtest/gtest.h>

using namespace app::alarm;
using app::alarm::editing::QuickDateConfig;

namespace {

// The date is always set to midnight; the time of day travels separately as text, and an empty
// text means no time was chosen.
QuickDateConfig config(const char* day, RepeatType type, const char* calendar = "solar", const char* time = "") {
  QuickDateConfig c;
  c.date = QDateTime(QDate::fromString(QString::fromLatin1(day), Qt::ISODate), QTime(0, 0));
  c.calendar = QString::fromLatin1(calendar);
  c.repeatType = type;
  c.time = QString::fromLatin1(time);
  return c;
}

TEST(BuildRepeatFromConfig, Table) {
  auto weekly = config("2026-03-05", RepeatType::weekly);
  // Out of order on purpose of the check: the stored list is expected as [1,3,5].
  weekly.weekdays = {5, 1, 3};
  auto monthlyDay = config("2026-03-05", RepeatType::monthly);
  // Differs from the day of the date, the 5th, to show which one wins: the result holds 20.
  // Without monthDay the day is taken from the date.
  monthlyDay.monthDay = 20;
  auto yearly = config("2026-03-05", RepeatType::yearly);
  yearly.month = 3;
  yearly.day = 5;
  struct Case {
    const char* name;
    std::optional<QuickDateConfig> config;
    int64_t type;
    const char* json;
  };
  // No config, once and interval all give type 0, but only once stores its date. Lunar entries
  // store the lunar month and day of the picked date, so 2025-10-06 becomes month 8, day 15.
  const Case cases[] = {
      {"None", std::nullopt, 0, "{}"},
      {"Once", config("2026-03-05", RepeatType::once), 0, R"({"date":"2026-03-05"})"},
      {"Daily", config("2026-03-05", RepeatType::daily), 1, "{}"},
      {"WeeklySorted", weekly, 2, R"({"weekdays":[1,3,5]})"},
      {"MonthlyPickedDay", config("2026-03-05", RepeatType::monthly), 3,
       R"({"mode":"date","days":[5],"calendar":"solar"})"},
      {"MonthlyConfigDay", monthlyDay, 3, R"({"mode":"date","days":[20],"calendar":"solar"})"},
      // 2025-10-06 is the fifteenth of the eighth lunar month.
      {"MonthlyLunar", config("2025-10-06", RepeatType::monthly, "lunar"), 3,
       R"({"mode":"date","days":[15],"calendar":"lunar"})"},
      {"YearlySolar", yearly, 4, R"({"calendar":"solar","month":3,"day":5})"},
      {"YearlyLunar", config("2025-10-06", RepeatType::yearly, "lunar"), 4, R"({"calendar":"lunar","month":8,"day":15})"},
      // Inside the leap sixth month of 2025: stored as the ordinary month.
      {"YearlyLunarLeapMonth", config("2025-08-01", RepeatType::yearly, "lunar"), 4,
       R"({"calendar":"lunar","month":6,"day":8})"},
      // Outside the lunar table: the solar month and day.
      {"YearlyLunarOutOfTable", config("2150-07-09", RepeatType::yearly, "lunar"), 4,
       R"({"calendar":"lunar","month":7,"day":9})"},
      {"Interval", config("2026-03-05", RepeatType::interval), 0, "{}"},
  };
  for (const Case& c : cases) {
    const QuickRepeat r = buildRepeatFromConfig(c.config);
    EXPECT_EQ(r.repeatType, c.type) << c.name;
    // Compared as text, so key order counts: monthly writes the calendar last, yearly writes it
    // first.
    EXPECT_EQ(r.repeatConfig, QString::fromLatin1(c.json)) << c.name;
  }
}

TEST(QuickAddTask, KindByEffectiveCategory) {
  QuickAddChoices plain;
  QuickAddChoices chosen;
  // Set to 0 rather than left unset. Both end up as priority 0 in the task.
  chosen.priority = 0;  // "无" chosen
  chosen.icon = QStringLiteral("🎯");
  chosen.groupId = QStringLiteral("g1");
  chosen.date = config("2026-03-05", RepeatType::daily, "solar", "09:30");
  QuickAddChoices restart;
  restart.shutdownAction = QStringLiteral("restart");
  QuickAddChoices program;
  program.programPath = QStringLiteral("/usr/bin/gedit");
  program.programName = QStringLiteral("文本编辑器");
  // A program path without a name is enough to create the task; the display name is then written
  // as JSON null, not as an empty string.
  QuickAddChoices unnamed;
  unnamed.programPath = QStringLiteral("/opt/tool");
  // When written is false no task may come back, and the columns after it are not looked at.
  struct Case {
    const char* name;
    QuickAddChoices choices;
    const char* category;
    const char* text;
    bool written;
    const char* title;
    int64_t taskType;
    std::optional<QString> shutdownParams;
    std::optional<QString> execPath;
    std::optional<QString> execParams;
  };
  // The category decides the kind of task. An ordinary one needs text that is not blank and gives
  // type 0; "sys_shutdown" gives type 2 and falls back to the shutdown action; "sys_exec" gives
  // type 3, needs a program path and leaves the title empty whatever was typed.
  const Case cases[] = {
      {"TrimmedTitle", plain, "sys_default", "  a  ", true, "a", 0, {}, {}, {}},
      {"BlanksOnly", plain, "sys_default", "   ", false, "", 0, {}, {}, {}},
      {"Choices", chosen, "c1", "周报", true, "周报", 0, {}, {}, {}},
      {"Shutdown", plain, "sys_shutdown", "关机", true, "关机", 2, QStringLiteral(R"({"action":"shutdown"})"), {}, {}},
      {"Restart", restart, "sys_shutdown", "重启一下", true, "重启一下", 2, QStringLiteral(R"({"action":"restart"})"), {},
       {}},
      {"ExecWithoutProgram", plain, "sys_exec", "文字", false, "", 0, {}, {}, {}},
      {"ExecIgnoresText", program, "sys_exec", "文字", true, "", 3, {}, QStringLiteral("/usr/bin/gedit"),
       QStringLiteral(R"({"displayName":"文本编辑器","runMode":"normal","args":""})")},
      {"ExecWithoutName", unnamed, "sys_exec", "", true, "", 3, {}, QStringLiteral("/opt/tool"),
       QStringLiteral(R"({"displayName":null,"runMode":"normal","args":""})")},
  };
  for (const Case& c : cases) {
    const auto t = quickAddTask(c.choices, QString::fromLatin1(c.category), QString::fromUtf8(c.text));
    // Stops the whole table on a mismatch, because the checks below dereference the task.
    ASSERT_EQ(t.has_value(), c.written) << c.name;
    if (!t) continue;
    EXPECT_EQ(t->categoryId, QString::fromLatin1(c.category)) << c.name;
    EXPECT_EQ(t->title, QString::fromUtf8(c.title)) << c.name;
    EXPECT_EQ(t->taskType, c.taskType) << c.name;
    EXPECT_EQ(t->shutdownParams, c.shutdownParams) << c.name;
    EXPECT_EQ(t->execPath, c.execPath) << c.name;
    EXPECT_EQ(t->execParams, c.execParams) << c.name;
    // Group, icon and priority are carried over from the choices for every kind of task.
    EXPECT_EQ(t->groupId, c.choices.groupId) << c.name;
    EXPECT_EQ(t->icon, c.choices.icon) << c.name;
    EXPECT_EQ(t->priority, c.choices.priority.value_or(0)) << c.name;
    EXPECT_EQ(t->repeatType, buildRepeatFromConfig(c.choices.date).repeatType) << c.name;
  }
}

// A reminder needs a time that can be parsed. "9:05" is accepted and padded to "09:05", with the
// advance of 15 passed through; an empty or unreadable time gives no reminder.
TEST(QuickAddReminder, OnlyWithATime) {
  EXPECT_EQ(quickAddReminder(std::nullopt), std::nullopt);
  EXPECT_EQ(quickAddReminder(config("2026-03-05", RepeatType::once)), std::nullopt) << "a date without a time";
  auto c = config("2026-03-05", RepeatType::once, "solar", "9:05");
  c.advance = 15;
  EXPECT_EQ(quickAddReminder(c), (QuickReminder{QStringLiteral("09:05"), 15}));
  EXPECT_EQ(quickAddReminder(config("2026-03-05", RepeatType::once, "solar", "nonsense")), std::nullopt);
}

TEST(QuickDateLabel, Table) {
  // Passed in rather than read from the system, so the labels stay the same whatever day the test
  // runs.
  const QDate today(2026, 3, 5);
  struct Case {
    const char* day;
    const char* calendar;
    const char* time;
    const char* label;
  };
  // The year appears only when it differs from today's: 2026-03-05 gives "03/05", 2027-01-02 gives
  // "2027/01/02". A leap month is named in the label (闰六月), although the stored yearly repeat
  // drops that distinction. A date beyond the lunar table falls back to the solar month and day.
  const Case cases[] = {
      {"2026-03-05", "solar", "", "03/05"},
      {"2026-03-05", "solar", "09:30", "03/05 09:30"},
      {"2027-01-02", "solar", "", "2027/01/02"},
      {"2026-03-05", "lunar", "", "正月十七"},
      {"2025-10-06", "lunar", "20:00", "2025年八月十五 20:00"},
      {"2025-08-01", "lunar", "", "2025年闰六月初八"},
      {"2150-07-09", "lunar", "", "2150年07/09"},
  };
  for (const Case& c : cases) {
    QuickDateConfig q = config(c.day, RepeatType::once, c.calendar, c.time);
    EXPECT_EQ(quickDateLabel(q, today), QString::fromUtf8(c.label)) << c.day << " " << c.calendar;
  }
  // 2026-02-17 is the first day of the lunar year, so 2026-03-16, 27 days later, is the 28th of
  // the same month.
  EXPECT_EQ(lunarDateLabel(QDate(2026, 2, 17)), QStringLiteral("正月初一"));
  EXPECT_EQ(lunarDateLabel(QDate(2026, 3, 16)), QStringLiteral("正月廿八"));
}

}  // namespace
