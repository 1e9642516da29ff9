#pragma once
// The main engine's process-wide channels: held outside the main window, created
// empty on first use, replaced when registered again and released at process exit.

#include "engine/engine.h"

class QWidget;

namespace host {

// Registers them on the main engine (nothing without an engine) and logs
// "[SYS] all native channels registered".
void RegisterNativeChannels(engine::Engine* engine, QWidget* mainWindow);

}  // namespace host
