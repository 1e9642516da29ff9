#pragma once
// Moving documents and groups, and deleting a group: the trees the move dialog offers,
// what a chosen target writes, and the subtree and targets of a group delete. The
// hidden anchor group is never offered as a group. The flows at the end open the
// shared dialogs over `context` and write through the state's DAO.

#include "app/core/database/tables.h"
#include "app/modules/docs/data/doc_store.h"
#include "app/widgets/dialogs/move_to_tree.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace app::docs {

class DocPageState;

// The live, listed groups of `categoryId` under `parentId` (none: the top level) by
// sort, each with its own children below it.
QList<widgets::MoveGroupNode> buildMoveGroupTree(const std::vector<db::DocGroup>& groups, const QString& categoryId,
                                                 const std::optional<QString>& parentId);

enum class DocMoveKind { document, group, ungrouped };
// The categories the move dialog lists, in list order, each with its group tree:
// every live category for a document; for a group, every live category except the
// group's own (`sourceCategoryId`) and the built-in ones other than "doc_sys_default";
// for the ungrouped documents, every live category except their own.
QList<widgets::MoveCategoryNode> docMoveNodes(DocMoveKind kind, const std::vector<db::DocCategory>& categories,
                                              const std::vector<db::DocGroup>& groups,
                                              const QString& sourceCategoryId);

// What moving one document to a target writes: the changes (none: nothing to write)
// and the category the sidebar then selects (only for a "未分组" target).
struct DocMovePlan {
  std::optional<DocumentChanges> changes;
  std::optional<QString> selectCategory;
};
DocMovePlan planDocumentMove(const db::Document& doc, const widgets::MoveTarget& target,
                             const std::vector<db::DocGroup>& groups);

// What moving a group to a target writes: moveDocGroupTo(id, category, parent), then
// the list selects `category` and brings `parent` into view. None when the target
// group no longer exists: the group would hang under a missing parent.
struct DocGroupMovePlan {
  QString categoryId;
  std::optional<QString> parentId;
  friend bool operator==(const DocGroupMovePlan&, const DocGroupMovePlan&) = default;
};
std::optional<DocGroupMovePlan> planGroupMove(const widgets::MoveTarget& target,
                                              const std::vector<db::DocGroup>& groups);

// What moving a category's ungrouped documents writes, and the toast after it. None
// when the target group no longer exists.
struct DocUngroupedMovePlan {
  QString categoryId;
  std::optional<QString> groupId;
  QString toast;
  friend bool operator==(const DocUngroupedMovePlan&, const DocUngroupedMovePlan&) = default;
};
std::optional<DocUngroupedMovePlan> planUngroupedMove(const widgets::MoveTarget& target,
                                                      const std::vector<db::DocCategory>& categories,
                                                      const std::vector<db::DocGroup>& groups);

// The group and all groups below it (a nesting cycle in the data ends the walk).
QSet<QString> docGroupSubtree(const std::vector<db::DocGroup>& groups, const QString& groupId);

// The groups a deleted group's documents can move to: the listed groups of its
// category outside its subtree, as a tree walk from the top level (each level by
// sort), with their depth; a group whose parent is not listed is left out.
struct DocGroupTargetRow {
  QString id;
  QString name;
  int depth = 0;
  friend bool operator==(const DocGroupTargetRow&, const DocGroupTargetRow&) = default;
};
std::vector<DocGroupTargetRow> docGroupDeleteTargets(const std::vector<db::DocGroup>& groups,
                                                     const db::DocGroup& deleted);

// --- flows -------------------------------------------------------------------------------

// The flows plan with the rows as they are when the dialog answers, and the store checks
// the target once more in the write: a target group gone by then moves nothing, a target
// category gone shows the toast "文档分类不存在".
//
// "移动到" of the document menu. The future finishes when the move is written (or nothing happens).
QFuture<void> moveDocumentWithDialog(QWidget* context, const db::Document& doc, DocPageState& state);
// "移动到" of the group menu; `afterChange` and `moved` (category, group or none) run
// after a write that moved the group, while `context` exists.
QFuture<void> moveGroupWithDialog(QWidget* context, const db::DocGroup& group, DocPageState& state,
                                  std::function<void()> afterChange,
                                  std::function<void(const QString&, const std::optional<QString>&)> moved);
// "移动到" of the ungrouped menu of `categoryId`.
QFuture<void> moveUngroupedWithDialog(QWidget* context, const QString& categoryId, DocPageState& state);
// "删除" of the group menu: deletes at once when no live document is affected, else
// asks with the group delete dialog. The future answers whether a delete was written.
QFuture<bool> deleteGroupWithDialog(QWidget* context, const db::DocGroup& group, DocPageState& state);

}  // namespace app::docs
