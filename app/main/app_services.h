#pragma once
// The process services of the main engine, made by its start-up and handed down to
// the parts built over them (the gate's hooks, the title bar's menu, the account
// screens, the pages). The engine owns every object named here but the preferences
// (the process's one store over its file); a member is null until the start-up made
// it, and a part is given only what it needs.

namespace app {

class AppExitBridge;
class Autostart;
class DbKeyStore;
class SharedPreferences;
namespace api {
class ApiClient;
class TokenStore;
}  // namespace api
namespace account {
class AuthController;
class PublicConfig;
class UsageReporter;
}  // namespace account
namespace device {
class DeviceFingerprint;
}
namespace quota {
class AttachmentTypesController;
}

struct AppServices {
  SharedPreferences* prefs = nullptr;                // the process's preferences file
  device::DeviceFingerprint* fingerprint = nullptr;  // the device id sent with requests
  DbKeyStore* dbKeys = nullptr;                      // the keys of the account databases
  api::TokenStore* tokens = nullptr;                 // the stored login
  api::ApiClient* client = nullptr;                  // the account server
  account::UsageReporter* usage = nullptr;           // the usage events and statistics
  account::PublicConfig* config = nullptr;           // the server's public configuration
  quota::AttachmentTypesController* attachmentTypes = nullptr;  // the allowed attachment types
  account::AuthController* auth = nullptr;           // the login state, login and logout
  Autostart* autostart = nullptr;                    // the host's start at log-on
  AppExitBridge* exitBridge = nullptr;               // asks the host to quit
};

}  // namespace app
