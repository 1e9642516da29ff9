/*
 * Reads and writes two boolean settings directly in the preferences store and keeps no copy, so a
 * getter returns what the store holds at that moment, or true before a first write.
 */
#include "app/modules/settings/settings_prefs.h"

#include "app/core/api/token_backends.h"

namespace app::settings {

bool SettingsPrefs::autoLaunch() const { return prefs_.getBool(QString::fromLatin1(kAutoLaunchKey)).value_or(true); }

bool SettingsPrefs::autoUpdate() const { return prefs_.getBool(QString::fromLatin1(kAutoUpdateKey)).value_or(true); }

QFuture<bool> SettingsPrefs::setAutoLaunch(bool value) {
  return prefs_.setBool(QString::fromLatin1(kAutoLaunchKey), value);
}

QFuture<bool> SettingsPrefs::setAutoUpdate(bool value) {
  return prefs_.setBool(QString::fromLatin1(kAutoUpdateKey), value);
}

}  // namespace app::settings
