#pragma once
// The process services of the main engine, made by its start-up and handed down to
// the parts built over them (the gate's hooks, the title bar's menu, the account
// screens, the pages). The engine owns every object named here; a member is null until
// the start-up made it, and a part is given only what it needs.

namespace app {

namespace device {
class DeviceFingerprint;
}

struct AppServices {
  device::DeviceFingerprint* fingerprint = nullptr;  // the device id sent with requests
};

}  // namespace app
