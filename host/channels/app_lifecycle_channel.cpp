#include "host/channels/app_lifecycle_channel.h"

#include "common/channels/app_lifecycle.h"

namespace host {

AppLifecycleChannel::AppLifecycleChannel(engine::BinaryMessenger& messenger, std::function<void()> quitFlow,
                                         QObject* parent)
    : QObject(parent), channel_(messenger, vorlenta::channels::app_lifecycle::kChannel), quitFlow_(std::move(quitFlow)) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    HandleCall(quitFlow_, call, std::move(result));
  });
}

void AppLifecycleChannel::HandleCall(const std::function<void()>& quitFlow, const engine::MethodCall& call,
                                     std::unique_ptr<engine::MethodResult> result) {
  if (call.method != vorlenta::channels::app_lifecycle::kQuit) {
    result->notImplemented();
    return;
  }
  result->success();
  if (quitFlow) quitFlow();
}

std::unique_ptr<HostChannel> CreateAppLifecycleChannel(const ChannelContext& context) {
  return ownChannel(std::make_unique<AppLifecycleChannel>(context.messenger, context.quitFlow));
}

}  // namespace host
