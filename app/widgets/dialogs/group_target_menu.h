#pragma once
// The target picker of the group-delete dialog: a popup menu at the bottom-left corner
// of the select box, as wide as the box (wider where a name and its check mark need
// more, up to the screen's width less 16), holding 30 px rows: "未分组", then the
// target groups (one line, ellipsis) indented 10 px plus 12 px per level, with the
// accent check mark at the right of the current target. The rows scroll when they are
// taller than the room below the box.

#include <QAbstractButton>
#include <QList>
#include <QMenu>
#include <QString>

#include <optional>

namespace app::widgets {

struct GroupTarget;

inline constexpr int kGroupTargetRowHeight = 30;

// The picker's height for `groups` listed groups (plus "未分组"), limited to the room
// below the box: screen height − box top − box height − 8, at least 48.
int groupTargetMenuHeight(int groups, int screenHeight, int boxTop, int boxHeight);

class GroupTargetMenu : public QMenu {
  Q_OBJECT
 public:
  // `current` is the chosen target (none: "未分组").
  GroupTargetMenu(QWidget* box, const QList<GroupTarget>& targets, const std::optional<QString>& current);

  // Opens at the box's bottom-left corner.
  void popupAtBox();
  // The rows, "未分组" first.
  QList<QAbstractButton*> rows() const { return rows_; }

 signals:
  void chosen(const std::optional<QString>& target);

 private:
  QWidget* box_;
  QList<QAbstractButton*> rows_;
  int height_ = 0;
};

}  // namespace app::widgets
