#pragma once
// The one shape in which the host makes the channels it serves on the main engine.
// Every feature folder has a factory `Create…(const ChannelContext&)` that makes its
// channel (or family of channels) together with what serves it and hands back the
// owner; releasing the owner releases the channels. host/main_engine_channels.cpp
// calls the factories in one fixed order.

#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/method_channel.h"

class QWidget;

namespace host {

class SecondaryWindowHost;
namespace pin {
class PinnedImageManager;
}

// What a channel is made from. The objects pointed to outlive the channels.
struct ChannelContext {
  engine::BinaryMessenger& messenger;     // the host side of the engine's messenger
  engine::Engine* engine = nullptr;       // plugin channels take their registrar from it
  QWidget* window = nullptr;              // the engine's window: owner of dialogs and menus
  engine::AppLibrary* library = nullptr;  // further engines (secondary windows) start from it
  engine::EngineProject project;          // assets folder and entry-point arguments
  std::function<void()> quitFlow;         // the host's quit sequence
  std::function<void()> quitBusy;         // the app is still at its exit work
  SecondaryWindowHost* secondaryWindows = nullptr;  // reminder and update windows
  pin::PinnedImageManager* pins = nullptr;          // pasted screenshots become pins here
  // Puts the window away when the app hides it (none: the window is hidden).
  std::function<void()> hideWindow;
};

// A channel or a family of channels with what serves it.
class HostChannel {
 public:
  virtual ~HostChannel() = default;
};

// Any owned object as a HostChannel.
template <class T>
class OwnedChannel final : public HostChannel {
 public:
  explicit OwnedChannel(std::unique_ptr<T> object) : object_(std::move(object)) {}
  T* get() const { return object_.get(); }

 private:
  std::unique_ptr<T> object_;
};

template <class T>
std::unique_ptr<HostChannel> ownChannel(std::unique_ptr<T> object) {
  if (!object) return nullptr;
  return std::make_unique<OwnedChannel<T>>(std::move(object));
}

// One method channel served by `handler`.
inline std::unique_ptr<HostChannel> handlerChannel(engine::BinaryMessenger& messenger, const std::string& name,
                                                   engine::MethodCallHandler handler) {
  auto channel = std::make_unique<engine::MethodChannel>(messenger, name);
  channel->setMethodCallHandler(std::move(handler));
  return ownChannel(std::move(channel));
}

using ChannelFactory = std::unique_ptr<HostChannel> (*)(const ChannelContext& context);

}  // namespace host
