/*
 * Builds the sort menu from the page state and opens it as an anchored popup. openDocSortMenu
 * sizes the popup from docSortMenuOptions, and the popup's builder asks docSortMenuRows for rows
 * showing the choices of that moment. A choice is written straight into the state through a
 * guarded pointer, so a menu left open after the state is gone writes nothing.
 */
#include "app/modules/docs/page/doc_sort_menu.h"

#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/show_anchored_popup.h"

#include <QPointer>

namespace app::docs {

// A search of blanks counts as none. With no view selected the comparison is also true, so the row
// is shown.
bool docSortMenuShowsGroupRow(const QString& searchText, const std::optional<QString>& selectedView) {
  return searchText.trimmed().isEmpty() && selectedView != QString::fromUtf8(kRecentView);
}

QList<widgets::CascadeRow> docSortMenuRows(DocPageState& state) {
  using widgets::cascadeChoiceRow;
  QPointer<DocPageState> s(&state);
  const QList<DocGroupBy> groupings{DocGroupBy::groupName, DocGroupBy::priority, DocGroupBy::createdAt,
                                    DocGroupBy::none};
  const QList<DocSortBy> keys{DocSortBy::createdAt, DocSortBy::updatedAt, DocSortBy::title, DocSortBy::priority};
  QList<widgets::CascadeRow> rows;
  if (docSortMenuShowsGroupRow(state.searchText(), state.selectedView())) {
    rows << cascadeChoiceRow(QStringLiteral("group"), QStringLiteral("分组"), groupings, state.groupBy(), &label,
                             [s](DocGroupBy v) {
                               if (s) s->setGroupBy(v);
                             });
  }
  rows << cascadeChoiceRow(QStringLiteral("sort"), QStringLiteral("排序"), keys, state.sortBy(), &label,
                           [s](DocSortBy v) {
                             if (s) s->setSortBy(v);
                           });
  rows << cascadeChoiceRow(QStringLiteral("order"), QStringLiteral("顺序"), {DocSortOrder::asc, DocSortOrder::desc},
                           state.sortOrder(), &label, [s](DocSortOrder v) {
                             if (s) s->setSortOrder(v);
                           });
  return rows;
}

widgets::CascadeMenuOptions docSortMenuOptions() {
  widgets::CascadeMenuOptions o;
  o.key = QStringLiteral("docSort");
  o.closedHeight = 150;
  return o;
}

void openDocSortMenu(QWidget* anchor, DocPageState& state, widgets::AnchoredPopupStore& popups) {
  const widgets::CascadeMenuOptions menu = docSortMenuOptions();
  widgets::AnchoredPopupOptions opts;
  opts.transparent = true;
  opts.popupHeight = menu.closedHeight;
  // The width has room for the main panel, the gap and the side panel from the start.
  opts.popupWidth = menu.mainWidth + menu.gap + menu.subWidth;
  const bool dark = widgets::isDark(widgets::themeOf(anchor));
  QPointer<DocPageState> st(&state);
  widgets::showAnchoredPopup(
      anchor,
      [st, dark, menu](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        if (!st) return nullptr;
        // Closing hands back an empty result because the row callbacks have already stored the
        // choice.
        return new widgets::CascadeMenu(docSortMenuRows(*st), menu, dark, [close] { close(QVariant()); }, parent);
      },
      anchor->window(), popups, opts);
}

}  // namespace app::docs
