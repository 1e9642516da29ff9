// Snoozing a reminder across midnight: a one-off task's date moves with the time of
// day, so the snoozed reminder still fires; repeating rules only shift the time.
#include "alarm_test_support.h"

#include "app/modules/alarm/data/alarm_text.h"
#include "app/modules/alarm/models/repeat_rule.h"

namespace {

using namespace alarm_test;
using app::db::Reminder;
using app::db::Task;

using AlarmSnoozeTest = DaoFixture;

TEST(AlarmSnoozeText, DaysTheShiftedTimeMovesPastMidnight) {
  struct Case {
    const char* hm;
    int64_t minutes;
    int64_t days;
  };
  const Case cases[] = {
      {"08:00", 10, 0},     {"23:55", 10, 1},  {"00:05", -10, -1}, {"23:55", 2890, 3},
      {"25:00", 0, 1},  // an hour past 24 already lies on the next day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hm) + " " + std::to_string(c.minutes));
    EXPECT_EQ(app::alarm::hmDayShift(QString::fromLatin1(c.hm), c.minutes), c.days);
  }
}

TEST_F(AlarmSnoozeTest, OneOffDateFollowsTheTimeAcrossMidnight) {
  struct Case {
    const char* name;
    int64_t type;
    const char* config;
    const char* time;
    const char* sibling;  // a second reminder of the task, or nullptr
    const char* at;       // when the snooze is given
    int64_t minutes;
    const char* expectTime;
    const char* expectConfig;
    const char* expectFire;
    const char* expectPrefix;  // the pop-up's cycle text of the stored rule
    const char* expectSiblingFire;
  };
  const Case cases[] = {
      {"solar one-off past midnight", app::alarm::RepeatType::once, R"({"date":"2025-03-10","calendar":"solar"})", "23:55",
       nullptr, "2025-03-10 23:55:30", 10, "00:05", R"({"date":"2025-03-11","calendar":"solar"})",
       "2025-03-11 00:05:00", "3月11日", nullptr},
      {"solar one-off, same day", app::alarm::RepeatType::once, R"({"date":"2025-03-10","calendar":"solar"})", "08:00",
       nullptr, "2025-03-10 08:00:30", 10, "08:10", R"({"date":"2025-03-10","calendar":"solar"})",
       "2025-03-10 08:10:00", "3月10日", nullptr},
      {"negative snooze back before midnight", app::alarm::RepeatType::once, R"({"date":"2025-03-11","calendar":"solar"})",
       "00:05", nullptr, "2025-03-10 22:00:00", -10, "23:55", R"({"date":"2025-03-10","calendar":"solar"})",
       "2025-03-10 23:55:00", "3月10日", nullptr},
      // 2025-01-28 is the last day of the lunar year (腊月廿九); the next is 正月初一.
      {"lunar one-off past midnight", app::alarm::RepeatType::once, R"({"date":"2025-01-28","calendar":"lunar"})", "23:55",
       nullptr, "2025-01-28 23:55:30", 10, "00:05", R"({"date":"2025-01-29","calendar":"lunar"})",
       "2025-01-29 00:05:00", "正月初一", nullptr},
      {"key order, other keys and the date's form kept", app::alarm::RepeatType::once,
       R"({"calendar":"solar","note":"x","date":"2025-03-10 00:00"})", "23:55", nullptr, "2025-03-10 23:55:30", 10,
       "00:05", R"({"calendar":"solar","note":"x","date":"2025-03-11 00:00"})", "2025-03-11 00:05:00", "3月11日",
       nullptr},
      {"daily rule only shifts the time", app::alarm::RepeatType::daily, "{}", "23:55", nullptr, "2025-03-10 23:55:30", 10,
       "00:05", "{}", "2025-03-11 00:05:00", "每天", nullptr},
      // The date is shared by every reminder of the task: moving it would postpone the
      // other reminder by a day, so the date stays.
      {"one-off with a second reminder keeps its date", app::alarm::RepeatType::once,
       R"({"date":"2025-03-10","calendar":"solar"})", "23:55", "23:58", "2025-03-10 23:55:30", 10, "00:05",
       R"({"date":"2025-03-10","calendar":"solar"})", "none", "3月10日", "2025-03-10 23:58:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QDateTime at = local(c.at);
    clock.setLocal(at.addSecs(-3600));
    const Task t = addTask(QString::fromLatin1(c.name), c.type, QString::fromUtf8(c.config));
    const Reminder r = await(dao->addReminder(t.id, QString::fromLatin1(c.time)));
    std::optional<Reminder> sibling;
    if (c.sibling) sibling = await(dao->addReminder(t.id, QString::fromLatin1(c.sibling)));

    clock.setLocal(at);
    await(dao->snoozeReminder(r.id, c.minutes));

    const Reminder after = reminder(r.id);
    const Task task = this->task(t.id);
    EXPECT_EQ(after.time.toStdString(), c.expectTime);
    EXPECT_EQ(task.repeatConfig.toStdString(), c.expectConfig);
    EXPECT_EQ(localText(after.nextFireAt), c.expectFire);
    EXPECT_EQ(
        app::alarm::RepeatRule::fromConfig(int(task.repeatType), task.repeatConfig).reminderCyclePrefix(clock).toStdString(),
        c.expectPrefix);
    EXPECT_EQ(task.updatedAt, at.toSecsSinceEpoch());
    EXPECT_EQ(task.syncState, 1);
    if (sibling) EXPECT_EQ(localText(reminder(sibling->id).nextFireAt), c.expectSiblingFire);
  }
}

}  // namespace
