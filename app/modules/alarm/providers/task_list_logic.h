#pragma once
// The derived lists of the reminders page as pure functions: which tasks a selection
// shows, the bounds of a time range, the comparator of the task list, the visible
// tasks and the counters of the sidebar. (The plain text of a stored detail,
// deltaPlainText, is in alarm_text.h.)

#include "app/modules/alarm/data/alarm_text.h"
#include "app/modules/alarm/providers/alarm_view_types.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace app::alarm {

// A half-open interval [start, end) of epoch seconds.
struct TimeBounds {
  int64_t start = 0;
  int64_t end = 0;
  friend bool operator==(const TimeBounds&, const TimeBounds&) = default;
};

// Whether a task belongs to the list of the selection:
//   "virtual:completed" status 1; "virtual:deleted" status 2;
//   none or "virtual:recent": by the filter (all: 0 or 1, active: 0, completed: 1);
//   a category id: that category and status 0, whatever the filter.
bool matchSelection(const db::Task& task, const std::optional<QString>& selection, TaskFilter filter);

// The bounds of a range seen from `now` (local time); none for `all`. Today and
// yesterday are whole local days; every other range looks forward from now. Month
// ranges end at the local midnight of the same day number later on, a day the later
// month lacks carrying over (January 31 + 1 month = March 3, or March 2 in a leap year).
std::optional<TimeBounds> timeRangeBounds(TimeRange range, const QDateTime& now);

// Whether a task passes a range: one of its pending fire times lies inside; without
// one, a one-off rule with a date whose local day overlaps the range; otherwise always.
bool passesRange(const db::Task& task, const std::vector<int64_t>& fireTimes, const TimeBounds& bounds);

// The list order: by the key, smaller first, a missing fire time after every present
// one; `desc` negates the whole comparison. Negative, zero or positive.
int compareTasks(const TaskWithFire& a, const TaskWithFire& b, SortBy sortBy, SortOrder order);
// Sorts in place with compareTasks (stable: equal keys keep their order).
void sortTasks(std::vector<TaskWithFire>& rows, SortBy sortBy, SortOrder order);

// The pending fire times of each task, from all reminder rows (rows without a next
// fire time are left out).
using FireTimesByTask = QHash<QString, std::vector<int64_t>>;
FireTimesByTask fireTimesByTask(const std::vector<db::Reminder>& reminders);
// The earliest of a task's fire times.
std::optional<int64_t> earliestFire(const FireTimesByTask& fires, const QString& taskId);

struct VisibleTasksInput {
  const std::vector<db::Task>* tasks = nullptr;
  const std::vector<db::Reminder>* reminders = nullptr;
  std::optional<QString> selection;
  TaskFilter filter = TaskFilter::active;
  TimeRange range = TimeRange::next7Days;
  SortBy sortBy = SortBy::createdAt;
  SortOrder order = SortOrder::desc;
  QDateTime now;
};
// The tasks of the selection that pass the filter and range, with their earliest fire,
// sorted.
std::vector<TaskWithFire> visibleTasks(const VisibleTasksInput& in);

// Active tasks that pass the range next7Days, whatever the list shows.
int recentCount(const std::vector<db::Task>& tasks, const FireTimesByTask& fires, const QDateTime& now);

// Category id → number of its active tasks.
QHash<QString, int> categoryCounts(const std::vector<db::Task>& tasks);

}  // namespace app::alarm
