/*
 * Serves the autostart calls by passing them straight to the store the channel owns. Nothing is
 * cached: a get asks the store anew, and a set replies with what the store returned, so the app
 * learns of a failure only from that false.
 */
#include "host/channels/autostart_channel.h"

#include "common/channels/autostart.h"

namespace host {

namespace autostart_wire = vorlenta::channels::autostart;

AutostartChannel::AutostartChannel(engine::BinaryMessenger& messenger,
                                   std::unique_ptr<platform::AutostartStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)), channel_(messenger, autostart_wire::kChannel) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    HandleCall(*store_, call, std::move(result));
  });
}

void AutostartChannel::HandleCall(platform::AutostartStore& store, const engine::MethodCall& call,
                                  std::unique_ptr<engine::MethodResult> result) {
  if (call.method == autostart_wire::kGet) {
    result->success(engine::EncodableValue(store.isEnabled()));
    return;
  }
  if (call.method == autostart_wire::kSet) {
    const engine::EncodableMap* args = call.argumentsMap();
    // A call without the flag counts as a request to disable.
    const bool enabled = engine::GetBoolArg(args, autostart_wire::kArgEnabled, false);
    const std::string exePath = engine::GetStringArg(args, autostart_wire::kArgExePath, {});
    // Stays false when neither branch runs: enabled = true with an empty exePath never reaches the
    // store. Disabling needs no path.
    bool ok = false;
    if (!enabled) ok = store.disable();
    else if (!exePath.empty()) ok = store.enable(exePath);
    result->success(engine::EncodableValue(ok));
    return;
  }
  result->notImplemented();
}

std::unique_ptr<HostChannel> CreateAutostartChannel(const ChannelContext& context) {
  return ownChannel(std::make_unique<AutostartChannel>(context.messenger, platform::createAutostartStore()));
}

}  // namespace host
