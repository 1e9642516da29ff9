// AlarmScheduler: passes over the real DAO with an injected clock, and over a fake
// source for timing (slow passes, failures).
#include "alarm_test_support.h"

#include "app/modules/alarm/models/repeat_rule.h"
#include "app/modules/alarm/models/repeat_type.h"
#include "app/modules/alarm/services/alarm_scheduler.h"

#include <QPromise>

#include "alarm_pull_support.h"

namespace {

using namespace alarm_test;
using app::alarm::AlarmScheduler;
using app::alarm::DaoSchedulerSource;
using app::db::Executor;
using app::db::Reminder;
using app::db::Task;
using vorlenta::json::Json;

class SchedulerTest : public DaoFixture {
 protected:
  void SetUp() override {
    DaoFixture::SetUp();
    opener = std::make_shared<FakeOpener>();
    scheduler = std::make_unique<AlarmScheduler>(clock);
    scheduler->setSource(std::make_shared<DaoSchedulerSource>(dao));
    scheduler->setWindowOpener(opener);
  }
  void TearDown() override {
    scheduler.reset();
    DaoFixture::TearDown();
  }
  // One whole pass at the given moment.
  void passAt(const char* moment) {
    clock.setLocal(local(moment));
    ASSERT_TRUE(scheduler->tick());
    ASSERT_TRUE(testutil::waitUntil([&] { return !scheduler->isBusy(); }));
  }
  // A new daily task with one reminder at 08:00 (`lead` minutes early), added at 07:00
  // with no pop-up given yet.
  std::pair<Task, Reminder> dailyAtEight(const char* title, int64_t lead = 0) {
    clock.setLocal(local("2025-03-10 07:00:00"));
    opener->opened.clear();
    const Task t = addTask(QString::fromLatin1(title), app::alarm::RepeatType::daily);
    return {t, await(dao->addReminder(t.id, QStringLiteral("08:00"), lead))};
  }
  // The fire times of the pop-ups opened, in order.
  std::vector<std::string> fireTimes() const {
    std::vector<std::string> out;
    for (const auto& o : opener->opened) out.push_back(localText(o.firedAt));
    return out;
  }
  std::vector<std::string> opened() const {
    std::vector<std::string> out;
    for (const auto& o : opener->opened) out.push_back(o.reminderId.toStdString() + "@" + localText(o.firedAt));
    return out;
  }

  std::shared_ptr<FakeOpener> opener;
  std::unique_ptr<AlarmScheduler> scheduler;
};

TEST_F(SchedulerTest, DailyReminderWithLeadFiresAtLeadThenAtTimeThenTomorrow) {
  const Task t = addTask(QStringLiteral("吃药"), app::alarm::RepeatType::daily);
  const QString r = await(dao->addReminder(t.id, QStringLiteral("08:00"), 10)).id;
  const std::string id = r.toStdString();
  passAt("2025-03-10 07:49:59");  // one second early: nothing
  EXPECT_TRUE(opened().empty());
  passAt("2025-03-10 07:50:00");
  passAt("2025-03-10 07:50:00");  // the same second again: no second pop-up
  passAt("2025-03-10 07:59:59");
  passAt("2025-03-10 08:00:00");
  passAt("2025-03-10 08:00:01");
  passAt("2025-03-11 07:50:00");
  EXPECT_EQ(opened(), (std::vector<std::string>{id + "@2025-03-10 07:50:00", id + "@2025-03-10 08:00:00",
                                                id + "@2025-03-11 07:50:00"}));
  EXPECT_EQ(localText(reminder(r).nextFireAt), "2025-03-11 08:00:00");
}

TEST_F(SchedulerTest, TwoDueRemindersFireInFireTimeOrder) {
  const Task late = addTask(QStringLiteral("late"), app::alarm::RepeatType::daily);
  const Task early = addTask(QStringLiteral("early"), app::alarm::RepeatType::daily);
  const Reminder a = await(dao->addReminder(late.id, QStringLiteral("08:00")));
  const Reminder b = await(dao->addReminder(early.id, QStringLiteral("07:30")));
  passAt("2025-03-10 08:05:00");
  ASSERT_EQ(opener->opened.size(), 2u);
  EXPECT_EQ(opener->opened[0].reminderId, b.id);
  EXPECT_EQ(opener->opened[0].taskId, early.id);
  EXPECT_EQ(opener->opened[1].reminderId, a.id);
  EXPECT_EQ(localText(reminder(a.id).nextFireAt), "2025-03-11 08:00:00");
  EXPECT_EQ(localText(reminder(b.id).nextFireAt), "2025-03-11 07:30:00");
}

TEST_F(SchedulerTest, ReminderWithoutLiveTaskAdvancesSilently) {
  const Task gone = addTask(QStringLiteral("gone"), app::alarm::RepeatType::daily);
  const Task tombstoned = addTask(QStringLiteral("tombstoned"), app::alarm::RepeatType::daily);
  const Reminder a = await(dao->addReminder(gone.id, QStringLiteral("08:00")));
  const Reminder b = await(dao->addReminder(tombstoned.id, QStringLiteral("08:00")));
  db->runSync([&](Executor& x) {
    x.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    x.execute(QStringLiteral("DELETE FROM tasks WHERE id = ?"), {gone.id});
    x.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    // A deletion that arrived without clearing the fire times.
    x.execute(QStringLiteral("UPDATE tasks SET deleted_at = 1 WHERE id = ?"), {tombstoned.id});
  });
  passAt("2025-03-10 08:00:00");
  EXPECT_TRUE(opener->opened.empty());
  EXPECT_EQ(reminder(a.id).nextFireAt, std::nullopt);
  EXPECT_EQ(reminder(b.id).nextFireAt, std::nullopt);
  passAt("2025-03-10 08:00:01");
  EXPECT_TRUE(opener->opened.empty());
}

TEST_F(SchedulerTest, FiresWhileNoReminderPageExists) {
  // Only the gate's scheduler: bound to the DAO, started on its timer, no page state.
  const Task t = addTask(QStringLiteral("t"), app::alarm::RepeatType::daily);
  await(dao->addReminder(t.id, QStringLiteral("08:00")));
  AlarmScheduler gateScheduler(clock);
  gateScheduler.bindDao(dao);
  gateScheduler.setWindowOpener(opener);
  clock.setLocal(local("2025-03-10 08:00:00"));
  gateScheduler.start();
  gateScheduler.start();  // a second start keeps the one timer
  EXPECT_TRUE(testutil::waitUntil([&] { return opener->opened.size() == 1; }));
  gateScheduler.stop();
  EXPECT_FALSE(gateScheduler.isRunning());
  EXPECT_EQ(opener->opened.size(), 1u);
}

// The fires of one reminder among those opened, as "id@fire time".
std::vector<std::string> firesOf(const FakeOpener& opener, const QString& reminderId) {
  std::vector<std::string> out;
  for (const auto& o : opener.opened)
    if (o.reminderId == reminderId) out.push_back(o.reminderId.toStdString() + "@" + localText(o.firedAt));
  return out;
}

// One whole pass of the scheduler at the moment.
void runPassAt(AlarmScheduler& scheduler, vorlenta::ManualClock& clock, const QDateTime& at) {
  clock.setLocal(at);
  ASSERT_TRUE(scheduler.tick());
  ASSERT_TRUE(testutil::waitUntil([&] { return !scheduler.isBusy(); }));
}

// A recompute that comes after a fire time has been reached but before the tick that
// handles it (a sync, an edit within the task, the scheduler's start) leaves that fire
// to the tick. A fire time reached longer ago moves on without a pop-up, and so does
// one that an edit of the reminder itself has made wrong.
TEST_F(SchedulerTest, RecomputeBeforeTheTickKeepsAFireJustReached) {
  app::alarm::RepeatRule onceRule;
  onceRule.date = local("2025-03-10 00:00");
  const QString once = onceRule.toConfigJson();
  const QString daily = QStringLiteral("{}");
  enum class Trigger { sync, siblingEdit, ownNameEdit, ownTimeEdit, start };
  struct Case {
    const char* name;
    int64_t type;
    QString config;
    Trigger trigger;
    const char* at;  // the recompute runs half a second after this
    bool fires;      // the 08:00 pop-up, given exactly once
    const char* next;
    int64_t advance = 0;  // a lead has given its early fire before
  };
  const Case cases[] = {
      {"sync", app::alarm::RepeatType::daily, daily, Trigger::sync, "2025-03-10 08:00:00", true, "2025-03-11 08:00:00"},
      {"edit of another reminder", app::alarm::RepeatType::daily, daily, Trigger::siblingEdit, "2025-03-10 08:00:00", true,
       "2025-03-11 08:00:00"},
      {"edit of its name", app::alarm::RepeatType::daily, daily, Trigger::ownNameEdit, "2025-03-10 08:00:00", true,
       "2025-03-11 08:00:00"},
      {"scheduler start", app::alarm::RepeatType::daily, daily, Trigger::start, "2025-03-10 08:00:00", true,
       "2025-03-11 08:00:00"},
      {"once, sync", app::alarm::RepeatType::once, once, Trigger::sync, "2025-03-10 08:00:00", true, "none"},
      {"sync at the end of the grace", app::alarm::RepeatType::daily, daily, Trigger::sync, "2025-03-10 08:01:00", true,
       "2025-03-11 08:00:00"},
      {"sync past the grace", app::alarm::RepeatType::daily, daily, Trigger::sync, "2025-03-10 08:01:01", false,
       "2025-03-11 08:00:00"},
      {"once, sync past the grace", app::alarm::RepeatType::once, once, Trigger::sync, "2025-03-10 08:01:01", false, "none"},
      {"start hours later", app::alarm::RepeatType::daily, daily, Trigger::start, "2025-03-10 11:00:00", false,
       "2025-03-11 08:00:00"},
      {"edit of its time", app::alarm::RepeatType::daily, daily, Trigger::ownTimeEdit, "2025-03-10 08:00:00", false,
       "2025-03-10 08:30:00"},
      {"due time after the early fire, sync", app::alarm::RepeatType::daily, daily, Trigger::sync, "2025-03-10 08:00:00",
       true, "2025-03-11 07:50:00", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.setLocal(local("2025-03-10 07:00:00"));
    const Task t = addTask(QString::fromLatin1(c.name), c.type, c.config);
    const Reminder r = await(dao->addReminder(t.id, QStringLiteral("08:00"), c.advance));
    const Reminder sibling = await(dao->addReminder(t.id, QStringLiteral("09:00")));
    if (c.advance > 0) {
      clock.setLocal(local("2025-03-10 07:50:00"));
      await(dao->advanceReminder(r.id));
    }
    ASSERT_EQ(localText(reminder(r.id).nextFireAt), "2025-03-10 08:00:00");

    const QDateTime at = local(c.at).addMSecs(500);
    clock.setLocal(at);
    AlarmScheduler gate(clock);
    AlarmScheduler* ticking = scheduler.get();
    switch (c.trigger) {
      case Trigger::sync: await(dao->recomputeAllNextFire()); break;
      case Trigger::siblingEdit: await(dao->updateReminder(sibling.id, QStringLiteral("09:15"), 0, {})); break;
      case Trigger::ownNameEdit: await(dao->updateReminder(r.id, r.time, r.advance, QStringLiteral("named"))); break;
      case Trigger::ownTimeEdit: await(dao->updateReminder(r.id, QStringLiteral("08:30"), 0, {})); break;
      case Trigger::start:
        gate.bindDao(dao);
        gate.setWindowOpener(opener);
        reminder(r.id);  // the worker runs jobs in order: the start's recompute is done
        ticking = &gate;
        break;
    }
    runPassAt(*ticking, clock, at.addSecs(1));
    runPassAt(*ticking, clock, at.addSecs(2));
    EXPECT_EQ(firesOf(*opener, r.id),
              c.fires ? std::vector<std::string>{r.id.toStdString() + "@2025-03-10 08:00:00"}
                      : std::vector<std::string>{});
    EXPECT_EQ(localText(reminder(r.id).nextFireAt), c.next);
  }
}

// A task that leaves the active status after its fire time was reached gives no
// pop-up, also when a recompute follows before the tick; made active again, it fires
// at its next occurrence.
TEST_F(SchedulerTest, TaskCompletedOrRecycledAfterItsFireTimeDoesNotFire) {
  struct Case {
    const char* name;
    std::vector<int64_t> statuses;  // set one after another before the recompute
    const char* next;
  };
  const Case cases[] = {
      {"completed", {1}, "none"},
      {"recycled", {2}, "none"},
      {"completed and made active again", {1, 0}, "2025-03-11 08:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.setLocal(local("2025-03-10 07:00:00"));
    const Task t = addTask(QString::fromLatin1(c.name), app::alarm::RepeatType::daily);
    const Reminder r = await(dao->addReminder(t.id, QStringLiteral("08:00")));
    QDateTime at = local("2025-03-10 08:00:00");
    for (int64_t status : c.statuses) {
      at = at.addMSecs(200);
      clock.setLocal(at);
      await(dao->setTaskStatus(t.id, status));
    }
    clock.setLocal(at.addMSecs(200));
    await(dao->recomputeAllNextFire());
    runPassAt(*scheduler, clock, local("2025-03-10 08:00:01"));
    EXPECT_TRUE(firesOf(*opener, r.id).empty());
    EXPECT_EQ(localText(reminder(r.id).nextFireAt), c.next);
  }
}

// A write that lands after a pass has read its due reminders and before it moves the
// fired one on (an edit, a snooze, a pull) is not undone or skipped by the move: the
// fire time it wrote stays. Without such a write the reminder moves on as before.
TEST_F(SchedulerTest, AWriteBetweenThePassesQueryAndItsAdvanceKeepsItsFire) {
  // Queues the write on the worker right before the pass's advance of the reminder.
  class WritingSource : public DaoSchedulerSource {
   public:
    using DaoSchedulerSource::DaoSchedulerSource;
    QFuture<std::optional<Task>> advanceFired(const Reminder& r) override {
      if (write) std::exchange(write, {})();
      return DaoSchedulerSource::advanceFired(r);
    }
    std::function<void()> write;
  };
  struct Case {
    const char* name;
    std::function<void(app::alarm::AlarmDao&, const Reminder&)> write;
    const char* next;
    std::vector<std::string> fires;  // the pop-ups of 08:00 and of the passes after it, up to 08:31
  };
  const Case cases[] = {
      {"nothing", nullptr, "2025-03-11 08:00:00", {"2025-03-10 08:00:00"}},
      {"its time moved to 08:30", [](app::alarm::AlarmDao& d, const Reminder& r) { d.updateReminder(r.id, QStringLiteral("08:30"), 0, {}); },
       "2025-03-11 08:30:00", {"2025-03-10 08:00:00", "2025-03-10 08:30:00"}},
      {"its name edited", [](app::alarm::AlarmDao& d, const Reminder& r) { d.updateReminder(r.id, r.time, 0, QStringLiteral("n")); },
       "2025-03-11 08:00:00", {"2025-03-10 08:00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [t, r] = dailyAtEight(c.name);
    auto source = std::make_shared<WritingSource>(dao);
    if (c.write) source->write = [this, &c, r] { c.write(*dao, r); };
    AlarmScheduler pass(clock);
    pass.setSource(source);
    pass.setWindowOpener(opener);
    runPassAt(pass, clock, local("2025-03-10 08:00:00"));
    runPassAt(pass, clock, local("2025-03-10 08:30:00"));
    runPassAt(pass, clock, local("2025-03-10 08:31:00"));
    EXPECT_EQ(fireTimes(), c.fires);
    EXPECT_EQ(localText(reminder(r.id).nextFireAt), c.next);
    await(dao->setTaskStatus(t.id, app::alarm::task_status::completed));
  }
}

// A pull of the task between its early pop-up and its due time (another device renamed
// it) keeps the reminder's fire state: the early pop-up is not given again, the due
// one comes. A pull that completes the task silences it; one that changes the time
// moves the fire.
TEST_F(SchedulerTest, APullBetweenTheEarlyFireAndTheDueTimeKeepsTheFireState) {
  struct Case {
    const char* name;
    std::function<void(Json& data)> edit;  // of the pulled task record
    std::vector<std::string> fires;
    const char* next;
  };
  const Case cases[] = {
      {"renamed", [](Json& d) { d["title"] = "renamed"; }, {"2025-03-10 07:50:00", "2025-03-10 08:00:00"},
       "2025-03-11 07:50:00"},
      {"completed", [](Json& d) { d["status"] = 1; }, {"2025-03-10 07:50:00"}, "none"},
      {"time moved to 09:00", [](Json& d) { d["reminders"][0]["time"] = "09:00"; },
       {"2025-03-10 07:50:00", "2025-03-10 08:50:00"}, "2025-03-10 09:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [t, r] = dailyAtEight(c.name, 10);
    passAt("2025-03-10 07:50:00");
    clock.setLocal(local("2025-03-10 07:55:00"));
    pullTask(*db, t.id, localSec("2025-03-10 07:55:00"), c.edit);
    await(dao->recomputeAllNextFire());  // as every sync cycle ends
    passAt("2025-03-10 07:55:01");
    passAt("2025-03-10 08:00:00");
    passAt("2025-03-10 08:50:00");
    EXPECT_EQ(fireTimes(), c.fires);
    EXPECT_EQ(localText(reminder(r.id).nextFireAt), c.next);
    await(dao->setTaskStatus(t.id, app::alarm::task_status::completed));
  }
}

// A lead set inside its own window — a daily 08:00 without a lead given 5 minutes at
// 07:55, here or pulled from another device — places the early fire at once: its pop-up
// comes at the next pass, the due one at 08:00.
TEST_F(SchedulerTest, ALeadSetInsideItsWindowGivesTheEarlyPopupAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const Task&, const Reminder&)> edit;
  };
  const Case cases[] = {
      {"here", [this](const Task&, const Reminder& r) { await(dao->updateReminder(r.id, r.time, 5, r.name)); }},
      {"pulled",
       [this](const Task& t, const Reminder&) {
         pullTask(*db, t.id, localSec("2025-03-10 07:55:00"), [](Json& d) { d["reminders"][0]["advance"] = 5; });
         await(dao->recomputeAllNextFire());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [t, r] = dailyAtEight(c.name);
    passAt("2025-03-10 07:30:00");
    clock.setLocal(local("2025-03-10 07:55:00"));
    c.edit(t, reminder(r.id));
    passAt("2025-03-10 07:55:01");
    passAt("2025-03-10 08:00:00");
    EXPECT_EQ(fireTimes(), (std::vector<std::string>{"2025-03-10 07:55:00", "2025-03-10 08:00:00"}));
    EXPECT_EQ(localText(reminder(r.id).nextFireAt), "2025-03-11 07:55:00");
    await(dao->setTaskStatus(t.id, app::alarm::task_status::completed));
  }
}

// A source whose answers the test hands out.
class FakeSource : public app::alarm::AlarmSchedulerSource {
 public:
  QFuture<std::vector<Reminder>> dueReminders(int64_t nowSec) override {
    queries.push_back(nowSec);
    if (unreadable)
      return QtFuture::makeExceptionalFuture<std::vector<Reminder>>(std::make_exception_ptr(
          app::db::DbError(app::db::DbError::Kind::Sqlite, QStringLiteral("cannot open the database file: unable to open database file (code 14)"), 14)));
    if (!holdQueries) return QtFuture::makeReadyFuture(due);
    held = std::make_shared<QPromise<std::vector<Reminder>>>();
    held->start();
    return held->future();
  }
  QFuture<std::optional<Task>> advanceFired(const Reminder& r) override {
    advanced << r.id;
    if (failing.contains(r.id))
      return QtFuture::makeExceptionalFuture<std::optional<Task>>(
          std::make_exception_ptr(app::db::DbError(app::db::DbError::Kind::Sqlite, QStringLiteral("boom"))));
    return QtFuture::makeReadyFuture(tasks.value(r.taskId));
  }
  void release() {
    held->addResult(due);
    held->finish();
  }

  std::vector<Reminder> due;
  QHash<QString, std::optional<Task>> tasks;
  QSet<QString> failing;
  bool holdQueries = false;
  bool unreadable = false;  // every query fails as a database that cannot be opened
  std::shared_ptr<QPromise<std::vector<Reminder>>> held;
  std::vector<int64_t> queries;
  QStringList advanced;
};

Reminder dueReminder(const char* id, const char* taskId) {
  Reminder r;
  r.id = QString::fromLatin1(id);
  r.taskId = QString::fromLatin1(taskId);
  r.nextFireAt = 1;
  return r;
}

Task liveTask(const char* id) {
  Task t;
  t.id = QString::fromLatin1(id);
  return t;
}

TEST(AlarmSchedulerPasses, SlowPassSkipsExpiriesUntilItEnds) {
  vorlenta::ManualClock clock(1000000);
  auto source = std::make_shared<FakeSource>();
  source->due = {dueReminder("r1", "t1")};
  source->tasks[QStringLiteral("t1")] = liveTask("t1");
  source->holdQueries = true;
  AlarmScheduler scheduler(clock);
  scheduler.setSource(source);
  QStringList fired;
  scheduler.setOnFire([&](const Reminder& r, const Task&) { fired << r.id; });

  EXPECT_TRUE(scheduler.tick());
  clock.advanceMs(1000);
  EXPECT_FALSE(scheduler.tick());  // the pass still waits for the database
  clock.advanceMs(1000);
  EXPECT_FALSE(scheduler.tick());
  EXPECT_EQ(scheduler.skippedTicks(), 2);
  EXPECT_EQ(source->queries.size(), 1u);

  source->release();
  ASSERT_TRUE(testutil::waitUntil([&] { return !scheduler.isBusy(); }));
  ASSERT_FALSE(fired.isEmpty());
  source->holdQueries = false;
  EXPECT_TRUE(scheduler.tick());  // the next expiry runs normally
  ASSERT_TRUE(testutil::waitUntil([&] { return !scheduler.isBusy(); }));
  EXPECT_EQ(source->queries, (std::vector<int64_t>{1000, 1002}));
}

TEST(AlarmSchedulerPasses, OneFailingReminderDoesNotStopThePass) {
  vorlenta::ManualClock clock(0);
  auto source = std::make_shared<FakeSource>();
  source->due = {dueReminder("r1", "t1"), dueReminder("r2", "missing"), dueReminder("r3", "t3")};
  source->tasks[QStringLiteral("t1")] = liveTask("t1");
  source->tasks[QStringLiteral("t3")] = liveTask("t3");
  source->failing = {QStringLiteral("r1")};
  AlarmScheduler scheduler(clock);
  scheduler.setSource(source);
  QStringList fired;
  scheduler.setOnFire([&](const Reminder& r, const Task&) {
    fired << r.id;
    throw std::runtime_error("window failed");  // the opener's failure stays its own
  });
  int passes = 0;
  QObject::connect(&scheduler, &AlarmScheduler::passFinished, [&] { ++passes; });
  ASSERT_TRUE(scheduler.tick());
  ASSERT_TRUE(testutil::waitUntil([&] { return passes == 1; }));
  EXPECT_EQ(source->advanced, (QStringList{"r1", "r2", "r3"}));
  EXPECT_EQ(fired, QStringList{"r3"});
  EXPECT_FALSE(scheduler.isBusy());
}

// A database that cannot be opened: one log line, then tries at growing intervals (not
// every second) until it reads again, which is logged once and ends the wait.
TEST(AlarmSchedulerPasses, UnreadableDatabaseIsTriedAgainAtGrowingIntervals) {
  LogInTempRoot log;
  vorlenta::ManualClock clock(0);
  auto source = std::make_shared<FakeSource>();
  source->unreadable = true;
  source->due = {dueReminder("r1", "t1")};
  source->tasks[QStringLiteral("t1")] = liveTask("t1");
  AlarmScheduler scheduler(clock);
  scheduler.setSource(source);
  QStringList fired;
  scheduler.setOnFire([&](const Reminder& r, const Task&) { fired << r.id; });

  // One expiry a second for ten minutes: the expiries at which the database was tried.
  auto run = [&](int seconds) {
    std::vector<int> tried;
    for (int i = 0; i < seconds; ++i) {
      const size_t before = source->queries.size();
      scheduler.tick();
      EXPECT_TRUE(testutil::waitUntil([&] { return !scheduler.isBusy(); }));
      if (source->queries.size() > before) tried.push_back(i);
    }
    return tried;
  };
  const std::vector<int> tried = run(600);
  ASSERT_GE(tried.size(), 8u);
  EXPECT_EQ(std::vector<int>(tried.begin(), tried.begin() + 8), (std::vector<int>{0, 1, 3, 7, 15, 31, 63, 123}));
  EXPECT_LE(tried.size(), 16u);
  EXPECT_TRUE(scheduler.waitingForDatabase());
  EXPECT_EQ(log.linesWith("scheduler tick failed"), 1);
  EXPECT_EQ(log.linesWith("(code 14)"), 1);

  // It reads again: the next try fires the reminder, one line says so, and expiries run
  // every second again.
  source->unreadable = false;
  const std::vector<int> after = run(61);
  ASSERT_FALSE(after.empty());
  ASSERT_FALSE(fired.isEmpty());
  EXPECT_FALSE(scheduler.waitingForDatabase());
  EXPECT_EQ(after.size(), size_t(61 - after.front()));
  EXPECT_EQ(log.linesWith("can be read again"), 1);

  // Failing again is a new state: one more line. A new source is tried at once.
  source->unreadable = true;
  run(5);
  EXPECT_EQ(log.linesWith("scheduler tick failed"), 2);
  auto other = std::make_shared<FakeSource>();
  scheduler.setSource(other);
  run(1);
  EXPECT_EQ(other->queries.size(), 1u);
}

TEST(AlarmSchedulerPasses, NoSourceNoPass) {
  vorlenta::ManualClock clock(0);
  AlarmScheduler scheduler(clock);
  EXPECT_FALSE(scheduler.tick());
  EXPECT_FALSE(scheduler.isBusy());
}

}  // namespace
