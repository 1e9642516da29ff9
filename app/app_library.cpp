// The app library's one exported symbol: the table of entry points the host starts.
#include <string>

#include "app/main/app_main.h"
#include "app/modules/alarm/popup_window/reminder_window_main.h"
#include "app/modules/screenshot/pin_toolbar_window/pin_toolbar_app.h"
#include "app/modules/screenshot/window/annotate_window_app.h"
#include "app/modules/update/update_window_main.h"
#include "engine/app_interface.h"

namespace {

// Guards one list of names against another: hasEntrypoint answers for a name, and start picks the
// run function for it, so a new entry point has to be added to both.
class VorlentaApp : public engine::AppLibrary {
 public:
  int abiVersion() const override { return engine::kAppAbiVersion; }

  bool hasEntrypoint(const std::string& name) const override {
    return name == engine::kEntryMain || name == engine::kEntryReminderWindow ||
           name == engine::kEntryUpdateWindow || name == engine::kEntryAnnotateWindow ||
           name == engine::kEntryPinToolbar;
  }

  std::unique_ptr<engine::AppInstance> start(const std::string& entrypoint,
                                             engine::EngineContext& context) override {
    // An unknown name ends here with a null instance, before any window code runs. A name that
    // hasEntrypoint accepts but that has no branch below falls through to runSecondary.
    if (!hasEntrypoint(entrypoint)) return nullptr;
    if (entrypoint == engine::kEntryMain) return app::runMain(context);
    if (entrypoint == engine::kEntryReminderWindow) return app::alarm::runReminderWindow(context);
    if (entrypoint == engine::kEntryAnnotateWindow) return app::screenshot::runAnnotateWindow(context);
    if (entrypoint == engine::kEntryPinToolbar) return app::screenshot::runPinToolbarWindow(context);
    if (entrypoint == engine::kEntryUpdateWindow) return app::update::runUpdateWindow(context);
    return app::runSecondary(context);
  }
};

}  // namespace

// C linkage keeps the symbol name unmangled for lookup by name. The object is built on the first
// call and shared by later ones; the caller must not delete it.
extern "C" __attribute__((visibility("default"))) engine::AppLibrary* vorlenta_app_library() {
  static VorlentaApp app;
  return &app;
}
