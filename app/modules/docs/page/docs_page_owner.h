#pragma once
// DocsPageOwner: the documents page's services for the main engine's whole life: the
// documents DAO over the current database (rebuilt on a database switch), the page
// state with its stored view choices, and what the editor needs of the media stores
// and the media sync. The page registered for the side navigation is built by it.

#include <QObject>

#include <functional>
#include <memory>

#include "app/widgets/editor/editor_app_services.h"

class QWidget;

namespace app {
class DatabaseManager;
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
namespace account {
class UsageEventSink;
}
}  // namespace app

namespace app::docs {

class DocDaoProvider;
class DocPageState;

struct DocsPageDeps {
  DatabaseManager* databases = nullptr;  // must outlive the owner
  const media::ImageStore* images = nullptr;
  const media::AttachmentStore* attachments = nullptr;
  std::function<std::shared_ptr<sync::MediaSyncService>()> mediaSync;  // may answer null
  std::function<emoji::RecentEmojiStore*()> recentEmojis;             // may answer null
  std::function<gate::PendingNavSelection*()> pending;                // may answer null
  SharedPreferences* preferences = nullptr;                           // null: choices in memory only
  std::shared_ptr<account::UsageEventSink> usage;
  widgets::editor::EditorAppServices editors;  // shared by the document editors
};

class DocsPageOwner : public QObject {
  Q_OBJECT

 public:
  explicit DocsPageOwner(DocsPageDeps deps, QObject* parent = nullptr);
  ~DocsPageOwner() override;

  // A fresh documents page over the engine's page state.
  QWidget* createPage();
  DocPageState& state() { return *state_; }

 private:
  DocsPageDeps deps_;
  DocDaoProvider* daos_;
  std::unique_ptr<DocPageState> state_;
};

}  // namespace app::docs
