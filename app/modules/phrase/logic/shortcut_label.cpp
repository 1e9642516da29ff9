/*
 * Splits the canonical text at "+" and swaps modifier words for symbols by exact, case-sensitive
 * match, so "ctrl+f5" becomes "⌃ + F5", while "Ctrl" would count as an ordinary part and become
 * "CTRL".
 */
#include "app/modules/phrase/logic/shortcut_label.h"

#include <QStringList>

namespace app::phrase {

QString shortcutDisplayLabel(const QString& canonical) {
  if (canonical.isEmpty()) return {};
  QStringList out;
  for (const QString& part : canonical.split(QLatin1Char('+'))) {
    if (part == QLatin1String("ctrl")) out << QStringLiteral("⌃");
    else if (part == QLatin1String("meta")) out << QStringLiteral("⌘");
    else if (part == QLatin1String("alt")) out << QStringLiteral("⌥");
    else if (part == QLatin1String("shift")) out << QStringLiteral("⇧");
    else out << part.toUpper();
  }
  return out.join(QStringLiteral(" + "));
}

}  // namespace app::phrase
