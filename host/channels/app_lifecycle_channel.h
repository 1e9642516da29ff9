#pragma once
// The host's side of the main engine's lifecycle channel
// (common/channels/app_lifecycle.h): the app's `quit` is answered with null, then
// the host's quit sequence starts; the sequence calls `beforeExit` on this channel.
// The app's `exitBusy` is answered with null, then told to the quit sequence.

#include <QObject>
#include <functional>
#include <memory>

#include "engine/method_channel.h"
#include "host/host_channel.h"

namespace host {

class AppLifecycleChannel : public QObject {
 public:
  AppLifecycleChannel(engine::BinaryMessenger& messenger, std::function<void()> quitFlow,
                      std::function<void()> quitBusy, QObject* parent = nullptr);

  engine::MethodChannel& channel() { return channel_; }

  static void HandleCall(const std::function<void()>& quitFlow, const std::function<void()>& quitBusy,
                         const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

 private:
  engine::MethodChannel channel_;
  std::function<void()> quitFlow_;
  std::function<void()> quitBusy_;
};

// "vorlenta/app_lifecycle" on the engine; the app's `quit` runs the context's quit
// flow, its `exitBusy` the context's quitBusy.
std::unique_ptr<HostChannel> CreateAppLifecycleChannel(const ChannelContext& context);

}  // namespace host
