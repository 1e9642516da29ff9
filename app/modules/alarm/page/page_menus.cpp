#include "app/modules/alarm/page/page_menus.h"

#include "app/modules/alarm/models/repeat_type.h"
#include "app/modules/alarm/page_logic/task_row_text.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/theme/app_text_style.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace app::alarm {
namespace {

using widgets::AppTextStyle;

QWidget* column(const QList<QWidget*>& rows, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 4, 0, 4);
  lay->setSpacing(0);
  for (QWidget* r : rows) lay->addWidget(r);
  return w;
}

}  // namespace

void applyThemePalette(QWidget* root) {
  const auto& theme = widgets::themeOf(root);
  const auto& pal = theme.palette;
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

TaskMenuPanel::TaskMenuPanel(const db::Task& task, bool dark, std::function<void(const QString&)> act,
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
      connect(row, &widgets::MenuRow::clicked, this, [this] { openPriorityList(); });
    } else {
      connect(row, &widgets::MenuRow::clicked, this, [act, close, a = e.action] {
        act(a);
        close();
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
    auto* row = new widgets::MenuRow(p.icon() + QStringLiteral("优先级：") + p.label(),
                                     task.priority == p.code() ? QStringLiteral("✓") : QString());
    row->setObjectName(QStringLiteral("priority_%1").arg(p.code()));
    connect(row, &widgets::MenuRow::clicked, this, [act, close, code = p.code()] {
      act(QStringLiteral("priority:%1").arg(code));
      close();
    });
    prows << row;
  }
  opts.width = 200;
  priorityShell_ = widgets::menuPanelShell(column(prows, nullptr), dark, opts);
  priorityShell_->setParent(this);
  priorityShell_->hide();
  relayout();
}

void TaskMenuPanel::openPriorityList() {
  priorityShell_->show();
  relayout();
}

void TaskMenuPanel::relayout() {
  mainShell_->adjustSize();
  mainShell_->move(0, 0);
  int w = 180;
  int h = mainShell_->sizeHint().height();
  if (priorityShell_->isVisible()) {
    priorityShell_->adjustSize();
    const int top = priorityRow_ ? priorityRow_->mapTo(this, QPoint(0, 0)).y() : 0;
    priorityShell_->move(185, std::max(0, top));
    w = 385;
    h = std::max(h, priorityShell_->y() + priorityShell_->sizeHint().height());
  }
  setFixedSize(w, h);
}

// --- sort menu -------------------------------------------------------------------

int sortSubPanelHeight(const QString& kind) {
  if (kind == QLatin1String("group") || kind == QLatin1String("sort")) return 5 * 46 + 24;  // 254
  if (kind == QLatin1String("order")) return 2 * 46 + 18;                                    // 110
  return 0;
}

SortMenuPanel::SortMenuPanel(AlarmPageState& state, bool showGroupRow, bool dark, std::function<void()> close,
                             QWidget* parent)
    : QWidget(parent), state_(state), dark_(dark), close_(std::move(close)) {
  setObjectName(QStringLiteral("sortMenu"));
  QList<QWidget*> rows;
  auto addRow = [&](const QString& kind, const QString& caption, const QString& value) {
    auto* row = new widgets::MenuRow(caption + QStringLiteral("    ") + value, QStringLiteral("▸"));
    row->setObjectName(QStringLiteral("sortRow_") + kind);
    row->setMarkColor((dark ? widgets::ThemeColors::dark() : widgets::ThemeColors::light()).textSecondary);
    connect(row, &widgets::MenuRow::clicked, this, [this, kind] { openSub(kind); });
    rows_.insert(kind, row);
    rows << row;
  };
  if (showGroupRow) addRow(QStringLiteral("group"), QStringLiteral("分组"), label(state.groupBy()));
  addRow(QStringLiteral("sort"), QStringLiteral("排序"), label(state.sortBy()));
  addRow(QStringLiteral("order"), QStringLiteral("顺序"), label(state.sortOrder()));
  widgets::MenuPanelShellOptions opts;
  opts.width = 180;
  main_ = widgets::menuPanelShell(column(rows, nullptr), dark, opts);
  main_->setParent(this);
  main_->move(0, 0);
  setFixedSize(180, 150);
}

void SortMenuPanel::openSub(const QString& kind) {
  delete sub_;
  sub_ = nullptr;
  subKind_ = kind;
  QList<QWidget*> rows;
  auto choice = [&](const QString& text, bool current, std::function<void()> pick) {
    auto* row = new widgets::MenuRow(text, current ? QStringLiteral("✓") : QString());
    connect(row, &widgets::MenuRow::clicked, this, [this, pick] {
      pick();
      close_();
    });
    rows << row;
  };
  AlarmPageState& s = state_;
  if (kind == QLatin1String("group")) {
    for (GroupBy v : {GroupBy::groupName, GroupBy::priority, GroupBy::fireTime, GroupBy::createdAt, GroupBy::none})
      choice(label(v), s.groupBy() == v, [&s, v] { s.setAlarmGroupBy(v); });
  } else if (kind == QLatin1String("sort")) {
    for (SortBy v : {SortBy::createdAt, SortBy::updatedAt, SortBy::fireTime, SortBy::title, SortBy::priority})
      choice(label(v), s.sortBy() == v, [&s, v] { s.setAlarmSortBy(v); });
  } else if (kind == QLatin1String("order")) {
    for (SortOrder v : {SortOrder::asc, SortOrder::desc})
      choice(label(v), s.sortOrder() == v, [&s, v] { s.setAlarmSortOrder(v); });
  } else {
    subKind_.clear();
    setFixedSize(180, 150);
    return;
  }
  widgets::MenuPanelShellOptions opts;
  opts.width = 200;
  sub_ = widgets::menuPanelShell(column(rows, nullptr), dark_, opts);
  sub_->setObjectName(QStringLiteral("sortSub_") + kind);
  sub_->setParent(this);
  QWidget* row = rows_.value(kind);
  const int top = row ? row->mapTo(this, QPoint(0, 0)).y() : 0;
  sub_->move(185, top);
  sub_->adjustSize();
  sub_->show();
  const int h = std::max(150, top + std::max(sortSubPanelHeight(kind), sub_->sizeHint().height()));
  setFixedSize(385, h);
}

}  // namespace app::alarm
