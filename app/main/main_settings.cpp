#include "app/main/main_settings.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <stdexcept>

#include "app/core/account/auth_controller.h"
#include "app/core/api/api_client.h"
#include "app/core/device/device_fingerprint.h"
#include "app/core/lifecycle/app_exit_bridge.h"
#include "app/core/lifecycle/autostart.h"
#include "app/main/app_services.h"
#include "app/modules/settings/top_right_menu.h"
#include "app/widgets/frame/title_bar.h"
#include "app/widgets/gate/app_gate.h"
#include "app/widgets/gate/snack_bar.h"

namespace app {

settings::SettingsServices topRightMenuServices(const AppServices& app, api::PreferenceStore& prefs,
                                                widgets::AppGate* gate,
                                                std::function<QFuture<void>(QWidget* context)> checkUpdate) {
  settings::SettingsServices services;
  services.prefs = &prefs;
  // Without the host's autostart client the state is unknown and a switch fails.
  services.autostartState = [autostart = QPointer<Autostart>(app.autostart)] {
    return autostart ? autostart->isEnabledOrNull() : QtFuture::makeReadyFuture(std::optional<bool>());
  };
  services.setAutostart = [autostart = QPointer<Autostart>(app.autostart)](bool enabled) {
    return autostart ? autostart->setEnabled(enabled) : QtFuture::makeReadyFuture(false);
  };
  services.sendFeedback = [client = QPointer<api::ApiClient>(app.client)](const QString& text) -> QFuture<void> {
    if (!client)
      return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("no API client")));
    return client->sendFeedback(text);
  };
  if (auto* fingerprint = app.fingerprint) services.fingerprint = [fingerprint] { return fingerprint->get(); };
  services.loggedIn = [auth = QPointer<account::AuthController>(app.auth)] {
    // Unknown login state: the user counts as logged in.
    return auth ? auth->state().loggedIn : true;
  };
  services.snack = [gate = QPointer<widgets::AppGate>(gate)](const QString& message) {
    if (gate && gate->snackBar()) gate->snackBar()->showMessage(message);
  };
  services.checkUpdate = std::move(checkUpdate);
  services.website = settings::productWebsite();
  // The host shows its tray icon in this process: without a tray host the window only
  // minimises on close, and the menu offers the tray's "退出" (the same request to the
  // host's quit sequence).
  services.trayShown = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  if (app.exitBridge)
    services.quit = [bridge = QPointer<AppExitBridge>(app.exitBridge)] {
      if (bridge) bridge->requestQuit();
    };
  return services;
}

void installTopRightMenu(frame::TitleBar& titleBar, const AppServices& app, api::PreferenceStore& prefs, widgets::AppGate* gate,
                         std::function<QFuture<void>(QWidget* context)> checkUpdate) {
  settings::SettingsServices services = topRightMenuServices(app, prefs, gate, std::move(checkUpdate));
  titleBar.setMenuAction([services](QWidget* anchor) { (void)settings::showTopRightMenu(anchor, services); });
}

}  // namespace app
