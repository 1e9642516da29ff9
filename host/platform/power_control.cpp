/*
 * Translates the two power actions between the app's action text, logind's method names and
 * systemctl's verbs. Unknown text gives nullopt, so a caller has no action to run rather than a
 * default one.
 */
#include "host/platform/power_control.h"

#include "common/channels/system.h"

namespace host::platform {

namespace system_wire = vorlenta::channels::system;

std::optional<PowerAction> powerActionFor(std::string_view action) {
  if (action == system_wire::kActionShutdown) return PowerAction::PowerOff;
  if (action == system_wire::kActionRestart) return PowerAction::Reboot;
  return std::nullopt;
}

const char* logindMethod(PowerAction action) { return action == PowerAction::Reboot ? "Reboot" : "PowerOff"; }

std::vector<std::string> systemctlArguments(PowerAction action) {
  return {action == PowerAction::Reboot ? "reboot" : "poweroff"};
}

}  // namespace host::platform
