#pragma once
// The modules' data that sync needs (SyncDataAccess) over one database: phrases are
// purged through a PhraseDao without image store (their files are left to the orphan
// clean-up of media sync), fire times recomputed through an AlarmDao. The start-up hands
// moduleSyncData to the sync service provider, which makes one per database.

#include <memory>

#include "app/core/sync/sync_data_access.h"
#include "common/clock.h"

namespace app::db {
class AppDatabase;
}

namespace app {

// `clock`: the reminders' clock (nullptr: the system clock); must outlive the result.
std::shared_ptr<sync::SyncDataAccess> moduleSyncData(std::shared_ptr<db::AppDatabase> db,
                                                     const vorlenta::Clock* clock = nullptr);

}  // namespace app
