/*
 * Hands the stored command-line arguments to the engine on request. The constructor takes its own
 * copy and routes calls to the static HandleCall, which builds a new list each time, so repeated
 * calls get the same answer.
 */
#include "host/channels/launch_args_channel.h"

#include "common/channels/launch_args.h"

namespace host {

LaunchArgsChannel::LaunchArgsChannel(engine::BinaryMessenger& messenger, std::vector<std::string> args,
                                     QObject* parent)
    : QObject(parent), channel_(messenger, vorlenta::channels::launch_args::kChannel), args_(std::move(args)) {
  // Installed in the constructor body, when args_ is already filled, because the handler reads it
  // through `this`.
  channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    HandleCall(args_, call, std::move(result));
  });
}

void LaunchArgsChannel::HandleCall(const std::vector<std::string>& args, const engine::MethodCall& call,
                                   std::unique_ptr<engine::MethodResult> result) {
  if (call.method != vorlenta::channels::launch_args::kGetLaunchArgs) {
    result->notImplemented();
    return;
  }
  engine::EncodableList list;
  list.reserve(args.size());
  // Each text is copied, so args_ stays whole for the next call.
  for (const auto& a : args) list.emplace_back(a);
  result->success(engine::EncodableValue(std::move(list)));
}

std::unique_ptr<HostChannel> CreateLaunchArgsChannel(const ChannelContext& context) {
  return ownChannel(std::make_unique<LaunchArgsChannel>(context.messenger, context.project.entrypointArgs));
}

}  // namespace host
