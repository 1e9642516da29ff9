#pragma once
// The main engine's client of the host's window manager (common/channels/
// window_manager.h): the main window as the app sees it. Start-up sets the window up
// through it; the main window's frame moves, resizes and switches it.
//
// Every operation answers with a future that completes on the GUI thread; a call the
// host refuses or does not know fails with HostCallError. Window events of the host
// (close while prevent-close is on, maximise, restore, resize, focus ...) reach the
// listeners in the order they were added.

#include <QFuture>
#include <QObject>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace engine {
class BinaryMessenger;
class MethodChannel;
}  // namespace engine

namespace app::window {

// Options applied by waitUntilReadyToShow; an unset option keeps the window's value.
struct WindowOptions {
  std::optional<QSize> size;
  bool center = false;  // centred on the work area of its screen
  std::optional<QSize> minimumSize;
  std::optional<QString> title;
  std::optional<bool> titleBarHidden;  // true: frameless, the app draws its own frame
};

enum class ResizeEdge { top, bottom, left, right, topLeft, topRight, bottomLeft, bottomRight };

// Receives the window events; each handler does nothing unless overridden.
class WindowListener {
 public:
  virtual ~WindowListener() = default;
  virtual void onWindowClose() {}  // a close request while prevent-close is on
  virtual void onWindowMaximize() {}
  virtual void onWindowUnmaximize() {}
  virtual void onWindowMinimize() {}
  virtual void onWindowRestore() {}  // back from minimised
  virtual void onWindowResize() {}
  virtual void onWindowFocus() {}
  virtual void onWindowBlur() {}
};

class WindowManagerClient : public QObject {
  Q_OBJECT
 public:
  explicit WindowManagerClient(engine::BinaryMessenger& messenger, QObject* parent = nullptr);
  ~WindowManagerClient() override;

  QFuture<void> ensureInitialized();
  // Applies `options` once the window can be shown; completes after that.
  QFuture<void> waitUntilReadyToShow(const WindowOptions& options);

  QFuture<void> show();
  QFuture<void> hide();
  QFuture<void> focus();
  QFuture<void> minimize();
  QFuture<void> maximize();
  QFuture<void> unmaximize();
  QFuture<void> startDragging();
  QFuture<void> startResizing(ResizeEdge edge);

  QFuture<bool> isMaximized();

  QFuture<void> setMinimumSize(QSize size);
  // True: a close request only sends the close event to the listeners.
  QFuture<void> setPreventClose(bool preventClose);

  // Listeners are not owned; a listener removes itself before it goes away. Adding one
  // twice has no effect.
  void addListener(WindowListener* listener);
  void removeListener(WindowListener* listener);

 private:
  QFuture<void> callVoid(const char* method);
  void onEvent(const std::string& eventName);

  std::unique_ptr<engine::MethodChannel> channel_;
  std::vector<WindowListener*> listeners_;
};

}  // namespace app::window
