#pragma once
// The main engine's side of the host's lifecycle channel (common/channels/
// app_lifecycle.h).
//
// The host asks `beforeExit` before the process ends: the app shuts its data layer
// down (DatabaseManager::shutdownCurrent, errors ignored) and answers true; a second
// `beforeExit` answers true again and closes nothing twice. Any other method is
// answered with null. The app asks the host to quit with requestQuit; the host then
// runs its quit sequence, which calls `beforeExit` first.

#include "app/core/foundation/host_call.h"

namespace app {

class AppExitBridge : public HostClient<AppExitBridge> {
 public:
  // Installs the `beforeExit` handler on the main engine's messenger. While it lives,
  // this bridge is the process-wide one that requestQuit uses.
  explicit AppExitBridge(engine::BinaryMessenger& messenger);

  // Sends `quit`; the answer and any error are ignored. Nothing happens without a
  // bridge.
  static void requestQuit();

 private:
  void beforeExit();
};

}  // namespace app
