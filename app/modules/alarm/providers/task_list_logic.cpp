/*
 * Decides which tasks a selection shows, in which order and with which fire time, and counts tasks
 * for the sidebar. visibleTasks filters by selection, then by time range, and sorts what is left;
 * recentCount applies the same range test to active tasks through passesRange. No result is kept
 * between calls, and the clock comes in as `now`, so callers must compute again when time has
 * passed.
 */
#include "app/modules/alarm/providers/task_list_logic.h"

#include "app/modules/alarm/models/local_time.h"
#include "app/modules/alarm/models/repeat_rule.h"

#include <algorithm>

namespace app::alarm {
namespace {

constexpr int64_t kStatusActive = 0;
constexpr int64_t kStatusCompleted = 1;
constexpr int64_t kStatusDeleted = 2;

// Whole seconds, because the fire times compared with the result are epoch seconds.
int64_t secondsOf(const QDateTime& t) { return t.toMSecsSinceEpoch() / 1000; }

// The local midnight of the day `months` months and `years` years after `day`, the
// day number carrying over when the later month is shorter.
int64_t midnightLater(const QDate& day, int years, int months) {
  // For 15 October plus 6 months this passes month 16, which makeLocalDateTime has to carry into
  // April of the next year. The fallback uses Qt's month arithmetic, which stops at the last day
  // of a shorter month instead of carrying over.
  const auto carried = rule_time::makeLocalDateTime(day.year() + years, day.month() + months, day.day(), 0, 0);
  const QDate date = carried ? carried->date() : day.addMonths(months).addYears(years);
  return secondsOf(date.startOfDay());
}

template <class T>
int compareValues(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Both none are equal; none comes after every value.
int compareNullable(const std::optional<int64_t>& a, const std::optional<int64_t>& b) {
  if (!a && !b) return 0;
  if (!a) return 1;
  if (!b) return -1;
  return compareValues(*a, *b);
}

}  // namespace

bool matchSelection(const db::Task& task, const std::optional<QString>& selection, TaskFilter filter) {
  // These two lists go by status alone, so they are settled before the filter is looked at.
  if (selection && *selection == QLatin1String(kVirtualCompleted)) return task.status == kStatusCompleted;
  if (selection && *selection == QLatin1String(kVirtualDeleted)) return task.status == kStatusDeleted;
  if (!selection || *selection == QLatin1String(kVirtualRecent)) {
    switch (filter) {
      case TaskFilter::all: return task.status == kStatusActive || task.status == kStatusCompleted;
      case TaskFilter::active: return task.status == kStatusActive;
      case TaskFilter::completed: return task.status == kStatusCompleted;
    }
    return false;
  }
  return task.categoryId == *selection && task.status == kStatusActive;
}

std::optional<TimeBounds> timeRangeBounds(TimeRange range, const QDateTime& now) {
  const int64_t nowSec = secondsOf(now);
  const QDate today = now.date();
  switch (range) {
    case TimeRange::all: return std::nullopt;
    case TimeRange::today:
      // The neighbouring date's startOfDay is used rather than 86400 s more, since a local day can
      // last 23 or 25 hours at a clock change.
      return TimeBounds{secondsOf(today.startOfDay()), secondsOf(today.addDays(1).startOfDay())};
    case TimeRange::yesterday:
      return TimeBounds{secondsOf(today.addDays(-1).startOfDay()), secondsOf(today.startOfDay())};
    // 259200 is 3 × 86400 s, and 604800 below is 7 × 86400 s: fixed spans from the current second,
    // not from midnight.
    case TimeRange::last3Days: return TimeBounds{nowSec, nowSec + 259200};
    case TimeRange::next7Days: return TimeBounds{nowSec, nowSec + 604800};
    case TimeRange::lastMonth: return TimeBounds{nowSec, midnightLater(today, 0, 1)};
    case TimeRange::lastHalfYear: return TimeBounds{nowSec, midnightLater(today, 0, 6)};
    case TimeRange::lastYear: return TimeBounds{nowSec, midnightLater(today, 1, 0)};
  }
  return std::nullopt;
}

bool passesRange(const db::Task& task, const std::vector<int64_t>& fireTimes, const TimeBounds& bounds) {
  // Pending fire times decide alone: when none lies inside, the rule's date is not consulted.
  if (!fireTimes.empty()) {
    return std::any_of(fireTimes.begin(), fireTimes.end(),
                       [&](int64_t t) { return t >= bounds.start && t < bounds.end; });
  }
  // Only a one-off rule with a date can be excluded here; repeating and dateless tasks reach the
  // final true.
  if (RepeatType::fromCode(int(task.repeatType)) == RepeatType::once) {
    const RepeatRule rule = RepeatRule::fromConfig(int(task.repeatType), task.repeatConfig);
    if (rule.date) {
      const QDate day = rule.date->date();
      const int64_t midnight = secondsOf(day.startOfDay());
      const int64_t nextMidnight = secondsOf(day.addDays(1).startOfDay());
      // Both comparisons are strict because both intervals are half-open. With now at 10 March
      // 15:00 and next7Days, a task dated 10 March passes (its next midnight is after now), 17
      // March passes (its midnight is before the end at 15:00), and 9 March fails.
      return midnight < bounds.end && nextMidnight > bounds.start;
    }
  }
  return true;
}

namespace {

// The fields the list order reads.
struct TaskWithFireView {
  // References only: a view must not outlive the task and the optional it was built from.
  const db::Task& task;
  const std::optional<int64_t>& fireAt;
};

int compareTasks(const TaskWithFireView& a, const TaskWithFireView& b, SortBy sortBy, SortOrder order) {
  int c = 0;
  switch (sortBy) {
    case SortBy::createdAt: c = compareValues(a.task.createdAt, b.task.createdAt); break;
    case SortBy::updatedAt: c = compareValues(a.task.updatedAt, b.task.updatedAt); break;
    // With desc, the negation below also moves rows without a fire time to the front.
    case SortBy::fireTime: c = compareNullable(a.fireAt, b.fireAt); break;
    case SortBy::title: c = QString::compare(a.task.title, b.task.title, Qt::CaseSensitive); break;
    case SortBy::priority: c = compareValues(a.task.priority, b.task.priority); break;
  }
  // QString::compare may give any negative or positive number, so it is reduced to its sign.
  c = c < 0 ? -1 : (c > 0 ? 1 : 0);
  return order == SortOrder::desc ? -c : c;
}

}  // namespace

int compareTasks(const TaskWithFire& a, const TaskWithFire& b, SortBy sortBy, SortOrder order) {
  return compareTasks(TaskWithFireView{a.task, a.fireAt}, TaskWithFireView{b.task, b.fireAt}, sortBy, order);
}

void sortTasks(std::vector<TaskWithFire>& rows, SortBy sortBy, SortOrder order) {
  std::stable_sort(rows.begin(), rows.end(), [&](const TaskWithFire& a, const TaskWithFire& b) {
    // Strictly below 0, as std::stable_sort needs a strict weak ordering; equal rows must not
    // count as before each other.
    return compareTasks(a, b, sortBy, order) < 0;
  });
}

FireTimesByTask fireTimesByTask(const std::vector<db::Reminder>& reminders) {
  FireTimesByTask out;
  out.reserve(qsizetype(reminders.size()));
  for (const db::Reminder& r : reminders) {
    if (r.nextFireAt) out[r.taskId].push_back(*r.nextFireAt);
  }
  return out;
}

std::optional<int64_t> earliestFire(const FireTimesByTask& fires, const QString& taskId) {
  auto it = fires.constFind(taskId);
  if (it == fires.constEnd() || it->empty()) return std::nullopt;
  return *std::min_element(it->begin(), it->end());
}

std::vector<TaskWithFire> visibleTasks(const VisibleTasksInput& in) {
  std::vector<TaskWithFire> out;
  if (!in.tasks) return out;
  const std::optional<TimeBounds> bounds = timeRangeBounds(in.range, in.now);
  // Per task: the earliest pending fire time and whether any lies in the range (one
  // pass over the reminders, no list per task).
  struct Fires {
    int64_t first = 0;
    bool inRange = false;
  };
  QHash<QString, Fires> fires;
  if (in.reminders) {
    fires.reserve(qsizetype(in.reminders->size()));
    for (const db::Reminder& r : *in.reminders) {
      if (!r.nextFireAt) continue;
      const int64_t at = *r.nextFireAt;
      auto it = fires.find(r.taskId);
      // The first reminder creates the entry, later ones can only lower the minimum. Fire times
      // 500, 300 and 900 with bounds [400, 600) end as first = 300 and inRange = true: the row
      // carries 300 although only 500 lies in the range.
      if (it == fires.end()) it = fires.insert(r.taskId, Fires{at, false});
      else if (at < it->first) it->first = at;
      if (bounds && at >= bounds->start && at < bounds->end) it->inRange = true;
    }
  }
  static const std::vector<int64_t> kNoFires;
  // Sorted as light references first; the rows are copied once, in their final order.
  struct Ref {
    // Points into in.tasks, which must stay unchanged until the rows are copied at the end.
    const db::Task* task;
    std::optional<int64_t> first;
  };
  std::vector<Ref> refs;
  refs.reserve(in.tasks->size());
  for (const db::Task& t : *in.tasks) {
    if (!matchSelection(t, in.selection, in.filter)) continue;
    auto it = fires.constFind(t.id);
    const bool hasFires = it != fires.constEnd();
    // The flag gives the answer passesRange would give for a task with fire times; the others go
    // through it with an empty list, so that the rule's date is checked. Range `all` has no bounds
    // and skips the test.
    if (bounds && !(hasFires ? it->inRange : passesRange(t, kNoFires, *bounds))) continue;
    refs.push_back(Ref{&t, hasFires ? std::optional<int64_t>(it->first) : std::nullopt});
  }
  std::stable_sort(refs.begin(), refs.end(), [&](const Ref& a, const Ref& b) {
    return compareTasks(TaskWithFireView{*a.task, a.first}, TaskWithFireView{*b.task, b.first}, in.sortBy, in.order) < 0;
  });
  out.reserve(refs.size());
  for (const Ref& r : refs) out.push_back(TaskWithFire{*r.task, r.first});
  return out;
}

int recentCount(const std::vector<db::Task>& tasks, const FireTimesByTask& fires, const QDateTime& now) {
  // next7Days has bounds for every `now`, so the optional can be dereferenced; `all` would have
  // none.
  const TimeBounds bounds = *timeRangeBounds(TimeRange::next7Days, now);
  static const std::vector<int64_t> kNoFires;
  int n = 0;
  for (const db::Task& t : tasks) {
    if (t.status != kStatusActive) continue;
    auto it = fires.constFind(t.id);
    if (passesRange(t, it == fires.constEnd() ? kNoFires : *it, bounds)) ++n;
  }
  return n;
}

QHash<QString, int> categoryCounts(const std::vector<db::Task>& tasks) {
  QHash<QString, int> out;
  for (const db::Task& t : tasks) {
    // A category without active tasks gets no entry, so readers must take absence as zero.
    if (t.status == kStatusActive) ++out[t.categoryId];
  }
  return out;
}

}  // namespace app::alarm
