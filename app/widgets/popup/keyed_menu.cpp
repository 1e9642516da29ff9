/*
 * Builds plain columns of menu rows and a popup that answers with a key. showKeyedMenu hands
 * showAnchoredPopup a builder that turns the entries into rows; a click passes the entry's key to
 * close, and the key comes out of the future.
 */
#include "app/widgets/popup/keyed_menu.h"

#include <QVBoxLayout>

#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"

namespace app::widgets {

// The new widget has no parent, so the caller takes it over; the rows become its children.
QWidget* menuColumn(const QList<QWidget*>& rows) {
  auto* w = new QWidget;
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 4, 0, 4);
  lay->setSpacing(0);
  for (QWidget* r : rows) lay->addWidget(r);
  return w;
}

QFuture<QVariant> showKeyedMenu(QWidget* anchor, QWidget* windowContext, AnchoredPopupStore& popups,
                                const QList<KeyedMenuEntry>& entries, int width, AnchoredPopupOptions options,
                                const QString& objectPrefix) {
  return showAnchoredPopup(
      anchor,
      [entries, width, objectPrefix](QWidget* parent, const PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        for (const KeyedMenuEntry& e : entries) {
          auto* row = new MenuRow(e.text);
          row->setObjectName(objectPrefix + e.key);
          row->setAccessibleName(e.text);
          // A disabled widget gets no mouse or key input, so the user cannot close the popup with
          // this key.
          row->setEnabled(e.enabled);
          // Key and close function are captured by value, as e ends with the loop and the click
          // comes later.
          QObject::connect(row, &MenuRow::clicked, row, [close, k = e.key] { close(k); });
          rows << row;
        }
        auto* body = menuBody(parent, rows);
        body->setFixedWidth(menuWidthFor(body, width));
        return body;
      },
      windowContext, popups, options);
}

}  // namespace app::widgets
