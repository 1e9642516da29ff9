#pragma once
// SyncService: one sync cycle of the logged-in account at a time.
//
// A cycle: the side tasks (session time, public configuration, client statistics;
// the first failure skips the rest and is printed), the update prompt (started, not
// awaited), the attachment-type refresh (failure ignored), then media upload and
// server deletes, the row sync (SyncEngine), missing media downloads and the orphan
// clean-up. All next fire times are recomputed at the end of every cycle, also after a
// failure. The result is true when the cycle ran to its end; false when it was refused
// (busy, not forced) or failed ("[sync] 同步异常: " and the error are printed).
//
// State for the screens: busy(), lastSuccessAt(), lastError(); stateChanged() after
// every change. One instance per database scope (SyncServiceProvider makes a new one
// when the database manager switches); a cycle keeps the objects it started with.
//
// Who calls sync() (the callers live in the app gate and the account dialogs):
//   app start with a logged-in user, the gate's 1200 s timer (after its login-expiry
//   check), the change to logged in, the login / registration / device-limit dialogs:
//   sync() without waiting; "立即同步": sync() awaited; logout: sync(true) awaited with
//   the caller's own time limit (syncWithin()).

#include "app/core/sync/sync_data_access.h"
#include "app/core/sync/sync_engine.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace app::sync {

// The work a cycle does besides the row sync. A hook left empty is skipped.
struct SyncHooks {
  std::function<QFuture<void>()> reportSessionDelta;
  std::function<QFuture<void>()> refreshPublicConfig;
  std::function<QFuture<void>()> clientStats;
  std::function<QFuture<void>()> updatePrompt;     // started, not awaited
  std::function<QFuture<void>()> attachmentTypes;  // failure ignored
  std::function<QFuture<void>()> mediaSync;        // upload, then server deletes
  std::function<QFuture<void>(int limit)> pullMissingMedia;
  std::function<QFuture<void>()> gcOrphanMediaRefs;
  std::function<void()> flushUsage;                // started at the end of every cycle
};

class SyncService : public QObject, public std::enable_shared_from_this<SyncService> {
  Q_OBJECT

 public:
  static constexpr int kForcedPollMs = 100;

  // `data`: whose fire times are recomputed at the end of every cycle; nullptr: none.
  SyncService(std::shared_ptr<SyncEngine> engine, std::shared_ptr<SyncDataAccess> data, SyncHooks hooks,
              const vorlenta::Clock* clock = nullptr, std::function<void(const QString&)> console = {});
  ~SyncService() override;

  QFuture<bool> sync(bool force = false);
  // sync(true) whose future answers false when `timeoutMs` passes first; the cycle
  // itself is not cancelled and runs to its end.
  QFuture<bool> syncWithin(int timeoutMs);

  // The owner goes (the engine whose client, tokens and database the cycle uses): a
  // running cycle takes no further step, touches none of them and ends as failed.
  void shutDown();

  bool busy() const { return busy_; }
  std::optional<int64_t> lastSuccessAt() const { return lastSuccessAt_; }  // device clock, seconds
  QString lastError() const { return lastError_; }                          // empty after a success
  const std::shared_ptr<SyncEngine>& engine() const { return engine_; }

  int mediaDownloadsPerSync = 50;

 signals:
  void stateChanged();

 private:
  QFuture<bool> runCycle();
  void print(const QString& line) const;

  std::shared_ptr<SyncEngine> engine_;
  std::shared_ptr<SyncDataAccess> data_;
  SyncHooks hooks_;
  const vorlenta::Clock* clock_;
  std::function<void(const QString&)> console_;
  bool busy_ = false;
  bool stopped_ = false;
  std::optional<int64_t> lastSuccessAt_;
  QString lastError_;
};

}  // namespace app::sync
