/*
 * Runs one sync cycle as a chain of asynchronous steps and reports the result through a future,
 * the state getters and a signal. runCycle() links its stages by callbacks: side tasks, update
 * prompt and attachment types, main steps, recomputing of fire times, and a common finish. Each
 * callback holds a shared pointer to the service, so it lives until its cycle ends. busy_ keeps
 * cycles apart, while stopped_ and the login mark are checked before each guarded step, so a
 * shutdown or a change of login ends the work between steps.
 */
#include "app/core/sync/sync_service.h"

#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace app::sync {

using namespace vorlenta::futures;

// A null clock falls back to the system clock. The object has to be owned by a shared_ptr, since
// sync() and runCycle() call shared_from_this().
SyncService::SyncService(std::shared_ptr<SyncEngine> engine, std::shared_ptr<SyncDataAccess> data, SyncHooks hooks,
                         const vorlenta::Clock* clock, std::function<void(const QString&)> console)
    : engine_(std::move(engine)),
      data_(std::move(data)),
      hooks_(std::move(hooks)),
      clock_(clock ? clock : &vorlenta::Clock::system()),
      console_(std::move(console)) {}

SyncService::~SyncService() = default;

// The flag is set before the engine is stopped, so a callback that runs because of the engine's
// stop already finds the service stopped.
void SyncService::shutDown() {
  stopped_ = true;
  if (engine_) engine_->shutDown();
}

void SyncService::print(const QString& line) const {
  if (console_) {
    console_(line);
    return;
  }
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// Starts a cycle at once when idle. While one runs, an unforced call answers false immediately,
// and a forced one polls until the service is free.
QFuture<bool> SyncService::sync(bool force) {
  if (!busy_) return runCycle();
  if (!force) return readyFuture(false);
  // Forced: wait for the running cycle, then run one of our own.
  auto p = makePromise<bool>();
  auto self = shared_from_this();
  auto poll = std::make_shared<std::function<void()>>();
  // The function refers to itself only weakly, since a strong reference would be a cycle that
  // never frees it. Between polls the pending timer's lambda holds the strong one.
  std::weak_ptr<std::function<void()>> weakPoll = poll;
  *poll = [self, p, weakPoll] {
    if (self->busy_) {
      if (auto again = weakPoll.lock()) QTimer::singleShot(kForcedPollMs, self.get(), [again] { (*again)(); });
      return;
    }
    // With several forced calls waiting, the first to poll after the cycle sets busy_ again, and
    // the others go on polling until their own turn.
    forward(self->runCycle(), p);
  };
  QTimer::singleShot(kForcedPollMs, this, [poll] { (*poll)(); });
  return p->future();
}

// The cycle and the timer race for one promise, and the shared flag lets only the first of them
// resolve it. With a limit of 300000, a cycle that needs 310 seconds answers false at 300, and its
// later result is dropped.
QFuture<bool> SyncService::syncWithin(int timeoutMs) {
  auto p = makePromise<bool>();
  auto settled = std::make_shared<bool>(false);
  whenDone(sync(true), [p, settled](QFuture<bool> done) {
    if (*settled) return;
    *settled = true;
    bool ok = false;
    try {
      ok = takeResult(done);
    } catch (...) {
    }
    resolve(p, ok);
  });
  QTimer::singleShot(timeoutMs, this, [p, settled] {
    if (*settled) return;
    *settled = true;
    resolve(p, false);
  });
  return p->future();
}

namespace {
// Adapts a hook to a step. An exception thrown by the call itself and a failed future both reach
// next as an exception pointer, so the chain has one way to see a failure.
Step hookStep(const std::function<QFuture<void>()>& hook) {
  return [hook](Next next) {
    if (!hook) {
      next(nullptr);
      return;
    }
    QFuture<void> f;
    try {
      f = hook();
    } catch (...) {
      next(std::current_exception());
      return;
    }
    whenDone(f, [next](QFuture<void> done) {
      try {
        takeResult(done);
        next(nullptr);
      } catch (...) {
        next(std::current_exception());
      }
    });
  };
}
}  // namespace

QFuture<bool> SyncService::runCycle() {
  busy_ = true;  // before the first suspension: a second call finds the service busy
  emit stateChanged();
  auto self = shared_from_this();
  auto p = makePromise<bool>();

  // Every step first looks whether the service was shut down meanwhile, and whether the
  // stored login is still the one the cycle started with: nothing of one login's
  // database reaches another login's account.
  std::optional<SyncEngine::LoginMark> started;
  if (engine_) started = engine_->loginNow();
  // Wraps a step so that both checks run when its turn comes, not when the chain is built. Without
  // an engine there is no login mark and only the shutdown check applies.
  auto guarded = [self, started](Step step) -> Step {
    return [self, started, step = std::move(step)](Next next) {
      if (self->stopped_) {
        next(std::make_exception_ptr(std::runtime_error("the sync service was shut down")));
        return;
      }
      if (started && self->engine_->loginNow() != *started) {
        next(std::make_exception_ptr(SyncAbortedError("the login changed during the sync")));
        return;
      }
      step(std::move(next));
    };
  };

  // Every path of a cycle ends here. After a shutdown only the busy flag and the future are
  // settled: no hook, no signal, no change to the last error or success.
  auto finish = [self, p](std::exception_ptr failure) {
    if (self->stopped_) {
      self->busy_ = false;
      resolve(p, false);
      return;
    }
    if (failure) {
      self->lastError_ = errorText(failure);
      self->print(QStringLiteral("[sync] 同步异常: ") + self->lastError_);
    } else {
      self->lastError_.clear();
      self->lastSuccessAt_ = self->clock_->nowSeconds();
    }
    // Cleared before the signal and the future, so that a listener reacting to either can start
    // the next cycle straight away.
    self->busy_ = false;
    if (self->hooks_.flushUsage) self->hooks_.flushUsage();
    emit self->stateChanged();
    resolve(p, !failure);
  };

  // Next fire times are recomputed after every cycle, also after a failure; a failing
  // recompute fails a cycle that had succeeded.
  auto recompute = [self, finish](std::exception_ptr failure) {
    if (!self->data_ || self->stopped_) {
      finish(failure);
      return;
    }
    whenDone(self->data_->recomputeAllNextFire(), [finish, failure](QFuture<void> done) {
      // The cycle's own failure takes precedence; an error of the recompute is reported only when
      // there was none before.
      std::exception_ptr f = failure;
      try {
        takeResult(done);
      } catch (...) {
        if (!f) f = std::current_exception();
      }
      finish(f);
    });
  };

  auto mainSteps = [self, recompute, guarded] {
    // The limit is read when the main steps begin, so a later change to it counts from the next
    // cycle.
    const int limit = self->mediaDownloadsPerSync;
    std::vector<Step> steps{
        guarded(hookStep(self->hooks_.mediaSync)),
        guarded(hookStep([self] { return self->engine_->sync(); })),
        guarded(hookStep(self->hooks_.pullMissingMedia
                             ? std::function<QFuture<void>()>(
                                   [self, limit] { return self->hooks_.pullMissingMedia(limit); })
                             : std::function<QFuture<void>()>())),
        guarded(hookStep(self->hooks_.gcOrphanMediaRefs)),
    };
    whenDone(runSteps(std::move(steps)), [recompute](QFuture<void> done) {
      try {
        takeResult(done);
        recompute(nullptr);
      } catch (...) {
        recompute(std::current_exception());
      }
    });
  };

  auto afterSideTasks = [self, mainSteps, guarded] {
    // The prompt may fail in two ways, by throwing when called or later through its future; both
    // are only printed.
    if (self->hooks_.updatePrompt && !self->stopped_) {
      try {
        logFailure(self->hooks_.updatePrompt(), self.get(), [self](const QString& e) {
          self->print(QStringLiteral("[sync] 顺风车失败（不影响同步）: ") + e);
        });
      } catch (...) {
        self->print(QStringLiteral("[sync] 顺风车失败（不影响同步）: ") + errorText(std::current_exception()));
      }
    }
    // The outcome is dropped on purpose, even when a guard refused the step: the guards of the
    // main steps check again and fail the cycle there.
    whenDone(runSteps({guarded(hookStep(self->hooks_.attachmentTypes))}), [mainSteps](QFuture<void>) { mainSteps(); });
  };

  // A failure among these three is printed and the cycle goes on.
  whenDone(runSteps({guarded(hookStep(hooks_.reportSessionDelta)), guarded(hookStep(hooks_.refreshPublicConfig)),
                     guarded(hookStep(hooks_.clientStats))}),
           [self, afterSideTasks](QFuture<void> done) {
             try {
               takeResult(done);
             } catch (...) {
               self->print(QStringLiteral("[sync] 顺风车失败（不影响同步）: ") + errorText(std::current_exception()));
             }
             afterSideTasks();
           });
  return p->future();
}

}  // namespace app::sync
