#pragma once
// Per-platform constants used by the app and the updater (one table, one place).

namespace vorlenta::platform {

struct Constants {
  const char* platformName;        // sent to the server as the client platform
  const char* hostExecutable;      // the host program's file name
  const char* updaterExecutable;   // the updater's file name
  const char* uninstallArgument;   // argument that makes the updater uninstall
};

const Constants& current();

}  // namespace vorlenta::platform
