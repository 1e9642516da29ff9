#pragma once
// The reminder pop-up's engine (entry point reminderWindowMain): fetches its start
// data from the host (up to 20 attempts, 100 ms apart), shows the pop-up and serves
// its per-window channel ("setMuted", "resumeCountdown", "menuAction" copy).

#include <memory>

#include "engine/app_interface.h"

namespace app::alarm {

std::unique_ptr<engine::AppInstance> runReminderWindow(engine::EngineContext& context);

// Attempts and pause of the bootstrap.
inline constexpr int kBootstrapAttempts = 20;
inline constexpr int kBootstrapRetryMs = 100;
// How long the pop-up waits for the desktop's colour scheme before it opens anyway.
inline constexpr int kSchemeWaitMs = 300;

}  // namespace app::alarm
