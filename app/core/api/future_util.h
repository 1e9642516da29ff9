#pragma once
// Small helpers for the QFuture-based asynchronous API of this folder. Everything runs
// on the GUI thread; continuations run right where a future completes.
//
// Note: a QFuture takes one continuation only. Every operation here hands each caller
// its own future, so callers may attach their `.then()` freely.

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace app::api::detail {

template <class T>
using PromisePtr = std::shared_ptr<QPromise<T>>;

template <class T>
PromisePtr<T> makePromise() {
  auto p = std::make_shared<QPromise<T>>();
  p->start();
  return p;
}

template <class T, class V>
void resolve(const PromisePtr<T>& p, V&& value) {
  p->addResult(std::forward<V>(value));
  p->finish();
}

inline void resolve(const PromisePtr<void>& p) { p->finish(); }

template <class T>
void reject(const PromisePtr<T>& p, std::exception_ptr e) {
  p->setException(e);
  p->finish();
}

template <class T, class E>
void rejectWith(const PromisePtr<T>& p, E&& e) {
  reject(p, std::make_exception_ptr(std::forward<E>(e)));
}

// The outcome of a finished future: its value, or the exception it failed with (a
// future that was cancelled without an exception fails with a runtime_error).
template <class T>
T takeResult(QFuture<T> f) {
  f.waitForFinished();  // finished already; rethrows a stored exception
  if constexpr (std::is_void_v<T>) {
    if (f.isCanceled()) throw std::runtime_error("operation cancelled");
  } else {
    if (f.resultCount() < 1) throw std::runtime_error("operation cancelled");
    return f.result();
  }
}

// Calls `cb(future)` exactly once when `f` has finished: with a value, an exception, or
// cancelled. The call happens on the application's main thread, also when `f` is
// completed by a worker thread (as the secure store's and the preferences' futures are).
template <class T, class F>
void whenDone(QFuture<T> f, F&& cb) {
  auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(cb));
  auto called = std::make_shared<bool>(false);
  auto onFinished = [shared, called](QFuture<T> done) {
    if (*called) return;
    *called = true;
    (*shared)(done);
  };
  QObject* context = QCoreApplication::instance();
  if (context) {
    f.then(context, onFinished).onCanceled(context, [onFinished, f] { onFinished(f); });
  } else {
    f.then(onFinished).onCanceled([onFinished, f] { onFinished(f); });
  }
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

// Runs asynchronous steps one after another. Each step gets a `next` function to call
// with nullptr (go on) or the exception it failed with (stop and fail).
using Next = std::function<void(std::exception_ptr)>;
using Step = std::function<void(Next)>;

inline QFuture<void> runSteps(std::vector<Step> steps) {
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

// A step that awaits the future `make()` returns; `onValue` (optional) sees its value.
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

}  // namespace app::api::detail
