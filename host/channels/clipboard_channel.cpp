#include "host/channels/clipboard_channel.h"

#include "common/channels/clipboard.h"
#include "host/platform/clipboard_access.h"

namespace host {

namespace clipboard_wire = vorlenta::channels::clipboard;
using engine::EncodableMap;
using engine::EncodableValue;

void ClipboardChannel::HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  if (call.method == clipboard_wire::kReadImagePng) {
    const std::string b64 = platform::ReadClipboardImagePng();
    result->success(b64.empty() ? EncodableValue(false) : EncodableValue(b64));
  } else if (call.method == clipboard_wire::kWriteHtml) {
    const EncodableMap* args = call.arguments.getIf<EncodableMap>();
    result->success(EncodableValue(platform::WriteTextAndHtml(engine::GetStringArg(args, clipboard_wire::kArgText, ""),
                                                              engine::GetStringArg(args, clipboard_wire::kArgHtml, ""))));
  } else {
    result->notImplemented();
  }
}

std::unique_ptr<HostChannel> CreateClipboardChannel(const ChannelContext& context) {
  return handlerChannel(context.messenger, clipboard_wire::kChannel, &ClipboardChannel::HandleCall);
}

}  // namespace host
