#pragma once
// The title bar's menu button of the main window: the top-right menu with the system
// settings, check-update, feedback and about dialogs over the main engine's services
// (preferences, the host's autostart channel, the API client, the device fingerprint,
// the login state and the gate's snack bar).

#include <QFuture>
#include <functional>

class QWidget;

namespace app {
struct AppServices;
namespace api {
class PreferenceStore;
}
namespace frame {
class TitleBar;
}
namespace settings {
struct SettingsServices;
}
namespace widgets {
class AppGate;
}

// The top-right menu's services over the engine's: the autostart switch goes through
// `services.autostart` (none: the state is unknown and a switch fails), feedback
// through its API client, the login state through its auth controller; "退出", offered
// while no tray shows the icon, through its exit bridge.
settings::SettingsServices topRightMenuServices(const AppServices& services, api::PreferenceStore& prefs,
                                                widgets::AppGate* gate,
                                                std::function<QFuture<void>(QWidget* context)> checkUpdate = nullptr);

// Makes the menu button of `titleBar` open the top-right menu. `services` (its members
// the menu uses) and `prefs` must outlive the title bar; the snack bar is that of `gate` while it exists. `checkUpdate` opens the
// check-update dialog (empty: the entry opens nothing).
void installTopRightMenu(frame::TitleBar& titleBar, const AppServices& services, api::PreferenceStore& prefs, widgets::AppGate* gate,
                         std::function<QFuture<void>(QWidget* context)> checkUpdate = nullptr);

}  // namespace app
