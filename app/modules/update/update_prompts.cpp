/*
 * Decides whether an offered update may interrupt the user and which window announces it. Both
 * entry points filter on the version, the offer, a running download and the rollout, then split:
 * the automatic path lets the checker fetch the package before anything is shown, the manual path
 * asks first. Whatever window results goes through showUpdateReadyWindow, which sets prompted_,
 * and both paths test that flag to stay silent afterwards. The work is a chain of futures guarded
 * by a QPointer, so a caller's future still finishes when this object is destroyed midway.
 */
#include "app/modules/update/update_prompts.h"

#include <QFile>
#include <QPointer>

#include "app/core/foundation/app_version.h"
#include "app/core/update/update_console.h"
#include "app/core/update/update_state.h"
#include "app/modules/update/update_window_mode.h"
#include "common/futures.h"

namespace app::update {
namespace {

namespace futures = vorlenta::futures;

using Promise = futures::PromisePtr<void>;

// Runs `next` with the value of `f` once it finished while `self` lives; `p` finishes
// when it does not (a failed step ends the prompt quietly).
template <class T, class Next>
void step(QFuture<T> f, QPointer<UpdatePrompts> self, Promise p, Next next) {
  // On success `next` has to finish `p` itself; only a vanished object or an exception finishes it
  // here. The try block covers both a failed `f`, which throws from takeResult, and a throw from
  // `next`.
  futures::whenDone(f, [self, p, next = std::move(next)](QFuture<T> done) mutable {
    if (!self) return futures::resolve(p);
    try {
      if constexpr (std::is_void_v<T>) {
        futures::takeResult(done);
        next();
      } else {
        next(futures::takeResult(done));
      }
    } catch (const std::exception& e) {
      consoleLine(QStringLiteral("[update] 提醒流程异常: ") + QString::fromUtf8(e.what()));
      futures::resolve(p);
    } catch (...) {
      futures::resolve(p);
    }
  });
}

// Finishes `p` when `f` ends without reading its result, so a failure in `f` is dropped here and
// not passed to the caller.
void finishWith(QFuture<void> f, Promise p) {
  futures::whenDone(f, [p](QFuture<void>) { futures::resolve(p); });
}

}  // namespace

UpdatePrompts::UpdatePrompts(UpdatePromptDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

// Only the first call logs. Nothing resets the flag, so it holds for the life of this object.
void UpdatePrompts::markPrompted() {
  if (!prompted_) consoleLine(QStringLiteral("[update] 本次运行已弹过更新提醒 → 后续周期/同步不再弹 ✓"));
  prompted_ = true;
}

// When the updateInfo hook is set its answer is final: an empty one does not fall back to the
// checker's entry.
std::optional<UpdateInfo> UpdatePrompts::offeredUpdate() const {
  std::optional<UpdateInfo> u = deps_.updateInfo ? deps_.updateInfo() : deps_.checker->updateInfo();
  if (!u || !u->hasUpdateInfo() || !u->isOffered()) return std::nullopt;
  return u;
}

QString UpdatePrompts::runningVersion() const {
  return deps_.runningVersion ? deps_.runningVersion() : AppVersion::value();
}

bool UpdatePrompts::autoUpdate() const { return deps_.autoUpdate ? deps_.autoUpdate() : true; }

QFuture<bool> UpdatePrompts::rolloutAdmits(const UpdateInfo& info) {
  // A full rollout needs no weight, so the checker is not asked for one. Below that the comparison
  // is strict: with a rollout of 30, weight 29 is admitted and weight 30 is not.
  if (info.rollout > 99) return futures::readyFuture(true);
  const int rollout = info.rollout;
  return deps_.checker->rolloutWeight(info.version) | futures::then([rollout](int weight) { return weight < rollout; });
}

QFuture<void> UpdatePrompts::showUpdateReadyWindow(const QString& current, bool force, const QString& version,
                                                   const QString& changelog, const QString& mode) {
  // Set before the outcome is known: even if the window is already open in this mode or fails to
  // open, later automatic and manual prompts stay silent.
  markPrompted();
  QString effective = mode;
  if (force && mode != QLatin1String("failed"))
    effective = mode == QLatin1String("ready") ? QStringLiteral("forceReady") : QStringLiteral("force");
  UpdateWindowRequest request;
  request.changelog = normaliseChangelog(changelog);
  request.currentVersion = current;
  request.force = force;
  request.mode = effective;
  request.version = version;
  const bool shown = !request.changelog.isEmpty() && effective != QLatin1String("failed");
  request.height = computeUpdateWindowHeight(int(request.changelog.size()), changelogLines(request.changelog), shown);

  auto p = futures::makePromise<void>();
  QPointer<UpdatePrompts> self(this);
  // Asks with the mode after the force rule, because that is the mode a window is opened with: a
  // forced "ready" looks for "forceReady". Without the hook no window counts as open.
  QFuture<bool> alive = deps_.windowAliveWithMode ? deps_.windowAliveWithMode(effective) : futures::readyFuture(false);
  step(alive, self, p, [self, p, request](bool sameMode) {
    if (sameMode || !self->deps_.openWindow) return futures::resolve(p);
    futures::whenDone(self->deps_.openWindow(request), [p](QFuture<int64_t>) { futures::resolve(p); });
  });
  return p->future();
}

QFuture<void> UpdatePrompts::showUpdateConfirmWindow(const QString& changelog, const QString& current, bool force,
                                                     const QString& version) {
  return showUpdateReadyWindow(current, force, version, changelog,
                               force ? QStringLiteral("force") : QStringLiteral("confirm"));
}

QFuture<void> UpdatePrompts::showUpdateFailedWindow(const QString& current, const QString& version) {
  return showUpdateReadyWindow(current, false, version, QString(), QStringLiteral("failed"));
}

QFuture<void> UpdatePrompts::clearStalePackage(const UpdateState& state) {
  // With no package on record there is nothing to delete and no write is made. A record marked
  // ready but without a path skips the deletion and is still reset.
  if (!state.ready && state.pkgPath.isEmpty()) return QtFuture::makeReadyFuture();
  if (!state.pkgPath.isEmpty()) {
    if (deps_.removeFile) {
      deps_.removeFile(state.pkgPath);
    } else {
      QFile::remove(state.pkgPath);
    }
  }
  UpdateState::Changes changes;
  changes.ready = false;
  changes.pkgPath = QString();
  changes.pkgSha256 = QString();
  return state.copyWith(changes).save(*deps_.prefs);
}

QFuture<void> UpdatePrompts::maybePromptUpdate() {
  const QString current = runningVersion();
  const std::optional<UpdateInfo> u = offeredUpdate();
  if (!versionKnown(current) || !u || !hasNewerVersion(u->version, current))
    return QtFuture::makeReadyFuture();
  // The running download is left to finish; this call neither waits for it nor prompts.
  if (deps_.checker->downloading()) return QtFuture::makeReadyFuture();
  auto p = futures::makePromise<void>();
  QPointer<UpdatePrompts> self(this);
  step(rolloutAdmits(*u), self, p, [self, p, info = *u](bool admitted) {
    if (!admitted) return futures::resolve(p);
    // Entered even after an earlier prompt, so the checker can still do its work; promptAuto tests
    // prompted_ itself just before it would open a window.
    if (self->autoUpdate()) return finishWith(self->promptAuto(info, false), p);
    if (self->prompted_) return futures::resolve(p);
    finishWith(self->promptManual(info, false), p);
  });
  return p->future();
}

QFuture<void> UpdatePrompts::promptUpdateFromCycle() {
  const QString current = runningVersion();
  const std::optional<UpdateInfo> u = offeredUpdate();
  if (!versionKnown(current) || !u) return QtFuture::makeReadyFuture();
  auto p = futures::makePromise<void>();
  QPointer<UpdatePrompts> self(this);
  // Tested before the running download, so this check is requested even while one is in progress.
  if (!hasNewerVersion(u->version, current)) {
    // Brings the checker and the record up to date (nothing newer).
    futures::whenDone(deps_.checker->check(false), [p](QFuture<UpdateCheckResult>) { futures::resolve(p); });
    return p->future();
  }
  if (deps_.checker->downloading()) return QtFuture::makeReadyFuture();
  step(rolloutAdmits(*u), self, p, [self, p, info = *u](bool admitted) {
    if (!admitted) return futures::resolve(p);
    if (self->autoUpdate()) return finishWith(self->promptAuto(info, true), p);
    finishWith(self->promptManual(info, true), p);
  });
  return p->future();
}

QFuture<void> UpdatePrompts::promptAuto(const UpdateInfo& info, bool fromCycle) {
  auto p = futures::makePromise<void>();
  QPointer<UpdatePrompts> self(this);
  const QString current = runningVersion();
  // prompted_ is tested this late because another prompt may have opened its window while the
  // package check or the download was pending.
  auto openReady = [self, p, info, current] {
    if (self->prompted_) return futures::resolve(p);
    finishWith(self->showUpdateReadyWindow(current, info.force, info.version, info.changelog), p);
  };
  // Runs either directly from promptAuto or from a step that has just tested `self`, which is why
  // `self` is used here without a test of its own.
  auto checkThen = [self, p, info, current, fromCycle, openReady] {
    step(self->deps_.checker->check(false), self, p,
         [self, p, info, current, fromCycle, openReady](const UpdateCheckResult&) {
           const auto& r = self->deps_.checker->lastResult();
           // Only the cycle announces that the checker gave up. After start-up the same outcome
           // has no ready package and so ends quietly in the next test.
           if (fromCycle && r && r->gaveUp) {
             if (self->prompted_) return futures::resolve(p);
             return finishWith(self->showUpdateFailedWindow(current, info.version), p);
           }
           if (!r || !r->ready) return futures::resolve(p);
           openReady();
         });
  };
  // A cycle goes through the checker each time, while the start-up prompt first tries the package
  // already on disk and turns to the checker only when that is not usable.
  if (fromCycle) {
    checkThen();
    return p->future();
  }
  const UpdateState state = UpdateState::load(*deps_.prefs);
  step(deps_.checker->localPackageUsable(state, info), self, p, [openReady, checkThen](bool usable) {
    if (usable) return openReady();
    checkThen();
  });
  return p->future();
}

QFuture<void> UpdatePrompts::promptManual(const UpdateInfo& info, bool fromCycle) {
  auto p = futures::makePromise<void>();
  if (prompted_) {
    futures::resolve(p);
    return p->future();
  }
  QPointer<UpdatePrompts> self(this);
  const QString current = runningVersion();
  const UpdateState state = UpdateState::load(*deps_.prefs);
  step(deps_.checker->localPackageUsable(state, info), self, p, [self, p, info, current, state, fromCycle](bool usable) {
    if (usable)
      return finishWith(self->showUpdateReadyWindow(current, info.force, info.version, info.changelog), p);
    // Counts down one cycle at a time: with skipCycles at 2, two cycles store 1 and then 0 without
    // a window, and the third asks. A usable package was handled above, so the countdown does not
    // delay it, and the start-up prompt ignores it.
    if (fromCycle && state.skipCycles >= 1) {
      UpdateState::Changes changes;
      changes.skipCycles = state.skipCycles - 1;
      const int64_t remaining = state.skipCycles - 1;
      step(state.copyWith(changes).save(*self->deps_.prefs), self, p, [p, remaining] {
        consoleLine(QStringLiteral("[update] 退避中（剩 %1 个周期）→ 本次不弹 confirm ✓").arg(remaining));
        futures::resolve(p);
      });
      return;
    }
    if (fromCycle && (state.ready || !state.pkgPath.isEmpty()))
      consoleLine(QStringLiteral("[update] 未勾选态 + 本地包无效 → 清理后弹 confirm"));
    // The confirm window waits until the old package is off the record. If saving that fails, step
    // ends the prompt and no window opens.
    step(self->clearStalePackage(state), self, p, [self, p, info, current] {
      finishWith(self->showUpdateConfirmWindow(info.changelog, current, info.force, info.version), p);
    });
  });
  return p->future();
}

}  // namespace app::update
