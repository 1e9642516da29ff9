#pragma once
// The app gate's rules as plain functions: the screen for the login state, the
// intervals of the periodic work and the text of the shortcut-failure message.

#include <QString>
#include <chrono>
#include <optional>

namespace app::gate {

// What the gate needs of the account's login state.
struct LoginState {
  bool initialized = false;
  bool loggedIn = false;
  bool hadLogin = false;         // someone logged in on this computer before
  bool pendingDeletion = false;  // the account waits for deletion (recovery possible)
};

enum class GateScreen { spinner, login, recovery, home };

// Spinner until ready; then the login page for a logged-out user who had logged in
// before, the recovery page for an account pending deletion, the home page otherwise
// (a user who never logged in works as a guest).
GateScreen screenFor(bool ready, const LoginState& state);

inline constexpr std::chrono::seconds kDefaultSyncInterval{1200};
inline constexpr std::chrono::seconds kDefaultStatsInterval{1200};

// A setting below 1 (or none) gives the default of 1200 seconds.
std::chrono::seconds effectiveSyncInterval(std::optional<int> seconds);
std::chrono::seconds effectiveStatsInterval(std::optional<int> seconds);

// The debug-log line of the start-up update check: whether the screens have a context,
// the running version, and the version of the configuration's update entry (none:
// "none").
QString startupUpdateCheckLine(bool hasContext, const QString& version, const std::optional<QString>& updateVersion);
// Printed instead of the check when the screens have no context.
inline constexpr const char* kStartupUpdateCheckSkipped = "[update] 启动检查：ctx 为 null → 跳过（本次会话不再自动弹）";

// The snack-bar text for a shortcut that could not be registered; none for an empty
// canonical text.
std::optional<QString> hotkeyFailureMessage(const QString& canonical);

}  // namespace app::gate
