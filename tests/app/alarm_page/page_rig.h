/*
 * Builds the chain of clock, database, dao and page state for each test, then opens the page on
 * top of it when asked. A test seeds data through the dao helpers, calls openPage, and calls
 * settle again after later changes, because the state and widgets catch up through the event loop.
 * The page and state hold plain pointers to parts of the rig, so teardown runs from the page down
 * to the database.
 */
#pragma once
// The reminders page over an in-memory database with a manual clock, for the widget
// tests: opening the page with its services and seeding tasks.
#include "app/alarm/alarm_test_support.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/modules/alarm/page/alarm_page.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "support/qt_test_util.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace page_test {

using namespace app::alarm;
using alarm_test::await;
using alarm_test::local;

class PageRig : public ::testing::Test {
 protected:
  // The order follows the dependencies: the clock is set before the database opens with its
  // address, and the dao exists before the state is bound to it.
  void SetUp() override {
    clock.setLocal(local("2026-03-05 09:00:00"));
    app::db::OpenOptions options;
    options.clock = &clock;
    db = app::db::openInMemoryDatabase(options);
    dao = std::make_shared<AlarmDao>(db, AlarmDaoServices{&clock, nullptr, nullptr});
    state = std::make_unique<AlarmPageState>(clock);
    state->bindDao(dao);
    prefs = &app::SharedPreferences::getInstance();
    state->setPreferences(prefs);
  }
  // The page goes first because its services hold a raw pointer to the state. Events still posted
  // are drained while the database is held, and only then is it released.
  void TearDown() override {
    page.reset();
    state.reset();
    dao.reset();
    testutil::drainEvents();
    db.reset();
  }
  void openPage(std::function<std::optional<QString>()> pending = nullptr,
                std::function<void(AlarmPageServices&)> more = nullptr) {
    AlarmPageServices s;
    s.takePendingTaskId = std::move(pending);
    s.state = state.get();
    s.dao = [this] { return dao; };
    s.prefs = prefs;
    s.clock = &clock;
    // Runs after the defaults are filled in and before the page is built, so a test can replace
    // any of the services.
    if (more) more(s);
    page = std::make_unique<AlarmPage>(s);
    page->resize(1400, 860);
    page->show();
    settle();
  }
  // Waits until the page state holds the tasks and reminders the database holds, and the
  // open page its categories and groups (their streams deliver on the event loop), then
  // lets the widgets take what was posted.
  void settle() {
    EXPECT_TRUE(testutil::waitUntil([&] {
      const vorlenta::Clock* c = &clock;
      return db->runSync([&, c](app::db::Executor& x) {
        AlarmStore s(x, *c);
        // Before a page is open, only tasks and reminders are compared; the categories and groups
        // are read from the page itself. A timeout records a failure but lets the test go on.
        return s.liveTasks() == state->tasks() && s.allRemindersBySort() == state->reminders() &&
               (!page || (s.categories() == page->data().categories() && s.allLiveGroups() == page->data().groups()));
      });
    })) << "the page state never caught up with the database";
    testutil::drainEvents();
    // The pause gives short timers a chance to fire, and the second drain handles what they
    // posted.
    QTest::qWait(30);
    testutil::drainEvents();
  }
  app::db::Task addTask(const QString& title, const QString& category, std::optional<QString> group = {},
                        int64_t priority = 0) {
    NewTask t;
    t.categoryId = category;
    t.title = title;
    t.groupId = std::move(group);
    t.priority = priority;
    t.repeatType = 1;  // daily
    return await(dao->addTask(t));
  }
  // The time is "HH:mm". The next fire time is recomputed after the reminder is stored, since the
  // calculation has to see it.
  void remind(const app::db::Task& t, const char* hm) {
    await(dao->addReminder(t.id, QString::fromLatin1(hm)));
    await(dao->recomputeTaskNextFire(t.id));
  }
  // A category "工作" with two groups (one named with 500 characters), ungrouped,
  // pinned, prioritised, reminded and unreminded tasks.
  QString seed() {
    const QString cat = await(dao->addCategory(QStringLiteral("工作"), QStringLiteral("💼"))).id;
    const QString g1 = await(dao->addGroup(cat, QStringLiteral("项目A"))).id;
    const QString g2 = await(dao->addGroup(cat, QString(500, QChar(u'长')))).id;
    // The clock stands at 09:00, so 10:30 is still ahead today while the 08:00 reminder below has
    // already passed.
    remind(addTask(QStringLiteral("写周报"), cat, g1, 4), "10:30");
    remind(addTask(QStringLiteral("评审设计稿"), cat, g1, 2), "08:00");
    // The tags are part of the title; a widget that reads it as rich text would drop them and show
    // bold text.
    remind(addTask(QStringLiteral("整理 <b>文档</b>"), cat, g2), "15:00");
    addTask(QStringLiteral("没有提醒的任务"), cat);
    const auto pinned = addTask(QStringLiteral("置顶的任务"), cat, {}, 3);
    await(dao->togglePin(pinned.id, true));
    remind(pinned, "09:30");
    const auto done = addTask(QStringLiteral("已经完成的事"), cat);
    // Status 1 marks the finished task, status 2 the two deleted ones. They are created as
    // ordinary tasks first and changed in a second step.
    await(dao->setTaskStatus(done.id, 1));
    const auto gone = addTask(QStringLiteral("删掉的事"), cat);
    await(dao->setTaskStatus(gone.id, 2));
    const auto gone2 = addTask(QStringLiteral("默认分类里删掉的"), QStringLiteral("sys_default"));
    await(dao->setTaskStatus(gone2.id, 2));
    await(dao->saveDetail(addTask(QStringLiteral("买牛奶"), cat).id,
                          QStringLiteral("[{\"insert\":\"记得下班路上去超市买两盒牛奶和一些面包，还有周末的水果\\n\"}]"),
                          QStringLiteral("[]")));
    return cat;
  }

  // Declared first so that it is destroyed last: the database, dao and state are all given this
  // clock.
  vorlenta::ManualClock clock;
  std::shared_ptr<app::db::AppDatabase> db;
  std::shared_ptr<AlarmDao> dao;
  std::unique_ptr<AlarmPageState> state;
  // The shared instance, not owned by the rig, so teardown leaves it alone.
  app::SharedPreferences* prefs = nullptr;
  std::unique_ptr<AlarmPage> page;
};

}  // namespace page_test
