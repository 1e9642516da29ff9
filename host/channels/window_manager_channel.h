#pragma once
// Window manager served to the main engine (common/channels/window_manager.h): the
// app's handle on the host's main window. Requests act on the window; the window's
// changes (maximise, minimise, resize, focus) and, while prevent-close is on, close
// requests are sent to the app as events. Showing restores a minimised window and
// brings it to the front; it goes through the window's own show, so a window the host
// keeps in the tray stays hidden. Hiding goes through the
// window's owner when it gives a way (the main window minimises where no tray could
// show it again).
// The window never asks for more than the work area of its screen: the minimum and the
// sizes the app requests are bounded by it (in logical pixels, so a scaled screen has a
// smaller one), again when the window goes to another screen or the work area shrinks.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/method_channel.h"
#include "host/host_channel.h"

class QScreen;
class QWidget;

namespace host {

class WindowManagerChannel : public QObject {
 public:
  // `hide` puts the window away on `hide` (none: the window is hidden).
  WindowManagerChannel(engine::BinaryMessenger& messenger, QWidget* window, std::function<void()> hide = {},
                       QObject* parent = nullptr);

  bool preventClose() const { return preventClose_; }

  // The edges of `startResizing`'s edge name; nullopt for an unknown name.
  static std::optional<Qt::Edges> EdgesForName(std::string_view name);

  void HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sendEvent(const char* name);
  void applySize(const engine::EncodableMap* args, const char* widthKey, const char* heightKey, bool minimum);
  void center();
  // The largest window that fits the work area of the window's screen (its frame
  // included); nullopt without a screen.
  std::optional<QSize> workAreaSize() const;
  // The minimum bounded by the work area, and a window larger than it made to fit.
  void fitToWorkArea();
  void followScreen();
  void setTitleBarHidden(bool hidden);

  QPointer<QWidget> window_;
  std::function<void()> hide_;
  engine::MethodChannel channel_;
  bool preventClose_ = false;
  // The minimum the app asked for, kept as asked so that a larger screen gives it back.
  std::optional<QSize> requestedMinimum_;
  QPointer<QScreen> screen_;
};

// The window-manager plugin on the engine's registrar "window_manager", acting on the
// context's window; none without an engine.
std::unique_ptr<HostChannel> CreateWindowManagerChannel(const ChannelContext& context);

}  // namespace host
