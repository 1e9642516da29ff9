#pragma once
// Helpers for QFuture-based asynchronous code: promises held by shared pointers,
// the outcome of a finished future, continuations that run exactly once on the main
// thread, steps run one after another (a fixed list, or a queue per key), and
// background work whose failure is only logged.
//
// Note: a QFuture takes one continuation only. Code that hands out futures gives each
// caller its own, so callers may attach their `.then()` freely.

#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <deque>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorlenta::futures {

// what() of a stored exception (a failed future's error); "unknown error" for one
// that is not a std::exception.
QString errorText(const std::exception_ptr& e);

template <class T>
using PromisePtr = std::shared_ptr<QPromise<T>>;

template <class T>
PromisePtr<T> makePromise() {
  auto p = std::make_shared<QPromise<T>>();
  p->start();
  return p;
}

// resolve and reject settle a promise once: a later call (a late answer after a
// shut-down settled the promise already) changes nothing. The toolkit would run the
// future's continuation a second time on a second finish, with a promise it has
// already handed on.
template <class T, class V>
void resolve(const PromisePtr<T>& p, V&& value) {
  if (p->future().isFinished()) return;
  p->addResult(std::forward<V>(value));
  p->finish();
}

inline void resolve(const PromisePtr<void>& p) {
  if (p->future().isFinished()) return;
  p->finish();
}

template <class T>
void reject(const PromisePtr<T>& p, std::exception_ptr e) {
  if (p->future().isFinished()) return;
  p->setException(e);
  p->finish();
}

template <class T, class E>
void rejectWith(const PromisePtr<T>& p, E&& e) {
  reject(p, std::make_exception_ptr(std::forward<E>(e)));
}

// Runs `fn`, stores its result (or the exception it threw) in `promise` and finishes it.
template <typename T, typename Fn>
void settle(QPromise<T>& promise, Fn&& fn) {
  try {
    if constexpr (std::is_void_v<T>)
      std::forward<Fn>(fn)();
    else
      promise.addResult(std::forward<Fn>(fn)());
  } catch (...) {
    promise.setException(std::current_exception());
  }
  promise.finish();
}

// A finished future that holds the result of `fn`, or the exception it threw.
template <typename T, typename Fn>
QFuture<T> settledFuture(Fn&& fn) {
  QPromise<T> promise;
  QFuture<T> future = promise.future();
  promise.start();
  settle(promise, std::forward<Fn>(fn));
  return future;
}

// A finished future holding `value`.
template <typename T>
QFuture<std::decay_t<T>> readyFuture(T&& value) {
  return settledFuture<std::decay_t<T>>([&]() -> std::decay_t<T> { return std::forward<T>(value); });
}

// The outcome of a finished future: its value, or the exception it failed with. A
// future that was cancelled without an exception (or, for a value, finished with
// none) fails with a runtime_error of `noResult`.
template <class T>
T takeResult(QFuture<T> f, const char* noResult = "operation cancelled") {
  f.waitForFinished();  // finished already; rethrows a stored exception
  if constexpr (std::is_void_v<T>) {
    if (f.isCanceled()) throw std::runtime_error(noResult);
  } else {
    if (f.resultCount() < 1) throw std::runtime_error(noResult);
    return f.result();
  }
}

// takeResult for a future whose value nobody else reads: the value is moved out of the
// future instead of copied (an answer may be megabytes of JSON); the future keeps a
// moved-from value. (QFuture::takeResult is no fit: it resets the future's state, and a
// promise that goes away later then runs the continuation a second time.)
template <class T>
T moveResult(QFuture<T> f, const char* noResult = "operation cancelled") {
  if constexpr (std::is_void_v<T>) {
    takeResult(f, noResult);
  } else {
    f.waitForFinished();  // finished already; rethrows a stored exception
    if (f.resultCount() < 1) throw std::runtime_error(noResult);
    // The stored result is a non-const object the future only hands out as const.
    return std::move(const_cast<T&>(*f.constBegin()));
  }
}

namespace detail {
// The continuations behind whenDone and logFailure, attached through the untyped view of
// a future: built once here instead of once per caller and result type (the toolkit's
// continuation templates are the heaviest part of a unit that awaits many futures).
void whenFinished(QFuture<void> f, std::function<void()> cb);
void whenFinishedIn(QFuture<void> f, QObject* context, std::function<void()> cb);
}  // namespace detail

// Calls `cb(future)` exactly once when `f` has finished: with a value, an exception, or
// cancelled. The call happens on the application's main thread, also when `f` is
// completed by a worker thread. When `f` has already finished and the caller is on the
// main thread, `cb` may run at once, inside this call: a caller that must not be
// re-entered (a paint, a layout) hands the outcome on with a queued call itself.
template <class T, class F>
void whenDone(QFuture<T> f, F&& cb) {
  // Held by a shared pointer: `cb` may be move-only.
  auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(cb));
  detail::whenFinished(QFuture<void>(f), [shared, f] { (*shared)(f); });
}

// Forwards the outcome of `f` into `p`.
template <class T>
void forward(QFuture<T> f, PromisePtr<T> p) {
  whenDone(f, [p](QFuture<T> done) {
    try {
      if constexpr (std::is_void_v<T>) {
        takeResult(done);
        resolve(p);
      } else {
        resolve(p, takeResult(done));
      }
    } catch (...) {
      reject(p, std::current_exception());
    }
  });
}

// Background work whose outcome nobody awaits: when `f` fails, `log` gets the error's
// text (errorText), on `context`'s thread. Nothing happens when `f` succeeds, is
// cancelled without an error, or `context` is gone.
template <class T>
void logFailure(QFuture<T> f, QObject* context, std::function<void(const QString& error)> log) {
  detail::whenFinishedIn(QFuture<void>(f), context, [f, log = std::move(log)] {
    try {
      QFuture<T>(f).waitForFinished();
    } catch (...) {
      log(errorText(std::current_exception()));
    }
  });
}

// Runs asynchronous steps one after another. Each step gets a `next` function to call
// with nullptr (go on) or the exception it failed with (stop and fail).
using Next = std::function<void(std::exception_ptr)>;
using Step = std::function<void(Next)>;

QFuture<void> runSteps(std::vector<Step> steps);

// A step that awaits the future `make()` returns.
template <class T>
Step awaitStep(std::function<QFuture<T>()> make) {
  return [make](Next next) {
    whenDone(make(), [next](QFuture<T> done) {
      try {
        takeResult(done);
        next(nullptr);
      } catch (...) {
        next(std::current_exception());
      }
    });
  };
}

// Asynchronous steps queued per key (for example the saves of one record): a step starts
// once every step queued before it under the same key has finished, whatever its
// outcome; steps of different keys do not wait for each other. enqueue answers a future
// of the step's own outcome (a step that throws fails it), finished before the next
// step starts. Use it on the main thread; a step queued when the queue goes is dropped.
class SerialQueue {
 public:
  SerialQueue() = default;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  QFuture<void> enqueue(const QString& key, std::function<QFuture<void>()> step);
  // True while a step of `key` runs or waits.
  bool busy(const QString& key) const { return lanes_->contains(key); }

 private:
  struct Lane {
    std::deque<std::function<void()>> waiting;  // the running step is not in the list
  };
  using Lanes = QHash<QString, Lane>;
  static void startNext(const std::weak_ptr<Lanes>& lanes, const QString& key);

  std::shared_ptr<Lanes> lanes_ = std::make_shared<Lanes>();
};

}  // namespace vorlenta::futures
