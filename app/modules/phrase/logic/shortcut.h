#pragma once
// The canonical shortcut string of a global shortcut ("ctrl+shift+a"), the hotkey text
// of common/hotkey_text.h: zero or more modifiers in the order ctrl, meta, alt, shift,
// each followed by "+", then one main key; lower case, no blanks. Phrases store it in
// `shortcut`, the hotkey hub sends it to the host, and the shortcut field records it
// from a key press.
//
// Main keys a recorded phrase shortcut may have: a-z, 0-9, f1-f12, space, enter.
// "tab" is not offered: the host has no system hotkey for it and would refuse it.
//
// The key mapping is pure: the field turns a QKeyEvent into a ShortcutKeyEvent and asks
// parseShortcutKey. The key is read through app::hotkey::recordedKey, so that Shift+1
// reads as "1" and not as "!"; the keyboard map of the key (its keysyms without and
// with Shift, app::platform::keyLevelsOf), when known, names the key on any layout.

#include "app/core/database/tables.h"

#include <QString>
#include <Qt>

#include <optional>
#include <vector>

namespace app::phrase {

// Any written form → the canonical string; "" when the text holds no key. Aliases:
// control|ctrl, meta|command|cmd|win, alt|option, shift. Does not check that a
// modifier is present or that the main key is supported.
QString normalizeShortcut(const QString& text);

// True for a-z, 0-9 (one character), f1-f12, "space" and "enter"; case-sensitive.
bool shortcutMainKeySupported(const QString& name);

// One key event as the recorder sees it.
struct ShortcutKeyEvent {
  enum class Type { down, up, repeat };
  Type type = Type::down;
  int key = 0;                       // Qt::Key
  quint32 unshiftedKeysym = 0;       // the key's keysym without modifiers; 0: unknown
  Qt::KeyboardModifiers modifiers;   // held while the key went down (keypad flag included)
  QString text;                      // the key's label as the toolkit gives it
  quint32 shiftedKeysym = 0;         // the key's keysym with Shift; 0: unknown or none
};

// The name of the event's main key: a letter or digit in lower case, "space",
// "enter", "tab", "f1".."f12", else the label, else the decimal key code. With the
// keysyms known, the letter or digit on the key (unshifted first) names it.
QString shortcutKeyName(const ShortcutKeyEvent& event);

struct ShortcutCaptureResult {
  QString canonical;
  bool isNew = true;                  // no live phrase holds it
  std::optional<db::Phrase> holder;   // the first live phrase that does
};

struct ShortcutKeyParse {
  std::optional<ShortcutCaptureResult> result;
  bool cancel = false;       // Escape
  bool unsupported = false;  // a combination whose main key is not allowed
};

// A key-down with at least one modifier and a supported main key → a result; the
// holder is looked for in `livePhrases` (in order) by normalised shortcut.
ShortcutKeyParse parseShortcutKey(const ShortcutKeyEvent& event, const std::vector<db::Phrase>& livePhrases);

// The form shown to the user: the parts split at "+", "ctrl" as "⌃", "meta" as "⌘",
// "alt" as "⌥", "shift" as "⇧", any other part in upper case, joined by " + ";
// "" for "". "ctrl+shift+a" → "⌃ + ⇧ + A".
QString shortcutDisplayLabel(const QString& canonical);

}  // namespace app::phrase
