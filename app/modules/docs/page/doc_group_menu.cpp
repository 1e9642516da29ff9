/*
 * Builds the pop-up menus of the document list's group headers and carries out the chosen entry.
 * An open function shows the rows as a popup that closes with the word of the clicked row; the
 * matching run function then turns that word into a name dialog, a database write, or a callback
 * supplied by the list. Dialogs and writes are asynchronous, so the steps are chained futures that
 * hold guarded pointers and copies, and check the pointers again after each wait. The ungrouped
 * block has no group of its own to act on, so its position is read and written through the
 * category's anchor group.
 */
#include "app/modules/docs/page/doc_group_menu.h"

#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/editor/doc_write_refusal.h"
#include "app/modules/docs/page/doc_move.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/show_anchored_popup.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include "common/futures.h"

namespace app::docs {

// A dismissed dialog gives no value, while an emptied field may give an empty string; the callers
// here treat both, and a name of spaces only, as a cancel.
QFuture<std::optional<QString>> promptDocGroupName(QWidget* context, const QString& title, const QString& initial) {
  return widgets::showNameInputDialog(context, QStringLiteral("分组名称"), initial, title);
}

namespace {

// Builds one row per entry and wraps the column in the shared menu shell. The column starts
// without a parent and is handed to the shell; the caller then parents the finished panel to the
// popup.
QWidget* menuPanel(const std::vector<DocGroupMenuRow>& rows, bool dark, const widgets::PopupClose& close) {
  auto* col = new QWidget;
  auto* lay = new QVBoxLayout(col);
  lay->setContentsMargins(0, 4, 0, 4);
  lay->setSpacing(0);
  for (const auto& r : rows) {
    auto* row = new widgets::MenuRow(r.label);
    row->setAccessibleName(r.label);
    row->setEnabled(r.enabled);
    // The close callback and the word are captured by value, because both parameters are
    // references that may be gone by the time the row is clicked. The word becomes the popup's
    // result.
    QObject::connect(row, &widgets::MenuRow::clicked, row, [close, w = r.word] { close(w); });
    lay->addWidget(row);
  }
  widgets::MenuPanelShellOptions opts;
  opts.width = 180;
  opts.key = QStringLiteral("docGroupMenu");
  return widgets::menuPanelShell(col, dark, opts);
}

// Shows the rows as a popup and answers the word it closed with, or a null value when it closed
// without a choice, which the callers test for.
QFuture<QVariant> openWordMenu(QWidget* button, const QPoint& at, const std::vector<DocGroupMenuRow>& rows,
                               widgets::AnchoredPopupStore& popups) {
  widgets::AnchoredPopupOptions opts;
  opts.transparent = true;
  // The offset is in global coordinates. With `at` at (0, 0) the popup starts 24 px right of the
  // button's corner; with `at` at (100, 7) it starts 124 px right and 7 px down, which suits a
  // button that is only painted inside a larger widget.
  opts.anchorOffset = widgets::popupGlobalPos(button) + QPointF(at) + QPointF(24, 0);
  opts.popupHeight = 368;
  opts.popupWidth = 180;
  const bool dark = widgets::isDark(widgets::themeOf(button));
  return widgets::showAnchoredPopup(
      button,
      [rows, dark](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        // The builder works on its own copies of the rows and the theme flag, so it does not
        // depend on the caller's temporary vector still existing when the popup asks for its
        // content.
        QWidget* panel = menuPanel(rows, dark, close);
        panel->setParent(parent);
        return panel;
      },
      button->window(), popups, opts);
}

}  // namespace

// Depth counts from 0 at the top level, so children can be added at depths 0 and 1 and the deepest
// group sits at depth 2. The words are the contract with runDocGroupMenuWord and
// runDocUngroupedMenuWord: a word changed here must be changed there too, since an unmatched one
// does nothing.
std::vector<DocGroupMenuRow> docGroupMenuRows(int depth) {
  return {{QStringLiteral("添加子分组"), QStringLiteral("addChild"), depth == 0 || depth == 1},
          {QStringLiteral("在上方添加分组"), QStringLiteral("addAbove"), true},
          {QStringLiteral("在下方添加分组"), QStringLiteral("addBelow"), true},
          {QStringLiteral("移动到 ▸"), QStringLiteral("move"), true},
          {QStringLiteral("上移"), QStringLiteral("up"), true},
          {QStringLiteral("下移"), QStringLiteral("down"), true},
          {QStringLiteral("修改"), QStringLiteral("rename"), true},
          {QStringLiteral("删除"), QStringLiteral("delete"), true}};
}

std::vector<DocGroupMenuRow> docUngroupedMenuRows() {
  // The depth passed here has no effect on the result, because the loop sets the enabled flag of
  // each row anew. Starting from the group menu keeps labels, order and row count the same in both
  // menus.
  std::vector<DocGroupMenuRow> rows = docGroupMenuRows(0);
  for (auto& r : rows)
    r.enabled = r.word != QLatin1String("addChild") && r.word != QLatin1String("rename") &&
                r.word != QLatin1String("delete");
  return rows;
}

// Filters the category's live top-level groups, sorts them and answers the one after the anchor.
// With A at sort 10, the anchor at 20 and B at 30 the answer is B; without B there is none.
std::optional<QString> docGroupAfterAnchor(const std::vector<db::DocGroup>& groups, const QString& categoryId,
                                           const QString& anchorId) {
  // Pointers into `groups` avoid copying the records; they stay good because the vector is not
  // touched before the function returns.
  std::vector<const db::DocGroup*> roots;
  for (const auto& g : groups)
    if (g.categoryId == categoryId && !g.parentId && !g.deletedAt) roots.push_back(&g);
  // Groups with an equal sort keep the order they came in, so the neighbour found is the same on
  // each call with the same input.
  std::stable_sort(roots.begin(), roots.end(), [](const db::DocGroup* a, const db::DocGroup* b) { return a->sort < b->sort; });
  for (size_t i = 0; i < roots.size(); ++i)
    if (roots[i]->id == anchorId) return i + 1 < roots.size() ? std::optional(roots[i + 1]->id) : std::nullopt;
  return std::nullopt;
}

// Looks in the loaded groups first, then in the store, and creates the anchor only when both lack
// it. The result is an empty string when the state has no dao, so callers have to check for that.
QFuture<QString> ensureUngroupedAnchorId(DocPageState& state, const QString& categoryId) {
  for (const auto& g : state.groups())
    if (g.categoryId == categoryId && g.name == QLatin1String(kUngroupedAnchorName)) return QtFuture::makeReadyFuture(g.id);
  auto dao = state.dao();
  if (!dao) return QtFuture::makeReadyFuture(QString());
  std::optional<QString> first;
  {
    // Finds the top-level group with the lowest sort, the first one on a tie. It stays unset when
    // the category has no such group, and the anchor is then added without a group to go before.
    const db::DocGroup* best = nullptr;
    for (const auto& g : state.groups())
      if (g.categoryId == categoryId && !g.parentId && g.name != QLatin1String(kUngroupedAnchorName) &&
          (!best || g.sort < best->sort))
        best = &g;
    if (best) first = best->id;
  }
  // The loaded list may lack an anchor that is already stored, so the store is asked before adding
  // one; skipping this could give a category two anchors. The continuation itself returns a
  // future, hence the unwrap at the end.
  return dao->getDocGroupByName(categoryId)
      | vorlenta::futures::then(&state,
            [dao, categoryId, first](std::optional<db::DocGroup> found) -> QFuture<QString> {
              if (found) return QtFuture::makeReadyFuture(found->id);
              return dao->addDocGroupAt(categoryId, QString::fromUtf8(kUngroupedAnchorName), first, std::nullopt, false)
                  | vorlenta::futures::then([](const db::DocGroup& g) { return g.id; });
            })
      | vorlenta::futures::unwrap();
}

// Dispatches on the word; an unknown one gives a finished future and no effect. The continuations
// capture the group or its id by value, since the reference need not outlive the dialog.
QFuture<void> runDocGroupMenuWord(QWidget* context, const QString& word, const db::DocGroup& group,
                                  DocPageState& state, const DocGroupMenuActions& actions) {
  QPointer<QWidget> ctx(context);
  auto dao = state.dao();
  if (!ctx || !dao) return QtFuture::makeReadyFuture();
  if (word == QLatin1String("addAbove") || word == QLatin1String("addBelow")) {
    const bool above = word == QLatin1String("addAbove");
    // Both words pass the group's own parent, so the new group becomes its sibling. Only
    // "addAbove" names this group as the one to go before.
    return promptDocGroupName(context, QStringLiteral("新建分组"))
        | vorlenta::futures::then(context,
              [ctx, dao, group, above, actions](std::optional<QString> name) -> QFuture<void> {
                if (!ctx || !name || name->trimmed().isEmpty()) return QtFuture::makeReadyFuture();
                // A category or parent deleted meanwhile gets no group, and the user is told so.
                return toastWhenRefused(
                    dao->addDocGroupAt(group.categoryId, name->trimmed(),
                                       above ? std::optional(group.id) : std::nullopt, group.parentId)
                        | vorlenta::futures::then(ctx.data(), [ctx, actions](const db::DocGroup&) {
                            if (ctx && actions.afterChange) actions.afterChange();
                          }),
                    ctx);
              })
        | vorlenta::futures::unwrap();
  }
  if (word == QLatin1String("addChild")) {
    return promptDocGroupName(context, QStringLiteral("添加子分组"))
        | vorlenta::futures::then(context,
              [ctx, dao, group, actions](std::optional<QString> name) -> QFuture<void> {
                if (!ctx || !name || name->trimmed().isEmpty()) return QtFuture::makeReadyFuture();
                return toastWhenRefused(
                    dao->addDocGroup(group.categoryId, name->trimmed(), group.id)
                        | vorlenta::futures::then(ctx.data(), [ctx, actions, parent = group.id](const db::DocGroup& child) {
                            // childAdded runs before afterChange, so whatever the list notes about
                            // the new child is in place when it handles the change.
                            if (!ctx) return;
                            if (actions.childAdded) actions.childAdded(parent, child.id);
                            if (actions.afterChange) actions.afterChange();
                          }),
                    ctx);
              })
        | vorlenta::futures::unwrap();
  }
  // The list does the reordering, as it knows the neighbours on screen: -1 is one step up, 1 one
  // step down. Without the callback the word does nothing.
  if (word == QLatin1String("up") || word == QLatin1String("down")) {
    if (!actions.reorder) return QtFuture::makeReadyFuture();
    return actions.reorder(word == QLatin1String("up") ? -1 : 1);
  }
  if (word == QLatin1String("rename")) {
    // The dialog starts with the current name, and a blank answer leaves the group as it is.
    return promptDocGroupName(context, QStringLiteral("修改分组"), group.name)
        | vorlenta::futures::then(context,
              [ctx, dao, id = group.id](std::optional<QString> name) -> QFuture<void> {
                if (!ctx || !name || name->trimmed().isEmpty()) return QtFuture::makeReadyFuture();
                return dao->updateDocGroup(id, name->trimmed());
              })
        | vorlenta::futures::unwrap();
  }
  if (word == QLatin1String("move")) return moveGroupWithDialog(context, group, state, actions.afterChange, actions.moved);
  if (word == QLatin1String("delete")) {
    // The dialog reports whether the group was deleted, so a cancelled deletion does not trigger
    // afterChange.
    return deleteGroupWithDialog(context, group, state) | vorlenta::futures::then(context, [ctx, actions](bool deleted) {
      if (ctx && deleted && actions.afterChange) actions.afterChange();
    });
  }
  return QtFuture::makeReadyFuture();
}

// Works from the category id, as the block is not a group. The state is guarded as well as the
// list, because adding a group waits for the dialog, the anchor and then the stored groups.
QFuture<void> runDocUngroupedMenuWord(QWidget* context, const QString& word, const QString& categoryId,
                                      DocPageState& state, std::function<QFuture<void>(int step)> reorder) {
  QPointer<QWidget> ctx(context);
  QPointer<DocPageState> st(&state);
  if (!ctx || !state.dao()) return QtFuture::makeReadyFuture();
  if (word == QLatin1String("up") || word == QLatin1String("down")) {
    if (!reorder) return QtFuture::makeReadyFuture();
    return reorder(word == QLatin1String("up") ? -1 : 1);
  }
  if (word == QLatin1String("move")) return moveUngroupedWithDialog(context, categoryId, state);
  // Words of the disabled rows and unknown words end here, so everything below handles only the
  // two adding words.
  if (word != QLatin1String("addAbove") && word != QLatin1String("addBelow")) return QtFuture::makeReadyFuture();
  const bool above = word == QLatin1String("addAbove");
  return promptDocGroupName(context, QStringLiteral("新建分组"))
      | vorlenta::futures::then(context,
            [ctx, st, categoryId, above](std::optional<QString> name) -> QFuture<void> {
              if (!ctx || !st || !name || name->trimmed().isEmpty()) return QtFuture::makeReadyFuture();
              const QString trimmed = name->trimmed();
              // The anchor has to exist before the new group can be placed relative to it, so it
              // is looked up or created only after a valid name was entered; a cancelled dialog
              // leaves no anchor behind.
              return toastWhenRefused(ensureUngroupedAnchorId(*st, categoryId)
                  | vorlenta::futures::then(st.data(),
                        [st, categoryId, above, trimmed](const QString& anchorId) -> QFuture<void> {
                          auto dao = st ? st->dao() : nullptr;
                          if (!dao) return QtFuture::makeReadyFuture();
                          // With the order A, anchor, B, "above" goes before the anchor and
                          // "below" goes before B. If the anchor is last or its id is empty, no
                          // group to go before is passed.
                          std::optional<QString> before;
                          if (!anchorId.isEmpty()) {
                            if (above) {
                              before = anchorId;
                            } else {
                              // The anchor may be new: read the groups as stored.
                              return dao->run([](DocStore& s) { return s.liveGroups(); })
                                  | vorlenta::futures::then(st.data(),
                                        [dao, categoryId, anchorId, trimmed](const std::vector<db::DocGroup>& groups) {
                                          return dao->addDocGroupAt(categoryId, trimmed,
                                                                    docGroupAfterAnchor(groups, categoryId, anchorId));
                                        })
                                  | vorlenta::futures::unwrap()
                                  | vorlenta::futures::then([](const db::DocGroup&) {});
                            }
                          }
                          return dao->addDocGroupAt(categoryId, trimmed, before) | vorlenta::futures::then([](const db::DocGroup&) {});
                        })
                  | vorlenta::futures::unwrap(), ctx);
            })
      | vorlenta::futures::unwrap();
}

// Opens the menu and runs the chosen word once it closes. The continuation is bound to the list
// and not to the button, so the choice still works if the button is gone by then. Group and
// actions are copied for the same wait.
void openDocGroupMenu(QWidget* button, QWidget* list, const db::DocGroup& group, int depth, DocPageState& state,
                      widgets::AnchoredPopupStore& popups, DocGroupMenuActions actions, const QPoint& at) {
  QPointer<QWidget> ctx(list);
  QPointer<DocPageState> st(&state);
  openWordMenu(button, at, docGroupMenuRows(depth), popups) | vorlenta::futures::then(list, [ctx, st, group, actions](const QVariant& v) {
    if (!ctx || !st || v.isNull()) return;
    runDocGroupMenuWord(ctx, v.toString(), group, *st, actions);
  });
}

// Same flow as the group menu, with the category id in place of a group; a null result means
// nothing was chosen.
void openDocUngroupedMenu(QWidget* button, QWidget* list, const QString& categoryId, DocPageState& state,
                          widgets::AnchoredPopupStore& popups, std::function<QFuture<void>(int step)> reorder,
                          const QPoint& at) {
  QPointer<QWidget> ctx(list);
  QPointer<DocPageState> st(&state);
  openWordMenu(button, at, docUngroupedMenuRows(), popups) | vorlenta::futures::then(list, [ctx, st, categoryId, reorder](const QVariant& v) {
    if (!ctx || !st || v.isNull()) return;
    runDocUngroupedMenuWord(ctx, v.toString(), categoryId, *st, reorder);
  });
}

}  // namespace app::docs
