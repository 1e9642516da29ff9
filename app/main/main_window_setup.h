#pragma once
// Set-up of the main window at start-up, through the host's window manager.

#include <QObject>
#include <QSize>
#include <QString>
#include <functional>

#include "app/core/window/window_manager_client.h"

namespace app {

inline constexpr QSize kMainWindowSize{1366, 768};  // also the minimum size
inline constexpr const char* kMainWindowTitle = "栖木工作台";

// Closing the main window only hides it (to the tray); the app quits through the
// tray's menu.
class HideToTrayListener : public window::WindowListener {
 public:
  explicit HideToTrayListener(window::WindowManagerClient& windows) : windows_(windows) {}
  void onWindowClose() override;

 private:
  window::WindowManagerClient& windows_;
};

// In order, each step awaiting the one before:
//  1. the window manager is initialised;
//  2. once the window can be shown: 1366 x 768, centred, minimum 1366 x 768, the
//     title, no system title bar (the app draws its frame);
//  3. started at log-on (`autostart`): the autostart line is printed and the window
//     hidden; otherwise it is shown and focused;
//  4. maximised (hidden ones too);
//  5. the minimum size set again;
//  6. prevent-close on, and `hideToTray` added as a listener.
// `done` runs once at the end. A step that fails ends the set-up there: the failure
// is logged and `done` runs all the same, so start-up goes on. Destroying `context`
// drops `done`.
void initWindow(window::WindowManagerClient& windows, bool autostart, HideToTrayListener* hideToTray,
                    QObject* context, std::function<void()> done);

}  // namespace app
