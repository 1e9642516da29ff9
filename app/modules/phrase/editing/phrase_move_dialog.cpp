/*
 * Shows the groups a phrase can move to, and moves it on a click. A watch on the groups fills
 * groups_ and rebuilds all rows each time it delivers. A click leads to choose(), which writes
 * through the dao and emits done once the write has succeeded; after a failure the card stays open
 * for another try. The phrase is a copy taken at opening, so the row marked as current is the one
 * from that moment.
 */
#include "app/modules/phrase/editing/phrase_move_dialog.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/editing/phrase_edit_model.h"
#include "app/modules/phrase/editing/phrase_edit_texts.h"
#include "app/modules/phrase/editing/phrase_menus.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/theme/app_text_style.h"
#include "common/futures.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace app::phrase::editing {

namespace futures = vorlenta::futures;

PhraseMoveDialog::PhraseMoveDialog(PhraseEditingServices services, db::Phrase phrase, QWidget* parent)
    : PhraseDialogCard(330, 0, parent), services_(std::move(services)), phrase_(std::move(phrase)) {
  setObjectName(QStringLiteral("phraseMoveDialog"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 20, 24, 16);
  lay->setSpacing(0);
  auto* title = makeTitle(texts::moveTitle());
  lay->addWidget(title);
  lay->addSpacing(12);
  rowsHost_ = new QWidget;
  rowsLayout_ = new QVBoxLayout(rowsHost_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  lay->addWidget(rowsHost_);
  if (services_.dao) {
    watch_ = services_.dao->watchPhraseGroups(this, [this](const std::vector<db::PhraseGroup>& rows) {
      groups_ = rows;
      rebuild();
    });
  }
  // Shows at least the row for no group before the watch has delivered anything.
  rebuild();
}

QString PhraseMoveDialog::category() const { return moveDialogCategory(groups_, phrase_); }

QList<QAbstractButton*> PhraseMoveDialog::rows() const {
  return rowsHost_->findChildren<QAbstractButton*>(QStringLiteral("phraseMenuRow"));
}

void PhraseMoveDialog::rebuild() {
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    // Deleted later, because a row may be the sender of a click still being handled. The layout
    // item is no longer owned by the layout and can go at once.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  QList<std::pair<PhraseMenuItem, std::optional<QString>>> items;
  // This row is present even without groups; its empty id tells choose() to take the phrase out of
  // its group.
  items.append({PhraseMenuItem{QString(), texts::ungrouped(), !phrase_.groupId, std::nullopt, QStringLiteral("🗂️")},
                std::nullopt});
  for (const db::PhraseGroup& g : groupsOfCategory(groups_, category())) {
    items.append({PhraseMenuItem{g.id, g.name, phrase_.groupId == g.id, std::nullopt,
                                 g.icon && !g.icon->isEmpty() ? *g.icon : QStringLiteral("📁")},
                  g.id});
  }
  for (const auto& [item, id] : items) {
    QAbstractButton* row = phraseMenuRow(item, rowsHost_);
    // The id is copied by an init-capture, as the name of a structured binding cannot be captured
    // plainly before C++20.
    connect(row, &QAbstractButton::clicked, this, [this, id = id] { choose(id); });
    rowsLayout_->addWidget(row);
  }
  // The card follows the number of rows.
  adjustSize();
}

void PhraseMoveDialog::choose(const std::optional<QString>& groupId) {
  // A second click while a write is under way is ignored.
  if (moving_ || !services_.dao) return;
  moving_ = true;
  QFuture<void> write = groupId ? services_.dao->movePhraseToGroup(phrase_.id, groupId)
                                : services_.dao->movePhraseToGroup(phrase_.id, std::nullopt, category());
  QPointer<PhraseMoveDialog> self(this);
  futures::whenDone(write, [self](QFuture<void> done) {
    if (!self) return;
    // Reset before the outcome is known, so a failed move can be tried again.
    self->moving_ = false;
    try {
      done.waitForFinished();
    } catch (...) {
      reportPhraseWriteFailure(self, "move", std::current_exception());
      return;
    }
    emit self->done(true);
  });
}

QFuture<void> showMovePhraseDialog(QWidget* context, const PhraseEditingServices& services, const db::Phrase& phrase) {
  auto* card = new PhraseMoveDialog(services, phrase, context);
  auto* overlay = new widgets::ModalOverlay(context, card);
  return widgets::finishWith<bool>(overlay, card, &PhraseMoveDialog::done) | futures::then([](std::optional<bool>) {});
}

}  // namespace app::phrase::editing
