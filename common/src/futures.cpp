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

}  // namespace vorlenta::futures
