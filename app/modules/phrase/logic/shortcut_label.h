#pragma once
// The user-facing form of a canonical shortcut string: "ctrl" → "⌃", "meta" → "⌘",
// "alt" → "⌥", "shift" → "⇧", any other part in capitals, joined by " + "; the empty
// text for an empty shortcut (e.g. "ctrl+shift+a" → "⌃ + ⇧ + A").

#include <QString>

namespace app::phrase {

QString shortcutDisplayLabel(const QString& canonical);

}  // namespace app::phrase
