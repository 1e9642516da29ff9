#pragma once
// The sort menu of the document list: the rows "分组" (only for a category view or the
// trash while nothing is searched), "排序" and "顺序" with the current choices; each
// opens a panel of the values beside it, 185 px from the main panel's left edge and
// level with its row. A choice stores the value for the current view and closes the
// popup.

#include "app/modules/docs/state/doc_view.h"
#include "app/widgets/popup/sub_panel_height_fix.h"

#include <QHash>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::docs {

class DocPageState;

// Whether the menu has the "分组" row: the trimmed search text is empty and the view
// is not the recent one.
bool docSortMenuShowsGroupRow(const QString& searchText, const std::optional<QString>& selectedView);

// The values of a sub-panel ("group", "sort", "order"), in their order.
int docSortSubPanelRowCount(const QString& kind);

// The size of the popup's content: 180 × 150 without a sub-panel; with one,
// 385 wide and as high as the larger of 150 and the sub-panel's top plus its height.
QSize docSortMenuSize(bool subOpen, int subTop, qreal subHeight);

class DocSortMenuPanel : public QWidget {
  Q_OBJECT
 public:
  DocSortMenuPanel(DocPageState& state, bool dark, std::function<void()> close, QWidget* parent = nullptr);

  // "group", "sort", "order" or empty.
  const QString& openKind() const { return subKind_; }
  QWidget* mainPanel() const { return main_; }
  QWidget* subPanel() const { return sub_; }
  QWidget* row(const QString& kind) const { return rows_.value(kind); }
  void openSub(const QString& kind);

 private:
  void resizeToContent();

  DocPageState& state_;
  bool dark_;
  std::function<void()> close_;
  QWidget* main_ = nullptr;
  QWidget* sub_ = nullptr;
  QString subKind_;
  int subTop_ = 0;
  QHash<QString, QWidget*> rows_;
  widgets::SubPanelHeightFix heightFix_;
};

// Opens the menu in a transparent popup below `anchor`, in the page's popups.
void openDocSortMenu(QWidget* anchor, DocPageState& state, widgets::AnchoredPopupStore& popups);

}  // namespace app::docs
