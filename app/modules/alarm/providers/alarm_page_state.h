#pragma once
// AlarmPageState: the shared state of the reminders page and its panes, for the main
// engine's whole life (leaving and re-entering the page keeps it).
//
// State the screens set: the selection (a category id, a system category, or one of
// "virtual:recent", "virtual:completed", "virtual:deleted"; initially
// "virtual:recent"), the selected task, the filter (initially active), the time range
// (initially next7Days), the search text and the list view of each selection
// (preference "alarm_view_prefs").
//
// Derived values: the visible tasks of the current selection, the search results, the
// count of "最近任务" and the active tasks per category. They are computed from the
// tasks and reminders that the bound DAO's streams deliver (empty until the first
// delivery), and from the clock at the moment they are computed.
//
// changed() is emitted after every change of state or data; searchResultsChanged()
// when a search has finished. A search reads the details of the candidates that did
// not match by title; a newer search text discards the result of an older search.

#include "app/modules/alarm/providers/alarm_view_prefs.h"
#include "app/modules/alarm/providers/alarm_view_types.h"
#include "app/modules/alarm/providers/task_list_logic.h"
#include "app/core/database/app_database.h"
#include "common/clock.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace app {
class SharedPreferences;
}

namespace app::alarm {

class AlarmDao;

class AlarmPageState : public QObject {
  Q_OBJECT

 public:
  // Of the task ids, those whose detail's plain text contains the (lower-case) needle.
  using DetailSearch = std::function<QFuture<QStringList>(const QStringList& taskIds, const QString& needle)>;

  explicit AlarmPageState(const vorlenta::Clock& clock = vorlenta::Clock::system(), QObject* parent = nullptr);
  ~AlarmPageState() override;

  // Follows the DAO of the current database: its tasks and reminders, and its details
  // for the search. Call again after a database switch; nullptr clears the data.
  void bindDao(std::shared_ptr<AlarmDao> dao);
  // The store of "alarm_view_prefs"; nullptr keeps the view preferences in memory only.
  void setPreferences(SharedPreferences* prefs) { prefs_ = prefs; }

  // --- data (normally from bindDao) ----------------------------------------------
  void setTasks(std::vector<db::Task> tasks);
  void setReminders(std::vector<db::Reminder> reminders);
  void setDetailSearch(DetailSearch search);
  const std::vector<db::Task>& tasks() const { return tasks_; }
  const std::vector<db::Reminder>& reminders() const { return reminders_; }

  // --- state --------------------------------------------------------------------
  const std::optional<QString>& selectedCategory() const { return selectedCategory_; }
  void setSelectedCategory(const std::optional<QString>& id);
  const std::optional<QString>& selectedTask() const { return selectedTask_; }
  void setSelectedTask(const std::optional<QString>& id);
  TaskFilter taskFilter() const { return filter_; }
  void setTaskFilter(TaskFilter filter);
  TimeRange timeRange() const { return range_; }
  void setTimeRange(TimeRange range);
  const QString& searchQuery() const { return query_; }
  void setSearchQuery(const QString& query);

  // --- list views ---------------------------------------------------------------
  const AlarmViewPrefsMap& viewPrefs() const { return viewPrefs_; }
  // The entry of the current selection ("__all__" without one), else the defaults.
  AlarmViewPrefs currentViewPrefs() const;
  SortBy sortBy() const { return currentViewPrefs().sortBy; }
  SortOrder sortOrder() const { return currentViewPrefs().order; }
  GroupBy groupBy() const { return currentViewPrefs().groupBy; }
  // Change one field of the current selection's entry, keep the other two, and store
  // the whole map (not awaited; a failed write keeps the value in memory).
  void setAlarmSortBy(SortBy v);
  void setAlarmSortOrder(SortOrder v);
  void setAlarmGroupBy(GroupBy v);
  // Reads the stored map; a missing or unreadable text, or one without a usable entry,
  // leaves the current map as it is.
  void loadAlarmViewPrefs();

  // --- derived values -------------------------------------------------------------
  const std::vector<TaskWithFire>& visibleTasks();
  int recentCount() const;
  QHash<QString, int> categoryCounts() const;
  const std::vector<TaskWithFire>& searchResults() const { return searchResults_; }
  bool isSearching() const { return searching_; }
  // The last search failed (its detail search raised an error): no results.
  bool searchFailed() const { return searchFailed_; }

 signals:
  void changed();
  void searchResultsChanged();

 private:
  void touch(bool affectsSearch);
  void storeViewPrefs(const AlarmViewPrefs& prefs);
  void runSearch();
  void finishSearch(std::vector<db::Task> matches);

  const vorlenta::Clock& clock_;
  SharedPreferences* prefs_ = nullptr;
  std::shared_ptr<AlarmDao> dao_;
  db::WatchHandle tasksWatch_;
  db::WatchHandle remindersWatch_;
  DetailSearch detailSearch_;

  std::vector<db::Task> tasks_;
  std::vector<db::Reminder> reminders_;
  std::optional<QString> selectedCategory_ = QString::fromLatin1(kVirtualRecent);
  std::optional<QString> selectedTask_;
  TaskFilter filter_ = TaskFilter::active;
  TimeRange range_ = TimeRange::next7Days;
  QString query_;
  AlarmViewPrefsMap viewPrefs_;

  std::vector<TaskWithFire> visible_;
  bool visibleDirty_ = true;
  std::vector<TaskWithFire> searchResults_;
  bool searching_ = false;
  bool searchFailed_ = false;
  void failSearch(const QString& error);
  quint64 searchGeneration_ = 0;
};

}  // namespace app::alarm
