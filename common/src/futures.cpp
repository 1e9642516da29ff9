#include "common/futures.h"

#include <QFutureWatcher>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <thread>

namespace vorlenta::futures {

QString errorText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

namespace detail {

namespace {

// The owner of the main thread's watchers. It goes first thing when the application
// object goes, before the global thread pool is drained and deleted: what a pending
// continuation holds (promises that cancel, work a destructor hands to the pool) then
// still finds the pool, and no pooled task waits for ever on a future that only such a
// continuation would settle.
QObject* mainOwner() {
  static QPointer<QObject> owner;
  if (!owner) {
    owner = new QObject;
    qAddPostRoutine([] { delete owner.data(); });
  }
  return owner;
}

// Runs `cb` once when the watched future finishes, on the thread of `owner`, which takes
// the watcher (and `cb`, unrun) with it when it goes.
void watch(const QFuture<void>& f, QObject* owner, std::function<void()> cb) {
  auto* watcher = new QFutureWatcher<void>(owner);
  auto pending = std::make_shared<std::function<void()>>(std::move(cb));
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, pending] {
    std::function<void()> run = std::exchange(*pending, nullptr);
    watcher->deleteLater();
    if (run) run();
  });
  watcher->setFuture(f);
}

// On the thread of `owner` (alive): at once when `f` has finished, else when it does.
void runOrWatch(const QFuture<void>& f, QObject* owner, std::function<void()> cb) {
  if (f.isFinished())
    cb();
  else
    watch(f, owner, std::move(cb));
}

}  // namespace

void deliverIn(QFuture<void> f, QObject* context, std::function<void()> cb) {
  if (!context) return;
  if (QThread::currentThread() == context->thread()) {
    runOrWatch(f, context, std::move(cb));
    return;
  }
  // A queued call: dropped, with `cb`, when `context` goes before it is delivered.
  QMetaObject::invokeMethod(
      context, [f, context, cb = std::move(cb)]() mutable { runOrWatch(f, context, std::move(cb)); },
      Qt::QueuedConnection);
}

void deliverOnMain(QFuture<void> f, std::function<void()> cb) {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    if (QThread::currentThread() == app->thread())
      runOrWatch(f, mainOwner(), std::move(cb));
    else
      QMetaObject::invokeMethod(
          app, [f, cb = std::move(cb)]() mutable { runOrWatch(f, mainOwner(), std::move(cb)); }, Qt::QueuedConnection);
    return;
  }
  if (f.isFinished()) {
    cb();
    return;
  }
  std::thread([f, cb = std::move(cb)]() mutable {
    failureOf(f);  // waits
    cb();
  }).detach();
}

void runInPool(std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); }

std::exception_ptr failureOf(QFuture<void> f) {
  try {
    f.waitForFinished();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void whenFinished(QFuture<void> f, std::function<void()> cb) { deliverOnMain(f, std::move(cb)); }

void whenFinishedIn(QFuture<void> f, QObject* context, std::function<void()> cb) {
  deliverIn(f, context, std::move(cb));
}

}  // namespace detail

QFuture<void> runSteps(std::vector<Step> steps) {
  auto p = makePromise<void>();
  auto list = std::make_shared<std::vector<Step>>(std::move(steps));
  auto runFrom = std::make_shared<std::function<void(size_t)>>();
  std::weak_ptr<std::function<void(size_t)>> weakRun = runFrom;
  *runFrom = [p, list, weakRun](size_t i) {
    auto self = weakRun.lock();
    if (!self) return;
    if (i >= list->size()) {
      resolve(p);
      return;
    }
    try {
      (*list)[i]([p, self, i](std::exception_ptr e) {
        if (e) {
          reject(p, e);
        } else {
          (*self)(i + 1);
        }
      });
    } catch (...) {
      reject(p, std::current_exception());
    }
  };
  // The chain keeps itself alive through the `next` callbacks it hands out.
  (*runFrom)(0);
  return p->future();
}

QFuture<void> SerialQueue::enqueue(const QString& key, std::function<QFuture<void>()> step) {
  auto answer = makePromise<void>();
  std::weak_ptr<Lanes> weak = lanes_;
  auto start = [weak, key, step = std::move(step), answer] {
    QFuture<void> running;
    try {
      running = step();
    } catch (...) {
      reject(answer, std::current_exception());
      startNext(weak, key);
      return;
    }
    // One continuation on the step's future settles the answer, then lets the next step go.
    whenDone(running, [weak, key, answer](QFuture<void> done) {
      try {
        takeResult(done);
        resolve(answer);
      } catch (...) {
        reject(answer, std::current_exception());
      }
      startNext(weak, key);
    });
  };
  auto it = lanes_->find(key);
  if (it != lanes_->end()) {
    it->waiting.push_back(std::move(start));
  } else {
    lanes_->insert(key, Lane{});
    start();  // may finish at once, and end the lane
  }
  return answer->future();
}

void SerialQueue::startNext(const std::weak_ptr<Lanes>& weak, const QString& key) {
  auto lanes = weak.lock();
  if (!lanes) return;
  auto it = lanes->find(key);
  if (it == lanes->end()) return;
  if (it->waiting.empty()) {
    lanes->erase(it);
    return;
  }
  std::function<void()> next = std::move(it->waiting.front());
  it->waiting.pop_front();
  next();
}

}  // namespace vorlenta::futures
