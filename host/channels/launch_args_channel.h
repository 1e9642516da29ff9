#pragma once
// The host's handler of the launch-argument channel of the main engine
// (common/channels/launch_args.h): `getLaunchArgs` answers the host's command-line
// arguments (the program path excluded, in command-line order) as a list of texts;
// any other method is not implemented.
//
// The channel is a QObject so that the main window can own it as a child; it
// leaves the messenger alone when the engine went away first.

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "engine/method_channel.h"
#include "host/host_channel.h"

namespace host {

class LaunchArgsChannel : public QObject {
 public:
  LaunchArgsChannel(engine::BinaryMessenger& messenger, std::vector<std::string> args, QObject* parent = nullptr);

  static void HandleCall(const std::vector<std::string>& args, const engine::MethodCall& call,
                         std::unique_ptr<engine::MethodResult> result);

 private:
  engine::MethodChannel channel_;
  std::vector<std::string> args_;
};

// "vorlenta/launch_args" on the engine, with the project's entry-point arguments.
std::unique_ptr<HostChannel> CreateLaunchArgsChannel(const ChannelContext& context);

}  // namespace host
