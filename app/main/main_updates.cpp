/*
 * Carries out the main engine's update actions: it gives the prompts their services, opens the
 * check-update dialog and supplies the handlers behind the update window's buttons. An update
 * request loads the stored package and starts the updater; without a package path it turns into a
 * download, which brings up the main window and polls for a widget to show the dialog over.
 * Pending timers and failure logging hang on context_, so they end with this object.
 */
#include "app/main/main_updates.h"

#include <QDesktopServices>
#include <QTimer>

#include "app/core/update/update_checker.h"
#include "app/core/update/update_console.h"
#include "app/core/update/update_executor.h"
#include "app/core/update/update_state.h"
#include "app/core/window/window_manager_client.h"
#include "app/modules/settings/settings_prefs.h"
#include "app/modules/settings/settings_services.h"
#include "app/modules/update/check_update_dialog.h"
#include "app/modules/update/update_prompts.h"
#include "app/modules/update/update_window_bridge.h"
#include "common/futures.h"

namespace app {
namespace {

namespace futures = vorlenta::futures;
using update::consoleLine;

// The first look also waits one pause, so the search gives up after about 20 × 50 = 1000 ms.
constexpr int kMainContextTries = 20;
constexpr int kMainContextPauseMs = 50;

}  // namespace

MainUpdates::MainUpdates(engine::BinaryMessenger& messenger, api::PreferenceStore& prefs,
                         update::UpdateChecker& checker, window::WindowManagerClient* windows,
                         std::function<QWidget*()> mainContext, std::function<void()> requestQuit)
    : prefs_(prefs),
      windows_(windows),
      mainContext_(std::move(mainContext)),
      requestQuit_(std::move(requestQuit)),
      bridge_(std::make_unique<update::UpdateWindowBridge>(messenger)),
      context_(std::make_unique<QObject>()) {
  update::UpdatePromptDeps deps;
  deps.checker = &checker;
  deps.prefs = &prefs;
  // Reads the preference on each call, so a changed setting counts without rebuilding the prompts.
  deps.autoUpdate = [&prefs] { return settings::SettingsPrefs(prefs).autoUpdate(); };
  // The raw bridge pointer holds because prompts_ is declared after bridge_ and is therefore
  // destroyed first.
  deps.windowAliveWithMode = [bridge = bridge_.get()](const QString& mode) { return bridge->isAliveWithMode(mode); };
  deps.openWindow = [bridge = bridge_.get()](const update::UpdateWindowRequest& r) { return bridge->open(r); };
  prompts_ = std::make_unique<update::UpdatePrompts>(std::move(deps));
}

MainUpdates::~MainUpdates() = default;

QFuture<void> MainUpdates::showCheckUpdateDialog(QWidget* context, bool autoStart) {
  update::CheckUpdateServices services;
  services.prompts = prompts_.get();
  services.prefs = &prefs_;
  services.quit = requestQuit_;
  services.runUpdater = [](const QString& package, const QString& sha256) {
    return update::UpdateExecutor::run(package, sha256);
  };
  return update::showCheckUpdateDialog(context, services, autoStart);
}

update::UpdateWindowHandlers MainUpdates::windowHandlers() {
  update::UpdateWindowHandlers h;
  // The handlers capture this object, so they must not be called once it is gone.
  h.executeUpdate = [this] { executeUpdate(); };
  h.openMainAndDownload = [this] { openMainAndDownload(); };
  h.gotoWebsite = [] { QDesktopServices::openUrl(settings::productWebsite()); };
  return h;
}

void MainUpdates::executeUpdate() {
  const update::UpdateState state = update::UpdateState::load(prefs_);
  if (state.pkgPath.isEmpty()) {
    consoleLine(QStringLiteral("[UPD_WIN] 执行更新：包路径为空 → 退化为「开主窗 + 下载」✓"));
    return openMainAndDownload();
  }
  // Stands in for the lifetime of this object: context_ goes with it, and the pointer then reads
  // null. The quit function is copied into the callback, so a started updater can still end the
  // program without touching any member.
  QPointer<QObject> alive(context_.get());
  futures::whenDone(update::UpdateExecutor::run(state.pkgPath, state.pkgSha256), [this, alive, quit = requestQuit_](QFuture<bool> f) {
    bool started = false;
    // An exception from the updater's start counts as not started and takes the failure path
    // below.
    try {
      started = futures::takeResult(f);
    } catch (...) {
    }
    if (started) {
      consoleLine(QStringLiteral("[UPD_WIN] 更新器已启动 → 退出本进程，由更新器接管"));
      if (quit) quit();
      return;
    }
    // The program stays: the update window says the update failed.
    consoleLine(QStringLiteral("[UPD_WIN] 更新器启动失败 → 保留客户端，改弹失败窗"));
    if (!alive) return;
    // With no offered update on record, the failed window gets an empty version.
    const auto info = prompts_->offeredUpdate();
    (void)prompts_->showUpdateFailedWindow(prompts_->runningVersion(), info ? info->version : QString());
  });
}

void MainUpdates::openMainAndDownload() {
  // Neither call is waited for, and a failure is only logged; the search for the main window's
  // widget starts regardless.
  if (windows_) {
    futures::logFailure(windows_->show(), context_.get(), [](const QString& e) {
      consoleLine(QStringLiteral("[UPD_WIN] 开主窗失败: ") + e);
    });
    futures::logFailure(windows_->focus(), context_.get(), [](const QString& e) {
      consoleLine(QStringLiteral("[UPD_WIN] 开主窗失败: ") + e);
    });
  }
  findMainAndShowDialog(1);
}

void MainUpdates::findMainAndShowDialog(int attempt) {
  // Tied to context_, the timer is dropped when this object is destroyed, so the captured pointer
  // is not used afterwards.
  QTimer::singleShot(kMainContextPauseMs, context_.get(), [this, attempt] {
    QWidget* context = mainContext_ ? mainContext_() : nullptr;
    if (context) {
      (void)showCheckUpdateDialog(context, true);
      return;
    }
    // Attempts count from 1: a miss on 1 to 19 schedules another look, a miss on 20 ends the
    // search.
    if (attempt >= kMainContextTries) {
      consoleLine(QStringLiteral("[UPD_WIN] 主窗 context 取不到（重试 20 次）→ 放弃弹下载弹窗"));
      return;
    }
    findMainAndShowDialog(attempt + 1);
  });
}

}  // namespace app
