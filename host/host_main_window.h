#pragma once
// The host's main window: hosts the main engine (the app at entry point "main")
// and, while it is created, wires up the rest of the host in a fixed order: the
// secondary-window host and the capture components it owns, the main engine's
// channels (host/main_engine_channels.h), the tray icon and the quit-request
// listener. Its destruction tears them down in the reverse order of need. It lives mostly in the background: closing it
// only hides it, the tray shows it again, and the process ends only through the
// quit sequence. Where no tray shows its icon, closing minimises it instead, so
// that it stays reachable.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "engine/engine.h"
#include "engine/method_channel.h"

namespace host {

namespace platform {
class DisplayChangeWatcher;
class QuitRequestListener;
}
class CaptureHosts;
class HotkeyChannels;
class MainEngineChannels;
class QuitSequence;
class SecondaryWindowHost;
class TrayIcon;

struct HostProject {
  engine::AppLibrary* library = nullptr;
  engine::EngineProject engineProject;  // assets folder and entry-point arguments
  // Quit requests from other processes and termination signals (off for tests
  // that create several windows in one process).
  bool listenForQuitRequests = true;
};

class HostMainWindow : public QWidget {
  Q_OBJECT
 public:
  // How long after the first painted frame the capture engines are pre-warmed.
  static constexpr int kCapturePrewarmDelayMs = 1000;

  explicit HostMainWindow(HostProject project);
  ~HostMainWindow() override;

  // Creates the window hidden at `origin`/`size` (logical pixels) and runs OnCreate.
  // False when the main engine cannot be started; nothing is shown then.
  bool create(const QString& title, QPoint origin, QSize size);

  // Restores the window from the tray (or minimised) and brings it to the front;
  // ends the autostart suppression.
  void ShowMainWindow();
  // Puts the shown window away (its close, the app's hide): hidden while the tray
  // shows the icon to bring it back, else minimised. Asked each time, so a tray
  // that starts later is used from then on.
  void HideToTray();
  // The quit sequence: one `beforeExit` to the app, then destroyRequested().
  void QuitFlow();

  bool suppressShow() const { return suppressShow_; }
  engine::Engine* mainEngine() const { return engine_.get(); }
  TrayIcon* trayIcon() const { return tray_.get(); }
  HotkeyChannels* hotkeys() const;
  // Made by create(); null before.
  SecondaryWindowHost* secondaryWindows() const { return secondaryWindows_.get(); }
  CaptureHosts* captureHosts() const { return capture_.get(); }

  // Hands over the quit-request listener (null when there is none), so that its owner
  // keeps it past the window's destruction: it answers that the program is quitting
  // until the program's last exit step. Requests it takes after the window is
  // destroyed reach nobody.
  std::unique_ptr<platform::QuitRequestListener> takeQuitListener();

  // While an autostarted window is kept in the tray, showing it has no effect.
  void setVisible(bool visible) override;

 signals:
  // The quit sequence is done: the owner destroys the window and ends the loop.
  void destroyRequested();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  bool onCreate();
  void onDestroy();
  void onFirstFrame();
  // Pre-warms the annotate window's and the pin toolbar's engines off-screen, those
  // not made yet.
  void prewarmCapture();
  void addTrayIcon();
  void onTrayLeftClick();
  void watchDisplayChanges();
  void onDisplayChange();

  HostProject project_;
  // Made before the engine's channels (which use them), gone after them.
  std::unique_ptr<SecondaryWindowHost> secondaryWindows_;
  std::unique_ptr<CaptureHosts> capture_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<MainEngineChannels> channels_;
  QPointer<HotkeyChannels> hotkeys_;  // one of channels_
  std::unique_ptr<QuitSequence> quitSequence_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<platform::QuitRequestListener> quitListener_;
  std::unique_ptr<platform::DisplayChangeWatcher> displayWatcher_;
  bool displayChangePending_ = false;  // one drop of the display cache per burst of notifications
  bool suppressShow_ = false;
  bool destroyed_ = false;
};

}  // namespace host
