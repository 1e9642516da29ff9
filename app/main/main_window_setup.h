#pragma once
// Set-up of the main window at start-up, through the host's window manager.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

#include "app/core/gate/app_gate_controller.h"
#include "app/core/gate/pending_nav_selection.h"
#include "app/core/window/window_manager_client.h"
#include "app/widgets/frame/home_nav_index.h"
#include "app/widgets/frame/page_registry.h"
#include "app/widgets/theme/theme_colors.h"

class QPalette;

namespace app::frame {
class HomePage;
}
namespace app::account {
class AuthController;
}
namespace app::widgets {
class AppGate;
class ThemeFade;
}
namespace app::platform {
class AnimationSwitch;
class DesktopColorScheme;
}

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


// The brightness the desktop asks for now: the scheme it states (`scheme` may be
// null), else its palette's (the desktop's own, not the one the theme set).
widgets::Brightness desktopBrightness(const platform::DesktopColorScheme* scheme);

// The screens of the main window: the app gate around the home page (title bar, side
// navigation, the pages of `pages`) filling `root`, in the light or dark theme (set on
// `root`'s window, so the menus and dialogs opened over the window share it) the
// desktop asks for: its preferred colour scheme where it states one, otherwise its
// palette (a change of either cross-fades over 200 ms, instantly while the desktop's
// animations are off; the portal's first answer is no change and shows at once). The
// application palette follows the theme, so what paints with it is in the theme too. Holds the page state the screens share: the
// navigation index and the pending selections. Destroying it removes the screens (before `windows` goes).
class MainScreens : public QObject {
  Q_OBJECT
 public:
  MainScreens(window::WindowManagerClient& windows, QWidget* root, gate::GateHooks hooks, frame::PageRegistry pages,
              gate::GateTimerFactory& timers = gate::GateTimerFactory::qt());
  ~MainScreens() override;

  frame::HomeNavIndex& navIndex() { return navIndex_; }
  gate::PendingNavSelection& pendingSelection() { return pending_; }
  widgets::AppGate* gate() const;
  frame::HomePage* home() const;
  widgets::Brightness brightness() const { return brightness_; }
  // Follows the account's login state: the title bar's profile button and the gate's
  // page and timers. Null: a guest for the whole run.
  void followLogin(account::AuthController* auth);
  // The engine is going: the gate's detach reaction.
  void engineDetached();
  // Switches the theme, faded as the desktop's animations allow.
  void setBrightness(widgets::Brightness brightness);
  // The desktop's animations switch that theme changes follow (null: always animated).
  void followMotion(const platform::AnimationSwitch* animations);
  // The desktop's preferred colour scheme, which wins over its palette while it states
  // dark or light (null: the palette alone). It must outlive the screens or be a QObject
  // that goes first; the screens stop following it when it goes.
  void followColorScheme(const platform::DesktopColorScheme* scheme);
  widgets::ThemeFade* themeFade() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Takes the brightness the desktop asks for now; a change fades when `fade` is set.
  void followDesktop(bool fade = true);
  void applyBrightness(widgets::Brightness brightness, bool fade);

  frame::HomeNavIndex navIndex_;
  gate::PendingNavSelection pending_;
  QPointer<widgets::AppGate> gate_;
  QPointer<frame::HomePage> home_;
  QPointer<QWidget> root_;
  // Puts the theme and its fade on `window`.
  void themeWindow(QWidget* window);

  widgets::Brightness brightness_ = widgets::Brightness::light;
  QPointer<QWidget> themed_;  // the window that carries the theme: root_'s
  QPointer<widgets::ThemeFade> fade_;  // a child of themed_
  const platform::AnimationSwitch* animations_ = nullptr;
  QPointer<const platform::DesktopColorScheme> scheme_;
  bool schemeAnswered_ = false;  // the scheme's first answer has been taken
};

}  // namespace app
