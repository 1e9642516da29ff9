#include "host/host_main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVBoxLayout>

#include "host/channels/crypto_channel.h"
#include "host/channels/launch_args_channel.h"
#include "host/command_line.h"
#include "host/native_log.h"

namespace host {

HostMainWindow::HostMainWindow(HostProject project) : project_(std::move(project)) {
  setAttribute(Qt::WA_DeleteOnClose, false);
}

HostMainWindow::~HostMainWindow() { onDestroy(); }

bool HostMainWindow::create(const QString& title, QPoint origin, QSize size) {
  setWindowTitle(title);
  // Qt scales logical pixels by the screen's device pixel ratio itself.
  setGeometry(QRect(origin, size));
  return onCreate();
}

bool HostMainWindow::onCreate() {
  // 1. autostart argument
  if (IsAutostartLaunch(project_.engineProject.entrypointArgs)) suppressShow_ = true;

  // 2. the main engine and its view
  if (!project_.library) return false;
  QString error;
  engine_ = engine::Engine::create(*project_.library, engine::kEntryMain, project_.engineProject, &error);
  if (!engine_ || !engine_->engineView()) {
    NativeLog("[SYS] main engine failed: %s", error.toUtf8().constData());
    return false;
  }

  // 3. plugins of the main engine
  registerPlugins();

  // 4. the engine's view becomes the window's content
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(engine_->engineView());
  engine_->engineView()->setFocus();

  // 5. AES-GCM channel "ulmvane/crypto"
  CryptoChannel::Register(engine_->hostMessenger());
  // 6. "vorlenta/system"                             (added with the system channel)

  // 7. first frame: show or keep hidden
  engine_->setNextFrameCallback([this] { onFirstFrame(); });
  engine_->forceRedraw();

  // 8. process-wide native channels
  registerNativeChannels();

  // 9.  "vorlenta/screenshot_hotkey", "vorlenta/screenshot"   (capture)
  // 10. "vorlenta/hotkey", "vorlenta/keyboard"                 (hotkeys)
  // 11. "vorlenta/file_icons", "vorlenta/shell_menu"           (shell)
  // 12. "vorlenta/app_lifecycle"                               (quit sequence)
  // 13. "vorlenta/launch_args"; "vorlenta/autostart"           (autostart: added later)
  new LaunchArgsChannel(engine_->hostMessenger(), project_.engineProject.entrypointArgs, this);
  // 14. tray icon                                              (tray)
  // 15. quit-request listener                                  (quit sequence)
  // 16. capture components: annotate window, pin toolbar, pinned images
  return true;
}

void HostMainWindow::registerPlugins() {
  // File selector, screen retriever, URL launcher, window manager: each is served
  // to the main engine as channels on its registrar (added with each plugin).
  for (const char* name : {"file_selector", "screen_retriever", "url_launcher", "window_manager"})
    engine_->registrarForPlugin(name);
}

void HostMainWindow::registerNativeChannels() {
  // "vorlenta/audio", "vorlenta/saveImage", "vorlenta/clipboard", "vorlenta/cursor",
  // "vorlenta/reminder_main" are added by their services.
  NativeLog("[SYS] all native channels registered");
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
  emit firstFrameShown();
}

void HostMainWindow::closeEvent(QCloseEvent* e) {
  e->accept();
  QCoreApplication::quit();
}

void HostMainWindow::onDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // Secondary windows, tray icon, capture components and pinned images are torn
  // down here by their services, around the main engine.
  engine_.reset();
}

}  // namespace host
