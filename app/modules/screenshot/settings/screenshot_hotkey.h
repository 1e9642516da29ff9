#pragma once
// The main engine's keeper of the global screenshot hotkey: whether it is on and which
// combination it is, kept in the preferences and registered with the host on
// "vorlenta/screenshot_hotkey". Plus the key rules of the capture dialog.

#include "app/core/foundation/shared_preferences.h"
#include "app/core/hotkey/screenshot_hotkey_prefs.h"
#include "app/core/hotkey/keyboard_layout.h"
#include "engine/method_channel.h"

#include <QString>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>

namespace app::screenshot {

// Its stored state (app/core/hotkey/screenshot_hotkey_prefs.h).
using hotkey::kDefaultScreenshotShortcut;
using hotkey::kPrefHotkeyEnabled;
using hotkey::kPrefHotkeyShortcut;
using hotkey::screenshotHotkeyEnabled;
using hotkey::screenshotHotkeyShortcut;

// "ctrl+alt+a" → "ctrl+alt+A": the last part in upper case.
QString formatShortcut(const QString& canonical);

// The main key of a pressed key: "f1".."f12", a digit or a lower-case letter; none for
// anything else (modifiers, Tab, Space, Enter). `unshiftedKeysym` is the key's level-0
// keysym (so Shift+1 reads as "1"); 0 when unknown.
std::optional<QString> screenshotMainKey(int qtKey, quint32 unshiftedKeysym);
// The hotkey text (common/hotkey_text.h) of the held modifiers and the main key; none
// without a modifier.
std::optional<QString> screenshotShortcut(Qt::KeyboardModifiers modifiers, const QString& mainKey);

// What one key-down does in the capture dialog: Escape cancels; a key without a main
// key is left alone; a main key without a modifier keeps the dialog open; with one,
// the combination is the result. Repeats do nothing; keypad keys are left alone. The
// key is read through app::hotkey::recordedKey: with `levels`, the keyboard map of the
// pressed key (app::platform::keyLevelsOf), the letter or digit on the key names it on
// any layout (Shift+Ctrl on the French "&"/"1" key → "ctrl+shift+1"); without, the
// US table does under Shift (Shift+Ctrl+1 → "ctrl+shift+1") and `keysym`, the event's
// own keysym (0 when unknown), otherwise.
struct CaptureDialogKey {
  bool handled = false;
  bool cancel = false;
  std::optional<QString> result;
};
CaptureDialogKey captureDialogKey(int qtKey, quint32 keysym, Qt::KeyboardModifiers modifiers, bool autoRepeat,
                                  const hotkey::KeyLevels& levels = {});

class ScreenshotCapture {
 public:
  ScreenshotCapture(engine::BinaryMessenger& messenger, SharedPreferences& prefs);

  // Told when the host refuses the combination (its answer or its registerFailed).
  std::function<void(const QString& canonical)> onRegisterFailed;

  void init();
  bool isEnabled() const;
  void setEnabled(bool enabled);
  QString getShortcut() const;
  // Stores the combination; registers it only while the hotkey is on.
  void setShortcut(const QString& canonical);
  void registerHotkey();
  void unregisterHotkey();

 private:
  engine::MethodChannel channel_;
  SharedPreferences& prefs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app::screenshot
