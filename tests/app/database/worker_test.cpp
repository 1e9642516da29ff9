// The worker: results on the caller's thread, nested transactions, watched queries
// and change signals that follow commits, and closing.

#include "db_test_util.h"

#include "support/qt_test_util.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include "common/futures.h"

using namespace app::db;

namespace {

TasksCompanion newTask(const QString& id) {
  return TasksCompanion::insert({.id = id, .title = "T " + id, .categoryId = "sys_default", .createdAt = 1, .updatedAt = 1});
}

std::vector<QString> taskIds(Executor& x) {
  std::vector<QString> ids;
  for (const Task& t : x.selectRows<TasksTable>({}, {}, QStringLiteral("\"id\""))) ids.push_back(t.id);
  return ids;
}

class Worker : public ::testing::Test {
 protected:
  // Watches the task ids (into `seen`) and the change signal (into `changed`); returns
  // once the first delivery is in.
  void watchTasks() {
    watch = db->watch(taskIds, &receiver, [this](const std::vector<QString>& ids) { seen.push_back(ids); });
    QObject::connect(db.get(), &AppDatabase::tablesChanged, &receiver,
                     [this](const QStringList& tables) { changed.push_back(tables); });
    ASSERT_TRUE(testutil::waitUntil([&] { return seen.size() == 1; }));
  }
  // Gives whatever is on its way a chance to arrive: a round trip of the worker, then
  // the event loop.
  void settle() {
    db->runSync([](Executor&) {});
    testutil::drainEvents();
    QThread::msleep(20);
    testutil::drainEvents();
  }

  std::shared_ptr<AppDatabase> db = openInMemoryDatabase(dbtest::fastOptions());
  QObject receiver;
  std::vector<std::vector<QString>> seen;
  std::vector<QStringList> changed;
  WatchHandle watch;
};

TEST_F(Worker, RunsOffTheCallingThreadAndAnswersOnIt) {
  QThread* caller = QThread::currentThread();
  std::atomic<bool> ranElsewhere{false};
  QThread* answeredOn = nullptr;
  int answer = 0;
  db->run([&](Executor& x) {
      ranElsewhere = QThread::currentThread() != caller;
      x.insert(newTask("a"));
      return int(x.count<TasksTable>());
    }) | vorlenta::futures::then(&receiver, [&](int n) {
    answeredOn = QThread::currentThread();
    answer = n;
  });
  ASSERT_TRUE(testutil::waitUntil([&] { return answer != 0; }));
  EXPECT_TRUE(ranElsewhere);
  EXPECT_EQ(answeredOn, caller);
  EXPECT_EQ(answer, 1);

  // Errors arrive as DbError; a blocking call from the worker itself is refused.
  QString failure;
  db->run([](Executor& x) { x.execute(QStringLiteral("INSERT INTO nowhere VALUES (1)")); })
      | vorlenta::futures::onFailed(&receiver, [&](const DbError& e) { failure = e.message(); });
  ASSERT_TRUE(testutil::waitUntil([&] { return !failure.isEmpty(); }));
  EXPECT_TRUE(failure.contains("nowhere"));
  auto self = db;
  EXPECT_THROW(db->runSync([self](Executor&) { self->runSync([](Executor&) {}); }), DbError);
}

TEST_F(Worker, NestedTransactionsRollBackOnlyTheFailingBody) {
  db->runSync([](Executor& x) {
    x.transaction([&] {
      x.insert(newTask("a"));
      try {
        x.transaction([&] {
          x.insert(newTask("b"));
          x.insert(newTask("a"));  // duplicate key
        });
      } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbError::Kind::Constraint);
      }
      x.insert(newTask("c"));
    });
  });
  EXPECT_EQ(db->runSync(taskIds), (std::vector<QString>{"a", "c"}));

  EXPECT_THROW(db->transaction([](Executor& x) {
                   x.insert(newTask("d"));
                   throw std::runtime_error("body failed");
                 }).waitForFinished(),
               DbError);
  EXPECT_EQ(db->runSync(taskIds), (std::vector<QString>{"a", "c"}));
}

TEST_F(Worker, WatchedQueriesFollowCommitsNotRollbacks) {
  ASSERT_NO_FATAL_FAILURE(watchTasks());
  EXPECT_TRUE(seen[0].empty());

  // Inside an open transaction nothing is delivered, even with the event loop running.
  // The transaction stays open until the test has looked (the limit only ends a hung
  // test: on a loaded machine the look can take seconds).
  std::atomic<bool> inserted{false}, checked{false};
  auto pending = db->transaction([&](Executor& x) {
    x.insert(newTask("a"));
    inserted = true;
    for (int i = 0; i < 6000 && !checked; ++i) QThread::msleep(5);
  });
  ASSERT_TRUE(testutil::waitUntil([&] { return inserted.load(); }));
  testutil::drainEvents();
  QThread::msleep(20);
  testutil::drainEvents();
  EXPECT_EQ(seen.size(), 1u);
  checked = true;
  ASSERT_TRUE(testutil::waitUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[1], (std::vector<QString>{"a"}));
  ASSERT_TRUE(testutil::waitUntil([&] { return changed.size() == 1; }));
  EXPECT_EQ(changed[0], QStringList{"tasks"});

  // A rolled-back write and a write to a table the query does not read: no delivery.
  db->transaction([](Executor& x) {
      x.insert(newTask("b"));
      throw DbError(DbError::Kind::InvalidData, "no");
    }) | vorlenta::futures::onFailed([](const DbError&) {});
  db->runSync([](Executor& x) { x.insert(PendingDeletesCompanion{.serverRef = "s", .kind = "image"}); });
  settle();
  EXPECT_EQ(seen.size(), 2u);

  // A delete of every row (no WHERE) is a change like any other.
  db->runSync([](Executor& x) { x.deleteWhere<TasksTable>({}); });
  ASSERT_TRUE(testutil::waitUntil([&] { return seen.size() == 3; }));
  EXPECT_TRUE(seen[2].empty());

  // A cancelled watch hears nothing more.
  watch.cancel();
  db->runSync([](Executor& x) { x.insert(newTask("z")); });
  settle();
  EXPECT_EQ(seen.size(), 3u);
}

// A savepoint that rolls back must not hide the changes its enclosing transaction
// makes afterwards to the same table.
TEST_F(Worker, ACommitAfterARolledBackSavepointStillNotifies) {
  ASSERT_NO_FATAL_FAILURE(watchTasks());

  db->runSync([](Executor& x) {
    x.transaction([&] {
      try {
        x.transaction([&] {
          x.insert(newTask("b"));
          throw DbError(DbError::Kind::InvalidData, "inner body failed");
        });
      } catch (const DbError&) {
      }
      x.insert(newTask("c"));
    });
  });
  ASSERT_TRUE(testutil::waitUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[1], (std::vector<QString>{"c"}));
  ASSERT_TRUE(testutil::waitUntil([&] { return changed.size() == 1; }));
  EXPECT_EQ(changed[0], QStringList{"tasks"});
}

// While a hold lives, commits are announced to nobody; when the last of nested holds
// ends, the tables changed meanwhile are announced once and each watched query runs
// once more; afterwards commits are announced as before.
TEST_F(Worker, HeldChangesAreAnnouncedOnceWhenTheLastHoldEnds) {
  ASSERT_NO_FATAL_FAILURE(watchTasks());
  ChangeHold outer = holdChanges(db);
  {
    ChangeHold inner = holdChanges(db);
    for (const char* id : {"a", "b", "c"}) db->runSync([id](Executor& x) { x.insert(newTask(id)); });
    db->runSync([](Executor& x) { x.insert(PendingDeletesCompanion{.serverRef = "s", .kind = "image"}); });
  }
  settle();
  EXPECT_EQ(seen.size(), 1u) << "the outer hold still holds";
  EXPECT_TRUE(changed.empty());

  outer.release();
  ASSERT_TRUE(testutil::waitUntil([&] { return seen.size() == 2 && changed.size() == 1; }));
  settle();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (std::vector<QString>{"a", "b", "c"}));
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], (QStringList{"pending_deletes", "tasks"}));

  db->runSync([](Executor& x) { x.insert(newTask("d")); });
  ASSERT_TRUE(testutil::waitUntil([&] { return seen.size() == 3 && changed.size() == 2; }));
}

TEST_F(Worker, AWatchStopsWithItsContext) {
  int deliveries = 0;
  auto context = std::make_unique<QObject>();
  WatchHandle watch = db->watch(taskIds, context.get(), [&](const std::vector<QString>&) { ++deliveries; });
  ASSERT_TRUE(testutil::waitUntil([&] { return deliveries == 1; }));
  db->runSync([](Executor& x) { x.insert(newTask("a")); });
  context.reset();  // whatever was in flight for it is dropped
  db->runSync([](Executor& x) { x.insert(newTask("b")); });
  settle();
  EXPECT_EQ(deliveries, 1);
}

// The last reference to a database may go away on its own worker (a job or a
// continuation that kept it alive): the jobs already queued still run and the
// worker ends by itself instead of waiting for itself.
TEST(WorkerLifetime, TheLastReferenceMayBeDroppedInsideAJob) {
  auto db = openInMemoryDatabase(dbtest::fastOptions());
  std::atomic<bool> release{false};
  auto first = db->run([keep = db, &release](Executor& x) {
    while (!release) QThread::msleep(1);
    x.insert(newTask("a"));
  });
  auto second = db->run([](Executor& x) { return x.count<TasksTable>(); });
  auto later = db->run([](Executor& x) { return x.count<TasksTable>(); });
  std::weak_ptr<AppDatabase> weak = db;
  db.reset();  // the first job now holds the only reference
  release = true;
  first.waitForFinished();
  EXPECT_EQ(second.result(), 1);
  EXPECT_EQ(later.result(), 1);
  EXPECT_TRUE(testutil::waitUntil([&] { return weak.expired(); }));
}

TEST_F(Worker, ClosingRunsQueuedJobsAndRefusesLaterOnes) {
  auto queued = db->run([](Executor& x) {
    x.insert(newTask("a"));
    return x.count<TasksTable>();
  });
  db->close().waitForFinished();
  EXPECT_EQ(queued.result(), 1);
  EXPECT_TRUE(db->isClosed());
  try {
    db->runSync([](Executor& x) { x.count<TasksTable>(); });
    ADD_FAILURE() << "ran after close";
  } catch (const DbError& e) {
    EXPECT_EQ(e.kind(), DbError::Kind::Closed);
  }
}

}  // namespace
