#include "app/main/main_window_setup.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "app/core/foundation/debug_log.h"
#include "app/core/account/auth_controller.h"
#include "app/main/gate_hooks.h"
#include "app/platform/desktop/color_scheme.h"
#include "app/widgets/controls/app_palette.h"
#include "app/widgets/controls/theme_fade.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/frame/title_bar.h"
#include "app/widgets/frame/home_page.h"
#include "app/widgets/gate/app_gate.h"
#include "app/widgets/theme/app_theme.h"
#include "common/futures.h"

namespace app {
namespace {

namespace futures = vorlenta::futures;

// A step over the client: fails (and so ends the set-up) once the client is gone.
futures::Step windowStep(QPointer<window::WindowManagerClient> windows,
                         std::function<QFuture<void>(window::WindowManagerClient&)> call) {
  return futures::awaitStep<void>([windows, call]() -> QFuture<void> {
    if (!windows) throw std::runtime_error("window manager gone");
    return call(*windows);
  });
}

}  // namespace

void HideToTrayListener::onWindowClose() { windows_.hide(); }

void initWindow(window::WindowManagerClient& windows, bool autostart, HideToTrayListener* hideToTray,
                    QObject* context, std::function<void()> done) {
  QPointer<window::WindowManagerClient> client(&windows);
  window::WindowOptions options;
  options.size = kMainWindowSize;
  options.center = true;
  options.minimumSize = kMainWindowSize;
  options.title = QString::fromUtf8(kMainWindowTitle);
  options.titleBarHidden = true;

  std::vector<futures::Step> steps{
      windowStep(client, [](auto& w) { return w.ensureInitialized(); }),
      windowStep(client, [options](auto& w) { return w.waitUntilReadyToShow(options); }),
  };
  if (autostart) {
    steps.push_back(windowStep(client, [](auto& w) {
      std::printf("[launch-args] 开机自启 → 隐藏主窗口，驻留托盘\n");
      std::fflush(stdout);
      return w.hide();
    }));
  } else {
    steps.push_back(windowStep(client, [](auto& w) { return w.show(); }));
    steps.push_back(windowStep(client, [](auto& w) { return w.focus(); }));
  }
  steps.push_back(windowStep(client, [](auto& w) { return w.maximize(); }));
  steps.push_back(windowStep(client, [](auto& w) { return w.setMinimumSize(kMainWindowSize); }));
  steps.push_back(windowStep(client, [hideToTray](auto& w) {
    QFuture<void> f = w.setPreventClose(true);
    w.addListener(hideToTray);
    return f;
  }));

  auto finish = std::make_shared<std::function<void()>>(std::move(done));
  futures::runSteps(std::move(steps))
      | futures::then(context, [finish] { (*finish)(); })
      | futures::onFailed(context, [finish](const std::exception& e) {
        dlog(QStringLiteral("[window] 主窗口设置失败（继续启动）: ") + QString::fromUtf8(e.what()));
        (*finish)();
      });
}

MainScreens::MainScreens(window::WindowManagerClient& windows, QWidget* root, gate::GateHooks hooks,
                         frame::PageRegistry pages, gate::GateTimerFactory& timers)
    : root_(root) {
  home_ = new frame::HomePage(navIndex_, std::move(pages), &windows);
  gate_ = new widgets::AppGate(home_, std::move(hooks), timers, root);
  auto* layout = root->layout();
  if (!layout) layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(gate_);
  // The first theme is there at once; later changes fade. The theme covers the whole
  // window, so that the menus and dialogs opened over it (children of the window, not
  // of `root`) paint in it too; the application palette goes with it.
  brightness_ = widgets::paletteBrightness(widgets::desktopPalette());
  themeWindow(root->window());
  root->installEventFilter(this);
  gate_->show();
}

MainScreens::~MainScreens() {
  if (root_) root_->removeEventFilter(this);
  delete fade_.data();  // its old picture goes with it
  delete gate_.data();  // the window controls leave the window manager's listeners now
  widgets::restoreDesktopPalette();
}

void MainScreens::followLogin(account::AuthController* auth) {
  if (!auth) return;
  auto previous = std::make_shared<gate::LoginState>(toLoginState(auth->state()));
  if (home_) home_->titleBar()->setLoggedIn(previous->loggedIn);
  connect(auth, &account::AuthController::stateChanged, this, [this, previous](const account::AuthState& state) {
    const gate::LoginState next = toLoginState(state);
    if (home_) home_->titleBar()->setLoggedIn(next.loggedIn);
    if (gate_) gate_->onLoginStateChanged(*previous, next);
    *previous = next;
  });
}

void MainScreens::engineDetached() {
  if (gate_) gate_->controller().onEngineDetached();
}

widgets::AppGate* MainScreens::gate() const { return gate_.data(); }
frame::HomePage* MainScreens::home() const { return home_.data(); }

void MainScreens::setBrightness(widgets::Brightness brightness) { applyBrightness(brightness, true); }

void MainScreens::applyBrightness(widgets::Brightness brightness, bool fade) {
  brightness_ = brightness;
  // The palette first: what restyles itself on the theme's change reads the new one.
  auto apply = [this, brightness] {
    widgets::applyThemePalette(brightness);
    if (themed_) widgets::setThemeBrightness(themed_, brightness);
  };
  if (!fade_) return apply();
  if (!fade) fade_->finish();
  fade ? fade_->change(apply) : apply();
}

void MainScreens::followMotion(const platform::AnimationSwitch* animations) {
  animations_ = animations;
  if (fade_) fade_->setAnimations(animations);
}

void MainScreens::themeWindow(QWidget* window) {
  themed_ = window;
  delete fade_.data();
  widgets::applyThemePalette(brightness_);
  widgets::setThemeBrightness(window, brightness_);
  fade_ = new widgets::ThemeFade(window, animations_);
}

void MainScreens::followColorScheme(const platform::DesktopColorScheme* scheme) {
  if (scheme_) disconnect(scheme_, nullptr, this, nullptr);
  scheme_ = scheme;
  schemeAnswered_ = scheme && scheme->answered();
  if (scheme) {
    connect(scheme, &platform::DesktopColorScheme::changed, this, [this] { followDesktop(); });
    connect(scheme, &platform::DesktopColorScheme::firstAnswered, this, [this] { followDesktop(false); });
  }
  // What the desktop asks for now is the first look, not a change.
  followDesktop(false);
}

widgets::Brightness desktopBrightness(const platform::DesktopColorScheme* scheme) {
  if (scheme) {
    if (const std::optional<bool> dark = scheme->dark())
      return *dark ? widgets::Brightness::dark : widgets::Brightness::light;
  }
  return widgets::paletteBrightness(widgets::desktopPalette());
}

void MainScreens::followDesktop(bool fade) {
  // The portal's first answer tells the scheme the desktop had all along: no change to
  // show, so no fade.
  if (scheme_ && !schemeAnswered_ && scheme_->answered()) {
    schemeAnswered_ = true;
    fade = false;
  }
  const widgets::Brightness b = app::desktopBrightness(scheme_);
  if (b != brightness_) applyBrightness(b, fade);
}

widgets::ThemeFade* MainScreens::themeFade() const { return fade_.data(); }

bool MainScreens::eventFilter(QObject* watched, QEvent* event) {
  // Shown in another window than the one it was built in: the theme moves there.
  if (watched == root_ && event->type() == QEvent::Show && root_->window() != themed_) themeWindow(root_->window());
  // The desktop's palette changed (it counts while the desktop states no scheme); taken
  // once the change has reached every widget. The theme's own palette changes nothing.
  if (watched == root_ && event->type() == QEvent::ApplicationPaletteChange)
    QMetaObject::invokeMethod(this, [this] { followDesktop(); }, Qt::QueuedConnection);
  return false;
}

}  // namespace app
