#pragma once
// The main engine's sync service provider, reachable by the parts that call the sync
// service themselves (the profile dialog's manual sync, and its last cycle before a
// logout: `syncBeforeLogout()`). Set by the main engine's start-up once the database
// manager exists, cleared when the engine goes; nullptr before and after.

namespace app {

namespace sync {
class SyncServiceProvider;
}

sync::SyncServiceProvider* mainSyncProvider();
void setMainSyncProvider(sync::SyncServiceProvider* provider);

}  // namespace app
