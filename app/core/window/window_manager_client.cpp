#include "app/core/window/window_manager_client.h"

#include <algorithm>

#include "app/core/foundation/host_call.h"
#include "common/channels/window_manager.h"
#include "engine/method_channel.h"

namespace app::window {
namespace {

namespace wire = vorlenta::channels::window_manager;

engine::EncodableValue sizeArgs(QSize size) {
  return engine::EncodableMap{{wire::kArgWidth, static_cast<double>(size.width())},
                              {wire::kArgHeight, static_cast<double>(size.height())}};
}

QFuture<void> done(QFuture<engine::EncodableValue> call) {
  return call.then([](const engine::EncodableValue&) {});
}

QFuture<bool> flag(QFuture<engine::EncodableValue> call) {
  return call.then([](const engine::EncodableValue& answer) {
    const bool* value = answer.getIf<bool>();
    return value && *value;
  });
}

const char* edgeName(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::top: return wire::kEdgeTop;
    case ResizeEdge::bottom: return wire::kEdgeBottom;
    case ResizeEdge::left: return wire::kEdgeLeft;
    case ResizeEdge::right: return wire::kEdgeRight;
    case ResizeEdge::topLeft: return wire::kEdgeTopLeft;
    case ResizeEdge::topRight: return wire::kEdgeTopRight;
    case ResizeEdge::bottomLeft: return wire::kEdgeBottomLeft;
    case ResizeEdge::bottomRight: return wire::kEdgeBottomRight;
  }
  return wire::kEdgeBottomRight;
}

}  // namespace

WindowManagerClient::WindowManagerClient(engine::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent), channel_(std::make_unique<engine::MethodChannel>(messenger, wire::kChannel)) {
  channel_->setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    if (call.method != wire::kOnEvent) {
      result->notImplemented();
      return;
    }
    const std::string name = engine::GetStringArg(call.argumentsMap(), wire::kArgEventName, "");
    result->success();
    onEvent(name);
  });
}

WindowManagerClient::~WindowManagerClient() = default;

QFuture<void> WindowManagerClient::callVoid(const char* method) { return done(callHost(*channel_, method)); }

QFuture<void> WindowManagerClient::ensureInitialized() { return callVoid(wire::kEnsureInitialized); }

QFuture<void> WindowManagerClient::waitUntilReadyToShow(const WindowOptions& options) {
  engine::EncodableMap args;
  if (options.size) {
    args[wire::kArgWidth] = static_cast<double>(options.size->width());
    args[wire::kArgHeight] = static_cast<double>(options.size->height());
  }
  if (options.center) args[wire::kArgCenter] = true;
  if (options.minimumSize) {
    args[wire::kArgMinimumWidth] = static_cast<double>(options.minimumSize->width());
    args[wire::kArgMinimumHeight] = static_cast<double>(options.minimumSize->height());
  }
  if (options.title) args[wire::kArgTitle] = engine::WideToUtf8(*options.title);
  if (options.titleBarHidden) args[wire::kArgTitleBarHidden] = *options.titleBarHidden;
  return done(callHost(*channel_, wire::kWaitUntilReadyToShow, std::move(args)));
}

QFuture<void> WindowManagerClient::show() { return callVoid(wire::kShow); }
QFuture<void> WindowManagerClient::hide() { return callVoid(wire::kHide); }
QFuture<void> WindowManagerClient::focus() { return callVoid(wire::kFocus); }
QFuture<void> WindowManagerClient::minimize() { return callVoid(wire::kMinimize); }
QFuture<void> WindowManagerClient::maximize() { return callVoid(wire::kMaximize); }
QFuture<void> WindowManagerClient::unmaximize() { return callVoid(wire::kUnmaximize); }
QFuture<void> WindowManagerClient::startDragging() { return callVoid(wire::kStartDragging); }

QFuture<void> WindowManagerClient::startResizing(ResizeEdge edge) {
  return done(callHost(*channel_, wire::kStartResizing, engine::EncodableMap{{wire::kArgEdge, edgeName(edge)}}));
}

QFuture<bool> WindowManagerClient::isMaximized() { return flag(callHost(*channel_, wire::kIsMaximized)); }

QFuture<void> WindowManagerClient::setMinimumSize(QSize size) {
  return done(callHost(*channel_, wire::kSetMinimumSize, sizeArgs(size)));
}

QFuture<void> WindowManagerClient::setPreventClose(bool preventClose) {
  return done(
      callHost(*channel_, wire::kSetPreventClose, engine::EncodableMap{{wire::kArgPreventClose, preventClose}}));
}

void WindowManagerClient::addListener(WindowListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void WindowManagerClient::removeListener(WindowListener* listener) { std::erase(listeners_, listener); }

void WindowManagerClient::onEvent(const std::string& name) {
  // A listener may remove itself (or another) while the event is handed out.
  const std::vector<WindowListener*> snapshot = listeners_;
  for (WindowListener* listener : snapshot) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
    if (name == wire::kEventClose) listener->onWindowClose();
    else if (name == wire::kEventMaximize) listener->onWindowMaximize();
    else if (name == wire::kEventUnmaximize) listener->onWindowUnmaximize();
    else if (name == wire::kEventMinimize) listener->onWindowMinimize();
    else if (name == wire::kEventRestore) listener->onWindowRestore();
    else if (name == wire::kEventResize) listener->onWindowResize();
    else if (name == wire::kEventFocus) listener->onWindowFocus();
    else if (name == wire::kEventBlur) listener->onWindowBlur();
  }
}

}  // namespace app::window
