/*
 * Converts between key presses, written shortcuts and the canonical text, so that shortcuts can be
 * compared as plain strings. A press goes through parseShortcutKey(), which drops events that
 * cannot be a shortcut, names the main key, builds the canonical text and looks for a phrase that
 * already holds it. Stored shortcuts pass through normalizeShortcut() before that comparison, so
 * both sides have the same form.
 */
#include "app/modules/phrase/logic/shortcut.h"

#include "app/core/hotkey/hotkey_key.h"
#include "common/hotkey_text.h"

#include <QStringList>

namespace app::phrase {
namespace {

namespace text = vorlenta::hotkey_text;

// The modifier a written name stands for (aliases included); none for a main key.
std::optional<text::Modifier> modifierOfAlias(const QString& part) {
  // Matching is exact, so the part must already be trimmed and lower case, as normalizeShortcut()
  // makes it.
  if (part == u"control" || part == u"ctrl") return text::kModControl;
  if (part == u"meta" || part == u"command" || part == u"cmd" || part == u"win") return text::kModMeta;
  if (part == u"alt" || part == u"option") return text::kModAlt;
  if (part == u"shift") return text::kModShift;
  return std::nullopt;
}

bool isModifierKey(int key) {
  switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Shift:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Blank parts are dropped and the last part that is no modifier becomes the main key: " Shift +
// Control + A " gives "ctrl+shift+a", and "ctrl+a+b" keeps b.
QString normalizeShortcut(const QString& text) {
  const QString t = text.trimmed().toLower();
  if (t.isEmpty()) return {};
  QStringList parts;
  for (const QString& p : t.split(u'+')) {
    const QString s = p.trimmed();
    if (!s.isEmpty()) parts << s;
  }
  if (parts.isEmpty()) return {};
  QString mainKey = parts.last();
  std::vector<text::Modifier> mods;
  for (const QString& p : parts) {
    if (const auto m = modifierOfAlias(p)) mods.push_back(*m);
    else mainKey = p;
  }
  // When every part is a modifier word, the main key is the last part itself
  // (ctrl+shift gives ctrl+shift+shift).
  return QString::fromStdString(text::buildText(std::move(mods), mainKey.toStdString()));
}

bool shortcutMainKeySupported(const QString& name) { return text::isMainKeyName(name.toStdString()); }

QString shortcutKeyName(const ShortcutKeyEvent& e) {
  // Shift turns a digit key into a symbol ("!" for 1); the recorded key is the digit.
  const int key = hotkey::recordedKey(e.key, e.modifiers, {e.unshiftedKeysym, e.shiftedKeysym});
  // The ranges rely on Qt numbering letters, digits and function keys consecutively: Key_F5 -
  // Key_F1 + 1 gives "f5".
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(u'a' + (key - Qt::Key_A)));
  if (key == Qt::Key_Space) return QStringLiteral("space");
  if (key == Qt::Key_Return || key == Qt::Key_Enter) return QStringLiteral("enter");
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return QStringLiteral("tab");
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return QStringLiteral("f%1").arg(key - Qt::Key_F1 + 1);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(u'0' + (key - Qt::Key_0)));
  // Lower and upper case differ only in scripts that have case; a letter without case falls
  // through and is returned unchanged.
  if (e.text.size() == 1 && e.text.at(0).isLetter() && e.text.toLower() != e.text.toUpper())
    return e.text.toLower();
  if (!e.text.isEmpty()) return e.text;
  return QString::number(e.key);
}

ShortcutKeyParse parseShortcutKey(const ShortcutKeyEvent& e, const std::vector<db::Phrase>& livePhrases) {
  ShortcutKeyParse out;
  if (e.type != ShortcutKeyEvent::Type::down) return out;
  if (e.key == Qt::Key_Escape) {
    out.cancel = true;
    return out;
  }
  // Holding Ctrl on the way to Ctrl+A sends its own key-down, which must give neither a result nor
  // an unsupported notice.
  if (isModifierKey(e.key)) return out;
  const uint32_t mods = text::modifiersOf(e.modifiers);
  // A key without a modifier is ignored silently; Escape was handled earlier because it needs
  // none.
  if (mods == 0) return out;
  // Keypad keys have no system hotkey of their own on the host.
  const QString name = (e.modifiers & Qt::KeypadModifier) ? QString() : shortcutKeyName(e);
  // The empty name of a keypad key ends here as unsupported, and so does "tab".
  if (!shortcutMainKeySupported(name)) {
    out.unsupported = true;
    return out;
  }
  ShortcutCaptureResult r;
  r.canonical = QString::fromStdString(text::buildText(mods, name.toStdString()));
  for (const db::Phrase& p : livePhrases) {
    if (!p.shortcut || p.shortcut->isEmpty()) continue;
    // A phrase stored as "Control+A" is thus found as the holder of "ctrl+a". The first match
    // wins.
    if (normalizeShortcut(*p.shortcut) == r.canonical) {
      r.holder = p;
      break;
    }
  }
  r.isNew = !r.holder;
  out.result = std::move(r);
  return out;
}

QString shortcutDisplayLabel(const QString& canonical) {
  if (canonical.isEmpty()) return {};
  QString out;
  const QStringList parts = canonical.split(u'+');
  for (int i = 0; i < parts.size(); ++i) {
    if (i > 0) out += QStringLiteral(" + ");
    const QString& part = parts.at(i);
    if (part == u"ctrl") out += QStringLiteral("⌃");
    else if (part == u"meta") out += QStringLiteral("⌘");
    else if (part == u"alt") out += QStringLiteral("⌥");
    else if (part == u"shift") out += QStringLiteral("⇧");
    else out += part.toUpper();
  }
  return out;
}

}  // namespace app::phrase
