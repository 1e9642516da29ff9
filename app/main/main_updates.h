#pragma once
// The update screens of the main engine: the bridge to the host's update windows, the
// prompts (start-up, sync cycle, statistics tick), the check-update dialog, and the
// handlers of the update window's buttons ("update", "openMainAndDownload",
// "gotoWebsite"). When the updater cannot be started the program stays and the update
// window opens again in its "failed" form.

#include <QFuture>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/core/update/update_window_actions.h"
#include "engine/binary_messenger.h"

class QWidget;

namespace app {
namespace api {
class PreferenceStore;
}
namespace update {
class UpdateChecker;
class UpdatePrompts;
class UpdateWindowBridge;
}  // namespace update
namespace window {
class WindowManagerClient;
}

class MainUpdates {
 public:
  // Everything passed must outlive this object. `mainContext` gives a widget of the
  // main window (null while there is none); `requestQuit` asks the host to quit once
  // the updater runs (empty: the program stays).
  MainUpdates(engine::BinaryMessenger& messenger, api::PreferenceStore& prefs, update::UpdateChecker& checker,
              window::WindowManagerClient* windows, std::function<QWidget*()> mainContext,
              std::function<void()> requestQuit);
  ~MainUpdates();

  update::UpdatePrompts& prompts() { return *prompts_; }
  update::UpdateWindowBridge& bridge() { return *bridge_; }

  // The check-update dialog over `context`'s window.
  QFuture<void> showCheckUpdateDialog(QWidget* context, bool autoStart = false);
  // The handlers of the update window's buttons.
  update::UpdateWindowHandlers windowHandlers();

 private:
  void executeUpdate();
  void openMainAndDownload();
  void findMainAndShowDialog(int attempt);

  api::PreferenceStore& prefs_;
  window::WindowManagerClient* windows_;
  std::function<QWidget*()> mainContext_;
  std::function<void()> requestQuit_;
  std::unique_ptr<update::UpdateWindowBridge> bridge_;
  std::unique_ptr<update::UpdatePrompts> prompts_;
  std::unique_ptr<QObject> context_;  // of pending timers and answers
};

}  // namespace app
