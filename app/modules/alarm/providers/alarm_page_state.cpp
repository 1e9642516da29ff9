/*
 * Holds the state of the reminders page and derives two lists from it: the visible tasks and the
 * search results. Rows arrive from the DAO's watches, choices from the setters, and most changes
 * pass through touch(), which marks the visible list stale, announces the change and, where
 * needed, searches again. The visible list is rebuilt lazily when it is next read. The search runs
 * in two stages, titles in memory and then details through an asynchronous call, and a generation
 * number discards answers that a newer search has overtaken.
 */
#include "app/modules/alarm/providers/alarm_page_state.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/data/alarm_store.h"

#include <QSet>
#include "common/futures.h"

namespace app::alarm {

AlarmPageState::AlarmPageState(const vorlenta::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

AlarmPageState::~AlarmPageState() = default;

void AlarmPageState::bindDao(std::shared_ptr<AlarmDao> dao) {
  // Both watches end before the rows are cleared, so that the old database can't refill them. A
  // null DAO leaves the page empty.
  tasksWatch_.cancel();
  remindersWatch_.cancel();
  dao_ = std::move(dao);
  tasks_.clear();
  reminders_.clear();
  if (!dao_) {
    detailSearch_ = nullptr;
    touch(true);
    return;
  }
  AlarmDao* d = dao_.get();
  // Holds a raw pointer that dao_ keeps alive, so it must be replaced together with dao_ and
  // before touch() starts a search.
  detailSearch_ = [d](const QStringList& ids, const QString& needle) { return d->tasksWhoseDetailContains(ids, needle); };
  tasksWatch_ = dao_->watchTasks(this, [this](const std::vector<db::Task>& rows) { setTasks(rows); });
  remindersWatch_ = dao_->watchAllReminders(this, [this](const std::vector<db::Reminder>& rows) { setReminders(rows); });
  touch(true);
}

void AlarmPageState::setTasks(std::vector<db::Task> tasks) {
  tasks_ = std::move(tasks);
  touch(true);
}

void AlarmPageState::setReminders(std::vector<db::Reminder> reminders) {
  reminders_ = std::move(reminders);
  touch(true);
}

void AlarmPageState::setDetailSearch(DetailSearch search) {
  detailSearch_ = std::move(search);
  touch(true);
}

void AlarmPageState::touch(bool affectsSearch) {
  // Set before the signal, so that a listener that calls visibleTasks() at once gets fresh rows.
  visibleDirty_ = true;
  emit changed();
  if (affectsSearch) runSearch();
}

void AlarmPageState::setSelectedCategory(const std::optional<QString>& id) {
  if (selectedCategory_ == id) return;
  selectedCategory_ = id;
  touch(true);  // the search is sorted with the selection's list view
}

void AlarmPageState::setSelectedTask(const std::optional<QString>& id) {
  if (selectedTask_ == id) return;
  selectedTask_ = id;
  // The selected task is no input of either list, so the cache and the search stay as they are.
  emit changed();
}

void AlarmPageState::setTaskFilter(TaskFilter filter) {
  if (filter_ == filter) return;
  filter_ = filter;
  touch(false);
}

void AlarmPageState::setTimeRange(TimeRange range) {
  if (range_ == range) return;
  range_ = range;
  // Neither the range nor the filter affects search results, so no new search is needed.
  touch(false);
}

void AlarmPageState::setSearchQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  emit changed();
  runSearch();
}

AlarmViewPrefs AlarmPageState::currentViewPrefs() const {
  const AlarmViewPrefs* p = viewPrefs_.find(viewPrefsKey(selectedCategory_));
  return p ? *p : AlarmViewPrefs{};
}

// Stores the preferences under the selected category and writes the whole map out. Without prefs_
// they last only as long as this object.
void AlarmPageState::storeViewPrefs(const AlarmViewPrefs& prefs) {
  viewPrefs_.set(viewPrefsKey(selectedCategory_), prefs);
  if (prefs_) prefs_->setString(QString::fromLatin1(kAlarmViewPrefsKey), serializeAlarmViewPrefs(viewPrefs_));
  touch(true);
}

void AlarmPageState::setAlarmSortBy(SortBy v) {
  AlarmViewPrefs p = currentViewPrefs();
  p.sortBy = v;
  storeViewPrefs(p);
}

void AlarmPageState::setAlarmSortOrder(SortOrder v) {
  AlarmViewPrefs p = currentViewPrefs();
  p.order = v;
  storeViewPrefs(p);
}

void AlarmPageState::setAlarmGroupBy(GroupBy v) {
  AlarmViewPrefs p = currentViewPrefs();
  p.groupBy = v;
  storeViewPrefs(p);
}

void AlarmPageState::loadAlarmViewPrefs() {
  if (!prefs_) return;
  const std::optional<QString> text = prefs_->getString(QString::fromLatin1(kAlarmViewPrefsKey));
  if (!text) return;
  std::optional<AlarmViewPrefsMap> map = parseAlarmViewPrefs(*text);
  if (!map) return;
  viewPrefs_ = std::move(*map);
  touch(true);
}

// The reference points at the cache, whose rows change with the next rebuild. The clock is read
// only during a rebuild.
const std::vector<TaskWithFire>& AlarmPageState::visibleTasks() {
  if (visibleDirty_) {
    const AlarmViewPrefs view = currentViewPrefs();
    VisibleTasksInput in;
    in.tasks = &tasks_;
    in.reminders = &reminders_;
    in.selection = selectedCategory_;
    in.filter = filter_;
    in.range = range_;
    in.sortBy = view.sortBy;
    in.order = view.order;
    in.now = clock_.nowLocal();
    visible_ = alarm::visibleTasks(in);
    visibleDirty_ = false;
  }
  return visible_;
}

int AlarmPageState::recentCount() const {
  return alarm::recentCount(tasks_, fireTimesByTask(reminders_), clock_.nowLocal());
}

QHash<QString, int> AlarmPageState::categoryCounts() const { return alarm::categoryCounts(tasks_); }

void AlarmPageState::runSearch() {
  // Raised even for an empty query, so that clearing the field also discards a search still under
  // way.
  const quint64 generation = ++searchGeneration_;
  const QString q = query_.trimmed().toLower();
  const bool hadFailed = searchFailed_;
  searchFailed_ = false;
  if (q.isEmpty()) {
    const bool hadResults = !searchResults_.empty() || searching_ || hadFailed;
    searching_ = false;
    searchResults_.clear();
    if (hadResults) emit searchResultsChanged();
    return;
  }
  // With the query " Tax ", q is "tax": an active task titled "Tax form" matches here, while
  // "Letters" goes to `others` and has only its detail searched.
  std::vector<db::Task> titleMatches;
  std::vector<db::Task> others;
  for (const db::Task& t : tasks_) {
    if (t.status != task_status::active) continue;
    if (t.title.toLower().contains(q)) titleMatches.push_back(t);
    else others.push_back(t);
  }
  if (others.empty() || !detailSearch_) {
    finishSearch(std::move(titleMatches));
    return;
  }
  QStringList ids;
  for (const db::Task& t : others) ids << t.id;
  searching_ = true;
  emit searchResultsChanged();  // the spinner shows while the details are searched
  QFuture<QStringList> found;
  // Catches a search that throws while starting; one that fails later is caught in the
  // continuation, which takes the future itself so that the error surfaces there.
  try {
    found = detailSearch_(ids, q);
  } catch (const std::exception& e) {
    failSearch(QString::fromUtf8(e.what()));
    return;
  }
  found | vorlenta::futures::then(this, [this, generation, titleMatches = std::move(titleMatches),
                    others = std::move(others)](QFuture<QStringList> f) mutable {
    if (generation != searchGeneration_) return;  // a newer search runs
    QSet<QString> hits;
    try {
      f.waitForFinished();
      // A future that ended without a result counts as no hits.
      if (f.resultCount() > 0) {
        const QStringList ids = f.result();
        hits = QSet<QString>(ids.begin(), ids.end());
      }
    } catch (const std::exception& e) {
      failSearch(QString::fromUtf8(e.what()));
      return;
    }
    for (db::Task& t : others) {
      if (hits.contains(t.id)) titleMatches.push_back(std::move(t));
    }
    finishSearch(std::move(titleMatches));
  });
}

void AlarmPageState::failSearch(const QString& error) {
  dlog(QStringLiteral("[alarm] task search failed: ") + error);
  // Title matches found in the same run are dropped too, so a failure never shows a partial list.
  searchResults_.clear();
  searching_ = false;
  searchFailed_ = true;
  emit searchResultsChanged();
}

void AlarmPageState::finishSearch(std::vector<db::Task> matches) {
  const FireTimesByTask fires = fireTimesByTask(reminders_);
  std::vector<TaskWithFire> rows;
  rows.reserve(matches.size());
  for (db::Task& t : matches) {
    // Must come before the move in the next line, which empties the task's id.
    std::optional<int64_t> first = earliestFire(fires, t.id);
    rows.push_back(TaskWithFire{std::move(t), first});
  }
  const AlarmViewPrefs view = currentViewPrefs();
  sortTasks(rows, view.sortBy, view.order);
  searchResults_ = std::move(rows);
  searching_ = false;
  emit searchResultsChanged();
}

}  // namespace app::alarm
