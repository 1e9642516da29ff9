#include "app/modules/docs/page/doc_menu.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/alarm/editing/editor_popups.h"
#include "app/modules/alarm/editing/editor_styles.h"
#include "app/modules/alarm/page/page_dialogs.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/show_anchored_popup.h"

#include <QPointer>
#include <QWidget>

#include <cstdio>

namespace app::docs {

std::vector<DocMenuRow> docMenuRows(const db::Document& doc, bool inTrash) {
  using A = DocMenuAction;
  if (inTrash) return {{QStringLiteral("恢复"), A::restore}, {QStringLiteral("彻底删除"), A::purge}};
  return {{doc.isPinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"), A::pin},
          {QStringLiteral("复制"), A::duplicate},
          {QStringLiteral("编辑"), A::edit},
          {QStringLiteral("删除"), A::trash}};
}

QFuture<void> runDocMenuAction(DocMenuAction action, const db::Document& doc, DocPageState& state) {
  auto dao = state.dao();
  if (action == DocMenuAction::edit) {
    state.setEditorRequest(doc);
    return QtFuture::makeReadyFuture();
  }
  if (!dao) return QtFuture::makeReadyFuture();
  QFuture<void> op;
  switch (action) {
    case DocMenuAction::restore: op = dao->restoreDocument(doc.id); break;
    case DocMenuAction::purge: op = dao->permanentlyDeleteDocument(doc.id); break;
    case DocMenuAction::pin: op = dao->toggleDocPin(doc.id, !doc.isPinned); break;
    case DocMenuAction::duplicate: op = dao->duplicateDocument(doc.id); break;
    case DocMenuAction::trash: op = dao->trashDocument(doc.id); break;
    case DocMenuAction::edit: break;
  }
  QPointer<DocPageState> st(&state);
  const QString id = doc.id;
  return op
      .then(&state,
            [st, action, id] {
              if (st && action == DocMenuAction::purge && st->selectedDocument() == id) st->setSelectedDocument(std::nullopt);
            })
      .onFailed(&state, [](const std::exception& e) {
        std::fprintf(stderr, "[DocMenuPanel] 异常: %s\n", e.what());
      });
}

void openDocMenu(QWidget* anchor, const QPoint& posInAnchor, const db::Document& doc, bool inTrash,
                 DocPageState& state, widgets::AnchoredPopupStore& popups) {
  const std::vector<DocMenuRow> rows = docMenuRows(doc, inTrash);
  widgets::AnchoredPopupOptions options;
  options.anchorOffset = widgets::popupGlobalPos(anchor) + QPointF(posInAnchor);
  options.popupWidth = 180;
  options.popupHeight = qreal(rows.size()) * 48 + 16;
  QPointer<DocPageState> st(&state);
  QPointer<QWidget> context(anchor);
  widgets::showAnchoredPopup(
      anchor,
      [rows](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> items;
        const bool dark = alarm::editing::isDarkFor(parent);
        for (const DocMenuRow& r : rows)
          items << alarm::editing::menuRow(r.label, false, [close, a = int(r.action)] { close(a); }, dark);
        return alarm::editing::panelShell(widgets::menuBody(parent, items), dark, 180);
      },
      anchor->window(), popups, options)
      .then(&state, [st, context, doc](const QVariant& v) {
        if (!st || v.isNull()) return;
        const auto action = DocMenuAction(v.toInt());
        if (action != DocMenuAction::purge) {
          runDocMenuAction(action, doc, *st);
          return;
        }
        if (!context) return;
        alarm::showConfirmDialog(context, QStringLiteral("彻底删除后无法恢复，确定要彻底删除「%1」吗？").arg(doc.title),
                                 QStringLiteral("彻底删除"))
            .then(st.data(), [st, doc](bool yes) {
              if (st && yes) runDocMenuAction(DocMenuAction::purge, doc, *st);
            });
      });
}

}  // namespace app::docs
