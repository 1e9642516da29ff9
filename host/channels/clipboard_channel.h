#pragma once
// The main engine's clipboard channel (common/channels/clipboard.h): `readImagePng`
// and `writeHtml` over the clipboard routines of platform/clipboard_access.h.

#include <memory>

#include "engine/method_channel.h"

namespace host {

class ClipboardChannel {
 public:
  static void HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);
  // Installs the handler; the channel lives as long as the returned object.
  static std::unique_ptr<engine::MethodChannel> Register(engine::BinaryMessenger& messenger);
};

}  // namespace host
