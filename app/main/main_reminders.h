#pragma once
// The reminders of the main engine for its whole life: the reminders DAO over the
// current database (made anew on every database switch), the scheduler that fires
// due reminders, the pop-up bridge it opens them through, and the engine's sounds: the
// host's player, the sound arbiter that settles who holds it, and the hourly chime
// (the gate starts and stops it). The app gate starts the scheduler once ready and stops
// it when it goes; a database switch rebinds the scheduler and the bridge (closing the
// pop-ups of the old database). The update window's reports, which reach the main engine
// on the bridge's channel, go to the update-window handler held here.

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>

#include "engine/binary_messenger.h"

namespace app {
class AppExitBridge;
class DatabaseManager;
class SharedPreferences;
namespace window {
class WindowManagerClient;
}
namespace media {
class AttachmentStore;
class ImageStore;
}  // namespace media
namespace update {
class UpdateWindowActions;
}
namespace shell {
class SystemAction;
}
namespace alarm {
class AlarmDaoProvider;
class AlarmScheduler;
class AlarmSoundPlayer;
class ChimeEngine;
class ReminderWindowBridge;
class SoundArbiter;
}  // namespace alarm

class MainReminders {
 public:
  // Everything passed must outlive this object. The pop-ups' shutdown and program
  // actions go to `system`.
  MainReminders(engine::BinaryMessenger& messenger, DatabaseManager& databases, window::WindowManagerClient& windows,
                const media::ImageStore& images, const media::AttachmentStore& attachments,
                SharedPreferences& preferences, AppExitBridge& exitBridge, shell::SystemAction& system);
  ~MainReminders();

  void startScheduler();
  void stopScheduler();

  alarm::AlarmDaoProvider& daos() { return *daos_; }
  alarm::AlarmScheduler& scheduler() { return *scheduler_; }
  alarm::ReminderWindowBridge& bridge() { return *bridge_; }
  alarm::SoundArbiter& soundArbiter() { return *arbiter_; }
  alarm::ChimeEngine& chime() { return *chime_; }
  // The handler of the update window's reports; start-up installs its three handlers.
  update::UpdateWindowActions& updateWindowActions() { return *updateWindow_; }
  // The host's save dialog: the chosen path, empty when cancelled.
  std::function<QFuture<QString>(const QString& suggestedName)> pickSavePath() const;

 private:
  struct Parts;
  // Declared first so that they go last: the bridge and the pages sound through them.
  std::unique_ptr<alarm::AlarmSoundPlayer> player_;
  std::unique_ptr<alarm::SoundArbiter> arbiter_;
  std::unique_ptr<alarm::ChimeEngine> chime_;
  std::unique_ptr<update::UpdateWindowActions> updateWindow_;
  std::unique_ptr<alarm::AlarmDaoProvider> daos_;
  std::unique_ptr<alarm::AlarmScheduler> scheduler_;
  std::unique_ptr<alarm::ReminderWindowBridge> bridge_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace app
