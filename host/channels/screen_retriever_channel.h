#pragma once
// Screen retriever served to the main engine (common/channels/screen_retriever.h):
// the displays of the desktop and the cursor position, in logical pixels.

#include <QObject>
#include <memory>

#include "engine/method_channel.h"
#include "host/host_channel.h"

class QScreen;

namespace host {

class ScreenRetrieverChannel : public QObject {
 public:
  ScreenRetrieverChannel(engine::BinaryMessenger& messenger, QObject* parent = nullptr);

  static engine::EncodableMap DisplayMap(const QScreen& screen);
  static void HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

 private:
  engine::MethodChannel channel_;
};

// The screen-retriever plugin on the engine's registrar "screen_retriever"; none
// without an engine.
std::unique_ptr<HostChannel> CreateScreenRetrieverChannel(const ChannelContext& context);

}  // namespace host
