#pragma once
// What the top-right menu and its dialogs need from the running program. The start-up
// fills this in; tests give fakes. Entries left empty degrade as their comments say.

#include <QFuture>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace vorlenta {
class Clock;
}
namespace app::api {
class PreferenceStore;
}

namespace app::settings {

struct SettingsServices {
  // The preferences store of the main engine (settings and feedback counters); without
  // one nothing is read or stored.
  api::PreferenceStore* prefs = nullptr;
  // The host's start at log-on: its state (none while unknown) and the switch (true
  // when the host made it). Empty: unknown, and a switch fails.
  std::function<QFuture<std::optional<bool>>()> autostartState;
  std::function<QFuture<bool>(bool enabled)> setAutostart;
  // Sends a feedback text to the server; the future fails when the send did.
  std::function<QFuture<void>(const QString& text)> sendFeedback;
  // The device fingerprint (none when unknown). Empty: none.
  std::function<QFuture<std::optional<QString>>()> fingerprint;
  // Whether a user is logged in, read once. Empty: logged in.
  std::function<bool()> loggedIn;
  // The time source of the feedback gate; null: the system clock.
  const vorlenta::Clock* clock = nullptr;
  // Shows a message in the main window's snack bar.
  std::function<void(const QString& message)> snack;
  // Opens the check-update dialog over `context`'s window; the future completes when it
  // is closed. Empty: the menu entry opens nothing.
  std::function<QFuture<void>(QWidget* context)> checkUpdate;
  // The product website: the address opened and the host name shown in the about dialog.
  QUrl website;
  // Opens an address in the default browser. Empty: QDesktopServices.
  std::function<void(const QUrl&)> openUrl;
  // Whether the tray shows the program's icon now, asked each time the menu opens.
  // Empty: it does.
  std::function<bool()> trayShown;
  // Ends the program the way the tray menu's "退出" does (the host's quit sequence).
  // The menu offers "退出" only while no tray shows the icon and this is set.
  std::function<void()> quit;
};

// The product website of this build.
QUrl productWebsite();

}  // namespace app::settings
