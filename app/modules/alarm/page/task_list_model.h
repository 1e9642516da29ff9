#pragma once
// The task list as one model/view list: the flat items of the list (headers, task
// tiles, rows of the recent view and of the search results) and the delegate that
// paints them. Row state that would otherwise live in one widget per task (hover, menu
// open, checking, the detail snippet) is kept by the pane per task id.

#include "app/modules/alarm/page_logic/list_items.h"
#include "app/widgets/controls/row_fades.h"
#include "app/modules/alarm/providers/alarm_view_types.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

namespace app::alarm {

class AlarmPageData;

// Items of the search results use the recent-row kind with searchRow set.
struct TaskListItems {
  std::vector<ListItem> items;
  std::vector<TaskWithFire> rows;
  bool search = false;
};

class TaskListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  void setItems(TaskListItems items);
  const TaskListItems& content() const { return content_; }
  const ListItem* item(int row) const;
  const TaskWithFire* taskOf(const ListItem& item) const;
  // The model row of a task's tile, or -1.
  int rowOfTask(const QString& taskId) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  TaskListItems content_;
  QHash<QString, int> rowByTask_;
};

// What the delegate needs besides the items.
struct RowPaintState {
  const AlarmPageData* data = nullptr;
  QString selectedTask;
  QString hoveredTask;
  QString menuTask;         // the task whose menu is open from a right click
  QSet<QString> checking;   // active tasks ticked, completion pending
  QSet<QString> collapsed;  // header ids
  QString lowerQuery;       // search results: the snippet's hit
  std::function<QString(const QString& taskId)> plainText;  // the cached detail text
  QDateTime now;
  // The rows' background fades and their clock; `frame` asks for one more frame while
  // a fade runs. Without them the backgrounds change at once.
  widgets::RowFades* fades = nullptr;
  std::function<qint64()> fadeClockMs;
  std::function<void()> frame;
};

// The hit areas of an item, in the item's rectangle.
enum class RowHit { none, row, check, dots, headerAdd, headerMore };

class TaskRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  TaskRowDelegate(const TaskListModel* model, const RowPaintState* state, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // What a point (in the item's rectangle `rect`) hits.
  RowHit hitTest(const ListItem& item, const QRect& rect, const QPoint& pos) const;
  // The rectangle of the "⋯" button of a task row.
  static QRect dotsRect(const ListItem& item, const QRect& rect);

 private:
  void paintHeader(QPainter& p, const QRect& r, const ListItem& item, bool dark, bool hovered) const;
  void paintTile(QPainter& p, const QRect& r, const TaskWithFire& row, bool dark) const;
  void paintSearchRow(QPainter& p, const QRect& r, const TaskWithFire& row, bool recent, bool dark) const;
  QString metaLine(const TaskWithFire& row, bool recent) const;

  const TaskListModel* model_;
  const RowPaintState* state_;
};

}  // namespace app::alarm
