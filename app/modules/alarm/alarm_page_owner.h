#pragma once
// The reminders page of the main engine: its page state for the engine's whole life
// (over the current database's reminders DAO and the shared preferences), the task
// editor it opens (full view over the page, compact view in the detail pane), the
// pop-up's "编辑" while a page is there, the task another screen asked to show, and
// the chime panel's voice preview through the sound arbiter.

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "app/widgets/editor/editor_app_services.h"

class QWidget;

namespace app {
class SharedPreferences;
namespace gate {
class PendingNavSelection;
}
namespace media {
class AttachmentStore;
class ImageStore;
}  // namespace media
namespace sync {
class MediaSyncService;
}
namespace emoji {
class RecentEmojiStore;
}
}  // namespace app

namespace app::shell {
class SystemAction;
}
namespace app::clipboard {
class ClipboardClient;
}

namespace app::alarm {

class AlarmDaoProvider;
class ReminderWindowBridge;
class SoundArbiter;

// The owner of the reminders page's services; the page registered for the side
// navigation is built by it.
class AlarmPageOwner : public QObject {
 public:
  // A fresh reminders page over the engine's page state.
  virtual QWidget* createPage() = 0;
  // Shows that category when the page is shown next (another screen opens a task).
  virtual void selectCategory(const QString& categoryId) = 0;

 protected:
  using QObject::QObject;
};

// Makes the owner of the reminders page's services once at start-up. It is a child of
// the reminders' DAO provider `daos` and goes with it; `prefs` holds the page's settings;
// `pickSavePath` asks where an
// attachment is saved (answers "" when cancelled). `pending` answers the
// screens' pending selection, or null while there are no screens; `recentEmojis` the
// engine's recently used emojis for the icon pickers (may answer null); `attachments`
// the store the editor writes a detail's attachments to and `mediaSync` the current
// database's media sync (may answer null), which maps and registers a detail's media;
// `bridge` and `arbiter` the reminders' pop-up bridge and sound arbiter (the editor's
// "编辑" and sound previews); `clipboard` the host's clipboard the editor pastes
// pictures from (none: no picture paste from the host); `system` the host's system
// actions that name a chosen program (none: a program shows its path); `editors` the
// engine's services shared by the task editors' detail editors.
// The clients passed must outlive the owner.
AlarmPageOwner* installAlarmPageOwner(AlarmDaoProvider& daos, SharedPreferences& prefs,
                                      std::function<QFuture<QString>(const QString&)> pickSavePath,
                                      ReminderWindowBridge& bridge, SoundArbiter& arbiter,
                                      const media::ImageStore& images,
                                      std::function<gate::PendingNavSelection*()> pending,
                                      std::function<emoji::RecentEmojiStore*()> recentEmojis = nullptr,
                                      const media::AttachmentStore* attachments = nullptr,
                                      std::function<std::shared_ptr<sync::MediaSyncService>()> mediaSync = nullptr,
                                      clipboard::ClipboardClient* clipboard = nullptr,
                                      shell::SystemAction* system = nullptr,
                                      widgets::editor::EditorAppServices editors = {});

}  // namespace app::alarm
