#pragma once
// The two user settings in the preferences store: start at log-on and automatic
// downloads and installs of new versions. Both are true while absent.

#include <QFuture>

namespace app::api {
class PreferenceStore;
}

namespace app::settings {

class SettingsPrefs {
 public:
  static constexpr const char* kAutoLaunchKey = "vorlenta_settings_auto_launch";
  static constexpr const char* kAutoUpdateKey = "vorlenta_settings_auto_update";

  // `prefs` must outlive this object.
  explicit SettingsPrefs(api::PreferenceStore& prefs) : prefs_(prefs) {}

  bool autoLaunch() const;
  bool autoUpdate() const;
  // Store the value; the future tells whether the store's write succeeded.
  QFuture<bool> setAutoLaunch(bool value);
  QFuture<bool> setAutoUpdate(bool value);

 private:
  api::PreferenceStore& prefs_;
};

}  // namespace app::settings
