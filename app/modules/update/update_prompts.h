#pragma once
// The update prompts of the main engine: once after start-up (maybePromptUpdate) and at
// every sync cycle and every statistics tick while logged out (promptUpdateFromCycle).
// They run the checker and announce its outcome in the update window, at most one
// window per run. Whether packages are fetched without asking follows the automatic
// updates setting. An update entry the checker would not offer (no https address, no
// declared sha256) prompts nothing.

#include <QFuture>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/core/update/update_checker.h"
#include "app/modules/update/update_window_bridge.h"

namespace app::api {
class PreferenceStore;
}

namespace app::update {

struct UpdatePromptDeps {
  UpdateChecker* checker = nullptr;  // required
  api::PreferenceStore* prefs = nullptr;     // required: the update record
  // The announced update; empty: the checker's entry.
  std::function<std::optional<UpdateInfo>()> updateInfo;
  // The running version; empty: AppVersion::value.
  std::function<QString()> runningVersion;
  // The automatic updates setting; empty: on.
  std::function<bool()> autoUpdate;
  // The bridge's operations.
  std::function<QFuture<bool>(const QString& mode)> windowAliveWithMode;
  std::function<QFuture<int64_t>(const UpdateWindowRequest& request)> openWindow;
  // Deletes a package file; empty: QFile::remove.
  std::function<void(const QString& path)> removeFile;
};

class UpdatePrompts : public QObject {
  Q_OBJECT
 public:
  explicit UpdatePrompts(UpdatePromptDeps deps, QObject* parent = nullptr);

  QFuture<void> maybePromptUpdate();
  QFuture<void> promptUpdateFromCycle();

  // Opens the update window (a forced update turns "ready" into "forceReady" and any
  // other mode but "failed" into "force"); nothing when it is open in that mode.
  QFuture<void> showUpdateReadyWindow(const QString& current, bool force, const QString& version,
                                      const QString& changelog = QString(), const QString& mode = "ready");
  QFuture<void> showUpdateConfirmWindow(const QString& changelog, const QString& current, bool force,
                                        const QString& version);
  QFuture<void> showUpdateFailedWindow(const QString& current, const QString& version);

  bool promptedThisRun() const { return prompted_; }
  void markPrompted();

  // Whether the staged rollout admits this device for `update`.
  QFuture<bool> rolloutAdmits(const UpdateInfo& update);
  // The announced update when one is offered.
  std::optional<UpdateInfo> offeredUpdate() const;
  QString runningVersion() const;
  bool autoUpdate() const;
  UpdateChecker& checker() { return *deps_.checker; }

 private:
  QFuture<void> clearStalePackage(const UpdateState& state);
  QFuture<void> promptAuto(const UpdateInfo& update, bool fromCycle);
  QFuture<void> promptManual(const UpdateInfo& update, bool fromCycle);

  UpdatePromptDeps deps_;
  bool prompted_ = false;
};

}  // namespace app::update
