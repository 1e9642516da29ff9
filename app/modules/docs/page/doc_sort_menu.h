#pragma once
// The sort menu of the document list, a cascade menu of the popup kit: the rows "分组"
// (only for a category view or the trash while nothing is searched), "排序" and "顺序"
// with the current choices; each opens a panel of the values beside it, 185 px from the
// main panel's left edge and level with its row. A choice stores the value for the
// current view and closes the popup. 180 × 150 while closed.

#include "app/widgets/popup/cascade_menu.h"

#include <QList>
#include <QString>

#include <optional>

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::docs {

class DocPageState;

// Whether the menu has the "分组" row: the trimmed search text is empty and the view
// is not the recent one.
bool docSortMenuShowsGroupRow(const QString& searchText, const std::optional<QString>& selectedView);

// The menu's rows ("group", "sort", "order") for the state's current view; a choice
// writes to `state`.
QList<widgets::CascadeRow> docSortMenuRows(DocPageState& state);
// Its geometry: object names "docSort…", the choices at the right, closed 180 × 150.
widgets::CascadeMenuOptions docSortMenuOptions();

// Opens the menu in a transparent popup below `anchor`, in the page's popups.
void openDocSortMenu(QWidget* anchor, DocPageState& state, widgets::AnchoredPopupStore& popups);

}  // namespace app::docs
