/*
 * Turns calls from the app into actions on the desktop and sends each outcome back as the call's
 * result. The constructor puts a handler on the channel that passes the two back-ends to the
 * static HandleCall, which keeps no state and compares the method name with one known name after
 * another. Starting programs, looking up names and opening the browser are answered before
 * HandleCall returns; an accepted power action is answered from its callback, whenever that runs.
 * An unknown method name is answered as not implemented.
 */
#include "host/channels/system_channel.h"

#include "common/channels/system.h"

namespace host {

namespace system_wire = vorlenta::channels::system;

SystemService::SystemService(engine::BinaryMessenger& messenger, platform::ProgramLauncher& launcher,
                             platform::PowerControl& power, QObject* parent)
    : QObject(parent), channel_(messenger, system_wire::kChannel) {
  channel_.setMethodCallHandler(
      [&launcher, &power](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        HandleCall(launcher, power, call, std::move(result));
      });
}

void SystemService::HandleCall(platform::ProgramLauncher& launcher, platform::PowerControl& power,
                               const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  const engine::EncodableMap* args = call.argumentsMap();
  if (call.method == system_wire::kExecuteShutdown) {
    // Only an action text that is exactly one of the two words acts; a missing or
    // non-text action is no request to power anything off.
    const engine::EncodableValue* given = engine::FindArg(args, system_wire::kArgAction);
    const std::string* text = given ? given->getIf<std::string>() : nullptr;
    const auto action = text ? platform::powerActionFor(*text) : std::nullopt;
    if (!action) {
      result->success(engine::EncodableValue(false));
      return;
    }
    // The result moves into shared ownership: it has to live on until the callback runs, and a
    // lambda holding a unique_ptr could not be copied.
    std::shared_ptr<engine::MethodResult> answer(std::move(result));
    power.request(*action, [answer](bool started) { answer->success(engine::EncodableValue(started)); });
    return;
  }
  if (call.method == system_wire::kExecuteExec) {
    // The run mode has no meaning for programs started on this desktop.
    const bool started = launcher.open(engine::GetStringArg(args, system_wire::kArgPath, {}),
                                       engine::GetStringArg(args, system_wire::kArgArgs, {}));
    result->success(engine::EncodableValue(started));
    return;
  }
  if (call.method == system_wire::kResolveDisplayName) {
    result->success(engine::EncodableValue(launcher.programDisplayName(engine::GetStringArg(args, system_wire::kArgPath, {}))));
    return;
  }
  if (call.method == system_wire::kLaunchDefaultBrowser) {
    result->success(engine::EncodableValue(launcher.launchDefaultBrowser()));
    return;
  }
  result->notImplemented();
}

}  // namespace host
