/*
 * Makes the sync service and the media sync for the current database on first use and drops both
 * when the database changes. Services dropped while a cycle may still run are remembered weakly,
 * so the destructor can stop them along with the current ones. The hooks come from the
 * dependencies first, and the media service fills the media steps left empty. appSyncHooks()
 * supplies the side tasks, holding the account services and the database only weakly.
 */
#include "app/core/sync/sync_service_provider.h"

#include <QPointer>

#include "app/core/account/public_config.h"
#include "app/core/account/usage_reporter.h"
#include "app/core/api/api_client.h"
#include "app/core/api/token_store.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/quota/attachment_types.h"

namespace app::sync {

using namespace vorlenta::futures;

SyncServiceProvider::SyncServiceProvider(SyncProviderDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  if (deps_.databases) {
    connect(deps_.databases, &DatabaseManager::databaseChanged, this, [this] {
      // Without this, a cycle still running on the old service would go on sending its state
      // changes to followers of the new one.
      if (service_) disconnect(service_.get(), nullptr, this, nullptr);
      // A running cycle keeps its own reference and ends against its own database.
      std::erase_if(retiredServices_, [](const auto& w) { return w.expired(); });
      std::erase_if(retiredMedia_, [](const auto& w) { return w.expired(); });
      // Only a weak reference is kept: a service with no running cycle is freed by the reset
      // below.
      if (service_) retiredServices_.push_back(service_);
      if (media_) retiredMedia_.push_back(media_);
      service_.reset();
      media_.reset();
      // Sent after both resets, so a follower that calls service() from its handler gets one for
      // the new database.
      emit serviceChanged();
    });
  }
}

SyncServiceProvider::~SyncServiceProvider() {
  // The client, tokens and database go with the owner: a cycle still running stops.
  if (service_) service_->shutDown();
  if (media_) media_->shutDown();
  for (const auto& retired : retiredServices_)
    if (auto s = retired.lock()) s->shutDown();
  for (const auto& retired : retiredMedia_)
    if (auto m = retired.lock()) m->shutDown();
}

// Returns the existing service, or null when either media store is missing.
std::shared_ptr<MediaSyncService> SyncServiceProvider::media() {
  if (media_ || !deps_.images || !deps_.attachments) return media_;
  MediaSyncDeps m;
  m.db = deps_.databases->database();
  m.client = deps_.client;
  m.images = deps_.images;
  m.attachments = deps_.attachments;
  m.clock = deps_.clock;
  media_ = std::make_shared<MediaSyncService>(m);
  return media_;
}

// Builds the service once per database; later calls return the same object until the database
// changes.
std::shared_ptr<SyncService> SyncServiceProvider::service() {
  if (service_) return service_;
  auto db = deps_.databases->database();
  SyncEngineDeps e;
  e.db = db;
  e.client = deps_.client;
  e.tokens = deps_.tokens;
  e.prefs = deps_.prefs;
  e.clock = deps_.clock;
  e.reconcileEveryN = deps_.reconcileEveryN;
  e.repeatReading = deps_.repeatReading;
  std::shared_ptr<SyncDataAccess> data = deps_.dataAccess ? deps_.dataAccess(db) : nullptr;
  // The engine and the service share one data object, so both work on the same modules' data.
  e.data = data;
  auto engine = std::make_shared<SyncEngine>(e);
  SyncHooks hooks = deps_.hooks ? deps_.hooks(db) : SyncHooks{};
  // A cycle keeps the media service it started with, like its engine.
  if (auto m = media()) {
    // The lambda holds the media service itself, not the provider's member, which a database
    // change resets. A hook set by the dependencies is left in place.
    if (!hooks.mediaSync) hooks.mediaSync = [m] { return m->mediaSync(); };
    if (!hooks.pullMissingMedia) hooks.pullMissingMedia = [m](int limit) { return m->pullMissingMedia(limit); };
    if (!hooks.gcOrphanMediaRefs) hooks.gcOrphanMediaRefs = [m] { return m->gcOrphanMediaRefs(); };
  }
  service_ = std::make_shared<SyncService>(engine, data, std::move(hooks), deps_.clock);
  connect(service_.get(), &SyncService::stateChanged, this, &SyncServiceProvider::stateChanged);
  return service_;
}

SyncHooks appSyncHooks(std::shared_ptr<db::AppDatabase> db, const AppSyncServices& services) {
  SyncHooks h;
  // A cycle may outlive the services: a task whose service went does nothing.
  if (services.config) {
    h.refreshPublicConfig = [config = QPointer<account::PublicConfig>(services.config)] {
      return config ? config->refresh() : QtFuture::makeReadyFuture();
    };
  }
  if (services.attachmentTypes) {
    h.attachmentTypes = [types = QPointer<quota::AttachmentTypesController>(services.attachmentTypes)] {
      return types ? types->refreshFromServer() : QtFuture::makeReadyFuture();
    };
  }
  // The remaining hooks all report through the usage service; without it they stay empty and the
  // cycle skips them.
  if (!services.usage) return h;
  QPointer<account::UsageReporter> usage(services.usage);
  h.reportSessionDelta = [usage] {
    return settledFuture<void>([usage] {
      if (usage) usage->reportSessionDelta();
    });
  };
  // A strong reference in the hook would keep the old database alive for as long as the service
  // holds its hooks.
  std::weak_ptr<db::AppDatabase> weak = db;
  h.clientStats = [weak, usage] {
    auto p = makePromise<void>();
    // If the database is already gone, the step counts as done rather than failed, so the cycle
    // prints no error for it.
    auto current = weak.lock();
    if (!current) {
      resolve(p);
      return p->future();
    }
    whenDone(account::localDataCounts(current), [p, usage](QFuture<account::ClientCounts> done) {
      try {
        const account::ClientCounts counts = takeResult(done);
        // The reporter is checked again here, because it may have gone while the counts were being
        // made.
        if (usage) usage->reportClientStats(counts);
        resolve(p);
      } catch (...) {
        // A failed count rejects the step; the cycle prints it with the side tasks and still runs
        // the row sync.
        reject(p, std::current_exception());
      }
    });
    return p->future();
  };
  h.flushUsage = [usage] {
    if (usage) usage->flush();
  };
  return h;
}

}  // namespace app::sync
