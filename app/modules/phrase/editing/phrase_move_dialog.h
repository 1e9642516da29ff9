#pragma once
// The move dialog "移动到" of a phrase card: the phrase's category's groups and
// "未分组" (check mark on the phrase's place); a row moves the phrase there and closes
// the dialog. The rows follow the live group list. Escape or a click outside closes it
// and moves nothing.

#include "app/modules/phrase/editing/phrase_dialog_parts.h"
#include "app/modules/phrase/editing/phrase_editing_services.h"

#include "app/core/database/app_database.h"
#include "app/core/database/tables.h"

#include <QFuture>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace app::phrase::editing {

class PhraseMoveDialog : public PhraseDialogCard {
  Q_OBJECT

 public:
  PhraseMoveDialog(PhraseEditingServices services, db::Phrase phrase, QWidget* parent = nullptr);

  // The category whose groups are listed.
  QString category() const;
  QList<QAbstractButton*> rows() const;
  // Moves the phrase to the group (none: "未分组") and closes once written.
  void choose(const std::optional<QString>& groupId);

 signals:
  void done(std::optional<bool> moved);

 private:
  void rebuild();

  PhraseEditingServices services_;
  db::Phrase phrase_;
  std::vector<db::PhraseGroup> groups_;
  db::WatchHandle watch_;
  QVBoxLayout* rowsLayout_ = nullptr;
  QWidget* rowsHost_ = nullptr;
  bool moving_ = false;
};

QFuture<void> showMovePhraseDialog(QWidget* context, const PhraseEditingServices& services, const db::Phrase& phrase);

}  // namespace app::phrase::editing
