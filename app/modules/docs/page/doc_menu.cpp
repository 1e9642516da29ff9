/*
 * Builds the popup menu of one document and carries out the entry picked in it. openDocMenu shows
 * a DocMenuPanel in an anchored popup, and the panel hands the chosen action back as the popup's
 * result, an int in a QVariant. After the popup closes, a move goes to the move dialog, an erase
 * asks for confirmation, and the other entries go straight to runDocMenuAction, which writes
 * through the state's dao. Setting a priority is the exception: the panel writes it itself and
 * then closes with an empty result. The page state is held in QPointers, because it may go while a
 * popup, dialog or write is pending.
 */
#include "app/modules/docs/page/doc_menu.h"

#include "app/widgets/popup/menu_anchor_info.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/database/priority.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/modules/docs/page/doc_move.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/keyed_menu.h"
#include "app/widgets/popup/menu_action.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/show_anchored_popup.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "common/futures.h"

namespace app::docs {

// The vector's order is the order on screen. The number of rows, two in the trash and six
// elsewhere, is repeated in docMenuPopupHeight, so a row added here needs the count changed there
// too.
std::vector<DocMenuRow> docMenuRows(const db::Document& doc, bool inTrash) {
  using A = DocMenuAction;
  if (inTrash) return {{QStringLiteral("恢复"), A::restore}, {QStringLiteral("彻底删除"), A::purge}};
  return {{QStringLiteral("优先级 ▸"), A::priority},
          {QStringLiteral("移动到 ▸"), A::move},
          {doc.isPinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"), A::pin},
          {QStringLiteral("复制"), A::duplicate},
          {QStringLiteral("编辑"), A::edit},
          {QStringLiteral("删除"), A::trash}};
}

// From a list row this gives 6 * 44 + 16 = 280 or, in the trash, 2 * 44 + 16 = 104. A search row
// gets 280 whatever `inTrash` says.
qreal docMenuPopupHeight(DocMenuOrigin origin, bool inTrash) {
  if (origin == DocMenuOrigin::searchRow) return 280;
  return (inTrash ? 2 : 6) * 44 + 16;
}

QFuture<void> runDocMenuAction(DocMenuAction action, const db::Document& doc, DocPageState& state) {
  auto dao = state.dao();
  // Opening the editor writes nothing, so it comes before the dao check and works without a dao.
  if (action == DocMenuAction::edit) {
    state.setEditorRequest(doc);
    return QtFuture::makeReadyFuture();
  }
  if (!dao || action == DocMenuAction::priority || action == DocMenuAction::move) return QtFuture::makeReadyFuture();
  QPointer<DocPageState> st(&state);
  // The id and pin state are copied because `doc` is a reference that the lambda below must not
  // depend on.
  const QString id = doc.id;
  const bool pinned = doc.isPinned;
  return widgets::runMenuAction(
      QStringLiteral("[DocMenuPanel]"),
      [dao, action, id, pinned, st]() -> QFuture<void> {
        // "恢复" and "彻底删除" act only on a document still in the trash (checked in the
        // write): one restored or erased on another device meanwhile is left as it is.
        switch (action) {
          // The bool result is dropped so that every branch yields a QFuture<void>.
          case DocMenuAction::restore: return dao->restoreTrashedDocument(id) | vorlenta::futures::then([](bool) {});
          case DocMenuAction::purge:
            return dao->purgeTrashedDocument(id) | vorlenta::futures::then(st.data(), [st, id](bool erased) {
                     // The selection may have moved on during the erase, so it is cleared only if
                     // it still names this document and the erase really took place.
                     if (st && erased && st->selectedDocument() == id) st->setSelectedDocument(std::nullopt);
                   });
          // The new pin state is the opposite of the one in the passed document, the same field
          // that chose the row's label, so the entry does what its label said.
          case DocMenuAction::pin: return dao->toggleDocPin(id, !pinned);
          case DocMenuAction::duplicate: return dao->duplicateDocument(id);
          case DocMenuAction::trash: return dao->trashDocument(id);
          // These three have returned above; they are named so that the switch covers the whole
          // enum.
          case DocMenuAction::edit:
          case DocMenuAction::priority:
          case DocMenuAction::move: break;
        }
        return QtFuture::makeReadyFuture();
      },
      &state);
}

// Both panels are built at once, with the priority panel hidden until its row is clicked. In the
// trash there is no priority panel, and `priority_` and `priorityRow_` stay null.
DocMenuPanel::DocMenuPanel(const db::Document& doc, bool inTrash, bool dark, DocPageState& state,
                           std::function<void(DocMenuAction)> choose, std::function<void()> close, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("docMenu"));
  QList<QWidget*> rows;
  const std::vector<DocMenuRow> menuRows = docMenuRows(doc, inTrash);
  rows_ = int(menuRows.size());
  for (const DocMenuRow& r : menuRows) {
    auto* row = new widgets::MenuRow(r.label);
    row->setAccessibleName(r.label);
    if (r.action == DocMenuAction::priority) {
      priorityRow_ = row;
      connect(row, &widgets::MenuRow::clicked, this, [this] { openPriorities(); });
    } else {
      // The action is copied into the lambda, since `r` ends with the loop.
      connect(row, &widgets::MenuRow::clicked, this, [choose, a = r.action] { choose(a); });
    }
    rows << row;
  }
  widgets::MenuPanelShellOptions opts;
  opts.width = 180;
  opts.key = QStringLiteral("docMenuMain");
  main_ = widgets::menuPanelShell(widgets::menuColumn(rows), dark, opts);
  main_->setParent(this);
  if (!inTrash) {
    QList<QWidget*> prows;
    QPointer<DocPageState> st(&state);
    for (db::Priority p : db::Priority::values()) {
      const QString text = p.icon() + QStringLiteral("优先级：") + p.label();
      // The tick marks the priority the document had when the menu was opened.
      auto* row = new widgets::MenuRow(text, doc.priority == p.code() ? QStringLiteral("✓") : QString());
      row->setAccessibleName(text);
      connect(row, &widgets::MenuRow::clicked, this, [st, id = doc.id, code = p.code(), close] {
        if (!st || !st->dao()) return;
        DocumentChanges ch;
        ch.priority = code;
        // `close` runs only after the write has finished, so the menu stays up until then.
        st->dao()->updateDocument(id, ch) | vorlenta::futures::then(st.data(), [close] { close(); });
      });
      prows << row;
    }
    opts.width = 200;
    opts.key = QStringLiteral("docMenuPriority");
    priority_ = widgets::menuPanelShell(widgets::menuColumn(prows), dark, opts);
    priority_->setParent(this);
    // A child that is not hidden explicitly would appear together with its parent.
    priority_->hide();
  }
  relayout();
}

void DocMenuPanel::openPriorities() {
  if (!priority_) return;
  priority_->adjustSize();
  // The side depends on the panel's width, so adjustSize has to come first. show() must then
  // precede relayout(), which leaves out a priority panel that is not visible.
  prioritySide_ = widgets::sidePanelSideFor(main_, priority_->width(), kPanelGap);
  priority_->show();
  relayout();
}

void DocMenuPanel::relayout() {
  main_->adjustSize();
  const bool open = priority_ && priority_->isVisible();
  int top = 0;
  if (open) {
    priority_->adjustSize();
    // The row's top is taken in main-panel coordinates, which puts the priority panel level with
    // the row that opened it.
    const int rowTop = priorityRow_ ? priorityRow_->mapTo(main_, QPoint(0, 0)).y() : 0;
    top = widgets::sidePanelTopFor(this, std::max(0, rowTop), priority_->height());
  }
  widgets::layOutBesideMain(this, main_, priority_, prioritySide_, kPanelGap, top);
}

QFuture<void> openDocMenu(QWidget* anchor, const QPoint& posInAnchor, const db::Document& doc, bool inTrash,
                          DocPageState& state, widgets::AnchoredPopupStore& popups, DocMenuOrigin origin) {
  widgets::AnchoredPopupOptions options;
  options.anchorOffset = widgets::popupGlobalPos(anchor) + QPointF(posInAnchor);
  options.transparent = true;
  options.popupHeight = docMenuPopupHeight(origin, inTrash);
  QPointer<DocPageState> st(&state);
  // The anchor can be destroyed while the menu is open, and the dialogs below need it as their
  // parent context.
  QPointer<QWidget> context(anchor);
  const bool dark = widgets::isDark(widgets::themeOf(anchor));
  return widgets::showAnchoredPopup(
      anchor,
      [st, doc, inTrash, dark](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        if (!st) return nullptr;
        return new DocMenuPanel(
            doc, inTrash, dark, *st, [close](DocMenuAction a) { close(int(a)); }, [close] { close(QVariant()); },
            parent);
      },
      anchor->window(), popups, options)
      | vorlenta::futures::then(&state, [st, context, doc](const QVariant& v) {
        // A null result means that no entry is left to run, as after a priority was set. `restore`
        // is 0 but still gets through, because a QVariant holding the int 0 is not null.
        if (!st || v.isNull()) return;
        const auto action = DocMenuAction(v.toInt());
        if (action == DocMenuAction::move) {
          // The returned future does not wait for the move dialog, the confirmation or the
          // action's write.
          if (context) moveDocumentWithDialog(context, doc, *st);
          return;
        }
        if (action != DocMenuAction::purge) {
          runDocMenuAction(action, doc, *st);
          return;
        }
        if (!context) return;
        widgets::ConfirmDialogLook look;
        look.danger = true;  // cannot be undone
        widgets::showConfirmDialog(context, QStringLiteral("彻底删除后无法恢复，确定要彻底删除「%1」吗？").arg(doc.title),
                                 QStringLiteral("彻底删除"), QString(), look)
            | vorlenta::futures::then(st.data(), [st, doc](bool yes) {
              // The state is tested again because it may have gone while the confirmation was
              // open.
              if (st && yes) runDocMenuAction(DocMenuAction::purge, doc, *st);
            });
      });
}

}  // namespace app::docs
