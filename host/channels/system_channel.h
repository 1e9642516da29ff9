#pragma once
// The host's handler of the main engine's system channel (common/channels/system.h):
// power actions, opening programs and documents, program display names and the
// default browser, over the platform's launcher and power control. No method
// answers an error; every failure answers false. Only the exact action texts
// "shutdown" and "restart" start a power action; anything else (another text, a
// missing or non-text action) answers false. The power action is answered once
// logind (or the fallback) has taken it.

#include <QObject>
#include <memory>

#include "engine/method_channel.h"
#include "host/platform/power_control.h"
#include "host/platform/program_launcher.h"

namespace host {

class SystemService : public QObject {
 public:
  // The back-ends are not owned and outlive the channel.
  SystemService(engine::BinaryMessenger& messenger, platform::ProgramLauncher& launcher,
                platform::PowerControl& power, QObject* parent = nullptr);

  static void HandleCall(platform::ProgramLauncher& launcher, platform::PowerControl& power,
                         const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

 private:
  engine::MethodChannel channel_;
};

}  // namespace host
