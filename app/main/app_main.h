#pragma once
// Entry points of the app. Each runs inside the engine the host started for it and
// builds its UI inside the engine's view.

#include <QtGlobal>
#include <memory>

#include "app/core/database_manager/legacy_data_migrator.h"
#include "app/core/foundation/single_instance_guard.h"
#include "app/main/app_services.h"
#include "engine/app_interface.h"

namespace app {

namespace sync {
class SyncServiceProvider;
}
namespace update {
class UpdateChecker;
}

struct MainOptions {
  quint16 singleInstancePort = SingleInstanceGuard::kPort;  // tests use a free port (0)
};

// The main window's engine as its owner holds it, with the services its start-up
// made for the callers outside the pages (the pages get theirs from their factories).
// A service is null until its start-up step ran; all go with the engine.
class MainApp : public engine::AppInstance {
 public:
  // The sync service provider over the database manager.
  virtual sync::SyncServiceProvider* syncs() const = 0;
  // The process's update checker, fed with the public configuration's update entry.
  virtual update::UpdateChecker* updateChecker() const = 0;
  // The services the start-up made so far.
  virtual const AppServices& services() const = 0;
};

// The media module's file format, for the moves of legacy and guest media.
MediaFileCipher mediaFileCipher();

// The main window's engine (entry point "main").
std::unique_ptr<MainApp> runMain(engine::EngineContext& context, const MainOptions& options = {});

// Secondary windows: reminder pop-up, update window, annotate window, pin toolbar.
std::unique_ptr<engine::AppInstance> runSecondary(engine::EngineContext& context);

}  // namespace app
