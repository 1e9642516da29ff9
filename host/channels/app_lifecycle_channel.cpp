/*
 * Turns two method names into the two callbacks handed in at construction and rejects the rest.
 * The dispatch is a static function that gets the callbacks as arguments, so it can run without a
 * channel.
 */
#include "host/channels/app_lifecycle_channel.h"

#include "common/channels/app_lifecycle.h"

namespace host {

AppLifecycleChannel::AppLifecycleChannel(engine::BinaryMessenger& messenger, std::function<void()> quitFlow,
                                         std::function<void()> quitBusy, QObject* parent)
    : QObject(parent),
      channel_(messenger, vorlenta::channels::app_lifecycle::kChannel),
      quitFlow_(std::move(quitFlow)),
      quitBusy_(std::move(quitBusy)) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    HandleCall(quitFlow_, quitBusy_, call, std::move(result));
  });
}

void AppLifecycleChannel::HandleCall(const std::function<void()>& quitFlow, const std::function<void()>& quitBusy,
                                     const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  namespace wire = vorlenta::channels::app_lifecycle;
  // A pointer keeps an unknown method (null) apart from a known one whose callback is empty: the
  // latter is still answered with success.
  const std::function<void()>* then = nullptr;
  if (call.method == wire::kQuit) then = &quitFlow;
  else if (call.method == wire::kExitBusy) then = &quitBusy;
  if (!then) {
    result->notImplemented();
    return;
  }
  // Answered before the callback runs, so the reply does not wait for the quit sequence.
  result->success();
  if (*then) (*then)();
}

std::unique_ptr<HostChannel> CreateAppLifecycleChannel(const ChannelContext& context) {
  return ownChannel(std::make_unique<AppLifecycleChannel>(context.messenger, context.quitFlow, context.quitBusy));
}

}  // namespace host
