#pragma once
// SyncServiceProvider: the sync service of the main engine's current database.
//
// It follows the database manager: when the database is replaced (login switch,
// logout), the engine, the modules' data access and the service are made anew on the
// next read, and serviceChanged() tells followers (the profile dialog's state) to
// rebind. A cycle that runs on the old service goes on with the objects it holds.
//
// appSyncHooks() wires the side tasks of a cycle to the account services (usage
// reporter, public configuration, local counts, attachment types). The media steps come
// from the provider's MediaSyncService when it has the media stores; the update prompt
// is left to its own module.

#include "app/core/sync/media_sync.h"
#include "app/core/sync/sync_service.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace app {
class DatabaseManager;
}
namespace app::account {
class PublicConfig;
class UsageReporter;
}  // namespace app::account
namespace app::quota {
class AttachmentTypesController;
}

namespace app::sync {

struct SyncProviderDeps {
  DatabaseManager* databases = nullptr;
  api::ApiClient* client = nullptr;        // required
  api::TokenStore* tokens = nullptr;       // required
  api::PreferenceStore* prefs = nullptr;   // the preferences of cursor, offset and counter
  const vorlenta::Clock* clock = nullptr;
  std::function<int64_t()> reconcileEveryN;
  // Builds the hooks of a new service over its database.
  std::function<SyncHooks(std::shared_ptr<db::AppDatabase>)> hooks;
  // The modules' data of a new service's database, shared by its engine and the
  // service. nullptr: no phrase is purged and no fire time recomputed.
  std::function<std::shared_ptr<SyncDataAccess>(std::shared_ptr<db::AppDatabase>)> dataAccess;
  // How the reminders read a repeat rule (SyncEngineDeps::repeatReading).
  db::RepeatReading repeatReading = nullptr;
  // The scope's media stores. With both set, each database gets a MediaSyncService whose
  // passes fill the cycle's media steps (unless `hooks` set them).
  const media::ImageStore* images = nullptr;
  const media::AttachmentStore* attachments = nullptr;
};

class SyncServiceProvider : public QObject {
  Q_OBJECT

 public:
  explicit SyncServiceProvider(SyncProviderDeps deps, QObject* parent = nullptr);
  ~SyncServiceProvider() override;

  // The service of the current database; made on first use.
  std::shared_ptr<SyncService> service();
  // The media sync of the current database (registration and the local-to-server map
  // for the editors); null without media stores.
  std::shared_ptr<MediaSyncService> media();

  // The calls of the triggers: a background cycle (app start, timer, login) and the
  // last cycle before a logout (forced, bounded by the caller's time limit).
  QFuture<bool> syncInBackground() { return service()->sync(false); }
  QFuture<bool> syncBeforeLogout(int timeoutMs = 300'000) { return service()->syncWithin(timeoutMs); }

 signals:
  void serviceChanged();
  // Forwarded from the current service.
  void stateChanged();

 private:
  SyncProviderDeps deps_;
  std::shared_ptr<SyncService> service_;
  std::shared_ptr<MediaSyncService> media_;
  // The services of earlier databases, whose cycles may still run: they stop with the
  // provider too, since the client and tokens they use go with it.
  std::vector<std::weak_ptr<SyncService>> retiredServices_;
  std::vector<std::weak_ptr<MediaSyncService>> retiredMedia_;
};

// The account services a cycle's side tasks go to; each must outlive the services
// built over the hooks. A task whose service is missing stays empty.
struct AppSyncServices {
  account::UsageReporter* usage = nullptr;
  account::PublicConfig* config = nullptr;
  quota::AttachmentTypesController* attachmentTypes = nullptr;
};

// The side tasks of a cycle wired to the account services.
SyncHooks appSyncHooks(std::shared_ptr<db::AppDatabase> db, const AppSyncServices& services);

}  // namespace app::sync
