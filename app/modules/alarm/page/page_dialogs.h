#pragma once
// The confirmation dialog of the sidebar (deleting a category, clearing the archive):
// a text, "取消" and one filled button; a click outside does not close it.

#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

#include "app/modules/alarm/page/alarm_page_services.h"
#include "app/widgets/dialogs/name_dialogs.h"

class QWidget;

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::alarm {

// The page's emoji picker: the services' own picker when one is given, else the app's
// picker with the recent emojis of the services, anchored at `anchor` in `popups`, or
// as the centred dialog without an anchor. Its "清除" entry is offered.
QFuture<std::optional<widgets::EmojiPick>> pickPageEmoji(const AlarmPageServices& services, QWidget* context,
                                                         widgets::AnchoredPopupStore* popups = nullptr,
                                                         QWidget* anchor = nullptr);

// Answers true for the filled button, false for "取消" (or when the window goes). With
// `danger` the filled button is the red one of destructive actions.
QFuture<bool> showConfirmDialog(QWidget* context, const QString& text, const QString& confirmLabel,
                                const QString& title = {}, bool danger = false);

// What becomes of a deleted group's tasks.
struct GroupDeleteChoice {
  bool deleteTasks = false;
  std::optional<QString> targetGroupId;  // none: the tasks become ungrouped
};
struct GroupTarget {
  QString id;
  QString name;
  int depth = 0;  // the picker indents a nested group by 12 px per level
};
// The texts of the dialog's options; the documents page names its own items.
struct GroupDeleteTexts {
  QString keepOption = QStringLiteral("仅删除分组，任务移动到：");
  QString dropOption = QStringLiteral("删除分组及任务");
  QString warning = QStringLiteral("分组及任务将永久删除，不会进入回收站！");
};
// The dialog titled "删除分组「<name>」": move the items to another group (or "未分组"),
// or delete the group with its items. None when cancelled.
QFuture<std::optional<GroupDeleteChoice>> showGroupDeleteDialog(QWidget* context, const QString& groupName,
                                                                const QList<GroupTarget>& targets,
                                                                const GroupDeleteTexts& texts = {});

}  // namespace app::alarm
