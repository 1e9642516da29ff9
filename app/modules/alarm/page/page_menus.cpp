/*
 * Makes the contents of the task menu and the sort menu and passes the theme's colours to standard
 * widgets. The task menu is a widget that builds its entry list and its priority list at once and
 * keeps the second hidden until its row is clicked; clicks hand an action string to the caller's
 * act and close the popup before or after it. The sort menu is plain data for the popup kit: each
 * row carries the current choice and a callback that writes a new one to the page state.
 */
#include "app/modules/alarm/page/page_menus.h"

#include "app/modules/alarm/models/repeat_type.h"
#include "app/modules/alarm/page_logic/task_row_text.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/menu_action.h"
#include "app/widgets/popup/menu_anchor_info.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/theme/app_text_style.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace app::alarm {
namespace {

using widgets::AppTextStyle;

// A task menu action: awaited, a failure printed with this tag, then the menu closed.
void runMenuAction(std::function<QFuture<void>()> action, QObject* guard, std::function<void()> done) {
  widgets::runMenuAction(QStringLiteral("[菜单动作]"), action, guard, std::move(done));
}

QWidget* column(const QList<QWidget*>& rows, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 4, 0, 4);
  lay->setSpacing(0);
  // The layout is installed on the new widget, so adding a row also makes that widget its parent;
  // rows created without a parent are owned from here on.
  for (QWidget* r : rows) lay->addWidget(r);
  return w;
}

}  // namespace

void applyThemePalette(QWidget* root) {
  const auto& theme = widgets::themeOf(root);
  const auto& pal = theme.palette;
  // Starting from the present palette keeps the roles that are not set below. The colours are
  // copied, so the call has to be repeated after a change of theme. Child widgets inherit them
  // unless they set their own.
  QPalette p = root->palette();
  p.setColor(QPalette::Window, theme.pageBackground);
  p.setColor(QPalette::WindowText, pal.textPrimary);
  p.setColor(QPalette::Base, pal.surface);
  p.setColor(QPalette::AlternateBase, pal.surfaceContainerHighest);
  p.setColor(QPalette::Text, pal.textPrimary);
  p.setColor(QPalette::PlaceholderText, pal.textTertiary);
  p.setColor(QPalette::Button, pal.surfaceContainerHighest);
  p.setColor(QPalette::ButtonText, pal.textPrimary);
  p.setColor(QPalette::Highlight, pal.accent);
  root->setPalette(p);
}

// --- task menu -------------------------------------------------------------------

TaskMenuPanel::TaskMenuPanel(const db::Task& task, bool dark, std::function<QFuture<void>(const QString&)> act,
                             std::function<void()> close, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("taskMenu"));
  QList<QWidget*> rows;
  for (const TaskMenuEntry& e : taskMenuEntries(task)) {
    auto* row = new widgets::MenuRow(e.text);
    row->setObjectName(QStringLiteral("menu_") + e.action);
    row->setEnabled(e.enabled);
    if (e.action == QLatin1String("priority")) {
      priorityRow_ = row;
      // This row runs no action and leaves the menu open; it only brings up the second list.
      connect(row, &widgets::MenuRow::clicked, this, [this] { openPriorityList(); });
    } else if (e.action == QLatin1String("move")) {
      connect(row, &widgets::MenuRow::clicked, this, [act, close, a = e.action] {
        // The menu goes before the dialog opens; the dialog's outcome is reported alone.
        const auto start = act;
        close();
        // The panel may be gone by now and the menu is already closed, so the action runs without
        // a guard object and with nothing to do afterwards.
        runMenuAction([start, a] { return start(a); }, nullptr, {});
      });
    } else {
      connect(row, &widgets::MenuRow::clicked, this, [this, act, close, a = e.action] {
        // Here the panel is the guard and close runs as the last step, so the menu stays open
        // while the action is under way.
        runMenuAction([act, a] { return act(a); }, this, close);
      });
    }
    rows << row;
  }
  widgets::MenuPanelShellOptions opts;
  opts.width = 180;
  mainShell_ = widgets::menuPanelShell(column(rows, nullptr), dark, opts);
  mainShell_->setParent(this);
  QList<QWidget*> prows;
  for (Priority p : Priority::values()) {
    // The mark shows the priority the task had when the menu was built; it is not updated while
    // the menu is open.
    auto* row = new widgets::MenuRow(p.icon() + QStringLiteral("优先级：") + p.label(),
                                     task.priority == p.code() ? QStringLiteral("✓") : QString());
    row->setObjectName(QStringLiteral("priority_%1").arg(p.code()));
    connect(row, &widgets::MenuRow::clicked, this, [this, act, close, code = p.code()] {
      // The priority travels inside the action string, so act needs one parameter only: code 2
      // becomes "priority:2".
      runMenuAction([act, code] { return act(QStringLiteral("priority:%1").arg(code)); }, this, close);
    });
    prows << row;
  }
  opts.width = 200;
  priorityShell_ = widgets::menuPanelShell(column(prows, nullptr), dark, opts);
  priorityShell_->setParent(this);
  // Hidden before the first relayout, which then places the main menu alone.
  priorityShell_->hide();
  relayout();
}

void TaskMenuPanel::openPriorityList() {
  // The order matters: the list needs its final width before a side can be chosen for it, and it
  // must be shown before relayout, which leaves a hidden list out of the placement.
  priorityShell_->adjustSize();
  // Beside the menu on the side that has room, level with its row as far as the room allows.
  prioritySide_ = widgets::sidePanelSideFor(mainShell_, priorityShell_->width(), kPanelGap);
  priorityShell_->show();
  relayout();
}

void TaskMenuPanel::relayout() {
  mainShell_->adjustSize();
  // While the list is hidden the offset stays 0. Once visible, the list is moved down to the top
  // of the priority row, measured in the coordinates of the main shell, and then adjusted to the
  // room there is.
  int top = 0;
  if (priorityShell_->isVisible()) {
    priorityShell_->adjustSize();
    const int rowTop = priorityRow_ ? priorityRow_->mapTo(mainShell_, QPoint(0, 0)).y() : 0;
    top = widgets::sidePanelTopFor(this, std::max(0, rowTop), priorityShell_->sizeHint().height());
  }
  widgets::layOutBesideMain(this, mainShell_, priorityShell_, prioritySide_, kPanelGap, top);
}

// --- sort menu -------------------------------------------------------------------

QList<widgets::CascadeRow> sortMenuRows(AlarmPageState& state, bool showGroupRow) {
  using widgets::cascadeChoiceRow;
  // The callbacks are kept in the rows and may run when the page state is gone; the guarded
  // pointer turns such a choice into nothing.
  QPointer<AlarmPageState> s(&state);
  const QList<GroupBy> groupings{GroupBy::groupName, GroupBy::priority, GroupBy::fireTime, GroupBy::createdAt,
                                 GroupBy::none};
  const QList<SortBy> keys{SortBy::createdAt, SortBy::updatedAt, SortBy::fireTime, SortBy::title, SortBy::priority};
  QList<widgets::CascadeRow> rows;
  if (showGroupRow) {
    // The present grouping is read once while the row is built, as are the sort key and order
    // below, so a menu opened later needs freshly built rows to mark the right choices.
    rows << cascadeChoiceRow(QStringLiteral("group"), QStringLiteral("分组"), groupings, state.groupBy(), &label,
                             [s](GroupBy v) {
                               if (s) s->setAlarmGroupBy(v);
                             });
  }
  rows << cascadeChoiceRow(QStringLiteral("sort"), QStringLiteral("排序"), keys, state.sortBy(), &label, [s](SortBy v) {
    if (s) s->setAlarmSortBy(v);
  });
  rows << cascadeChoiceRow(QStringLiteral("order"), QStringLiteral("顺序"), {SortOrder::asc, SortOrder::desc},
                           state.sortOrder(), &label, [s](SortOrder v) {
                             if (s) s->setAlarmSortOrder(v);
                           });
  return rows;
}

widgets::CascadeMenuOptions sortMenuOptions() {
  widgets::CascadeMenuOptions o;
  o.key = QStringLiteral("sort");
  o.closedHeight = 150;
  return o;
}

}  // namespace app::alarm
