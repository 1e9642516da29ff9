#include "common/futures.h"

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

void whenFinished(QFuture<void> f, std::function<void()> cb) {
  auto called = std::make_shared<bool>(false);
  auto onFinished = [cb = std::move(cb), called](QFuture<void>) {
    if (*called) return;
    *called = true;
    cb();
  };
  QObject* context = QCoreApplication::instance();
  if (context) {
    f.then(context, onFinished).onCanceled(context, [onFinished, f] { onFinished(f); });
  } else {
    f.then(onFinished).onCanceled([onFinished, f] { onFinished(f); });
  }
}

void whenFinishedIn(QFuture<void> f, QObject* context, std::function<void()> cb) {
  f.then(context, [cb = std::move(cb)](QFuture<void>) { cb(); });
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
