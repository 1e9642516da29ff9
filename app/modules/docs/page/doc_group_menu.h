#pragma once
// The menus of the list's group headers: the group menu ("添加子分组" only up to depth
// 1, adding above or below, "移动到 ▸", up, down, rename, delete) and the menu of a
// category's ungrouped block (adding above or below the block, "移动到 ▸", up, down;
// the group-only rows shown disabled). The block's position among the top-level groups
// is the sort of the category's hidden anchor group, made on demand before the first
// top-level group.

#include "app/core/database/tables.h"

#include <QFuture>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::docs {

class DocPageState;

struct DocGroupMenuRow {
  QString label;
  QString word;  // what the popup closes with
  bool enabled = true;
  friend bool operator==(const DocGroupMenuRow&, const DocGroupMenuRow&) = default;
};
std::vector<DocGroupMenuRow> docGroupMenuRows(int depth);
std::vector<DocGroupMenuRow> docUngroupedMenuRows();

// The group that follows the anchor among the category's live top-level groups by
// sort; none when the anchor is last or not among them.
std::optional<QString> docGroupAfterAnchor(const std::vector<db::DocGroup>& groups, const QString& categoryId,
                                           const QString& anchorId);

// The id of the category's anchor group: the loaded one, the stored one, or a new one
// placed before the first top-level group (no usage event).
QFuture<QString> ensureUngroupedAnchorId(DocPageState& state, const QString& categoryId);

// What the list gives the group menu.
struct DocGroupMenuActions {
  std::function<void()> afterChange;
  std::function<QFuture<void>(int step)> reorder;
  std::function<void(const QString& parentId, const QString& childId)> childAdded;
  std::function<void(const QString& categoryId, const std::optional<QString>& groupId)> moved;
};

// Runs the word a group menu closed with; `context` is the list (nothing further
// happens once it is gone).
QFuture<void> runDocGroupMenuWord(QWidget* context, const QString& word, const db::DocGroup& group,
                                  DocPageState& state, const DocGroupMenuActions& actions);
QFuture<void> runDocUngroupedMenuWord(QWidget* context, const QString& word, const QString& categoryId,
                                      DocPageState& state, std::function<QFuture<void>(int step)> reorder);

// Open the menus at the "⋯" button: a transparent popup anchored 24 px right of the
// button's top-left corner (or of the point `at` of `button`, for a button painted
// inside it), 368 high, with a 180 px panel of dense rows.
void openDocGroupMenu(QWidget* button, QWidget* list, const db::DocGroup& group, int depth, DocPageState& state,
                      widgets::AnchoredPopupStore& popups, DocGroupMenuActions actions, const QPoint& at = {});
void openDocUngroupedMenu(QWidget* button, QWidget* list, const QString& categoryId, DocPageState& state,
                          widgets::AnchoredPopupStore& popups, std::function<QFuture<void>(int step)> reorder,
                          const QPoint& at = {});

// The shared group-name dialog: the title, the hint "分组名称" and the initial text;
// the entered name, or none when dismissed.
QFuture<std::optional<QString>> promptDocGroupName(QWidget* context, const QString& title,
                                                   const QString& initial = {});

}  // namespace app::docs
