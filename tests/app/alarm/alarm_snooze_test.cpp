// Snoozing a reminder: the snoozed fire comes after its minutes for every rule; across
// midnight a one-off task's date moves with the time of day, repeating rules shift the
// time kept for later occurrences.
#include "alarm_pull_support.h"

#include "app/modules/alarm/data/alarm_text.h"
#include "app/modules/alarm/models/repeat_rule.h"
#include "app/modules/alarm/services/alarm_scheduler.h"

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
      // other reminder by a day, so the date stays; the snoozed fire still comes.
      {"one-off with a second reminder keeps its date", app::alarm::RepeatType::once,
       R"({"date":"2025-03-10","calendar":"solar"})", "23:55", "23:58", "2025-03-10 23:55:30", 10, "00:05",
       R"({"date":"2025-03-10","calendar":"solar"})", "2025-03-11 00:05:00", "3月10日", "2025-03-10 23:58:00"},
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

// A snooze brings the reminder back the chosen minutes after the pop-up it answers
// (after the answer when that moment has gone), whatever the rule, its lead and the
// day; recomputes (a sync) keep the snoozed fire, and after it the rule goes on from
// the stored time of day, which the snooze has shifted.
class SnoozeFireTest : public DaoFixture {
 protected:
  void SetUp() override {
    DaoFixture::SetUp();
    opener = std::make_shared<FakeOpener>();
    scheduler = std::make_unique<app::alarm::AlarmScheduler>(clock);
    scheduler->setSource(std::make_shared<app::alarm::DaoSchedulerSource>(dao));
    scheduler->setWindowOpener(opener);
  }
  void TearDown() override {
    scheduler.reset();
    DaoFixture::TearDown();
  }
  void passAt(const QDateTime& at) {
    clock.setLocal(at);
    ASSERT_TRUE(scheduler->tick());
    ASSERT_TRUE(testutil::waitUntil([&] { return !scheduler->isBusy(); }));
  }
  // The task's new reminder at 08:00, fired at 08:00 and snoozed `minutes` from that
  // pop-up at 08:00:10.
  Reminder snoozedAtEight(const Task& t, int64_t minutes) {
    const Reminder r = await(dao->addReminder(t.id, QStringLiteral("08:00")));
    passAt(local("2025-03-10 08:00:00"));
    clock.setLocal(local("2025-03-10 08:00:10"));
    await(dao->snoozeReminder(r.id, minutes, localSec("2025-03-10 08:00:00")));
    return r;
  }
  // The fire times of the pop-ups opened for the reminder.
  std::vector<std::string> firesOf(const QString& reminderId) const {
    std::vector<std::string> out;
    for (const auto& o : opener->opened)
      if (o.reminderId == reminderId) out.push_back(localText(o.firedAt));
    return out;
  }

  std::shared_ptr<FakeOpener> opener;
  std::unique_ptr<app::alarm::AlarmScheduler> scheduler;
};

QString interval(const char* mode, app::alarm::RuleMap amounts, const char* start) {
  app::alarm::RepeatRule rule;
  rule.type = app::alarm::RepeatType::interval;
  rule.intervalMode = QString::fromLatin1(mode);
  if (std::string_view(mode) == "regular") {
    rule.parts = std::move(amounts);
  } else {
    rule.interval = amounts["interval"];
    rule.duration = amounts["duration"];
  }
  rule.startAt = local(start);
  return rule.toConfigJson();
}

TEST_F(SnoozeFireTest, TheSnoozedFireComesAfterItsMinutesForEveryRule) {
  using app::alarm::RepeatType;
  using app::alarm::RuleMap;
  const QString once = QStringLiteral(R"({"date":"2025-03-10","calendar":"solar"})");
  const QString irregular = interval("irregular",
                                     RuleMap{{"interval", RuleMap{{"value", 7}, {"unit", "day"}}},
                                             {"duration", RuleMap{{"value", 3}, {"unit", "day"}}}},
                                     "2025-03-10 08:00");
  struct Case {
    const char* name;
    int64_t type;
    QString config;
    const char* time;
    int64_t lead;
    std::vector<const char*> fires;  // the pop-ups given before the snooze; the last is answered
    const char* answerAt;
    int64_t minutes;
    const char* snoozed;  // the snoozed fire
    const char* after;    // the fire after it
  };
  // 2025-03-10 is a Monday, lunar 二月十一.
  const Case cases[] = {
      {"one-off", RepeatType::once, once, "08:00", 0, {"2025-03-10 08:00:00"}, "2025-03-10 08:00:20", 10,
       "2025-03-10 08:10:00", "none"},
      {"one-off answered late", RepeatType::once, once, "08:00", 0, {"2025-03-10 08:00:00"}, "2025-03-10 08:12:00", 10,
       "2025-03-10 08:22:00", "none"},
      {"one-off with a lead, at its due time", RepeatType::once, once, "08:00", 15,
       {"2025-03-10 07:45:00", "2025-03-10 08:00:00"}, "2025-03-10 08:00:30", 5, "2025-03-10 08:05:00", "none"},
      {"one-off across midnight", RepeatType::once, once, "23:55", 0, {"2025-03-10 23:55:00"}, "2025-03-10 23:55:30",
       10, "2025-03-11 00:05:00", "none"},
      {"daily", RepeatType::daily, "{}", "08:00", 0, {"2025-03-10 08:00:00"}, "2025-03-10 08:00:20", 10,
       "2025-03-10 08:10:00", "2025-03-11 08:10:00"},
      {"daily with a lead, at its due time", RepeatType::daily, "{}", "08:00", 10,
       {"2025-03-10 07:50:00", "2025-03-10 08:00:00"}, "2025-03-10 08:00:30", 5, "2025-03-10 08:05:00",
       "2025-03-11 07:55:00"},
      {"daily with a lead, at its early fire", RepeatType::daily, "{}", "08:00", 10, {"2025-03-10 07:50:00"},
       "2025-03-10 07:50:30", 5, "2025-03-10 07:55:00", "2025-03-10 08:05:00"},
      {"daily across midnight, answered late", RepeatType::daily, "{}", "23:55", 0, {"2025-03-10 23:55:00"},
       "2025-03-11 00:20:00", 10, "2025-03-11 00:30:00", "2025-03-12 00:05:00"},
      {"weekly across midnight", RepeatType::weekly, R"({"weekdays":[1]})", "23:55", 0, {"2025-03-10 23:55:00"},
       "2025-03-10 23:55:30", 10, "2025-03-11 00:05:00", "2025-03-17 00:05:00"},
      {"workdays with a lead", RepeatType::weekly, R"({"weekdays":[1,2,3,4,5]})", "08:00", 10,
       {"2025-03-10 07:50:00", "2025-03-10 08:00:00"}, "2025-03-10 08:01:00", 15, "2025-03-10 08:15:00",
       "2025-03-11 08:05:00"},
      {"monthly across midnight", RepeatType::monthly, R"({"mode":"date","days":[10]})", "23:55", 0,
       {"2025-03-10 23:55:00"}, "2025-03-10 23:55:30", 10, "2025-03-11 00:05:00", "2025-04-10 00:05:00"},
      {"yearly across midnight with a lead", RepeatType::yearly, R"({"calendar":"solar","month":3,"day":10})", "23:55",
       5, {"2025-03-10 23:50:00", "2025-03-10 23:55:00"}, "2025-03-10 23:56:00", 10, "2025-03-11 00:05:00",
       "2026-03-10 00:00:00"},
      {"lunar yearly answered late", RepeatType::yearly, R"({"calendar":"lunar","month":2,"day":11})", "08:00", 0,
       {"2025-03-10 08:00:00"}, "2025-03-10 08:30:00", 5, "2025-03-10 08:35:00", "2026-03-29 08:05:00"},
      {"interval every two hours", RepeatType::interval, interval("regular", RuleMap{{"hour", 2}}, "2025-03-10 08:00"),
       "08:00", 0, {"2025-03-10 08:00:00"}, "2025-03-10 08:00:30", 10, "2025-03-10 08:10:00", "2025-03-10 10:00:00"},
      {"interval daily with a lead, across midnight", RepeatType::interval,
       interval("regular", RuleMap{{"day", 1}}, "2025-03-09 23:55"), "23:55", 10,
       {"2025-03-10 23:45:00", "2025-03-10 23:55:00"}, "2025-03-10 23:55:30", 10, "2025-03-11 00:05:00",
       "2025-03-11 23:45:00"},
      {"irregular", RepeatType::interval, irregular, "08:00", 0, {"2025-03-10 08:00:00"}, "2025-03-10 08:02:00", 10,
       "2025-03-10 08:10:00", "2025-03-11 08:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.setLocal(local("2025-03-10 06:00:00"));
    const Task t = addTask(QString::fromUtf8(c.name), c.type, c.config);
    const Reminder r = await(dao->addReminder(t.id, QString::fromLatin1(c.time), c.lead));
    std::vector<std::string> expected;
    for (const char* fire : c.fires) {
      passAt(local(fire));
      expected.push_back(fire);
    }
    ASSERT_EQ(firesOf(r.id), expected);

    clock.setLocal(local(c.answerAt));
    await(dao->snoozeReminder(r.id, c.minutes, opener->opened.back().firedAt));
    EXPECT_EQ(localText(reminder(r.id).nextFireAt), c.snoozed);
    await(dao->recomputeAllNextFire());  // a sync meanwhile keeps it
    EXPECT_EQ(localText(reminder(r.id).nextFireAt), c.snoozed);

    const QDateTime snoozed = local(c.snoozed);
    passAt(snoozed.addSecs(-1));
    EXPECT_EQ(firesOf(r.id), expected) << "nothing before the snoozed fire";
    passAt(snoozed);
    passAt(snoozed.addSecs(1));
    expected.push_back(c.snoozed);
    EXPECT_EQ(firesOf(r.id), expected);
    EXPECT_EQ(localText(reminder(r.id).nextFireAt), c.after);
    await(dao->setTaskStatus(t.id, app::alarm::task_status::completed));  // silent for the next case
  }
}

// What ends a snooze: the task leaving the active status, a snooze missed while
// nothing ran (a start long after it gives way to the rule), and a later snooze.
TEST_F(SnoozeFireTest, ASnoozeEndsWithItsTaskAndGivesWayWhenLongPast) {
  const Task t = addTask(QStringLiteral("daily"), app::alarm::RepeatType::daily);
  const Reminder r = snoozedAtEight(t, 10);
  ASSERT_EQ(localText(reminder(r.id).nextFireAt), "2025-03-10 08:10:00");

  // A second snooze before the first came replaces it.
  clock.setLocal(local("2025-03-10 08:05:00"));
  await(dao->snoozeReminder(r.id, 30, localSec("2025-03-10 08:00:00")));
  EXPECT_EQ(localText(reminder(r.id).nextFireAt), "2025-03-10 08:30:00");

  // Completed and made active again: the rule's next occurrence at the time of day
  // both snoozes shifted, no snooze.
  await(dao->setTaskStatus(t.id, app::alarm::task_status::completed));
  await(dao->setTaskStatus(t.id, app::alarm::task_status::active));
  EXPECT_EQ(localText(reminder(r.id).nextFireAt), "2025-03-10 08:40:00");
  EXPECT_FALSE(reminder(r.id).snoozeAt);

  // Missed while the program was closed: a start hours later moves on without it.
  passAt(local("2025-03-10 08:40:00"));
  clock.setLocal(local("2025-03-10 08:40:10"));
  await(dao->snoozeReminder(r.id, 5, localSec("2025-03-10 08:40:00")));
  ASSERT_TRUE(reminder(r.id).snoozeAt);
  clock.setLocal(local("2025-03-10 12:00:00"));
  await(dao->recomputeAllNextFire());
  EXPECT_EQ(localText(reminder(r.id).nextFireAt), "2025-03-11 08:45:00");
  EXPECT_FALSE(reminder(r.id).snoozeAt);
}

// An edit of when the reminder fires — its time, its lead, the task's rule or one-off
// date — made here or on another device and pulled, ends a snooze: the edited fire
// stands. Writes that leave all of that as it was, and the recomputes of a sync or a
// start, keep the snoozed fire.
TEST_F(SnoozeFireTest, AnEditOfWhenItFiresEndsTheSnoozeOtherWritesKeepIt) {
  using app::alarm::RepeatType;
  using vorlenta::json::Json;
  const QString once = QStringLiteral(R"({"date":"2025-03-10","calendar":"solar"})");
  const QString weeklyTuesday = QStringLiteral(R"({"weekdays":[2]})");
  const QString intervalUnspelt = QStringLiteral(R"({"parts":{"day":1},"startAt":"2025-03-09 08:00"})");
  const QString intervalSpelt = app::alarm::RepeatRule::canonicalConfig(RepeatType::interval, intervalUnspelt);
  using Here = std::function<void(app::alarm::AlarmDao&, const Task&, const Reminder&)>;
  using Pulled = std::function<void(Json& data)>;
  const auto changes = [](auto set) {
    return [set](app::alarm::AlarmDao& d, const Task& t, const Reminder&) {
      app::alarm::TaskChanges c;
      set(c);
      await(d.updateTask(t.id, c));
    };
  };
  const auto point = [](const char* time, int64_t lead, const char* name) {
    return [=](app::alarm::AlarmDao& d, const Task&, const Reminder& r) {
      await(d.updateReminder(r.id, QString::fromLatin1(time), lead, QString::fromLatin1(name)));
    };
  };
  struct Case {
    const char* name;
    int64_t type;
    QString config;
    Here here;      // an edit made here (the editor recomputes afterwards)
    Pulled pulled;  // or one pulled from another device (the sync recomputes afterwards)
    const char* next;
  };
  // Each task is snoozed 60 minutes at its 08:00 fire: its time of day becomes 09:00
  // and the snoozed fire comes at 09:00. The edit lands at 08:05.
  const Case cases[] = {
      {"time set to 08:20 here", RepeatType::daily, "{}", point("08:20", 0, ""), nullptr, "2025-03-10 08:20:00"},
      {"time set to 08:20, pulled", RepeatType::daily, "{}", nullptr,
       [](Json& d) { d["reminders"][0]["time"] = "08:20"; }, "2025-03-10 08:20:00"},
      {"lead of 10 set here", RepeatType::daily, "{}", point("09:00", 10, ""), nullptr, "2025-03-10 08:50:00"},
      {"lead of 10 set, pulled", RepeatType::daily, "{}", nullptr, [](Json& d) { d["reminders"][0]["advance"] = 10; },
       "2025-03-10 08:50:00"},
      {"rule made weekly on Tuesdays here", RepeatType::daily, "{}",
       changes([&](app::alarm::TaskChanges& c) {
         c.repeatType = RepeatType::weekly;
         c.repeatConfig = weeklyTuesday;
       }),
       nullptr, "2025-03-11 09:00:00"},
      {"rule made weekly on Tuesdays, pulled", RepeatType::daily, "{}", nullptr,
       [&](Json& d) {
         d["repeat_type"] = int(RepeatType::weekly);
         d["repeat_config"] = weeklyTuesday.toStdString();
       },
       "2025-03-11 09:00:00"},
      {"one-off moved to the 12th here", RepeatType::once, once,
       changes([](app::alarm::TaskChanges& c) { c.repeatConfig = QStringLiteral(R"({"date":"2025-03-12","calendar":"solar"})"); }),
       nullptr, "2025-03-12 09:00:00"},
      {"one-off moved to the 12th, pulled", RepeatType::once, once, nullptr,
       [](Json& d) { d["repeat_config"] = R"({"date":"2025-03-12","calendar":"solar"})"; }, "2025-03-12 09:00:00"},
      // Kept: nothing of when it fires changed.
      {"renamed here", RepeatType::daily, "{}", changes([](app::alarm::TaskChanges& c) { c.title = QStringLiteral("新"); }),
       nullptr, "2025-03-10 09:00:00"},
      {"the editor writes the rule unchanged", RepeatType::once, once,
       changes([&](app::alarm::TaskChanges& c) {
         c.repeatType = RepeatType::once;
         c.repeatConfig = once;
         c.priority = 2;
       }),
       nullptr, "2025-03-10 09:00:00"},
      {"time point renamed here", RepeatType::daily, "{}", point("09:00", 0, "早"), nullptr, "2025-03-10 09:00:00"},
      // The same rule in the editor's spelling (an interval written without its default
      // mode): its snoozed fire stays, where the rule alone would come tomorrow at 08:00.
      {"interval saved again in the editor's spelling here", RepeatType::interval, intervalUnspelt,
       changes([&](app::alarm::TaskChanges& c) { c.repeatConfig = intervalSpelt; }), nullptr, "2025-03-10 09:00:00"},
      {"interval saved again in the editor's spelling, pulled", RepeatType::interval, intervalUnspelt, nullptr,
       [&](Json& d) { d["repeat_config"] = intervalSpelt.toStdString(); }, "2025-03-10 09:00:00"},
      {"renamed, pulled", RepeatType::daily, "{}", nullptr, [](Json& d) { d["title"] = "新"; }, "2025-03-10 09:00:00"},
      {"a start of the program", RepeatType::daily, "{}", nullptr, nullptr, "2025-03-10 09:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.setLocal(local("2025-03-10 07:00:00"));
    opener->opened.clear();
    const Task t = addTask(QString::fromUtf8(c.name), c.type, c.config);
    const Reminder r = snoozedAtEight(t, 60);
    ASSERT_EQ(localText(reminder(r.id).nextFireAt), "2025-03-10 09:00:00");

    clock.setLocal(local("2025-03-10 08:05:00"));
    if (c.here) {
      c.here(*dao, task(t.id), reminder(r.id));
      await(dao->recomputeTaskNextFire(t.id));
    } else {
      if (c.pulled) pullTask(*db, t.id, localSec("2025-03-10 08:05:00"), c.pulled);
      await(dao->recomputeAllNextFire());
    }
    EXPECT_EQ(localText(reminder(r.id).nextFireAt), c.next);
    // It rings at that fire and at nothing before it.
    passAt(local(c.next).addSecs(-1));
    EXPECT_EQ(opener->opened.size(), 1u);
    passAt(local(c.next));
    EXPECT_EQ(firesOf(r.id), (std::vector<std::string>{"2025-03-10 08:00:00", c.next}));
    await(dao->setTaskStatus(t.id, app::alarm::task_status::completed));  // silent for the next case
  }
}
