/*
 * Lets the app steer the host's main window and tells it what happens to that window. Calls arrive
 * in HandleCall and act on the widget; the widget's own events pass through eventFilter, which
 * turns them into messages to the app, so a change the user makes and one the app asked for are
 * reported the same way. Sizes take a path of their own: applySize remembers the minimum as asked
 * and sets it capped, and followScreen and fitToWorkArea work the cap out again when the window is
 * shown, changes screen or the work area changes.
 */
#include "host/channels/window_manager_channel.h"

#include <QCloseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <cmath>

#include "common/channels/window_manager.h"
#include "host/platform/work_area.h"

namespace host {

namespace window_manager_wire = vorlenta::channels::window_manager;
using engine::EncodableValue;

namespace {

// A size argument in logical pixels, rounded; nullopt when missing, not a number or
// out of range.
std::optional<int> sizeArg(const engine::EncodableMap* args, const char* key) {
  // NaN as the default makes a missing argument fail the finite check below, while a given 0 stays
  // a valid size.
  const double v = engine::GetNumberArg(args, key, std::nan(""));
  if (!std::isfinite(v) || v < 0 || v > 100000) return std::nullopt;
  // The range check comes first, so the rounded value fits an int; 799.5 becomes 800.
  return static_cast<int>(std::lround(v));
}

// `size` capped at the room of the work area.
QSize capped(QSize size, QSize room) {
  const platform::Extent e = platform::CapToWorkArea({size.width(), size.height()}, {room.width(), room.height()});
  return {e.width, e.height};
}

}  // namespace

WindowManagerChannel::WindowManagerChannel(engine::BinaryMessenger& messenger, QWidget* window,
                                           std::function<void()> hide, QObject* parent)
    : QObject(parent), window_(window), hide_(std::move(hide)), channel_(messenger, window_manager_wire::kChannel) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    HandleCall(call, std::move(result));
  });
  // Without a window there is nothing to watch, and HandleCall answers not implemented to whatever
  // is asked.
  if (window_) window_->installEventFilter(this);
}

std::optional<Qt::Edges> WindowManagerChannel::EdgesForName(std::string_view name) {
  if (name == window_manager_wire::kEdgeTop) return Qt::TopEdge;
  if (name == window_manager_wire::kEdgeBottom) return Qt::BottomEdge;
  if (name == window_manager_wire::kEdgeLeft) return Qt::LeftEdge;
  if (name == window_manager_wire::kEdgeRight) return Qt::RightEdge;
  if (name == window_manager_wire::kEdgeTopLeft) return Qt::TopEdge | Qt::LeftEdge;
  if (name == window_manager_wire::kEdgeTopRight) return Qt::TopEdge | Qt::RightEdge;
  if (name == window_manager_wire::kEdgeBottomLeft) return Qt::BottomEdge | Qt::LeftEdge;
  if (name == window_manager_wire::kEdgeBottomRight) return Qt::BottomEdge | Qt::RightEdge;
  return std::nullopt;
}

void WindowManagerChannel::sendEvent(const char* name) {
  channel_.invokeMethod(window_manager_wire::kOnEvent, EncodableValue(engine::EncodableMap{{window_manager_wire::kArgEventName, name}}));
}

// Returning false lets the window handle the event as usual; only a refused close is swallowed.
bool WindowManagerChannel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::WindowStateChange: {
      // The event carries the old state and the window already has the new one, so each bit is
      // compared on its own. A minimised window that goes straight to maximised sends restore,
      // then maximize; a maximised one that is minimised keeps its maximised bit and sends only
      // minimize.
      const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
      const Qt::WindowStates now = window_->windowState();
      if ((before & Qt::WindowMinimized) && !(now & Qt::WindowMinimized)) sendEvent(window_manager_wire::kEventRestore);
      if (!(before & Qt::WindowMaximized) && (now & Qt::WindowMaximized)) sendEvent(window_manager_wire::kEventMaximize);
      if ((before & Qt::WindowMaximized) && !(now & Qt::WindowMaximized)) sendEvent(window_manager_wire::kEventUnmaximize);
      if (!(before & Qt::WindowMinimized) && (now & Qt::WindowMinimized)) sendEvent(window_manager_wire::kEventMinimize);
      break;
    }
    case QEvent::Resize:
      sendEvent(window_manager_wire::kEventResize);
      break;
    case QEvent::Show:
    case QEvent::ScreenChangeInternal:
      // The frame is known only once the window is shown, and a new screen has another work area,
      // so both events fit the window again.
      followScreen();
      break;
    case QEvent::WindowActivate:
      sendEvent(window_manager_wire::kEventFocus);
      break;
    case QEvent::WindowDeactivate:
      sendEvent(window_manager_wire::kEventBlur);
      break;
    case QEvent::Close:
      if (preventClose_) {
        // Ignoring the event keeps the window open, and returning true keeps it from the widget's
        // own close handler, which could accept it again. The app decides what follows.
        event->ignore();
        sendEvent(window_manager_wire::kEventClose);
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

void WindowManagerChannel::applySize(const engine::EncodableMap* args, const char* widthKey, const char* heightKey,
                                     bool minimum) {
  // A missing or invalid width or height keeps its current value. For the minimum that is the one
  // last asked for, not the capped one in effect: after a request for 800 by 600, a call with only
  // the width 900 asks for 900 by 600 even on a screen that holds less.
  const QSize current = minimum ? requestedMinimum_.value_or(window_->minimumSize()) : window_->size();
  QSize size(sizeArg(args, widthKey).value_or(current.width()), sizeArg(args, heightKey).value_or(current.height()));
  // Stored before the cap, since fitToWorkArea starts from this value when the room grows again.
  if (minimum) requestedMinimum_ = size;
  if (const std::optional<QSize> fits = workAreaSize()) size = capped(size, *fits);
  if (minimum) window_->setMinimumSize(size);
  else window_->resize(size);
}

std::optional<QSize> WindowManagerChannel::workAreaSize() const {
  const QScreen* screen = window_->screen();
  if (!screen) return std::nullopt;
  // The frame a window manager adds (none before the window is shown, none frameless).
  const QSize frame = (window_->frameGeometry().size() - window_->size()).expandedTo(QSize(0, 0));
  // With a work area of 1920 by 1040 and a frame that adds 8 by 38, the window itself may take
  // 1912 by 1002. The floor of 1 by 1 keeps the size valid when the frame leaves no room.
  return (screen->availableGeometry().size() - frame).expandedTo(QSize(1, 1));
}

void WindowManagerChannel::fitToWorkArea() {
  const std::optional<QSize> fits = workAreaSize();
  if (!fits) return;
  // The minimum goes first: Qt does not resize a window below its minimum, so an old minimum
  // larger than the new room would hold back the resize below. A minimum the app never asked for
  // is left alone.
  if (requestedMinimum_) {
    const QSize minimum = capped(*requestedMinimum_, *fits);
    if (window_->minimumSize() != minimum) window_->setMinimumSize(minimum);
  }
  // A maximised or full-screen window gets its size from the window manager, so it is not resized
  // here.
  if (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  if (window_->width() > fits->width() || window_->height() > fits->height()) window_->resize(capped(window_->size(), *fits));
}

void WindowManagerChannel::followScreen() {
  QScreen* screen = window_->screen();
  if (screen != screen_) {
    // Without this, a change on the screen the window has left would still trigger a fit. The test
    // for a new screen also keeps repeated show events from stacking up connections.
    if (screen_) disconnect(screen_, nullptr, this, nullptr);
    screen_ = screen;
    if (screen) connect(screen, &QScreen::availableGeometryChanged, this, [this] { if (window_) fitToWorkArea(); });
  }
  fitToWorkArea();
}

void WindowManagerChannel::center() {
  const QScreen* screen = window_->screen();
  if (!screen) return;
  // The frame is centred rather than the content, so a title bar counts; move also places the
  // frame's corner.
  QRect frame = window_->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window_->move(frame.topLeft());
}

void WindowManagerChannel::setTitleBarHidden(bool hidden) {
  if (window_->windowFlags().testFlag(Qt::FramelessWindowHint) == hidden) return;
  // Changing the flags recreates the native window hidden; a shown window is shown again.
  const bool wasVisible = window_->isVisible();
  // The state is read before the flag changes and set again before the window is shown, so a
  // maximised window comes back maximised.
  const Qt::WindowStates state = window_->windowState();
  window_->setWindowFlag(Qt::FramelessWindowHint, hidden);
  window_->setWindowState(state);
  if (wasVisible) window_->show();
}

void WindowManagerChannel::HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  const std::string& m = call.method;
  const engine::EncodableMap* args = call.argumentsMap();
  if (!window_) {
    result->notImplemented();
    return;
  }
  QWidget& w = *window_;
  auto done = [&result] { result->success(); };
  auto answer = [&result](bool v) { result->success(EncodableValue(v)); };

  if (m == window_manager_wire::kEnsureInitialized) return done();
  if (m == window_manager_wire::kWaitUntilReadyToShow) {
    // The order matters: the title bar decides how much room the frame takes from the sizes, the
    // minimum has to be in place before the size, and centring needs the final size. An absent
    // title bar argument changes nothing.
    if (engine::FindArg(args, window_manager_wire::kArgTitleBarHidden))
      setTitleBarHidden(engine::GetBoolArg(args, window_manager_wire::kArgTitleBarHidden, false));
    applySize(args, window_manager_wire::kArgMinimumWidth, window_manager_wire::kArgMinimumHeight, true);
    applySize(args, window_manager_wire::kArgWidth, window_manager_wire::kArgHeight, false);
    if (engine::GetBoolArg(args, window_manager_wire::kArgCenter, false)) center();
    if (const auto* title = engine::FindArg(args, window_manager_wire::kArgTitle); title && title->is<std::string>())
      w.setWindowTitle(QString::fromStdString(*title->getIf<std::string>()));
    return done();
  }
  if (m == window_manager_wire::kShow) {
    // Shown means in front and usable: a window put away minimised (there is no tray
    // to hide it in) comes back restored, as a hidden one comes back shown.
    // A hidden one is mapped anew, and the window manager puts it in front itself; a
    // request to activate it while it is being mapped could undo a later minimise.
    const bool minimized = w.isMinimized();
    const bool shown = w.isVisible() && !minimized;
    // Only the minimised bit is cleared, so a window that was maximised before comes back
    // maximised.
    if (minimized) w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
    w.show();
    if (minimized || shown) {
      w.raise();
      w.activateWindow();
    }
    return done();
  }
  if (m == window_manager_wire::kHide) {
    if (hide_) hide_();
    else w.hide();
    return done();
  }
  if (m == window_manager_wire::kFocus) {
    if (w.isVisible()) {
      w.raise();
      w.activateWindow();
    }
    return done();
  }
  if (m == window_manager_wire::kMinimize) {
    // A hidden window keeps the state for when it is shown.
    w.setWindowState(w.windowState() | Qt::WindowMinimized);
    return done();
  }
  if (m == window_manager_wire::kMaximize) {
    // Both bits change in one call, so a minimised window comes back already maximised.
    w.setWindowState((w.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    return done();
  }
  if (m == window_manager_wire::kUnmaximize) {
    w.setWindowState(w.windowState() & ~Qt::WindowMaximized);
    return done();
  }
  if (m == window_manager_wire::kRestore) {
    w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
    w.show();
    // The window's own show may leave it hidden, so it is raised only when it really is visible.
    if (w.isVisible()) {
      w.raise();
      w.activateWindow();
    }
    return done();
  }
  if (m == window_manager_wire::kIsMaximized) return answer(w.isMaximized());
  if (m == window_manager_wire::kIsMinimized) return answer(w.isMinimized());
  if (m == window_manager_wire::kIsVisible) return answer(w.isVisible());
  if (m == window_manager_wire::kIsFocused) return answer(w.isActiveWindow());
  if (m == window_manager_wire::kIsPreventClose) return answer(preventClose_);
  if (m == window_manager_wire::kSetSize) {
    applySize(args, window_manager_wire::kArgWidth, window_manager_wire::kArgHeight, false);
    return done();
  }
  if (m == window_manager_wire::kCenter) {
    center();
    return done();
  }
  if (m == window_manager_wire::kSetMinimumSize) {
    applySize(args, window_manager_wire::kArgWidth, window_manager_wire::kArgHeight, true);
    return done();
  }
  if (m == window_manager_wire::kSetTitle) {
    if (const auto* title = engine::FindArg(args, window_manager_wire::kArgTitle); title && title->is<std::string>())
      w.setWindowTitle(QString::fromStdString(*title->getIf<std::string>()));
    return done();
  }
  if (m == window_manager_wire::kSetTitleBarHidden) {
    if (engine::FindArg(args, window_manager_wire::kArgHidden)) setTitleBarHidden(engine::GetBoolArg(args, window_manager_wire::kArgHidden, false));
    return done();
  }
  if (m == window_manager_wire::kSetPreventClose) {
    // A missing argument keeps the present setting.
    preventClose_ = engine::GetBoolArg(args, window_manager_wire::kArgPreventClose, preventClose_);
    return done();
  }
  if (m == window_manager_wire::kClose) {
    result->success();
    w.close();  // the answer goes out first; the close request may send the close event
    return;
  }
  if (m == window_manager_wire::kStartDragging) {
    // The native handle does not exist before the native window is created; the call then does
    // nothing and still succeeds. The same holds for resizing, also with an unknown edge name.
    if (QWindow* handle = w.windowHandle()) handle->startSystemMove();
    return done();
  }
  if (m == window_manager_wire::kStartResizing) {
    const auto edges = EdgesForName(engine::GetStringArg(args, window_manager_wire::kArgEdge, {}));
    if (edges && w.windowHandle()) w.windowHandle()->startSystemResize(*edges);
    return done();
  }
  result->notImplemented();
}

std::unique_ptr<HostChannel> CreateWindowManagerChannel(const ChannelContext& context) {
  engine::PluginRegistrar* r = context.engine ? context.engine->registrarForPlugin("window_manager") : nullptr;
  if (!r) return nullptr;
  return ownChannel(std::make_unique<WindowManagerChannel>(r->messenger(), context.window, context.hideWindow));
}

}  // namespace host
