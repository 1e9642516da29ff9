#pragma once
// The main engine's clipboard channel (common/channels/clipboard.h): `readImagePng`
// and `writeHtml` over the clipboard routines of platform/clipboard_access.h.

#include <memory>

#include "engine/method_channel.h"
#include "host/host_channel.h"

namespace host {

class ClipboardChannel {
 public:
  static void HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);
};

// "vorlenta/clipboard" on the engine.
std::unique_ptr<HostChannel> CreateClipboardChannel(const ChannelContext& context);

}  // namespace host
