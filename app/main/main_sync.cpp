/*
 * Keeps one process-wide pointer to the sync service provider, which it does not own; null until
 * set.
 */
#include "app/main/main_sync.h"

namespace app {
namespace {
sync::SyncServiceProvider*& current() {
  static sync::SyncServiceProvider* provider = nullptr;
  return provider;
}
}  // namespace

sync::SyncServiceProvider* mainSyncProvider() { return current(); }
void setMainSyncProvider(sync::SyncServiceProvider* provider) { current() = provider; }

}  // namespace app
