#pragma once
// The menus of the task list: the task menu (with its priority list) and the sort menu
// (with its second panels), made of the popup kit's menu rows.

#include "app/core/database/tables.h"
#include "app/modules/alarm/providers/alarm_view_types.h"
#include "app/widgets/popup/cascade_menu.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/popup_placement.h"

#include <QFuture>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace app::alarm {

class AlarmPageState;

// The task menu: entries by the task's status and, beside it, the priority list.
class TaskMenuPanel : public QWidget {
  Q_OBJECT
 public:
  // `act` starts an entry's action ("priority:<code>" for a priority) and answers when it
  // is done; `close` closes the popup. An action is awaited before the menu closes;
  // "移动到" closes the menu first and then runs its dialog.
  TaskMenuPanel(const db::Task& task, bool dark, std::function<QFuture<void>(const QString& action)> act,
                std::function<void()> close, QWidget* parent = nullptr);
  QWidget* priorityList() const { return priorityShell_; }
  void openPriorityList();

 private:
  void relayout();
  QWidget* mainShell_ = nullptr;
  QWidget* priorityShell_ = nullptr;
  QWidget* priorityRow_ = nullptr;
  widgets::SidePanelSide prioritySide_ = widgets::SidePanelSide::right;
  static constexpr int kPanelGap = 5;
};

// The sort menu, a cascade menu of the popup kit: rows "分组" (when shown), "排序" and
// "顺序", each opening a second panel of choices beside it; a choice writes the view
// preference and closes the menu.
QList<widgets::CascadeRow> sortMenuRows(AlarmPageState& state, bool showGroupRow);
// Its geometry: object names "sort…", the choices at the right, closed 180 × 150.
widgets::CascadeMenuOptions sortMenuOptions();

// Gives the standard widgets below `root` (fields, buttons, labels) the theme's colours.
void applyThemePalette(QWidget* root);

}  // namespace app::alarm
