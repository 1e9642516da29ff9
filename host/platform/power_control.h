#pragma once
// Shutting the computer down or restarting it. The Linux back-end asks logind over
// the system bus and falls back to `systemctl`.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::platform {

enum class PowerAction { PowerOff, Reboot };

// The action for the app's action text: exactly "shutdown" or "restart"; any other
// text (other letter case, blanks, empty) is no action.
std::optional<PowerAction> powerActionFor(std::string_view action);
// The logind manager method of an action ("PowerOff", "Reboot").
const char* logindMethod(PowerAction action);
// The arguments of the `systemctl` fallback ({"poweroff"}, {"reboot"}).
std::vector<std::string> systemctlArguments(PowerAction action);

class PowerControl {
 public:
  virtual ~PowerControl() = default;
  // Starts the action; `done` gets true once it was accepted (by logind or the
  // fallback command was started), false when neither worked. `done` runs later on
  // the GUI thread, never inside this call.
  virtual void request(PowerAction action, std::function<void(bool started)> done) = 0;
};

// This platform's power control over the system bus.
std::unique_ptr<PowerControl> createPowerControl();

}  // namespace host::platform
