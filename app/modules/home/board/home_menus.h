#pragma once
// The home page's own menus, opened as anchored popups in the page's popup list: the
// blank-area menu, the card menu and the per-card two-level sort menu; and the policy
// of the home popup layer: its placement rule, no measuring, and the replay of a right
// click that closed a popup, so that it opens the menu of the place clicked.

#include "app/modules/home/data/home_types.h"
#include "app/modules/home/logic/home_board_logic.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/cascade_menu.h"

#include <QFuture>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::home {

// The blank and card menus: 30 px rows of the popup kit (the label in tab style, 10 px
// at the sides) carrying their value. `globalPoint` in window coordinates of `context`'s
// window. Futures give the chosen value's text, or null when the menu was closed another
// way.
QFuture<QVariant> showHomeBlankMenu(QPointF globalPoint, QWidget* context, widgets::AnchoredPopupStore& store);
QFuture<QVariant> showHomeCardMenu(QPointF globalPoint, QWidget* context, bool editable,
                                   widgets::AnchoredPopupStore& store);

// The sort menu, a cascade menu of the popup kit: rows "排序" (the field) and "顺序",
// each opening its choices beside it (named by the field's id, "asc", "desc"). A choice
// calls onChange with the new pair, then the menu closes.
QList<widgets::CascadeRow> homeSortMenuRows(HomeSource source, const QString& field, bool descending,
                                            std::function<void(const QString& field, bool descending)> onChange);
// Its geometry: object names "homeSort…", closed 180 × 86, the choices at the right
// when it opens right (else at the left, the main panel moved right of them), lifted to
// stay 8 px above the window's bottom; the arrows in the theme's quieter grey.
widgets::CascadeMenuOptions homeSortMenuOptions(bool opensRight, bool dark);

// Opens the sort menu at `anchor` (the sort icon); each choice that changes the pair
// calls onChange. Completes when the menu closes.
QFuture<QVariant> showHomeSortMenu(QWidget* anchor, std::function<void(const QString& field, bool descending)> onChange,
                                   widgets::AnchoredPopupStore& store, const QString& currentField, bool descending,
                                   HomeSource source);

// The home layer's policy; `window` receives the replayed right clicks.
widgets::PopupLayerPolicy homePopupLayerPolicy(QWidget* page);

// Sends a right button press and release to whatever lies under `globalPos` (window
// coordinates of `window`).
void redispatchRightClick(QWidget* window, QPointF globalPos);

}  // namespace app::home
