/*
 * Builds the popup menus of the home page and decides what happens to a right click that closes
 * one of them. The blank and card menus share one builder: it turns row specs into buttons, and a
 * click closes the popup with that row's value, which arrives through the returned future. The
 * sort menu works differently: its picks go through a callback, and its close carries an empty
 * value. The layer policy ties in here too, since a secondary close sends the click on to the
 * widgets below as a synthetic press and release.
 */
#include "app/modules/home/board/home_menus.h"

#include "app/modules/home/board/home_style.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/popup_placement.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/app_text_style.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace app::home {

namespace {

// Serves twice: as the closed height in the sort menu's options and, through them, as the popup
// height declared for placement.
constexpr int kClosedHeight = 86;

class MenuDivider : public QWidget {
 public:
  explicit MenuDivider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(5); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // In a 160 px wide divider the line runs from x = 8 to x = 152; at y = 2 of the fixed 5 px
    // height it leaves 2 px above and below.
    p.fillRect(QRectF(8, 2, width() - 16, 1), HomeColors::of(homeIsDark(this)).divider);
  }
};

// `context` must not be null: its window is read without a check. The height is declared from the
// same rows the panel is built from, so both must come from one list.
QFuture<QVariant> showSimpleMenu(QPointF point, QWidget* context, const std::vector<HomeMenuRowSpec>& rows,
                                 widgets::AnchoredPopupStore& store) {
  widgets::AnchoredPopupOptions opts;
  opts.anchorOffset = point;
  opts.transparent = true;
  opts.popupHeight = homeMenuDeclaredHeight(rows);
  opts.popupWidth = 162;
  const bool dark = homeIsDark(context);
  // The builder holds its own copies of the rows and the theme flag, so it does not depend on the
  // caller's list, which may be a temporary. The theme is the one in force when the menu is
  // requested.
  return widgets::showAnchoredPopup(
      context,
      [rows, dark](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> widgetsList;
        for (const auto& rowSpec : rows) {
          // An empty value marks a separator, whatever its label; a real choice therefore needs a
          // non-empty value to become clickable.
          if (rowSpec.value.isEmpty()) {
            widgetsList << new MenuDivider;
            continue;
          }
          widgets::MenuRow::Fields fields;
          fields.text = rowSpec.label;
          fields.value = rowSpec.value;
          fields.height = 30;
          fields.inset = 10;
          auto* row = new widgets::MenuRow(fields);
          row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // as wide as the 160 px panel
          row->setAccessibleName(rowSpec.label);
          // `close` and the value are captured by copy because the click comes long after this
          // loop and the builder have returned.
          QObject::connect(row, &QAbstractButton::clicked, row, [close, value = rowSpec.value] { close(value); });
          widgetsList << row;
        }
        auto* body = widgets::menuBody(parent, widgetsList);
        widgets::MenuPanelShellOptions o;
        o.width = 160;
        o.key = QStringLiteral("homeMenu");
        return widgets::menuPanelShell(body, dark, o);
      },
      context->window(), store, opts);
}

// Returns the height of the widget's window, not of the monitor; 768 stands in when there is no
// widget.
int screenHeightOf(const QWidget* w) {
  const QWidget* win = w ? w->window() : nullptr;
  return win ? win->height() : 768;
}

}  // namespace

QFuture<QVariant> showHomeBlankMenu(QPointF globalPoint, QWidget* context, widgets::AnchoredPopupStore& store) {
  return showSimpleMenu(globalPoint, context, homeBlankMenuRows(), store);
}

QFuture<QVariant> showHomeCardMenu(QPointF globalPoint, QWidget* context, bool editable,
                                   widgets::AnchoredPopupStore& store) {
  return showSimpleMenu(globalPoint, context, homeCardMenuRows(editable), store);
}

QList<widgets::CascadeRow> homeSortMenuRows(HomeSource source, const QString& field, bool descending,
                                            std::function<void(const QString&, bool)> onChange) {
  // The resolved id, not the raw `field`, decides which choice is marked and is what the order
  // choices report.
  const QString current = homeSortCurrentField(source, field).id;
  auto choice = [&onChange](const QString& id, const QString& label, bool isCurrent, const QString& newField,
                            bool newDescending) {
    // The inner lambda copies `onChange` although the outer one only refers to it, so the returned
    // rows stay usable after this function ends. An empty callback makes a pick do nothing.
    return widgets::CascadeChoice{label, isCurrent, id, [onChange, newField, newDescending] {
                                    if (onChange) onChange(newField, newDescending);
                                  }};
  };
  widgets::CascadeRow sort{QStringLiteral("sort"), QStringLiteral("排序"), homeSortCurrentField(source, field).label, {}};
  // Picking a field keeps the present direction, and picking a direction below keeps the present
  // field: with size descending, choosing ascending reports size and false.
  for (const HomeSortField& f : homeSortFields(source))
    sort.choices.append(choice(f.id, f.label, f.id == current, f.id, descending));
  widgets::CascadeRow order{QStringLiteral("order"), QStringLiteral("顺序"),
                            descending ? QStringLiteral("降序") : QStringLiteral("升序"), {}};
  order.choices.append(choice(QStringLiteral("asc"), QStringLiteral("升序"), !descending, current, false));
  order.choices.append(choice(QStringLiteral("desc"), QStringLiteral("降序"), descending, current, true));
  return {sort, order};
}

widgets::CascadeMenuOptions homeSortMenuOptions(bool opensRight, bool dark) {
  widgets::CascadeMenuOptions o;
  o.key = QStringLiteral("homeSort");
  o.closedHeight = kClosedHeight;
  o.choicesOnLeft = !opensRight;
  o.mainPadding = 5;
  o.subPadding = 6;
  o.rowMarkColor = HomeColors::of(dark).quieter;
  o.subTop = [](const QWidget* menu, int rowTop, qreal subHeight) {
    // The panel's top is taken in window coordinates to match the window height it is weighed
    // against.
    const int panelTop = menu->mapTo(menu->window(), QPoint(0, 0)).y();
    return int(homeSortSubPanelTop(rowTop, panelTop, screenHeightOf(menu), subHeight));
  };
  return o;
}

QFuture<QVariant> showHomeSortMenu(QWidget* anchor, std::function<void(const QString&, bool)> onChange,
                                   widgets::AnchoredPopupStore& store, const QString& currentField, bool descending,
                                   HomeSource source) {
  // Without an anchor the side is worked out from x = 0 and width 0, and the light theme is used.
  const double x = anchor ? widgets::popupGlobalPos(anchor).x() : 0;
  const double screenW = anchor ? anchor->window()->width() : 0;
  const bool right = homeSortMenuOpensRight(x, screenW);
  const bool dark = anchor ? homeIsDark(anchor) : false;
  const widgets::CascadeMenuOptions menu = homeSortMenuOptions(right, dark);
  widgets::AnchoredPopupOptions opts;
  opts.transparent = true;
  // The width covers both panels and the gap from the start, while the height is only that of the
  // closed menu.
  opts.popupWidth = menu.mainWidth + menu.gap + menu.subWidth;
  opts.popupHeight = menu.closedHeight;
  // Must follow the same flag as `choicesOnLeft`: when the choices open to the left, the popup is
  // right-aligned as well.
  opts.alignRight = !right;
  return widgets::showAnchoredPopup(
      anchor,
      [source, currentField, descending, menu, onChange, dark](QWidget* parent, const widgets::PopupClose& close) {
        return new widgets::CascadeMenu(homeSortMenuRows(source, currentField, descending, onChange), menu, dark,
                                        [close] { close(QVariant()); }, parent);
      },
      anchor ? anchor->window() : nullptr, store, opts);
}

widgets::PopupLayerPolicy homePopupLayerPolicy(QWidget* page) {
  widgets::PopupLayerPolicy policy = widgets::PopupLayerPolicy::standard();
  policy.place = &homePopupPlacement;
  policy.measureNewest = false;
  // The policy's callback can outlive the page, so it holds a guarded pointer and does nothing
  // once the page is gone. The window is looked up at the time of the close.
  QPointer<QWidget> target(page);
  policy.afterSecondaryClose = [target](const QPointF& globalPos) {
    if (target) redispatchRightClick(target->window(), globalPos);
  };
  return policy;
}

// Despite its name, `globalPos` is a position within `window`: it is used directly for the child
// lookup and converted to screen coordinates only for the events.
void redispatchRightClick(QWidget* window, QPointF globalPos) {
  if (!window) return;
  QPointer<QWidget> w(window);
  // One frame later, once the closed popup's layer has gone.
  QTimer::singleShot(0, window, [w, globalPos] {
    if (!w) return;
    // Finds the deepest visible child at the point; where there is none, the window itself gets
    // the click.
    QWidget* target = w->childAt(globalPos.toPoint());
    if (!target) target = w;
    QPointer<QWidget> t(target);
    const QPointF local = target->mapFrom(w, globalPos.toPoint());
    const QPointF screen = w->mapToGlobal(globalPos.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, local, globalPos, screen, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The press is delivered synchronously and its handlers may delete the target, so the guarded
    // pointer is checked before the release is sent.
    if (!t) return;
    // The pressed-buttons state is empty here, as Qt reports the state after the release, whereas
    // the press above includes the right button.
    QMouseEvent release(QEvent::MouseButtonRelease, local, globalPos, screen, Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(t, &release);
  });
}

}  // namespace app::home
