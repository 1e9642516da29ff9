#pragma once
// Entry points of the app. Each runs inside the engine the host started for it and
// builds its UI inside the engine's view.

#include <QtGlobal>
#include <memory>

#include "app/core/foundation/single_instance_guard.h"
#include "engine/app_interface.h"

namespace app {

struct MainOptions {
  quint16 singleInstancePort = SingleInstanceGuard::kPort;  // tests use a free port (0)
};

// The main window's engine (entry point "main").
std::unique_ptr<engine::AppInstance> runMain(engine::EngineContext& context, const MainOptions& options = {});

// Secondary windows: reminder pop-up, update window, annotate window, pin toolbar.
std::unique_ptr<engine::AppInstance> runSecondary(engine::EngineContext& context);

}  // namespace app
