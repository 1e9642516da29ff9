#pragma once
// The global screenshot hotkey as the preferences keep it: whether it is on and which
// combination it is. Read by the screenshot settings that own it and by the recorders
// of other hotkeys, which refuse the combination it holds.

#include "app/core/foundation/shared_preferences.h"

#include <QString>

namespace app::hotkey {

inline constexpr char kPrefHotkeyEnabled[] = "screenshot_hotkey_enabled";
inline constexpr char kPrefHotkeyShortcut[] = "screenshot_hotkey_shortcut";
inline constexpr char kDefaultScreenshotShortcut[] = "ctrl+1";

// Whether the screenshot hotkey is on (default on) and its combination (default
// "ctrl+1"), as stored in the preferences.
bool screenshotHotkeyEnabled(const SharedPreferences& prefs);
QString screenshotHotkeyShortcut(const SharedPreferences& prefs);

}  // namespace app::hotkey
