// Future helpers: outcomes of finished futures, steps in order (a list, a queue per
// key), and the failure log of background work.
#include <gtest/gtest.h>

#include <QObject>
#include <QPromise>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <algorithm>
#include <any>
#include <atomic>
#include <thread>
#include <vector>
#include <QThread>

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

namespace {

struct Outcome {
  QString value;  // the value, "<failed: text>" or "<cancelled>"
};

QString outcomeOf(QFuture<int> f) {
  if (!f.isFinished()) return QStringLiteral("<unfinished>");
  try {
    f.waitForFinished();
  } catch (...) {
    return QStringLiteral("<failed: %1>").arg(futures::errorText(std::current_exception()));
  }
  if (f.isCanceled() || f.resultCount() < 1) return QStringLiteral("<cancelled>");
  return QString::number(f.result());
}

QFuture<int> failedFuture(const char* text) {
  return futures::settledFuture<int>([text]() -> int { throw std::runtime_error(text); });
}

struct TypedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

// The steps of a chain give what the toolkit's continuations of the same name give: a
// value goes through `then`, a failure passes by a step that takes the value and reaches
// one that takes the future, a cancellation passes on; `onFailed` takes only the errors of
// its handler's type; `onCanceled` only a cancellation without a failure.
TEST(FutureChain, StepsPassValuesFailuresAndCancellationsAsTheToolkitDoes) {
  QObject context;
  using Make = std::function<QFuture<int>()>;
  using Chain = std::function<QFuture<int>(QFuture<int>)>;
  struct Case {
    const char* name;
    Make input;
    Chain chain;
    QString expected;
  };
  const Case cases[] = {
      {"value through then", [] { return futures::readyFuture(2); },
       [&](QFuture<int> f) { return f | futures::then(&context, [](int v) { return v * 10; }); }, "20"},
      {"value through then without context", [] { return futures::readyFuture(2); },
       [](QFuture<int> f) { return f | futures::then([](int v) { return v + 1; }); }, "3"},
      {"failure skips a value step", [] { return failedFuture("gone"); },
       [&](QFuture<int> f) { return f | futures::then(&context, [](int) { return 99; }); }, "<failed: gone>"},
      {"failure reaches a future step", [] { return failedFuture("gone"); },
       [&](QFuture<int> f) {
         return f | futures::then(&context, [](QFuture<int> done) { return done.isCanceled() ? -1 : 0; });
       },
       "-1"},
      {"a step that throws fails the chain", [] { return futures::readyFuture(1); },
       [&](QFuture<int> f) {
         return f | futures::then(&context, [](int) -> int { throw std::runtime_error("step"); });
       },
       "<failed: step>"},
      {"cancellation passes a future step", [] { return cancelledFuture<int>(); },
       [&](QFuture<int> f) { return f | futures::then(&context, [](QFuture<int>) { return 5; }); }, "<cancelled>"},
      {"onFailed replaces a failure", [] { return failedFuture("gone"); },
       [&](QFuture<int> f) { return f | futures::onFailed(&context, [] { return 7; }); }, "7"},
      {"onFailed gets the typed error", [] {
         return futures::settledFuture<int>([]() -> int { throw TypedError("typed"); });
       },
       [&](QFuture<int> f) {
         return f | futures::onFailed(&context, [](const TypedError& e) { return int(qstrlen(e.what())); });
       },
       "5"},
      {"onFailed leaves another type", [] { return failedFuture("plain"); },
       [&](QFuture<int> f) { return f | futures::onFailed(&context, [](const TypedError&) { return 1; }); },
       "<failed: plain>"},
      {"onFailed passes a value", [] { return futures::readyFuture(4); },
       [&](QFuture<int> f) { return f | futures::onFailed(&context, [] { return 7; }); }, "4"},
      {"onFailed passes a cancellation", [] { return cancelledFuture<int>(); },
       [&](QFuture<int> f) { return f | futures::onFailed([] { return 7; }); }, "<cancelled>"},
      {"onCanceled gives a value", [] { return cancelledFuture<int>(); },
       [&](QFuture<int> f) { return f | futures::onCanceled(&context, [] { return 8; }); }, "8"},
      {"onCanceled passes a failure", [] { return failedFuture("gone"); },
       [&](QFuture<int> f) { return f | futures::onCanceled([] { return 8; }); }, "<failed: gone>"},
      {"unwrap gives the inner outcome", [] { return futures::readyFuture(3); },
       [&](QFuture<int> f) {
         return f | futures::then(&context, [](int v) { return futures::readyFuture(v * 3); }) | futures::unwrap();
       },
       "9"},
      {"unwrap passes an outer failure", [] { return failedFuture("outer"); },
       [&](QFuture<int> f) {
         return f | futures::then([](int v) { return futures::readyFuture(v); }) | futures::unwrap();
       },
       "<failed: outer>"},
      {"a value type that converts from anything still gets the value", [] { return futures::readyFuture(2); },
       [](QFuture<int> f) { return f | futures::then([](const std::any& v) { return std::any_cast<int>(v) * 2; }); },
       "4"},
      {"in the pool", [] { return futures::readyFuture(6); },
       [](QFuture<int> f) { return f | futures::thenInPool([](int v) { return v * 2; }); }, "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFuture<int> out = c.chain(c.input());
    ASSERT_TRUE(testutil::waitUntil([&] { return out.isFinished(); }));
    EXPECT_EQ(outcomeOf(out), c.expected);
  }
}

// A step bound to an object runs on the object's thread, never after the object is gone
// (its future is then cancelled), and a step attached from another thread still runs on
// the object's thread.
TEST(FutureChain, AContextStepRunsOnItsThreadAndNeverAfterTheContextIsGone) {
  QPromise<int> input;
  input.start();
  int runs = 0;
  QFuture<int> out;
  {
    QObject gone;
    out = input.future() | futures::then(&gone, [&](int v) { return ++runs + v; });
  }
  input.addResult(1);
  input.finish();
  ASSERT_TRUE(testutil::waitUntil([&] { return out.isFinished(); }));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(outcomeOf(out), "<cancelled>");

  QObject context;
  QThread* ranOn = nullptr;
  QFuture<int> fromWorker;
  std::thread worker([&] {
    fromWorker = futures::readyFuture(5) | futures::then(&context, [&](int v) {
                   ranOn = QThread::currentThread();
                   return v;
                 });
  });
  worker.join();
  ASSERT_TRUE(testutil::waitUntil([&] { return fromWorker.isFinished(); }));
  EXPECT_EQ(outcomeOf(fromWorker), "5");
  EXPECT_EQ(ranOn, context.thread());
}

// Steps attached while a worker thread finishes the futures, round after round: every
// step runs exactly once, with the worker's value (the toolkit's own continuations ran
// some of them twice in this race and crashed the second time).
TEST(FutureChain, StepsAttachedWhileAWorkerFinishesRunOnceEach) {
  constexpr int kRounds = 20000;
  QObject context;
  std::vector<std::unique_ptr<QPromise<int>>> promises;
  promises.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    promises.push_back(std::make_unique<QPromise<int>>());
    promises.back()->start();
  }
  std::atomic<int> next{0};
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      while (next.load() < i) std::this_thread::yield();  // finish close behind the attaching
      promises[i]->addResult(i);
      promises[i]->finish();
    }
  });
  std::vector<int> runs(kRounds, 0);
  QList<QFuture<int>> outs;
  outs.reserve(kRounds);
  long long sum = 0;
  for (int i = 0; i < kRounds; ++i) {
    next.store(i);
    QFuture<int> f = promises[i]->future();
    if (i % 2)
      outs << (f | futures::then(&context, [&runs, i](int v) {
                 ++runs[i];
                 return v;
               }));
    else
      outs << (f | futures::then([&runs, i](int v) {
                 ++runs[i];
                 return v;
               }));
  }
  next.store(kRounds);
  worker.join();
  QFuture<QList<QFuture<int>>> all = futures::whenAll(outs.begin(), outs.end());
  ASSERT_TRUE(testutil::waitUntil([&] { return all.isFinished(); }, 60000));
  testutil::drainEvents();
  for (const QFuture<int>& out : all.result()) sum += out.result();
  EXPECT_EQ(sum, (long long)kRounds * (kRounds - 1) / 2);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), kRounds);
}
