#pragma once
// The running version of the app. The build's version reaches the app through the
// host (EngineContext::hostVersion); until it is known the value is "0.0.0".
// Process-wide; set once by the main engine's start-up, readable from any thread.

#include <QString>
#include <string>

namespace app {

class AppVersion {
 public:
  // Stores `buildVersion` (trimmed) when it is not empty; otherwise keeps "0.0.0".
  static void init(const std::string& buildVersion);
  static QString value();
  // True when the value is neither empty nor "0.0.0".
  static bool known();
};

}  // namespace app
