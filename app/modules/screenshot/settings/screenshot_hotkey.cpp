/*
 * Turns key presses into shortcut text and keeps the screenshot hotkey registered with the host.
 * captureDialogKey() handles one key event without keeping state. ScreenshotCapture stores the
 * switch and the shortcut in the preferences and reads them back at registration, so a setting
 * must be saved before registerHotkey() runs. A refusal can arrive as a reply or as a separate
 * call, and both lead to onRegisterFailed.
 */
#include "app/modules/screenshot/settings/screenshot_hotkey.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/hotkey/hotkey_key.h"
#include "common/channels/hotkey.h"
#include "common/hotkey_text.h"

namespace app::screenshot {
namespace hk = vorlenta::channels::hotkey;
using engine::EncodableMap;
using engine::EncodableValue;

QString formatShortcut(const QString& canonical) {
  QStringList parts = canonical.split(QLatin1Char('+'));
  // Just the last part, the main key, is raised: "ctrl+shift+a" becomes "ctrl+shift+A".
  if (!parts.isEmpty()) parts.last() = parts.last().toUpper();
  return parts.join(QLatin1Char('+'));
}

std::optional<QString> screenshotMainKey(int key, quint32 sym) {
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return QStringLiteral("f%1").arg(key - Qt::Key_F1 + 1);
  if (sym >= '0' && sym <= '9') return QString(QChar(char16_t(sym)));
  if (sym >= 'a' && sym <= 'z') return QString(QChar(char16_t(sym)));
  if (sym >= 'A' && sym <= 'Z') return QString(QChar(char16_t(sym - 'A' + 'a')));
  // A symbol that is known but is no letter or digit rules the key out; the key code is used only
  // when the symbol is 0. So '!' with Key_1 gives none, while 0 with Key_1 gives "1".
  if (sym != 0) return std::nullopt;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(char16_t('0' + key - Qt::Key_0)));
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(char16_t('a' + key - Qt::Key_A)));
  return std::nullopt;
}

std::optional<QString> screenshotShortcut(Qt::KeyboardModifiers m, const QString& mainKey) {
  const uint32_t modifiers = vorlenta::hotkey_text::modifiersOf(m);
  // At least one modifier is required, so F5 alone makes no shortcut.
  if (modifiers == 0 || mainKey.isEmpty()) return std::nullopt;
  return QString::fromStdString(vorlenta::hotkey_text::buildText(modifiers, mainKey.toStdString()));
}

CaptureDialogKey captureDialogKey(int key, quint32 sym, Qt::KeyboardModifiers modifiers, bool autoRepeat,
                                  const hotkey::KeyLevels& levels) {
  CaptureDialogKey out;
  if (autoRepeat) {
    // A held key is swallowed, so it neither captures again nor cancels.
    out.handled = true;
    return out;
  }
  if (key == Qt::Key_Escape) {
    out.handled = out.cancel = true;
    return out;
  }
  // The host grabs the main keys only; keypad keys have no hotkey of their own.
  if (modifiers & Qt::KeypadModifier) return out;
  // Under Shift the event's keysym is the shifted symbol; with the key's map known, the
  // recorded key already names the key.
  const bool keyOnly = (modifiers & Qt::ShiftModifier) || levels.known();
  // Passing 0 as the symbol makes screenshotMainKey() go by the key code.
  const std::optional<QString> main =
      screenshotMainKey(hotkey::recordedKey(key, modifiers, levels), keyOnly ? 0 : sym);
  if (!main) return out;
  // A usable main key counts as handled even without a modifier; the result is then none.
  out.handled = true;
  out.result = screenshotShortcut(modifiers, *main);
  if (out.result) dlog("[SHOT-SET] captured " + *out.result);
  return out;
}

ScreenshotCapture::ScreenshotCapture(engine::BinaryMessenger& messenger, SharedPreferences& prefs)
    : channel_(messenger, hk::kScreenshotChannel), prefs_(prefs) {
  // The callbacks hold a weak reference to alive_ and test it before they touch the object, since
  // a reply may come after it is gone.
  std::weak_ptr<bool> alive = alive_;
  channel_.setMethodCallHandler([this, alive](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
    r->success();
    if (alive.expired() || call.method != hk::kRegisterFailed) return;
    const auto* text = call.arguments.getIf<std::string>();
    // An argument that is not text is reported as an empty shortcut.
    const QString canonical = text ? engine::Utf8ToWide(*text) : QString();
    dlog("[SHOT] register refused " + canonical);
    if (onRegisterFailed) onRegisterFailed(canonical);
  });
}

void ScreenshotCapture::init() {
  if (isEnabled()) registerHotkey();
}

bool ScreenshotCapture::isEnabled() const { return screenshotHotkeyEnabled(prefs_); }

void ScreenshotCapture::setEnabled(bool enabled) {
  // Saved first, because setShortcut() and init() go by the stored switch.
  prefs_.setBool(kPrefHotkeyEnabled, enabled);
  if (enabled) registerHotkey();
  else unregisterHotkey();
}

QString ScreenshotCapture::getShortcut() const { return screenshotHotkeyShortcut(prefs_); }

void ScreenshotCapture::setShortcut(const QString& canonical) {
  prefs_.setString(kPrefHotkeyShortcut, canonical);
  // While the hotkey is off, the new shortcut is just stored; registerHotkey() reads it when the
  // hotkey is turned on.
  if (isEnabled()) registerHotkey();
}

void ScreenshotCapture::registerHotkey() {
  const QString shortcut = getShortcut();
  auto onError = [](const std::string& code, const std::string& message, const EncodableValue*) {
    dlog(QString::fromStdString("[SHOT] registerHotkey error: " + code + " " + message));
  };
  // The old shortcut is removed first, so a change does not leave both registered. The register
  // call follows without waiting for this reply.
  channel_.invokeMethod(hk::kUnregisterAll, EncodableValue(),
                        std::make_unique<engine::CallbackMethodResult>(nullptr, onError, nullptr));
  dlog("[SHOT] register hotkey " + shortcut);
  EncodableMap args;
  args.emplace(EncodableValue(hk::kArgCanonical), EncodableValue(engine::WideToUtf8(shortcut)));
  std::weak_ptr<bool> alive = alive_;
  channel_.invokeMethod(
      hk::kRegister, EncodableValue(std::move(args)),
      std::make_unique<engine::CallbackMethodResult>(
          [this, alive, shortcut](const EncodableValue* result) {
            // Anything but a true bool, an empty reply included, counts as a refusal. The shortcut
            // reported is the one sent with this call, even if the preference has changed since.
            const bool ok = result && result->getIf<bool>() && *result->getIf<bool>();
            if (!ok && !alive.expired() && onRegisterFailed) onRegisterFailed(shortcut);
          },
          [this, alive, shortcut, onError](const std::string& code, const std::string& message, const EncodableValue* d) {
            onError(code, message, d);
            if (!alive.expired() && onRegisterFailed) onRegisterFailed(shortcut);
          },
          nullptr));
}

// Leaves the preferences alone, so the shortcut is still there when the hotkey is enabled again.
void ScreenshotCapture::unregisterHotkey() {
  channel_.invokeMethod(hk::kUnregisterAll, EncodableValue(),
                        std::make_unique<engine::CallbackMethodResult>(
                            nullptr,
                            [](const std::string& code, const std::string& message, const EncodableValue*) {
                              dlog(QString::fromStdString("[SHOT] unregisterHotkey error: " + code + " " + message));
                            },
                            nullptr));
}

}  // namespace app::screenshot
