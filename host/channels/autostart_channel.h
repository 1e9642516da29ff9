#pragma once
// The host's handler of the autostart channel of the main engine
// (common/channels/autostart.h) over the platform's autostart store: `get` answers
// whether the entry exists, `set` {enabled, exePath} stores or removes it and
// answers whether that worked. Enabling with an empty path is refused (false): the
// entry would start nothing. Failures answer false and are not logged.

#include <QObject>
#include <memory>

#include "engine/method_channel.h"
#include "host/platform/autostart_store.h"
#include "host/host_channel.h"

namespace host {

class AutostartChannel : public QObject {
 public:
  AutostartChannel(engine::BinaryMessenger& messenger, std::unique_ptr<platform::AutostartStore> store,
                   QObject* parent = nullptr);

  static void HandleCall(platform::AutostartStore& store, const engine::MethodCall& call,
                         std::unique_ptr<engine::MethodResult> result);

 private:
  std::unique_ptr<platform::AutostartStore> store_;
  engine::MethodChannel channel_;
};

// "vorlenta/autostart" on the engine, over this platform's autostart store.
std::unique_ptr<HostChannel> CreateAutostartChannel(const ChannelContext& context);

}  // namespace host
