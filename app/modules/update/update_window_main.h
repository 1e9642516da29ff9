#pragma once
// The update window's engine (entry point updateWindowMain): fetches its start data on
// "vorlenta/update_bootstrap" (up to 20 attempts, 100 ms apart; after the last failure
// the window opens in the "ready" form with empty versions for window id 0), shows the
// update window and sends its buttons' methods on "vorlenta/update/<window id>". It
// writes its progress to the console ("[UPDATE_WIN] ...") and to "update_window.log"
// in the data root; it opens neither the database nor the preferences.

#include <QString>
#include <functional>
#include <memory>

#include "app/modules/update/update_window_view.h"
#include "engine/app_interface.h"
#include "engine/encodable_value.h"

namespace app::update {

inline constexpr int kBootstrapAttempts = 20;
inline constexpr int kBootstrapRetryMs = 100;

// The start data as the window reads it (a missing map reads as empty).
UpdateWindowData updateWindowDataFrom(const engine::EncodableValue& startData);

std::unique_ptr<engine::AppInstance> runUpdateWindow(engine::EngineContext& context);

// Runs the window's start (`runApp`: the window's channel and view). An error it throws
// is appended to "update_window.log" as "runApp THREW: <error>", a line break and the
// stack trace, and handed to the platform error hooks like any uncaught error.
void runAppLogged(const std::function<void()>& runApp);

}  // namespace app::update
