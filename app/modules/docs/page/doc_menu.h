#pragma once
// The document menu of a list row: "恢复" and "彻底删除" for a document in the trash;
// "置顶"/"取消置顶", "复制", "编辑" and "删除" for any other. "彻底删除" erases the document
// with its body and media, so it asks first ("取消" / "彻底删除").

#include "app/core/database/tables.h"

#include <QFuture>
#include <QPoint>
#include <QString>

#include <vector>

class QWidget;

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::docs {

class DocPageState;

enum class DocMenuAction { restore, purge, pin, duplicate, edit, trash };

struct DocMenuRow {
  QString label;
  DocMenuAction action;
  friend bool operator==(const DocMenuRow&, const DocMenuRow&) = default;
};

std::vector<DocMenuRow> docMenuRows(const db::Document& doc, bool inTrash);

// Runs one entry (after any confirmation). A failure is logged as "[DocMenuPanel] 异常: "
// with the error and does not fail the future. Erasing clears the selected document
// when it is this one.
QFuture<void> runDocMenuAction(DocMenuAction action, const db::Document& doc, DocPageState& state);

// Opens the menu at `globalPos` (window coordinates of `anchor`'s window) in the page's popups.
void openDocMenu(QWidget* anchor, const QPoint& posInAnchor, const db::Document& doc, bool inTrash,
                 DocPageState& state, widgets::AnchoredPopupStore& popups);

}  // namespace app::docs
