#pragma once
// Helpers for QFuture-based asynchronous code: promises held by shared pointers,
// the outcome of a finished future, continuations that run exactly once on the main
// thread or on a context object's thread (`future | then(context, fn)`), steps run one
// after another (a fixed list, or a queue per key), and background work whose failure is
// only logged. The toolkit's own QFuture::then and its kin are not used anywhere (see
// detail::deliverIn); scripts/check-layers.sh keeps them out.

#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QList>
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
// The one place where an outcome crosses threads. `cb` runs exactly once after `f` has
// finished (with a value, an exception, or cancelled), on the thread of `context`; it
// never runs when `context` is null or is destroyed first (it is then destroyed, which
// cancels a promise it holds). When `f` has finished and the caller is on that thread
// already, `cb` runs at once, inside this call.
//
// Built on QFutureWatcher, not on the toolkit's continuations: Qt 6.4's
// QFutureInterfaceBase::setContinuation runs a continuation at once when the future has
// finished and then stores it anyway, so a worker thread that has just set the finished
// state runs the same continuation a second time from reportFinished; the second run
// starts a promise that the first has already moved away and the process crashes.
void deliverIn(QFuture<void> f, QObject* context, std::function<void()> cb);
// As deliverIn, on the application's main thread. Without an application object (no
// event loop to hand to) `cb` runs on a thread that waits for `f`.
void deliverOnMain(QFuture<void> f, std::function<void()> cb);

// The continuations behind whenDone and logFailure, attached through the untyped view of
// a future: built once here instead of once per caller and result type.
void whenFinished(QFuture<void> f, std::function<void()> cb);
void whenFinishedIn(QFuture<void> f, QObject* context, std::function<void()> cb);

// Runs `work` on a thread of the global pool.
void runInPool(std::function<void()> work);

// The exception a finished future failed with, or null.
std::exception_ptr failureOf(QFuture<void> f);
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

// Continuations: `future | then(context, fn)`, `| onFailed(...)`, `| onCanceled(...)`,
// `| unwrap()` give a new future as QFuture's own continuations of that name would, with
// one difference in where they run (see detail::deliverIn): with a context, on the
// context's thread and never once the context is gone (the new future is then
// cancelled); without one, on the main thread. A step whose input has already finished
// runs at once when the caller is on that thread.
//
// then: `fn` takes the value (nothing for a void future) or the future itself. A failure
// of the input is passed on without calling `fn`, unless `fn` takes the future; a
// cancellation without a failure is passed on. What `fn` throws fails the new future.
// onFailed: `handler` takes the error (by type: `const E&`, called only for an E) or
// nothing (any error); its value replaces the failure. Values and cancellations pass.
// onCanceled: `handler()` gives the value of a future cancelled without a failure.
template <class F>
struct ThenStep {
  QObject* context;
  bool hasContext;
  F fn;
  bool inPool = false;  // runs on a thread of the global pool
};
template <class F>
struct FailedStep {
  QObject* context;
  bool hasContext;
  F fn;
};
template <class F>
struct CanceledStep {
  QObject* context;
  bool hasContext;
  F fn;
};
struct UnwrapStep {};

template <class F>
ThenStep<std::decay_t<F>> then(QObject* context, F&& fn) {
  return {context, true, std::forward<F>(fn)};
}
template <class F>
ThenStep<std::decay_t<F>> then(F&& fn) {
  return {nullptr, false, std::forward<F>(fn)};
}
// then, with `fn` run on a thread of the global pool (work too heavy for the main thread).
template <class F>
ThenStep<std::decay_t<F>> thenInPool(F&& fn) {
  return {nullptr, false, std::forward<F>(fn), true};
}
template <class F>
FailedStep<std::decay_t<F>> onFailed(QObject* context, F&& fn) {
  return {context, true, std::forward<F>(fn)};
}
template <class F>
FailedStep<std::decay_t<F>> onFailed(F&& fn) {
  return {nullptr, false, std::forward<F>(fn)};
}
template <class F>
CanceledStep<std::decay_t<F>> onCanceled(QObject* context, F&& fn) {
  return {context, true, std::forward<F>(fn)};
}
template <class F>
CanceledStep<std::decay_t<F>> onCanceled(F&& fn) {
  return {nullptr, false, std::forward<F>(fn)};
}
inline UnwrapStep unwrap() { return {}; }

namespace detail {

template <class T>
void cancel(const PromisePtr<T>& p) {
  if (p->future().isFinished()) return;
  p->future().cancel();
  p->finish();
}

template <class T>
void deliver(bool hasContext, QObject* context, const QFuture<T>& f, std::function<void()> cb) {
  if (hasContext)
    deliverIn(QFuture<void>(f), context, std::move(cb));
  else
    deliverOnMain(QFuture<void>(f), std::move(cb));
}

// Settles `p` with what `g()` gives (nothing for void) or the exception it throws.
template <class U, class G>
void settleWith(const PromisePtr<U>& p, G&& g) {
  try {
    if constexpr (std::is_void_v<U>) {
      std::forward<G>(g)();
      resolve(p);
    } else {
      resolve(p, std::forward<G>(g)());
    }
  } catch (...) {
    reject(p, std::current_exception());
  }
}

// Passes the outcome of the finished `f` on to `p` unchanged.
template <class T>
void passOn(const QFuture<T>& f, const PromisePtr<T>& p) {
  if (std::exception_ptr e = failureOf(QFuture<void>(f))) return reject(p, e);
  if (f.isCanceled()) return cancel(p);
  settleWith(p, [&] { return takeResult(f); });
}

// The parameter of a handler's call operator (void for one that takes none).
template <class M>
struct HandlerArg;
template <class C, class R>
struct HandlerArg<R (C::*)() const> { using type = void; };
template <class C, class R>
struct HandlerArg<R (C::*)()> { using type = void; };
template <class C, class R, class A>
struct HandlerArg<R (C::*)(A) const> { using type = std::decay_t<A>; };
template <class C, class R, class A>
struct HandlerArg<R (C::*)(A)> { using type = std::decay_t<A>; };
template <class F>
using HandlerArgOf = typename HandlerArg<decltype(&F::operator())>::type;

// Whether a continuation takes the future itself: decided, as the toolkit does, by the
// declared parameter of its call operator (a value type that converts from anything, a
// JSON value say, would otherwise look as if it took the future).
template <class F, class = void>
struct DeclaredArg {
  static constexpr bool known = false;
};
template <class F>
struct DeclaredArg<F, std::void_t<decltype(&F::operator())>> {
  static constexpr bool known = true;
  using type = typename HandlerArg<decltype(&F::operator())>::type;
};

template <class T, class F>
constexpr bool declaredFutureArg() {
  if constexpr (DeclaredArg<F>::known)
    return std::is_same_v<typename DeclaredArg<F>::type, QFuture<T>>;
  else
    return std::is_invocable_v<F&, QFuture<T>>;
}

template <class T, class F>
constexpr bool takesFuture = declaredFutureArg<T, F>();

template <class T, class F, bool = takesFuture<T, F>, bool = std::is_void_v<T>>
struct ThenResult {
  using type = std::invoke_result_t<F&, const T&>;
};
template <class T, class F, bool isVoid>
struct ThenResult<T, F, true, isVoid> {
  using type = std::invoke_result_t<F&, QFuture<T>>;
};
template <class T, class F>
struct ThenResult<T, F, false, true> {
  using type = std::invoke_result_t<F&>;
};


template <class T>
struct IsFuture : std::false_type {};
template <class T>
struct IsFuture<QFuture<T>> : std::true_type {
  using inner = T;
};

}  // namespace detail

template <class T, class F>
auto operator|(const QFuture<T>& f, ThenStep<F> step) {
  using R = typename detail::ThenResult<T, F>::type;
  auto p = makePromise<R>();
  QFuture<R> out = p->future();
  auto fn = std::make_shared<F>(std::move(step.fn));
  std::function<void()> body = [f, fn, p] {
    if (std::exception_ptr e = detail::failureOf(QFuture<void>(f))) {
      if constexpr (!detail::takesFuture<T, F>) return reject(p, e);
    } else if (f.isCanceled()) {
      return detail::cancel(p);
    }
    if constexpr (detail::takesFuture<T, F>) {
      detail::settleWith(p, [&] { return (*fn)(f); });
    } else if constexpr (std::is_void_v<T>) {
      detail::settleWith(p, [&] { return (*fn)(); });
    } else {
      detail::settleWith(p, [&] { return (*fn)(takeResult(f)); });
    }
  };
  if (step.inPool)
    detail::deliverOnMain(QFuture<void>(f), [body] { detail::runInPool(body); });
  else
    detail::deliver(step.hasContext, step.context, f, std::move(body));
  return out;
}

template <class T, class F>
QFuture<T> operator|(const QFuture<T>& f, FailedStep<F> step) {
  auto p = makePromise<T>();
  QFuture<T> out = p->future();
  auto fn = std::make_shared<F>(std::move(step.fn));
  detail::deliver(step.hasContext, step.context, f, [f, fn, p] {
    std::exception_ptr e = detail::failureOf(QFuture<void>(f));
    if (!e) return detail::passOn(f, p);
    using E = detail::HandlerArgOf<F>;
    if constexpr (std::is_void_v<E>) {
      // Called inside the handler of the error, so that it can read std::current_exception().
      try {
        std::rethrow_exception(e);
      } catch (...) {
        detail::settleWith(p, [&] { return (*fn)(); });
      }
    } else {
      try {
        std::rethrow_exception(e);
      } catch (const E& error) {
        detail::settleWith(p, [&] { return (*fn)(error); });
      } catch (...) {
        reject(p, e);
      }
    }
  });
  return out;
}

template <class T, class F>
QFuture<T> operator|(const QFuture<T>& f, CanceledStep<F> step) {
  auto p = makePromise<T>();
  QFuture<T> out = p->future();
  auto fn = std::make_shared<F>(std::move(step.fn));
  detail::deliver(step.hasContext, step.context, f, [f, fn, p] {
    if (!detail::failureOf(QFuture<void>(f)) && f.isCanceled())
      detail::settleWith(p, [&] { return (*fn)(); });
    else
      detail::passOn(f, p);
  });
  return out;
}

// The outcome of the inner future, once the outer has given it.
template <class T>
QFuture<T> operator|(const QFuture<QFuture<T>>& f, UnwrapStep) {
  auto p = makePromise<T>();
  QFuture<T> out = p->future();
  detail::deliverOnMain(QFuture<void>(f), [f, p] {
    QFuture<T> inner;
    try {
      inner = takeResult(f);
    } catch (...) {
      if (f.isCanceled() && !detail::failureOf(QFuture<void>(f))) return detail::cancel(p);
      return reject(p, std::current_exception());
    }
    detail::deliverOnMain(QFuture<void>(inner), [inner, p] { detail::passOn(inner, p); });
  });
  return out;
}

// A future that finishes once every future of [first, last) has, with the list of them.
template <class It>
auto whenAll(It first, It last) {
  using Item = std::decay_t<decltype(*first)>;
  auto list = std::make_shared<QList<Item>>(first, last);
  auto p = makePromise<QList<Item>>();
  QFuture<QList<Item>> out = p->future();
  if (list->isEmpty()) {
    resolve(p, *list);
    return out;
  }
  auto left = std::make_shared<qsizetype>(list->size());
  for (const Item& f : *list)
    detail::deliverOnMain(QFuture<void>(f), [list, left, p] {
      if (--*left == 0) resolve(p, *list);
    });
  return out;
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
