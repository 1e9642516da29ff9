/*
 * Moves documents and groups between categories and groups, and deletes groups, each through a
 * dialog. The upper half is pure functions over the category and group lists: they build the trees
 * the dialogs offer and turn a chosen target into a plan of what to write. The flows below fill a
 * dialog from the page state, wait for the choice, plan it against the state as it is by then, and
 * pass the plan to the dao. An empty plan, a cancelled dialog or a page state that has gone ends a
 * move without a write.
 */
#include "app/modules/docs/page/doc_move.h"

#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/editor/doc_write_refusal.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/dialogs/move_to_dialog.h"
#include "app/widgets/toast/center_toast.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include "common/futures.h"

namespace app::docs {

namespace {

// Tells whether a group may be shown as a place to move to: it is not deleted and does not carry
// the reserved anchor name.
bool listed(const db::DocGroup& g) { return !g.deletedAt && g.name != QLatin1String(kUngroupedAnchorName); }

// Returns the listed direct children of `parentId`, or the top-level groups when it is empty. The
// pointers lead into `groups`, so that vector must outlive them unchanged. The stable sort keeps
// groups with equal `sort` in their stored order.
std::vector<const db::DocGroup*> childrenOf(const std::vector<db::DocGroup>& groups, const QString& categoryId,
                                            const std::optional<QString>& parentId) {
  std::vector<const db::DocGroup*> out;
  for (const auto& g : groups)
    if (g.categoryId == categoryId && g.parentId == parentId && listed(g)) out.push_back(&g);
  std::stable_sort(out.begin(), out.end(), [](const db::DocGroup* a, const db::DocGroup* b) { return a->sort < b->sort; });
  return out;
}

// `seen` is shared by the whole recursion, so an id appears once in the tree, and parent links
// that form a ring cannot recurse forever.
QList<widgets::MoveGroupNode> groupTree(const std::vector<db::DocGroup>& groups, const QString& categoryId,
                                        const std::optional<QString>& parentId, QSet<QString>& seen) {
  QList<widgets::MoveGroupNode> out;
  for (const db::DocGroup* g : childrenOf(groups, categoryId, parentId)) {
    if (seen.contains(g->id)) continue;
    // The id is marked before the recursion, so that a descendant naming this group as its child
    // finds it already taken.
    seen.insert(g->id);
    out.append({g->id, g->name, groupTree(groups, categoryId, g->id, seen)});
  }
  return out;
}

// Finds a group that is not deleted; null tells the planners that the target has gone since the
// dialog listed it.
const db::DocGroup* findGroup(const std::vector<db::DocGroup>& groups, const QString& id) {
  for (const auto& g : groups)
    if (g.id == id && !g.deletedAt) return &g;
  return nullptr;
}

// A move whose target category was deleted meanwhile writes nothing and fails with the
// argument error; its text is shown as a toast over `ctx`.
QFuture<void> toastWhenGone(QFuture<void> move, QPointer<QWidget> ctx) { return toastWhenRefused(move, ctx); }

}  // namespace

QList<widgets::MoveGroupNode> buildMoveGroupTree(const std::vector<db::DocGroup>& groups, const QString& categoryId,
                                                 const std::optional<QString>& parentId) {
  QSet<QString> seen;
  return groupTree(groups, categoryId, parentId, seen);
}

QList<widgets::MoveCategoryNode> docMoveNodes(DocMoveKind kind, const std::vector<db::DocCategory>& categories,
                                              const std::vector<db::DocGroup>& groups,
                                              const QString& sourceCategoryId) {
  QList<widgets::MoveCategoryNode> out;
  for (const auto& c : categories) {
    if (c.deletedAt) continue;
    // A document may stay in its category and change only its group, so the source category is
    // left out just for groups and for the ungrouped documents.
    if (kind != DocMoveKind::document && c.id == sourceCategoryId) continue;
    // Of the system categories, only the default one can take a group.
    if (kind == DocMoveKind::group && c.isSystem && c.id != QLatin1String(kDefaultDocCategoryId)) continue;
    out.append({c.id, c.name, c.icon, buildMoveGroupTree(groups, c.id, std::nullopt)});
  }
  return out;
}

// Plans the move without writing. Empty `changes` means there is nothing to do, and
// `selectCategory` is set only when the page should switch to the target category.
DocMovePlan planDocumentMove(const db::Document& doc, const widgets::MoveTarget& target,
                             const std::vector<db::DocGroup>& groups) {
  DocMovePlan plan;
  if (const auto gid = target.groupId()) {
    const db::DocGroup* g = findGroup(groups, *gid);
    if (!g) return plan;
    DocumentChanges ch;
    // The category is read from the group as it is stored now, so the two ids written always
    // belong together.
    ch.categoryId = g->categoryId;
    ch.groupId = g->id;
    plan.changes = ch;
    return plan;
  }
  if (target.kind() != widgets::MoveTarget::Kind::ungrouped) return plan;
  const QString c = *target.categoryId();
  // A document in category A and group G dropped on A's ungrouped entry gets category A,
  // `clearGroup` and a switch to A. One already in A without a group gets an empty plan.
  if (c != doc.categoryId || doc.groupId) {
    DocumentChanges ch;
    ch.categoryId = c;
    ch.clearGroup = true;
    plan.changes = ch;
    plan.selectCategory = c;
  }
  return plan;
}

// A target group becomes the new parent, and a category alone makes the moved group top-level
// there. An empty result means the target group is no longer live.
std::optional<DocGroupMovePlan> planGroupMove(const widgets::MoveTarget& target,
                                              const std::vector<db::DocGroup>& groups) {
  if (const auto gid = target.groupId()) {
    const db::DocGroup* g = findGroup(groups, *gid);
    if (!g) return std::nullopt;
    return DocGroupMovePlan{g->categoryId, g->id};
  }
  // The category is dereferenced unchecked: a target without a group must carry a category.
  return DocGroupMovePlan{*target.categoryId(), std::nullopt};
}

// Works like planGroupMove, but also prepares the toast shown after the move. A target category
// named A gives "已移动到「A」的未分组".
std::optional<DocUngroupedMovePlan> planUngroupedMove(const widgets::MoveTarget& target,
                                                      const std::vector<db::DocCategory>& categories,
                                                      const std::vector<db::DocGroup>& groups) {
  if (const auto gid = target.groupId()) {
    const db::DocGroup* g = findGroup(groups, *gid);
    if (!g) return std::nullopt;
    return DocUngroupedMovePlan{g->categoryId, g->id, QStringLiteral("已移动到分组")};
  }
  const QString c = *target.categoryId();
  // This general wording stays if the category is no longer in the list.
  QString name = QStringLiteral("目标分类");
  for (const auto& cat : categories)
    if (cat.id == c) name = cat.name;
  return DocUngroupedMovePlan{c, std::nullopt, QStringLiteral("已移动到「") + name + QStringLiteral("」的未分组")};
}

// Collects the group and all its descendants by repeated passes, because a child may be stored
// before its parent. With C (parent B) stored before B (parent A), starting at A, the first pass
// adds B, the second adds C, and the third adds nothing and ends the loop. Deleted groups are
// followed as well, so live groups below them are still found.
QSet<QString> docGroupSubtree(const std::vector<db::DocGroup>& groups, const QString& groupId) {
  QSet<QString> subtree{groupId};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& g : groups) {
      if (g.parentId && subtree.contains(*g.parentId) && !subtree.contains(g.id)) {
        subtree.insert(g.id);
        grew = true;
      }
    }
  }
  return subtree;
}

// Lists, in tree order with their depth, the groups that can take over the documents of `deleted`:
// listed groups of the same category outside its subtree. If X is top-level and Y lies under X,
// the rows are X at depth 0 and Y at depth 1.
std::vector<DocGroupTargetRow> docGroupDeleteTargets(const std::vector<db::DocGroup>& groups,
                                                     const db::DocGroup& deleted) {
  const QSet<QString> subtree = docGroupSubtree(groups, deleted.id);
  std::vector<db::DocGroup> candidates;
  for (const auto& g : groups)
    if (g.categoryId == deleted.categoryId && !subtree.contains(g.id) && listed(g)) candidates.push_back(g);
  std::vector<DocGroupTargetRow> out;
  QSet<QString> seen;
  // A std::function is used because the lambda calls itself. It starts from the top level, so a
  // group whose parent is not a candidate is not reached.
  std::function<void(const std::optional<QString>&, int)> walk = [&](const std::optional<QString>& parent, int depth) {
    for (const db::DocGroup* g : childrenOf(candidates, deleted.categoryId, parent)) {
      if (seen.contains(g->id)) continue;
      seen.insert(g->id);
      out.push_back({g->id, g->name, depth});
      walk(g->id, depth + 1);
    }
  };
  walk(std::nullopt, 0);
  return out;
}

// --- flows -------------------------------------------------------------------------------

QFuture<void> moveDocumentWithDialog(QWidget* context, const db::Document& doc, DocPageState& state) {
  // Asks for a target and moves the document there. The target must be a group or a category's
  // ungrouped entry, as a bare category is not allowed.
  widgets::MoveToInput input;
  input.categories = docMoveNodes(DocMoveKind::document, state.categories(), state.groups(), doc.categoryId);
  input.allowCategory = false;
  input.showUngrouped = true;
  input.itemName = doc.title;
  // A missing icon and an empty one both fall back to the page emoji.
  input.itemIcon = doc.icon && !doc.icon->isEmpty() ? *doc.icon : QStringLiteral("📄");
  QPointer<DocPageState> st(&state);
  QPointer<QWidget> ctx(context);
  // The continuation itself returns a future, so unwrap() at the end makes the caller's future
  // wait for the write as well.
  return widgets::showMoveToDialog(context, input)
      | vorlenta::futures::then(&state, [st, ctx, id = doc.id](std::optional<widgets::MoveTarget> target) -> QFuture<void> {
        if (!st || !target) return QtFuture::makeReadyFuture();
        // The document and the groups as they are now, not as the dialog found them; the
        // store checks the target once more in the write.
        const db::Document* now = nullptr;
        for (const auto& d : st->documents())
          if (d.id == id) now = &d;
        auto dao = st->dao();
        if (!now || !dao) return QtFuture::makeReadyFuture();
        const DocMovePlan plan = planDocumentMove(*now, *target, st->groups());
        if (!plan.changes) return QtFuture::makeReadyFuture();
        return toastWhenGone(dao->moveDocument(id, *plan.changes)
                                 | vorlenta::futures::then(st.data(), [st, sel = plan.selectCategory](bool moved) {
                                     // The page follows the document only after a real move to an
                                     // ungrouped entry; a move into a group leaves the view and
                                     // the search as they are.
                                     if (!st || !moved || !sel) return;
                                     // The search is cleared along with the switch, since the list
                                     // shows either search results or a view.
                                     st->setSearchText(QString());
                                     st->setSelectedView(*sel);
                                   }),
                             ctx);
      })
      | vorlenta::futures::unwrap();
}

// Moves a group to another category, at the top level or under a group there. After a successful
// write `afterChange` runs first and `moved` second, with the new category and parent; either may
// be empty.
QFuture<void> moveGroupWithDialog(QWidget* context, const db::DocGroup& group, DocPageState& state,
                                  std::function<void()> afterChange,
                                  std::function<void(const QString&, const std::optional<QString>&)> moved) {
  widgets::MoveToInput input;
  input.categories = docMoveNodes(DocMoveKind::group, state.categories(), state.groups(), group.categoryId);
  // With one category, which is the group's own, nothing is left to offer, so a toast replaces the
  // dialog.
  if (input.categories.isEmpty()) {
    widgets::showCenterToast(context, QStringLiteral("没有可移动到的位置"));
    return QtFuture::makeReadyFuture();
  }
  // Choosing the category itself is allowed here and means the top level, which is why no
  // ungrouped entry is shown.
  input.allowCategory = true;
  input.showUngrouped = false;
  input.itemName = group.name;
  QPointer<DocPageState> st(&state);
  QPointer<QWidget> ctx(context);
  return widgets::showMoveToDialog(context, input, widgets::OutsideClick::closes)
      | vorlenta::futures::then(&state,
            [st, ctx, id = group.id, afterChange, moved](std::optional<widgets::MoveTarget> target) -> QFuture<void> {
              if (!st || !ctx || !target) return QtFuture::makeReadyFuture();
              const auto plan = planGroupMove(*target, st->groups());
              auto dao = st->dao();
              if (!plan || !dao) return QtFuture::makeReadyFuture();
              return toastWhenGone(dao->moveDocGroupTo(id, plan->categoryId, plan->parentId)
                                       | vorlenta::futures::then(ctx.data(), [ctx, plan, afterChange, moved](bool done) {
                                           if (!ctx || !done) return;
                                           if (afterChange) afterChange();
                                           if (moved) moved(plan->categoryId, plan->parentId);
                                         }),
                                   ctx);
            })
      | vorlenta::futures::unwrap();
}

// Moves the documents of a category that have no group, all together, to a group or to another
// category's ungrouped documents.
QFuture<void> moveUngroupedWithDialog(QWidget* context, const QString& categoryId, DocPageState& state) {
  widgets::MoveToInput input;
  input.categories = docMoveNodes(DocMoveKind::ungrouped, state.categories(), state.groups(), categoryId);
  if (input.categories.isEmpty()) {
    widgets::showCenterToast(context, QStringLiteral("没有可移动到的位置"));
    return QtFuture::makeReadyFuture();
  }
  // The count is only for the dialog's caption. The write is given the category, not a list of
  // documents, so it does not depend on this number.
  int n = 0;
  for (const auto& d : state.documents())
    if (d.categoryId == categoryId && !d.groupId) ++n;
  input.allowCategory = false;
  input.showUngrouped = true;
  input.itemName = QStringLiteral("未分组文档（%1 个）").arg(n);
  QPointer<DocPageState> st(&state);
  QPointer<QWidget> ctx(context);
  return widgets::showMoveToDialog(context, input, widgets::OutsideClick::closes)
      | vorlenta::futures::then(&state,
            [st, ctx, categoryId](std::optional<widgets::MoveTarget> target) -> QFuture<void> {
              if (!st || !ctx || !target) return QtFuture::makeReadyFuture();
              const auto plan = planUngroupedMove(*target, st->categories(), st->groups());
              auto dao = st->dao();
              if (!plan || !dao) return QtFuture::makeReadyFuture();
              return toastWhenGone(dao->moveUngroupedDocuments(categoryId, plan->categoryId, plan->groupId)
                                       | vorlenta::futures::then(ctx.data(), [ctx, toast = plan->toast](bool moved) {
                                           // The toast prepared by the plan appears only if the
                                           // write reports a move.
                                           if (ctx && moved) widgets::showCenterToast(ctx, toast);
                                         }),
                                   ctx);
            })
      | vorlenta::futures::unwrap();
}

// The future gives true once the group has been deleted, and false when there is no dao or the
// dialog was cancelled.
QFuture<bool> deleteGroupWithDialog(QWidget* context, const db::DocGroup& group, DocPageState& state) {
  auto dao = state.dao();
  if (!dao) return QtFuture::makeReadyFuture(false);
  const QSet<QString> subtree = docGroupSubtree(state.groups(), group.id);
  // Documents in nested groups count too, because the whole subtree is checked.
  const bool affected = std::any_of(state.documents().begin(), state.documents().end(), [&](const db::Document& d) {
    return d.groupId && subtree.contains(*d.groupId);
  });
  // Without documents there is nothing to decide about, so the group is deleted at once, with no
  // dialog.
  if (!affected) return dao->deleteDocGroup(group.id) | vorlenta::futures::then([] { return true; });
  // The dialog follows the stored groups while it is open: a group deleted meanwhile is
  // no place to move documents to.
  auto targets = [state = QPointer<DocPageState>(&state), group] {
    QList<widgets::GroupTarget> out;
    // Once the page state has gone there are no groups to read, so no targets are offered.
    if (!state) return out;
    for (const auto& t : docGroupDeleteTargets(state->groups(), group)) out.append({t.id, t.name, t.depth});
    return out;
  };
  widgets::GroupDeleteTexts texts;
  texts.keepOption = QStringLiteral("仅删除分组，文档移动到：");
  texts.dropOption = QStringLiteral("删除分组及文档");
  texts.warning = QStringLiteral("分组及文档将永久删除，不会进入回收站！");
  // The dialog gets `targets` as a function together with the state's `changed` signal, so the
  // list can be computed again while it is open.
  return widgets::showGroupDeleteDialog(context, group.name, targets, &state, &DocPageState::changed, texts)
      | vorlenta::futures::then(&state,
            [dao, id = group.id](std::optional<widgets::GroupDeleteChoice> choice) -> QFuture<bool> {
              if (!choice) return QtFuture::makeReadyFuture(false);
              // The choice carries both answers: whether the documents are deleted with the group
              // and, if not, which group they move to.
              return dao->deleteDocGroup(id, choice->deleteTasks, choice->targetGroupId) | vorlenta::futures::then([] { return true; });
            })
      | vorlenta::futures::unwrap();
}

}  // namespace app::docs
