#include "app/core/lifecycle/app_exit_bridge.h"

#include "app/core/database_manager/database_manager.h"
#include "common/channels/app_lifecycle.h"

namespace app {
namespace {

namespace wire = vorlenta::channels::app_lifecycle;

}  // namespace

AppExitBridge::AppExitBridge(engine::BinaryMessenger& messenger) : HostClient(messenger, wire::kChannel) {
  channel().setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    if (call.method != wire::kBeforeExit) {
      result->success();
      return;
    }
    beforeExit();
    result->success(true);
  });
}

void AppExitBridge::requestQuit() {
  if (engine::MethodChannel* channel = current()) channel->invokeMethod(wire::kQuit);
}

void AppExitBridge::beforeExit() {
  // The usage reporter's report of the running time (with its bounded flush) goes
  // here, before the database closes, once the usage reporter exists.
  try {
    DatabaseManager::shutdownCurrent();
  } catch (...) {
    // The process ends right after; a failed close changes nothing for the answer.
  }
}

}  // namespace app
