#pragma once
// Small helpers for the futures of the media code (internal to app_media).

#include <QFuture>
#include <QPromise>
#include <exception>
#include <type_traits>
#include <utility>

namespace app::media {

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

// A future that already holds the exception thrown by `fn` (or its result).
template <typename T, typename Fn>
QFuture<T> settledFuture(Fn&& fn) {
  QPromise<T> promise;
  QFuture<T> future = promise.future();
  promise.start();
  settle(promise, std::forward<Fn>(fn));
  return future;
}

}  // namespace app::media
