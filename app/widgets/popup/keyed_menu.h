#pragma once
// Small menus of the module pages: a column of rows for a panel shell, and a popup of
// dense rows that closes with the chosen row's key (the opener acts on it once the
// popup has closed).

#include <QFuture>
#include <QList>
#include <QString>
#include <QVariant>

#include "app/widgets/popup/show_anchored_popup.h"

class QWidget;

namespace app::widgets {

// The rows one under the other, 4 px above and below them.
QWidget* menuColumn(const QList<QWidget*>& rows);

struct KeyedMenuEntry {
  QString text;
  QString key;
  bool enabled = true;
};

// Opens a menu body `width` wide under `anchor` in `popups`, one dense row per entry
// (named `objectPrefix` + key, its text as accessible name); a row closes the popup with
// its key. The future gives the key, or null when the popup closed otherwise.
QFuture<QVariant> showKeyedMenu(QWidget* anchor, QWidget* windowContext, AnchoredPopupStore& popups,
                                const QList<KeyedMenuEntry>& entries, int width, AnchoredPopupOptions options,
                                const QString& objectPrefix);

}  // namespace app::widgets
