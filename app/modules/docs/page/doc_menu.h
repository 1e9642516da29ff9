#pragma once
// The document menu of a list row: "恢复" and "彻底删除" for a document in the trash;
// "优先级 ▸", "移动到 ▸", "置顶"/"取消置顶", "复制", "编辑" and "删除" for any other.
// "优先级 ▸" opens the priority list beside the menu, level with its row; "移动到 ▸"
// closes the menu and opens the move dialog. "彻底删除" erases the document with its
// body and media, so it asks first ("取消" / "彻底删除").

#include "app/core/database/tables.h"

#include <QFuture>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include "app/widgets/popup/popup_placement.h"

#include <functional>

#include <vector>

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::docs {

class DocPageState;

enum class DocMenuAction { restore, purge, priority, move, pin, duplicate, edit, trash };

struct DocMenuRow {
  QString label;
  DocMenuAction action;
  friend bool operator==(const DocMenuRow&, const DocMenuRow&) = default;
};

std::vector<DocMenuRow> docMenuRows(const db::Document& doc, bool inTrash);

// Where the menu was opened: on a document row of the list or on a search-result row.
enum class DocMenuOrigin { listRow, searchRow };

// The height the menu's popup is placed with: 44 px a row plus 16 from a list row (two
// rows in the trash, six elsewhere), 280 px from a search-result row.
qreal docMenuPopupHeight(DocMenuOrigin origin, bool inTrash);

// Runs one entry (after any confirmation). A failure of any kind is printed to the debug
// console as "[DocMenuPanel] 异常: ", the error, a line break and the stack, and does not
// fail the future. Erasing clears the selected document when it is this one.
QFuture<void> runDocMenuAction(DocMenuAction action, const db::Document& doc, DocPageState& state);

// The menu's content: the 180 px main panel and, once opened, the 200 px priority panel
// 5 px beside it, on the side that has room. `choose` gets the chosen entry; a priority row sets the
// priority (and closes through `close`).
class DocMenuPanel : public QWidget {
  Q_OBJECT
 public:
  DocMenuPanel(const db::Document& doc, bool inTrash, bool dark, DocPageState& state,
               std::function<void(DocMenuAction)> choose, std::function<void()> close, QWidget* parent = nullptr);
  QWidget* mainPanel() const { return main_; }
  QWidget* priorityPanel() const { return priority_; }
  void openPriorities();

 private:
  void relayout();
  int rows_ = 0;
  QWidget* main_ = nullptr;
  QWidget* priority_ = nullptr;
  QWidget* priorityRow_ = nullptr;
  widgets::SidePanelSide prioritySide_ = widgets::SidePanelSide::right;
  static constexpr int kPanelGap = 5;
};

// Opens the menu at the point `posInAnchor` of `anchor` in the page's popups; the
// future finishes once the menu has closed.
QFuture<void> openDocMenu(QWidget* anchor, const QPoint& posInAnchor, const db::Document& doc, bool inTrash,
                          DocPageState& state, widgets::AnchoredPopupStore& popups,
                          DocMenuOrigin origin = DocMenuOrigin::listRow);

}  // namespace app::docs
