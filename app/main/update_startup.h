#pragma once
// The update pipeline's part of the main engine's start-up: the checker's feed from
// the public configuration's update entry, and the housekeeping that clears the
// update record once the new version runs and removes old package folders.

#include <QFuture>
#include <QMetaObject>

#include "app/core/update/update_checker.h"
#include "app/core/update/update_downloader.h"

namespace app::api {
class PreferenceStore;
}
namespace app::account {
class PublicConfig;
}

namespace app {

// Gives the checker the configuration's update entry now and after every change of the
// configuration. Disconnect the answer to stop.
QMetaObject::Connection feedUpdateEntry(account::PublicConfig& config, update::UpdateChecker& checker);

// Removes the version folders under "updates" that neither the record's latest version
// nor its package use, on a worker thread, and prints
// "[UPDATE] 启动清理：删掉 <n> 个过期版本目录 ✓" when it removed any. Never fails; answers
// the count (0 after an error, which is printed).
QFuture<int> cleanupStaleUpdateDirs(const api::PreferenceStore& prefs, update::DownloaderOptions options = {});

}  // namespace app
