/*
 * Carries the gate from setup() through one queued start-up pass to the ready state, then keeps
 * two timers going. The sync timer repeats whatever the login state and its tick does nothing for
 * a guest, while the statistics timer is a one-shot that is armed only when logged out. Callbacks
 * given to hooks and timers carry a copy of alive_ and test it before touching the controller,
 * because they may run after it is gone.
 */
#include "app/core/gate/app_gate_controller.h"

#include <QMetaObject>

namespace app::gate {
namespace {

// Runs an asynchronous hook; an absent one counts as finished at once.
void runAsync(const std::function<void(GateHooks::Done)>& hook, GateHooks::Done done) {
  if (hook)
    hook(std::move(done));
  else
    done();
}

void runIf(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

AppGateController::AppGateController(GateHooks hooks, GateTimerFactory& timers, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), timers_(timers) {}

// The flag falls first, so a callback set off by a hook below, or still pending elsewhere, leaves
// the half-destroyed object alone.
AppGateController::~AppGateController() {
  *alive_ = false;
  syncTimer_.reset();
  statsTimer_.reset();
  if (removeConfigListener_) removeConfigListener_();
  if (setupDone_ && hooks_.setHotkeyFailureHandler) hooks_.setHotkeyFailureHandler(nullptr);
  // A controller destroyed before its start-up work finished never started the engines, so it
  // doesn't stop them.
  if (enginesStarted_) {
    runIf(hooks_.stopChimeEngine);
    runIf(hooks_.stopReminderScheduler);
  }
}

LoginState AppGateController::loginState() const { return hooks_.loginState ? hooks_.loginState() : LoginState{}; }

void AppGateController::setup() {
  if (setupDone_) return;
  setupDone_ = true;
  if (hooks_.setHotkeyFailureHandler)
    hooks_.setHotkeyFailureHandler([this, alive = alive_](const QString& text) {
      if (*alive) onHotkeyRegisterFailed(text);
    });
  if (hooks_.listenPublicConfig)
    removeConfigListener_ = hooks_.listenPublicConfig([this, alive = alive_] {
      if (*alive) onPublicConfigChanged();
    });
  // Needs no alive_ check: Qt drops a queued call when its context object is destroyed.
  QMetaObject::invokeMethod(this, [this] { runStartupWork(); }, Qt::QueuedConnection);
}

void AppGateController::runStartupWork() {
  runAsync(hooks_.startupWork, [this, alive = alive_] {
    // A second call of `done` ends here, so the engines start once.
    if (!*alive || ready_) return;
    ready_ = true;
    emit readyChanged();
    enginesStarted_ = true;
    runIf(hooks_.startChimeEngine);
    runIf(hooks_.startReminderScheduler);
    restartSyncTimer();
    scheduleStatsTimer();
    runIf(hooks_.startPublicConfig);
    if (loginState().loggedIn) {
      runIf(hooks_.startSync);
      runIf(hooks_.refreshAttachmentTypes);
    } else {
      runIf(hooks_.cleanUpGuestMedia);
    }
  });
}

void AppGateController::restartSyncTimer() {
  syncTimer_.reset();
  const auto interval =
      effectiveSyncInterval(hooks_.syncIntervalSeconds ? hooks_.syncIntervalSeconds() : std::nullopt);
  syncTimer_ = timers_.periodic(interval, [this, alive = alive_] {
    if (*alive) syncTick();
  });
}

void AppGateController::syncTick() {
  if (!loginState().loggedIn) return;
  runAsync(hooks_.checkSessionExpiry, [this, alive = alive_] {
    // The login is read again because the expiry check may just have ended it.
    if (*alive && loginState().loggedIn) runIf(hooks_.startSync);
  });
}

void AppGateController::scheduleStatsTimer() {
  statsTimer_.reset();
  if (loginState().loggedIn) return;
  statsInterval_ =
      effectiveStatsInterval(hooks_.statsIntervalSeconds ? hooks_.statsIntervalSeconds() : std::nullopt);
  statsTimer_ = timers_.oneShot(statsInterval_, [this, alive = alive_] {
    if (*alive) statsFired();
  });
}

void AppGateController::statsFired() {
  // The one-shot timer is spent; it is re-armed only after the pass, so passes never overlap.
  statsTimer_.reset();
  // Logged in by now: the call below arms nothing, and a logout starts the timer again.
  if (loginState().loggedIn) {
    scheduleStatsTimer();
    return;
  }
  runAsync(hooks_.statsPass, [this, alive = alive_] {
    if (*alive) scheduleStatsTimer();
  });
}

void AppGateController::onPublicConfigChanged() {
  if (!hooks_.statsIntervalSeconds) return;
  const std::optional<int> seconds = hooks_.statsIntervalSeconds();
  if (!seconds || *seconds <= 0) return;
  // An unchanged value keeps the countdown: with 600 running, another 600 is ignored, while 300
  // starts a fresh wait.
  if (std::chrono::seconds(*seconds) == statsInterval_) return;
  scheduleStatsTimer();
}

// loginState() must already report `next` here, since scheduleStatsTimer() asks the hook. A
// missing `previous` counts as logged out, and a change between two logged-in states does nothing.
void AppGateController::onLoginStateChanged(const std::optional<LoginState>& previous, const LoginState& next) {
  const bool wasLoggedIn = previous && previous->loggedIn;
  if (!wasLoggedIn && next.loggedIn) {
    if (hooks_.seedAfterLogin) hooks_.seedAfterLogin(next);
    runIf(hooks_.startSync);
    runIf(hooks_.refreshAttachmentTypes);
    scheduleStatsTimer();  // cancels the guest timer
  } else if (wasLoggedIn && !next.loggedIn) {
    scheduleStatsTimer();  // the guest timer starts
  }
}

void AppGateController::onHotkeyRegisterFailed(const QString& canonical) {
  if (const auto text = hotkeyFailureMessage(canonical)) emit snackRequested(*text);
}

void AppGateController::onEngineDetached() { runIf(hooks_.onAppClose); }

}  // namespace app::gate
