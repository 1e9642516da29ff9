#pragma once
// The dialogs of the phrase trash, over the caller's window (a click outside does not
// close them):
// - the restore conflict, 440 px wide: title "快捷键冲突", the centred text of
//   restoreConflictText, and the three stacked choices "保留回收站常用语快捷键",
//   "保留现有常用语快捷键", "取消";
// - the confirmation before a trashed phrase is deleted for ever (its image too).

#include "app/modules/phrase/page/phrase_page_model.h"
#include "app/widgets/dialogs/dialog_parts.h"

#include <QFuture>

namespace app::phrase::page {

class RestoreConflictCard : public widgets::DialogCard {
  Q_OBJECT
 public:
  RestoreConflictCard(const QString& text, QWidget* parent = nullptr);
  QPushButton* button(RestoreChoice choice) const;

 signals:
  void done(std::optional<app::phrase::page::RestoreChoice> choice);

 private:
  QList<QPushButton*> buttons_;
};

// Answers the choice; "取消" (and a window that goes away) answers cancel.
QFuture<RestoreChoice> showRestoreConflictDialog(QWidget* context, const QString& shortcut,
                                                 const QString& otherContent);

// Answers true when the user confirmed deleting the phrase for ever.
QFuture<bool> confirmPurgePhrase(QWidget* context, const db::Phrase& phrase);

}  // namespace app::phrase::page
