// Future helpers: outcomes of finished futures, steps in order (a list, a queue per
// key), and the failure log of background work.
#include <gtest/gtest.h>

#include <QObject>
#include <QPromise>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/futures.h"
#include "support/qt_test_util.h"

namespace futures = vorlenta::futures;

namespace {

template <class T>
QFuture<T> cancelledFuture() {
  QPromise<T> p;
  QFuture<T> f = p.future();
  p.start();
  f.cancel();
  p.finish();
  return f;
}

template <class T>
QString failureOf(QFuture<T> f, const char* noResult = "operation cancelled") {
  try {
    futures::takeResult(f, noResult);
  } catch (...) {
    return futures::errorText(std::current_exception());
  }
  return QStringLiteral("<no failure>");
}

}  // namespace

TEST(Futures, TakeResultGivesTheValueOrTheFailure) {
  EXPECT_EQ(futures::takeResult(futures::readyFuture(7)), 7);
  EXPECT_EQ(failureOf(futures::settledFuture<int>([]() -> int { throw std::runtime_error("boom"); })), "boom");
  EXPECT_EQ(failureOf(futures::settledFuture<void>([] { throw 42; })), "unknown error");
  EXPECT_EQ(failureOf(cancelledFuture<int>()), "operation cancelled");
  EXPECT_EQ(failureOf(cancelledFuture<void>()), "operation cancelled");
  EXPECT_EQ(failureOf(cancelledFuture<int>(), "cancelled"), "cancelled");
}

// The one reader of a large answer moves it out: the callback runs once, with the whole
// value, also after the promise that fed it has gone; failures read as with takeResult.
TEST(Futures, MoveResultMovesTheValueOutOfTheOnlyReader) {
  int calls = 0;
  std::vector<int> got;
  {
    QPromise<std::vector<int>> promise;
    QFuture<std::vector<int>> f = promise.future();
    futures::whenDone(f, [&](QFuture<std::vector<int>> done) {
      ++calls;
      got = futures::moveResult(done);
    });
    promise.start();
    promise.addResult(std::vector<int>(1000, 5));
    promise.finish();
    ASSERT_TRUE(testutil::waitUntil([&] { return calls > 0; }));
  }  // the promise goes away after the read
  testutil::drainEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, std::vector<int>(1000, 5));

  QString failure;
  try {
    futures::moveResult(cancelledFuture<int>(), "cancelled");
  } catch (...) {
    failure = futures::errorText(std::current_exception());
  }
  EXPECT_EQ(failure, "cancelled");
}

TEST(Futures, StepsRunInOrderAndStopAtTheFirstFailure) {
  QStringList ran;
  auto step = [&ran](const QString& name, bool fail) -> futures::Step {
    return [&ran, name, fail](futures::Next next) {
      ran << name;
      next(fail ? std::make_exception_ptr(std::runtime_error(name.toStdString())) : nullptr);
    };
  };
  EXPECT_EQ(failureOf(futures::runSteps({step("a", false), step("b", true), step("c", false)})), "b");
  EXPECT_EQ(ran, QStringList({"a", "b"}));

  ran.clear();
  QFuture<void> done = futures::runSteps({step("a", false), futures::awaitStep<int>([] {
                                            return futures::readyFuture(1);
                                          }),
                                          step("c", false)});
  ASSERT_TRUE(testutil::waitUntil([&] { return done.isFinished(); }));
  EXPECT_EQ(failureOf(done), "<no failure>");
  EXPECT_EQ(ran, QStringList({"a", "c"}));
}

// The saves of one record: a later step waits for an earlier, slower one, whose answer
// is settled before the later step starts; a step that throws fails only its own answer;
// another key does not wait.
TEST(Futures, AQueueRunsTheStepsOfOneKeyInTurn) {
  futures::SerialQueue queue;
  QStringList ran;
  QPromise<void> slow;
  slow.start();
  QFuture<void> a = queue.enqueue(QStringLiteral("doc"), [&] {
    ran << QStringLiteral("a");
    return slow.future();
  });
  QFuture<void> b = queue.enqueue(QStringLiteral("doc"), [&]() -> QFuture<void> {
    ran << (a.isFinished() ? QStringLiteral("b after a") : QStringLiteral("b too early"));
    throw std::runtime_error("b failed");
  });
  QFuture<void> c = queue.enqueue(QStringLiteral("doc"), [&] {
    ran << QStringLiteral("c");
    return QtFuture::makeReadyFuture();
  });
  QFuture<void> other = queue.enqueue(QStringLiteral("other"), [&] {
    ran << QStringLiteral("other");
    return QtFuture::makeReadyFuture();
  });
  testutil::drainEvents();
  EXPECT_EQ(ran, QStringList({"a", "other"}));
  EXPECT_TRUE(other.isFinished());
  EXPECT_TRUE(queue.busy(QStringLiteral("doc")));
  EXPECT_FALSE(queue.busy(QStringLiteral("other")));

  slow.finish();
  ASSERT_TRUE(testutil::waitUntil([&] { return c.isFinished(); }));
  EXPECT_EQ(ran, QStringList({"a", "other", "b after a", "c"}));
  EXPECT_EQ(failureOf(a), "<no failure>");
  EXPECT_EQ(failureOf(b), "b failed");
  EXPECT_EQ(failureOf(c), "<no failure>");
  EXPECT_FALSE(queue.busy(QStringLiteral("doc")));

  // An idle key starts at once.
  QFuture<void> d = queue.enqueue(QStringLiteral("doc"), [&] {
    ran << QStringLiteral("d");
    return QtFuture::makeReadyFuture();
  });
  EXPECT_EQ(ran.last(), QStringLiteral("d"));
  ASSERT_TRUE(testutil::waitUntil([&] { return d.isFinished(); }));
}

TEST(Futures, LogFailureLogsOnlyAFailure) {
  struct Case {
    const char* name;
    QFuture<void> future;
    QStringList logged;
  };
  const Case cases[] = {
      {"failed", futures::settledFuture<void>([] { throw std::runtime_error("disk gone"); }), {"disk gone"}},
      {"succeeded", futures::settledFuture<void>([] {}), {}},
      {"cancelled", cancelledFuture<void>(), {}},
  };
  for (const Case& c : cases) {
    QObject context;
    auto logged = std::make_shared<QStringList>();
    futures::logFailure(c.future, &context, [logged](const QString& e) { *logged << e; });
    testutil::drainEvents();
    EXPECT_EQ(*logged, c.logged) << c.name;
  }
}

// A promise that a shut-down has already failed gets a late answer (and the other way
// round): the first outcome stays, and the continuation runs once.
TEST(Futures, ASecondSettlingChangesNothing) {
  struct Case {
    const char* name;
    bool failFirst;
  };
  for (const Case& c : {Case{"failed, then answered", true}, Case{"answered, then failed", false}}) {
    SCOPED_TRACE(c.name);
    auto p = futures::makePromise<int>();
    int calls = 0;
    bool failed = false;
    futures::whenDone(p->future(), [&](QFuture<int> done) {
      ++calls;
      try {
        done.waitForFinished();
      } catch (const std::runtime_error&) {
        failed = true;
      }
    });
    if (c.failFirst) {
      futures::rejectWith(p, std::runtime_error("shut down"));
      futures::resolve(p, 7);
    } else {
      futures::resolve(p, 7);
      futures::rejectWith(p, std::runtime_error("shut down"));
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return calls > 0; }));
    testutil::waitUntil([] { return false; }, 50);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(failed, c.failFirst);
  }
}
