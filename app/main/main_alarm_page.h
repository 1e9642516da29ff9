#pragma once
// The reminders page of the main engine: its page state for the engine's whole life
// (over the current database's reminders DAO and the shared preferences), the task
// editor it opens (full view over the page, compact view in the detail pane), the
// pop-up's "编辑" while a page is there, the task another screen asked to show, and
// the chime panel's voice preview through the sound arbiter.

#include <functional>

namespace app {
class MainReminders;
namespace gate {
class PendingNavSelection;
}
namespace media {
class ImageStore;
}

// Sets the reminders page's services once at start-up. Everything lives as long as
// `reminders` (the services are unset again when it goes). `pending` answers the
// screens' pending selection, or null while there are no screens.
void installMainAlarmPage(MainReminders& reminders, const media::ImageStore& images,
                          std::function<gate::PendingNavSelection*()> pending);

}  // namespace app
