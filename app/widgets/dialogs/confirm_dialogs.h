#pragma once
// The confirmation dialogs of the module pages, shown as modal overlays over the
// caller's window (a click outside does not close them):
// - showConfirmDialog: a text, "取消" and one filled button;
// - showGroupDeleteDialog: "删除分组「<name>」" with two choices, moving the group's
//   items to another group (or "未分组", picked in a select box) or deleting them with
//   the group (with a red warning), "取消" and "删除". Each page names its items in
//   the option texts.

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "app/widgets/dialogs/dialog_parts.h"

class QLabel;
class QRadioButton;

namespace app::widgets {

struct ConfirmDialogLook {
  int width = 0;            // the card's fixed width; 0: as wide as the 300 px text
  bool largeTitle = false;  // the title in the h1 style (else the strong body style)
  bool danger = false;      // the filled button in red (destructive actions)
  QString warning;          // a line in the danger colour 6 px below the text (empty: none)
};

// Answers true for the filled button, false for "取消" (or when the window goes).
QFuture<bool> showConfirmDialog(QWidget* context, const QString& text, const QString& confirmLabel,
                                const QString& title = {}, const ConfirmDialogLook& look = {});

// What becomes of a deleted group's items.
struct GroupDeleteChoice {
  bool deleteTasks = false;              // the items go with the group
  std::optional<QString> targetGroupId;  // none: the items become ungrouped
};
struct GroupTarget {
  QString id;
  QString name;
  int depth = 0;  // the picker indents a nested group by 12 px per level
};
// Gives the targets as they stand now: the picker asks when it opens, the select box
// each time the stored groups change and the dialog again when it answers, so a group
// deleted meanwhile is never offered, shown nor answered.
using GroupTargetsProvider = std::function<QList<GroupTarget>()>;
struct GroupDeleteTexts {
  QString keepOption = QStringLiteral("仅删除分组，任务移动到：");
  QString dropOption = QStringLiteral("删除分组及任务");
  QString warning = QStringLiteral("分组及任务将永久删除，不会进入回收站！");
};

// The card of the group-delete dialog, 330 wide: the title in h1 on one line, the two
// options, "取消" and the red filled "删除".
class GroupDeleteDialog : public DialogCard {
  Q_OBJECT
 public:
  GroupDeleteDialog(const QString& groupName, GroupTargetsProvider targets, const GroupDeleteTexts& texts,
                    QWidget* parent = nullptr);

  const std::optional<QString>& target() const { return target_; }
  // Takes a move target as the target menu does (none: "未分组").
  void setTarget(const std::optional<QString>& id);
  // The name the select box shows for the current target ("未分组" also when the
  // target is no longer among the targets).
  QString targetName() const;
  // Reads the targets again: a target that is no longer among them falls back to none
  // ("未分组", what confirming does then), a renamed one shows its new name.
  void refreshTargets();
  QWidget* targetBox() const { return box_; }
  QLabel* warning() const { return warning_; }

 signals:
  void done(std::optional<app::widgets::GroupDeleteChoice> choice);

 private:
  void pickTarget(QWidget* box);

  // The current target when it is still among the targets, else none.
  std::optional<QString> liveTarget() const;

  GroupTargetsProvider targets_;
  std::optional<QString> target_;
  bool deleteTasks_ = false;
  QWidget* box_ = nullptr;
  QLabel* warning_ = nullptr;
};

// Shows the card as a modal overlay over the context; none when cancelled.
QFuture<std::optional<GroupDeleteChoice>> showGroupDeleteCard(QWidget* context, GroupDeleteDialog* card);

// The group-delete dialog over the page's stored groups: `targets` reads them as they
// are now, and the dialog reads them again each time `groups` emits `changed`.
template <typename Source, typename Signal>
QFuture<std::optional<GroupDeleteChoice>> showGroupDeleteDialog(QWidget* context, const QString& groupName,
                                                                GroupTargetsProvider targets, const Source* groups,
                                                                Signal changed, const GroupDeleteTexts& texts = {}) {
  auto* card = new GroupDeleteDialog(groupName, std::move(targets), texts, context);
  if (groups) QObject::connect(groups, changed, card, &GroupDeleteDialog::refreshTargets);
  return showGroupDeleteCard(context, card);
}

}  // namespace app::widgets
