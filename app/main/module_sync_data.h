#pragma once
// The modules' data that sync needs (SyncDataAccess) over one database: phrases are
// purged through a PhraseDao over the engine's image store (a purged phrase's image
// file goes with its media record, unless another phrase still shows it), fire times
// recomputed through an AlarmDao. The start-up hands moduleSyncData to the sync service
// provider, which makes one per database.

#include <memory>

#include "app/core/sync/sync_data_access.h"
#include "common/clock.h"

namespace app::db {
class AppDatabase;
}
namespace app::media {
class ImageStore;
}

namespace app {

// `clock`: the reminders' and phrases' clock (nullptr: the system clock); `images`: the
// image store of the phrases' pictures (nullptr: a purge deletes no file). Both must
// outlive the result.
std::shared_ptr<sync::SyncDataAccess> moduleSyncData(std::shared_ptr<db::AppDatabase> db,
                                                     const vorlenta::Clock* clock = nullptr,
                                                     const media::ImageStore* images = nullptr);

}  // namespace app
