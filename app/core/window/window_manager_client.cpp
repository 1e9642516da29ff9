/*
 * Wraps the host's window channel in both directions. Outgoing operations pack their arguments
 * into a map, go through callHost, and have the answer reduced to plain completion or a bool.
 * Incoming events arrive at the handler set in the constructor, which answers the host and then
 * lets onEvent pass the event to the listeners. The listener list has no lock, so adding, removing
 * and event delivery belong on one thread.
 */
#include "app/core/window/window_manager_client.h"

#include <algorithm>

#include "app/core/foundation/host_call.h"
#include "common/channels/window_manager.h"
#include "engine/method_channel.h"
#include "common/futures.h"

namespace app::window {
namespace {

namespace window_manager_wire = vorlenta::channels::window_manager;

// QSize holds integers; the casts make the encoded values doubles, the same form
// waitUntilReadyToShow sends.
engine::EncodableValue sizeArgs(QSize size) {
  return engine::EncodableMap{{window_manager_wire::kArgWidth, static_cast<double>(size.width())},
                              {window_manager_wire::kArgHeight, static_cast<double>(size.height())}};
}

// Drops the content of the answer, as callers of these operations only need to know that the call
// completed.
QFuture<void> done(QFuture<engine::EncodableValue> call) {
  return call | vorlenta::futures::then([](const engine::EncodableValue&) {});
}

// An answer that is not a bool reads as false, so isMaximized reports "not maximized" in that case
// instead of failing.
QFuture<bool> flag(QFuture<engine::EncodableValue> call) {
  return call | vorlenta::futures::then([](const engine::EncodableValue& answer) {
    const bool* value = answer.getIf<bool>();
    return value && *value;
  });
}

const char* edgeName(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::top: return window_manager_wire::kEdgeTop;
    case ResizeEdge::bottom: return window_manager_wire::kEdgeBottom;
    case ResizeEdge::left: return window_manager_wire::kEdgeLeft;
    case ResizeEdge::right: return window_manager_wire::kEdgeRight;
    case ResizeEdge::topLeft: return window_manager_wire::kEdgeTopLeft;
    case ResizeEdge::topRight: return window_manager_wire::kEdgeTopRight;
    case ResizeEdge::bottomLeft: return window_manager_wire::kEdgeBottomLeft;
    case ResizeEdge::bottomRight: return window_manager_wire::kEdgeBottomRight;
  }
  // Reached only for a value outside the enumerators. The switch has no default, which lets
  // compilers warn when a new edge lacks a case.
  return window_manager_wire::kEdgeBottomRight;
}

}  // namespace

WindowManagerClient::WindowManagerClient(engine::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent), channel_(std::make_unique<engine::MethodChannel>(messenger, window_manager_wire::kChannel)) {
  channel_->setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    // The host calls just one method on this side; any other is answered as not implemented, so
    // the caller still gets a reply.
    if (call.method != window_manager_wire::kOnEvent) {
      result->notImplemented();
      return;
    }
    const std::string name = engine::GetStringArg(call.argumentsMap(), window_manager_wire::kArgEventName, "");
    // The reply goes out before the listeners run, so a slow listener does not delay it. The event
    // name was copied out beforehand and does not depend on the call object.
    result->success();
    onEvent(name);
  });
}

// Defined here because the header only forward-declares MethodChannel, and the unique_ptr needs
// the complete type to delete it.
WindowManagerClient::~WindowManagerClient() = default;

QFuture<void> WindowManagerClient::callVoid(const char* method) { return done(callHost(*channel_, method)); }

QFuture<void> WindowManagerClient::ensureInitialized() { return callVoid(window_manager_wire::kEnsureInitialized); }

QFuture<void> WindowManagerClient::waitUntilReadyToShow(const WindowOptions& options) {
  // Only options that are set get a key, which is how the host can tell "keep the current value"
  // from a new one. With just a size of 800 x 600, the map holds width and height and nothing
  // else.
  engine::EncodableMap args;
  if (options.size) {
    args[window_manager_wire::kArgWidth] = static_cast<double>(options.size->width());
    args[window_manager_wire::kArgHeight] = static_cast<double>(options.size->height());
  }
  // A plain bool, so false is simply not sent.
  if (options.center) args[window_manager_wire::kArgCenter] = true;
  if (options.minimumSize) {
    args[window_manager_wire::kArgMinimumWidth] = static_cast<double>(options.minimumSize->width());
    args[window_manager_wire::kArgMinimumHeight] = static_cast<double>(options.minimumSize->height());
  }
  if (options.title) args[window_manager_wire::kArgTitle] = engine::WideToUtf8(*options.title);
  // Tests presence and then sends the value, so an explicit false does reach the host, unlike with
  // center.
  if (options.titleBarHidden) args[window_manager_wire::kArgTitleBarHidden] = *options.titleBarHidden;
  return done(callHost(*channel_, window_manager_wire::kWaitUntilReadyToShow, std::move(args)));
}

QFuture<void> WindowManagerClient::show() { return callVoid(window_manager_wire::kShow); }
QFuture<void> WindowManagerClient::hide() { return callVoid(window_manager_wire::kHide); }
QFuture<void> WindowManagerClient::focus() { return callVoid(window_manager_wire::kFocus); }
QFuture<void> WindowManagerClient::minimize() { return callVoid(window_manager_wire::kMinimize); }
QFuture<void> WindowManagerClient::maximize() { return callVoid(window_manager_wire::kMaximize); }
QFuture<void> WindowManagerClient::unmaximize() { return callVoid(window_manager_wire::kUnmaximize); }
QFuture<void> WindowManagerClient::startDragging() { return callVoid(window_manager_wire::kStartDragging); }

QFuture<void> WindowManagerClient::startResizing(ResizeEdge edge) {
  return done(callHost(*channel_, window_manager_wire::kStartResizing, engine::EncodableMap{{window_manager_wire::kArgEdge, edgeName(edge)}}));
}

// Asks the host each time; no window state is cached here that could go stale.
QFuture<bool> WindowManagerClient::isMaximized() { return flag(callHost(*channel_, window_manager_wire::kIsMaximized)); }

QFuture<void> WindowManagerClient::setMinimumSize(QSize size) {
  return done(callHost(*channel_, window_manager_wire::kSetMinimumSize, sizeArgs(size)));
}

QFuture<void> WindowManagerClient::setPreventClose(bool preventClose) {
  return done(
      callHost(*channel_, window_manager_wire::kSetPreventClose, engine::EncodableMap{{window_manager_wire::kArgPreventClose, preventClose}}));
}

// Null is ignored. A listener entered twice would get each event twice, hence the search, and
// appending keeps delivery in the order of adding.
void WindowManagerClient::addListener(WindowListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

// Removing a listener that is not in the list has no effect.
void WindowManagerClient::removeListener(WindowListener* listener) { std::erase(listeners_, listener); }

void WindowManagerClient::onEvent(const std::string& name) {
  // A listener may remove itself (or another) while the event is handed out.
  const std::vector<WindowListener*> snapshot = listeners_;
  for (WindowListener* listener : snapshot) {
    // A listener removed by an earlier one may already be destroyed, so its pointer is looked up
    // in the live list before it is used. With A, B and C listening, if A removes B, then B is
    // skipped and C is still called. A listener added meanwhile is not in the snapshot and first
    // hears the next event.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
    // A name that matches no branch is ignored, so an event unknown to this client does no harm.
    if (name == window_manager_wire::kEventClose) listener->onWindowClose();
    else if (name == window_manager_wire::kEventMaximize) listener->onWindowMaximize();
    else if (name == window_manager_wire::kEventUnmaximize) listener->onWindowUnmaximize();
    else if (name == window_manager_wire::kEventMinimize) listener->onWindowMinimize();
    else if (name == window_manager_wire::kEventRestore) listener->onWindowRestore();
    else if (name == window_manager_wire::kEventResize) listener->onWindowResize();
    else if (name == window_manager_wire::kEventFocus) listener->onWindowFocus();
    else if (name == window_manager_wire::kEventBlur) listener->onWindowBlur();
  }
}

}  // namespace app::window
