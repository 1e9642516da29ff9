#include "app/core/hotkey/screenshot_hotkey_prefs.h"

namespace app::hotkey {

bool screenshotHotkeyEnabled(const SharedPreferences& prefs) {
  return prefs.getBool(kPrefHotkeyEnabled).value_or(true);
}

QString screenshotHotkeyShortcut(const SharedPreferences& prefs) {
  const QString s = prefs.getString(kPrefHotkeyShortcut).value_or(QString());
  return s.isEmpty() ? QString::fromLatin1(kDefaultScreenshotShortcut) : s;
}

}  // namespace app::hotkey
