/*
 * Feeds the update checker from the public configuration and clears old version folders in the
 * background. The feed runs once at the call and again on each change signal, while the clean-up
 * works from a snapshot of the update record.
 */
#include "app/main/update_startup.h"

#include <QtConcurrent/QtConcurrentRun>
#include <exception>

#include "app/core/account/public_config.h"
#include "app/core/update/update_console.h"
#include "app/core/update/update_state.h"

namespace app {
QMetaObject::Connection feedUpdateEntry(account::PublicConfig& config, update::UpdateChecker& checker) {
  auto feed = [&config, &checker] {
    const auto& entry = config.update();
    checker.setUpdateEntry(entry ? std::optional<vorlenta::json::Json>(entry->toJson()) : std::nullopt);
  };
  feed();
  // The checker is the context object, so the connection ends when either side is destroyed and
  // the captured references are not used afterwards.
  return QObject::connect(&config, &account::PublicConfig::changed, &checker, feed);
}

QFuture<int> cleanupStaleUpdateDirs(const api::PreferenceStore& prefs, update::DownloaderOptions options) {
  // The record is read here (the preferences answer from memory); the folders are
  // listed and removed off the GUI thread.
  const update::UpdateState state = update::UpdateState::load(prefs);
  // State and options are captured by value, since the caller's may be gone when the worker runs.
  return QtConcurrent::run([state, options = std::move(options)] {
    try {
      update::UpdateDownloader downloader(options);
      const int removed = downloader.cleanupStaleVersions(state.pkgPath, state.latest);
      if (removed > 0) update::consoleLine(QStringLiteral("[UPDATE] 启动清理：删掉 %1 个过期版本目录 ✓").arg(removed));
      return removed;
    } catch (const std::exception& e) {
      update::consoleLine(QStringLiteral("[UPDATE] 启动清理异常（不影响启动）: ") + QString::fromUtf8(e.what()));
      return 0;
    }
  });
}

}  // namespace app
