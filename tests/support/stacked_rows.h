#pragma once
// The rows of a column of widgets (the direct children of `column`, top to bottom) as
// "<name> +<room above>": the room is counted from the bottom of the row before (from
// the column's top for the first). `bottom` is the last row's bottom edge.
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <vector>

namespace testutil {

struct StackedRows {
  QStringList rows;
  int bottom = 0;
};

// `name` gives a row's name; by default its accessible name, else its object name.
// Hidden rows count only when `hiddenToo` (a column that was never shown).
inline StackedRows stackedRows(const QWidget& column, bool hiddenToo = false,
                               const std::function<QString(const QWidget&)>& name = {}) {
  std::vector<QWidget*> rows;
  for (auto* w : column.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (hiddenToo || w->isVisible()) rows.push_back(w);
  std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  StackedRows out;
  for (QWidget* w : rows) {
    const QString n = name ? name(*w) : (w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName());
    out.rows << QStringLiteral("%1 +%2").arg(n).arg(w->y() - out.bottom);
    out.bottom = w->y() + w->height();
  }
  return out;
}

}  // namespace testutil
