#pragma once
// What the app gate of the main engine drives: the account's login state and start-up
// check, the usage statistics, the public configuration (after its first refresh the
// start-up update check writes its log line), the attachment types, the hourly chime,
// the phrase hotkeys (the shortcut hub in the start-up work, failed registrations to
// the snack bar), the sync service (a background cycle at start, on the sync timer and
// on the change to logged in; the sync interval stays the gate's default of 1200
// seconds), the update prompts (once after the start-up refresh, started; at the end of
// every statistics pass, awaited), the preset categories (in the start-up work and on the
// change to logged in) and the reminder scheduler (bound to the reminders DAO of the current
// database, opening its pop-ups through the reminder bridge, for the main engine's
// whole life). Hooks for which no service is given stay empty and the gate skips them.

#include <QWidget>
#include <optional>

#include "app/core/account/auth_state.h"
#include "app/core/gate/app_gate_controller.h"

namespace app {

struct AppServices;
class DatabaseManager;
class MainReminders;
class PhraseHotkeys;
namespace sync {
class SyncServiceProvider;
}
namespace update {
class UpdatePrompts;
}

// The account's services come from `services` (a hook whose service is missing stays
// empty); they, `databases`, `phrases`, `syncs` and `reminders` must outlive the gate; `screens` is
// the widget the screens live in (the update check has a context while it exists).
// Without `phrases` no shortcut hub starts and no registration failure is shown;
// without `syncs` no sync cycle starts; without `reminders` no reminder fires and no
// hour chimes; without `updatePrompts` no update prompt opens.
gate::GateHooks mainGateHooks(const AppServices& services, DatabaseManager* databases, QWidget* screens, PhraseHotkeys* phrases = nullptr,
                              sync::SyncServiceProvider* syncs = nullptr, MainReminders* reminders = nullptr,
                              update::UpdatePrompts* updatePrompts = nullptr);

// The gate's view of the account's login state.
gate::LoginState toLoginState(const account::AuthState& state);

}  // namespace app
