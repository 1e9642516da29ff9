/*
 * Adds the preset categories through the DAO and records success in the preferences, so that later
 * calls return before they touch the database.
 */
#include "app/modules/alarm/services/preset_category.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "common/futures.h"

namespace app::alarm {

bool PresetCategory::seeded(const SharedPreferences& prefs) {
  return prefs.getBool(QString::fromLatin1(kSeededKey)).value_or(false);
}

void PresetCategory::markSeeded(SharedPreferences& prefs) { prefs.setBool(QString::fromLatin1(kSeededKey), true); }

QFuture<void> PresetCategory::seedIfNeeded(AlarmDao& dao, bool initialized, bool loggedIn, SharedPreferences& prefs) {
  if (seeded(prefs) || (loggedIn && initialized)) return QtFuture::makeReadyFuture();
  SharedPreferences* store = &prefs;
  // Taking the future instead of its int makes this step run after a failure too; waitForFinished
  // then rethrows the stored exception.
  return dao.addMissingPresets() | vorlenta::futures::then(&dao, [store](QFuture<int> f) {
    try {
      f.waitForFinished();
    } catch (const std::exception& e) {
      dlog(QStringLiteral("[alarm] adding the preset categories failed: ") + QString::fromUtf8(e.what()));
      // Thrown on so that markSeeded is not reached and the caller's future fails as well.
      throw;
    }
    markSeeded(*store);
  });
}

}  // namespace app::alarm
