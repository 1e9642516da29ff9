#pragma once
// The app gate's life: the start-up work after the first screen, the services that run
// for the main engine's whole life (reminder scheduler, chime engine), the sync timer
// while logged in, the statistics timer while logged out, and the reactions to
// public-configuration changes, login changes and failed shortcut registrations.
//
// The services it drives come from other parts of the app as hooks; an absent hook is
// skipped (an absent asynchronous hook counts as finished at once). Everything runs on
// the thread that owns the controller.

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/gate/app_gate_logic.h"
#include "app/core/gate/gate_timers.h"

namespace app::gate {

struct GateHooks {
  using Done = std::function<void()>;

  // The login state now; absent: a guest who never logged in.
  std::function<LoginState()> loginState;

  // Start-up work before the gate is ready: account init, phrase shortcuts, preset
  // categories, usage start; `done` once all finished.
  std::function<void(Done done)> startupWork;
  // For the main engine's whole life (started once ready, stopped when the gate goes).
  std::function<void()> startChimeEngine;
  std::function<void()> stopChimeEngine;
  std::function<void()> startReminderScheduler;
  std::function<void()> stopReminderScheduler;
  // Public configuration: load the cache, refresh, then the start-up update check.
  std::function<void()> startPublicConfig;
  // A sync pass and the attachment-type refresh, neither awaited.
  std::function<void()> startSync;
  // A guest's start-up clean-up of the media rows no stored content names, not awaited
  // (a signed-in start's sync pass runs its own).
  std::function<void()> cleanUpGuestMedia;
  std::function<void()> refreshAttachmentTypes;
  // After a login: seed the preset categories for the new state.
  std::function<void(const LoginState& next)> seedAfterLogin;
  // The sync tick's session check (may log the user out); `done` once checked.
  std::function<void(Done done)> checkSessionExpiry;
  // One statistics pass (session delta, client stats, flush, configuration refresh,
  // update prompt, each after the one before); `done` once all finished.
  std::function<void(Done done)> statsPass;

  // The sync interval setting in seconds (below 1 or absent: 1200).
  std::function<std::optional<int>()> syncIntervalSeconds;
  // "stats_interval_seconds" of the public configuration, when present.
  std::function<std::optional<int>()> statsIntervalSeconds;
  // Adds a change listener to the public configuration; answers its remover.
  std::function<std::function<void()>(std::function<void()> onChange)> listenPublicConfig;
  // Gives the hotkey channel handler the registration-failure handler (null: removed).
  std::function<void(std::function<void(const QString&)> handler)> setHotkeyFailureHandler;
  // The engine is detached (the app closes).
  std::function<void()> onAppClose;
};

class AppGateController : public QObject {
  Q_OBJECT
 public:
  AppGateController(GateHooks hooks, GateTimerFactory& timers, QObject* parent = nullptr);
  // Disposal: both timers cancelled, the configuration listener and the failure handler
  // removed, the chime engine and the reminder scheduler stopped.
  ~AppGateController() override;

  // First insertion: registers the handlers and schedules the start-up work on a later
  // turn of the event loop.
  void setup();

  bool isReady() const { return ready_; }
  LoginState loginState() const;
  GateScreen screen() const { return screenFor(ready_, loginState()); }

  bool syncTimerRunning() const { return syncTimer_ != nullptr; }
  bool statsTimerRunning() const { return statsTimer_ != nullptr; }
  // The interval of the current statistics timer (0 before the first one).
  std::chrono::seconds statsInterval() const { return statsInterval_; }

  // Reactions, public so the parts that own the events can call them.
  void onLoginStateChanged(const std::optional<LoginState>& previous, const LoginState& next);
  void onPublicConfigChanged();
  void onHotkeyRegisterFailed(const QString& canonical);
  void onEngineDetached();

  void restartSyncTimer();
  void scheduleStatsTimer();

 signals:
  void readyChanged();
  void snackRequested(const QString& text);

 private:
  void runStartupWork();
  void syncTick();
  void statsFired();

  GateHooks hooks_;
  GateTimerFactory& timers_;
  bool setupDone_ = false;
  bool ready_ = false;
  std::unique_ptr<GateTimer> syncTimer_;
  std::unique_ptr<GateTimer> statsTimer_;
  std::chrono::seconds statsInterval_{0};
  std::function<void()> removeConfigListener_;
  bool enginesStarted_ = false;
  // Shared with pending callbacks: false once the controller is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app::gate
