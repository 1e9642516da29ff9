#include "host/host_main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "common/channels/app_lifecycle.h"
#include "host/app_icon.h"
#include "host/capture/capture_hosts.h"
#include "host/channels/app_lifecycle_channel.h"
#include "host/channels/hotkey_channels.h"
#include "host/command_line.h"
#include "host/first_paint.h"
#include "host/main_engine_channels.h"
#include "host/native_log.h"
#include "host/platform/compositor.h"
#include "host/platform/display_info.h"
#include "host/platform/quit_request_listener.h"
#include "host/platform/work_area.h"
#include "host/quit_sequence.h"
#include "host/secondary_window_host.h"
#include "host/startup_probe.h"
#include "host/tray_icon.h"

namespace host {

HostMainWindow::HostMainWindow(HostProject project) : project_(std::move(project)) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowIcon(appIcon());
}

HostMainWindow::~HostMainWindow() { onDestroy(); }

HotkeyChannels* HostMainWindow::hotkeys() const { return hotkeys_.data(); }

bool HostMainWindow::create(const QString& title, QPoint origin, QSize size) {
  setWindowTitle(title);
  // Qt scales logical pixels by the screen's device pixel ratio itself.
  setGeometry(QRect(origin, size));
  return onCreate();
}

bool HostMainWindow::onCreate() {
  // Started at log-on: the window stays in the tray until the user asks for it.
  if (IsAutostartLaunch(project_.engineProject.entrypointArgs)) suppressShow_ = true;

  // The main engine and its view.
  if (!project_.library) return false;
  QString error;
  engine_ = engine::Engine::create(*project_.library, engine::kEntryMain, project_.engineProject, &error);
  if (!engine_ || !engine_->engineView()) {
    NativeLog("[SYS] main engine failed: %s", error.toUtf8().constData());
    return false;
  }
  // The engine's view becomes the window's content.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(engine_->engineView());
  engine_->engineView()->setFocus();

  // The secondary windows and the capture components, which the channels reach:
  // - the annotate window and its engine, and the pin toolbar, are pre-warmed
  //   off-screen once the main window's first frame is painted (prewarmCapture; a
  //   capture or pin edit before that creates them itself);
  // - the pinned images of "pins.json" are restored below.
  secondaryWindows_ = std::make_unique<SecondaryWindowHost>(platform::createWorkAreaSource());
  secondaryWindows_->setCompositing(&platform::compositorRunning);
  capture_ = std::make_unique<CaptureHosts>(project_.library, project_.engineProject, pin::defaultPinEnv());

  // Every channel of the main engine, in their fixed order.
  ChannelContext context{engine_->hostMessenger(), engine_.get(), this,
                         project_.library, project_.engineProject, [this] { QuitFlow(); }};
  context.quitBusy = [this] {
    if (quitSequence_) quitSequence_->appBusy();
  };
  context.secondaryWindows = secondaryWindows_.get();
  context.pins = &capture_->pins();
  context.hideWindow = [this] { HideToTray(); };
  channels_ = std::make_unique<MainEngineChannels>(context);
  hotkeys_ = channels_->find<HotkeyChannels>();
  if (AppLifecycleChannel* lifecycle = channels_->find<AppLifecycleChannel>()) {
    quitSequence_ = std::make_unique<QuitSequence>(&lifecycle->channel(), [this] { emit destroyRequested(); },
                                                   vorlenta::channels::app_lifecycle::kBeforeExitWaitMs,
                                                   vorlenta::channels::app_lifecycle::kBeforeExitHangMs);
    quitSequence_->setProgressReport([this] {
      if (quitListener_) quitListener_->reportQuitProgress();
    });
  }

  // First frame: show or keep hidden.
  engine_->setNextFrameCallback([this] { onFirstFrame(); });
  engine_->forceRedraw();

  addTrayIcon();

  // Quit requests from outside: another process of the user, or a termination signal.
  if (project_.listenForQuitRequests) {
    quitListener_ = platform::createQuitRequestListener();
    // The listener may outlive the window (takeQuitListener).
    quitListener_->start([self = QPointer<HostMainWindow>(this)](platform::QuitRequestSource) {
      if (!self || self->destroyed_) return;
      NativeLog("[AUTOSTART] external quit request received");
      self->QuitFlow();
    });
  }

  // The annotate window suspends this window's hotkeys while it is shown over the
  // screen, and the screenshot hotkey starts a capture in it.
  {
    AnnotateWindowHost& annotate = capture_->annotate();
    QPointer<HotkeyChannels> hotkeys = hotkeys_;
    annotate.SetOpenCloseCallbacks([hotkeys] { if (hotkeys) hotkeys->SuspendHotkeys(); },
                                   [hotkeys] { if (hotkeys) hotkeys->ResumeHotkeys(); });
    if (hotkeys_) hotkeys_->setScreenshotHandler([&annotate] { annotate.BeginCapture(); });
    capture_->pins().RestoreFromFile();
  }
  // Display changes (screens added, removed or resized) drop the display cache and
  // mark the annotate window for rebuild.
  watchDisplayChanges();
  return true;
}

void HostMainWindow::watchDisplayChanges() {
  displayWatcher_ = platform::watchDisplayChanges([this] {
    if (displayChangePending_) return;
    displayChangePending_ = true;
    QTimer::singleShot(0, this, [this] { onDisplayChange(); });
  });
  // A changed DPI drops the cache only.
  const auto watchDpi = [this](QScreen* screen) {
    connect(screen, &QScreen::logicalDotsPerInchChanged, this,
            [] { platform::DisplayInfoCache::Instance().Invalidate(); });
  };
  for (QScreen* screen : QGuiApplication::screens()) watchDpi(screen);
  connect(qGuiApp, &QGuiApplication::screenAdded, this, watchDpi);
}

void HostMainWindow::onDisplayChange() {
  displayChangePending_ = false;
  platform::DisplayInfoCache& cache = platform::DisplayInfoCache::Instance();
  cache.Invalidate();
  const platform::PixelRect screen = cache.VirtualScreenRect();
  const QScreen* primary = QGuiApplication::primaryScreen();
  NativeLog("[DISPLAY] WM_DISPLAYCHANGE %dx%d bpp=%u", screen.right - screen.left, screen.bottom - screen.top,
            primary ? unsigned(primary->depth()) : 0u);
  if (capture_) capture_->annotate().MarkForRebuild();
}

void HostMainWindow::addTrayIcon() {
  if (!tray_) {
    tray_ = std::make_unique<TrayIcon>();
    connect(tray_.get(), &TrayIcon::leftClicked, this, &HostMainWindow::onTrayLeftClick);
    connect(tray_.get(), &TrayIcon::showRequested, this, &HostMainWindow::ShowMainWindow);
    connect(tray_.get(), &TrayIcon::quitRequested, this, &HostMainWindow::QuitFlow);
  }
  tray_->add();
}

void HostMainWindow::onTrayLeftClick() {
  if (isVisible() && !isMinimized()) return;
  ShowMainWindow();
}

void HostMainWindow::onFirstFrame() {
  if (!IsAutostartLaunch(project_.engineProject.entrypointArgs)) {
    NativeLog("[AUTOSTART] first frame: normal -> show maximized");
    showMaximized();
  } else {
    suppressShow_ = true;
    NativeLog("[AUTOSTART] first frame: autostart -> hide");
    hide();
  }
  // What the first frame does not need waits until it is on the display, and the
  // capture engines a little longer: the app's start-up work right after the first
  // frame (the gate's, up to the home page) goes first.
  afterFirstPaint(this, [this] {
    startupProbeFirstFramePainted();
    QTimer::singleShot(kCapturePrewarmDelayMs, this, [this] { prewarmCapture(); });
  });
}

void HostMainWindow::prewarmCapture() {
  if (destroyed_ || !capture_) return;
  // The annotate window and its engine first, then the pin toolbar. A capture or a pin
  // edit that came first made them already: what it made stays as it is.
  AnnotateWindowHost& annotate = capture_->annotate();
  if (!annotate.window()) annotate.EnsureEngine();
  capture_->toolbar().Prewarm();
}

void HostMainWindow::setVisible(bool visible) {
  // Kept in the tray: only ShowMainWindow shows it. Without a tray to show it from,
  // the window may be shown by other means (a second start).
  if (visible && suppressShow_ && tray_ && tray_->isShown()) return;
  QWidget::setVisible(visible);
}

void HostMainWindow::ShowMainWindow() {
  NativeLog("[AUTOSTART] ShowMainWindow: clear suppress (was %d)", suppressShow_ ? 1 : 0);
  suppressShow_ = false;
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  if (engine_ && engine_->engineView()) engine_->engineView()->setFocus();
}

void HostMainWindow::HideToTray() {
  if (!isVisible() || (tray_ && tray_->isShown())) {
    hide();
    return;
  }
  NativeLog("[TRAY] no system tray: window minimised instead of hidden");
  setWindowState(windowState() | Qt::WindowMinimized);
}

void HostMainWindow::QuitFlow() {
  if (destroyed_) return;
  if (quitSequence_) {
    quitSequence_->run();
    return;
  }
  // No lifecycle channel: quit without asking the app.
  QMetaObject::invokeMethod(this, [this] { emit destroyRequested(); }, Qt::QueuedConnection);
}

void HostMainWindow::closeEvent(QCloseEvent* e) {
  // The window never closes: a close request it gets puts it away (the
  // window-manager channel takes the request first while the app prevents closing).
  e->ignore();
  HideToTray();
}

void HostMainWindow::onDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  displayWatcher_.reset();
  if (secondaryWindows_) secondaryWindows_->CloseAll();  // secondary windows first
  tray_.reset();
  quitSequence_.reset();
  // The channels go before the engine: no window events reach the app any more
  // once it goes away.
  channels_.reset();
  engine_.reset();
  // Then the capture components (the annotate window, the pinned images saved to
  // "pins.json", the pin toolbar) and the secondary-window host.
  capture_.reset();
  secondaryWindows_.reset();
  // The quit-request socket goes last (unless the owner took it to keep it longer): until
  // then it answers that the program is quitting.
  quitListener_.reset();
}

std::unique_ptr<platform::QuitRequestListener> HostMainWindow::takeQuitListener() { return std::move(quitListener_); }

}  // namespace host
