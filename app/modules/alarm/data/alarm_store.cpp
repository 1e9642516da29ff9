/*
 * Runs the reminders module's reads and writes directly on one db::Executor (x_), and keeps the
 * next_fire_at of each reminder in step with its task's rule, status and deletion mark. Edits of
 * reminders and a return to the active status lead to recomputeTaskNextFire, which loads the rows
 * again, asks NextFireCalculator and writes back what differs; advanceReminder moves one reminder
 * on after its fire. updateTask does not recompute, so a caller that changes the rule or anchor
 * has to do that next. Methods open transactions inside each other's, so composed steps commit
 * together. Deleting for good only collects media files, which the caller removes after the
 * commit; copying takes detail texts prepared beforehand in ClonedDetails.
 */
#include "app/modules/alarm/data/alarm_store.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/alarm/data/alarm_text.h"
#include "app/modules/alarm/models/next_fire_calculator.h"
#include "app/modules/alarm/models/repeat_rule.h"

#include <QDate>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace app::alarm {

using db::Category;
using db::CategoriesCompanion;
using db::CategoriesTable;
using db::GroupsCompanion;
using db::GroupsTable;
using db::MediaRef;
using db::MediaRefsTable;
using db::PendingDeletesCompanion;
using db::Reminder;
using db::RemindersCompanion;
using db::RemindersTable;
using db::SqlParams;
using db::Task;
using db::TaskDetail;
using db::TaskDetailsCompanion;
using db::TaskDetailsTable;
using db::TaskGroup;
using db::TasksCompanion;
using db::TasksTable;

namespace {

// Narrows a stored 64-bit code by clamping, so that a value out of range cannot wrap round into a
// valid code: with a 32-bit int, 4294967297 becomes 2147483647 and not 1.
int codeOf(int64_t v) {
  return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Where counting starts for interval rules: anchorAt, else the creation time.
QDateTime anchorOf(const Task& t) { return QDateTime::fromSecsSinceEpoch(t.anchorAt.value_or(t.createdAt)); }

// Whether `at` is a fire of the reminder under the rule: the early fire (lead minutes
// before an occurrence) or, for a reminder with a lead, the due time of an occurrence.
bool isFireOf(const Reminder& r, int64_t at, const QDateTime& anchor, const RepeatRule& rule, RepeatType type) {
  const auto firstFrom = [&](int64_t lead, int64_t from) {
    return NextFireCalculator::calculate(lead, anchor, QDateTime::fromSecsSinceEpoch(from), rule, r.time, type);
  };
  // The calculator searches by due time and answers that time less the lead, so the search starts
  // one lead after `at`. With a lead of 10 minutes and `at` 08:50 it starts at 09:00 and has to
  // answer 08:50 again.
  if (firstFrom(r.advance, at + r.advance * 60) == at) return true;
  // A search without a lead answers the due time itself. For a reminder that has no lead this
  // would only repeat the test above.
  return r.advance > 0 && firstFrom(0, at) == at;
}

// Stamps a partial update with its time and sync_state 1. The raw SQL updates further down write
// the same pair by hand, and a new write to these tables needs both.
template <class C>
void mark(C& c, int64_t now) {
  c.updatedAt = now;
  c.syncState = int64_t{1};
}

const QString kById = QStringLiteral("id = ?");

// Moves the row `id` by `offset` places in `list` (ordered by sort) by swapping its sort
// with the row at the new place; both rows are stamped for sync. Nothing happens when
// the row is not listed or the new place is outside the list.
template <class Companion, class Row>
void swapSortWithNeighbour(db::Executor& x, const std::vector<Row>& list, const QString& id, int offset,
                           int64_t now) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Row& r) { return r.id == id; });
  if (it == list.end()) return;
  const qsizetype a = it - list.begin();
  // A negative offset moves the row up. The arithmetic is signed, so a place before the start
  // shows as a negative number and is caught by the check below.
  const qsizetype b = a + offset;
  if (b < 0 || b >= qsizetype(list.size())) return;
  // Both sorts come from the list as it was loaded, so the second update does not depend on the
  // first. Rows in between keep theirs: with sorts 1, 2, 5 and offset 2 the first row gets 5, the
  // third gets 1 and the middle one stays at 2.
  Companion ca;
  ca.sort = list[size_t(b)].sort;
  mark(ca, now);
  x.update(ca, kById, {list[size_t(a)].id});
  Companion cb;
  cb.sort = list[size_t(a)].sort;
  mark(cb, now);
  x.update(cb, kById, {list[size_t(b)].id});
}

// Zero-padded, so that the result can be compared with the start of a stored date text: 5 March
// 2025 gives 2025-03-05.
QString dayText(const QDate& d) { return QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day()); }

// The day of a one-off configuration, or none when it has no readable date.
std::optional<QDate> onceDay(const QString& config) {
  // The day is taken in local time. For a text that carries a zone it can therefore differ from
  // the day written in the text, which onceConfigMovedBy has to allow for.
  const RepeatRule rule = RepeatRule::fromConfig(RepeatType::once, config);
  if (!rule.date || !rule.date->isValid()) return std::nullopt;
  return rule.date->toLocalTime().date();
}

// A one-off configuration with its day moved by `days`: only the "date" value changes,
// the other keys and their order stay, and so does the time or zone after the day when
// the text has one. None when there is no readable date or the new day cannot be written.
std::optional<QString> onceConfigMovedBy(const QString& config, int64_t days) {
  constexpr int64_t kMaxDays = 4000000;  // beyond any writable year
  const std::optional<QDate> day = onceDay(config);
  if (!day || days < -kMaxDays || days > kMaxDays) return std::nullopt;
  const QDate moved = day->addDays(days);
  // dayText writes four digits for the year, so a day outside the years 1 to 9999 has no form that
  // could be stored.
  if (!moved.isValid() || moved.year() < 1 || moved.year() > 9999) return std::nullopt;

  using Json = nlohmann::ordered_json;
  // With exceptions off, text that is no JSON gives a value that is not an object and ends in the
  // nullopt below. The ordered type is what keeps the other keys in their places.
  Json obj = Json::parse(config.toStdString(), nullptr, /*allow_exceptions=*/false);
  auto date = obj.is_object() ? obj.find("date") : obj.end();
  if (!obj.is_object() || date == obj.end() || !date->is_string()) return std::nullopt;
  const QString old = QString::fromStdString(date->get<std::string>());
  const QString oldDay = dayText(*day);
  const QString newDay = dayText(moved);
  // Tries two texts in turn: the new day with the old tail, then the bare new day. For one day on,
  // "2025-03-31T08:00:00" first gives "2025-04-01T08:00:00". The first try is empty, and skipped,
  // when the text does not start with the local day.
  for (const QString& text : {old.startsWith(oldDay) ? newDay + old.mid(oldDay.size()) : QString(), newDay}) {
    if (text.isEmpty()) continue;
    *date = text.toStdString();
    // The replace handler keeps dump from throwing on text that is not valid UTF-8; bad bytes are
    // written as replacement characters.
    QString out = QString::fromStdString(obj.dump(-1, ' ', false, Json::error_handler_t::replace));
    // A text is accepted only when it reads back as the wanted day. A zone in the kept tail can
    // put the moment on another local day, and then the bare day is tried.
    if (onceDay(out) == moved) return out;
  }
  return std::nullopt;
}

}  // namespace

// IF NOT EXISTS lets this run again on a database that already has the indexes. The first serves
// the search in dueReminders, the second the lookups by task, such as remindersOfTask and
// clearFireTimes.
void AlarmStore::ensureIndexes(db::Executor& x) {
  x.exec(QStringLiteral(
      "CREATE INDEX IF NOT EXISTS idx_reminders_next_fire_at ON reminders (next_fire_at);"
      "CREATE INDEX IF NOT EXISTS idx_reminders_task_id ON reminders (task_id);"));
}

// --- tasks ----------------------------------------------------------------------------

std::vector<Task> AlarmStore::liveTasks() { return x_.selectRows<TasksTable>(QStringLiteral("deleted_at IS NULL")); }

// Starts the task as active and unpinned and answers the row as stored. The category and group are
// not looked up here, so a caller that needs them to exist checks that in its own transaction. No
// reminder is added either.
Task AlarmStore::addTask(const NewTask& t) {
  const int64_t now = nowSec();
  TasksCompanion c;
  c.id = newRowId();
  c.taskType = t.taskType;
  c.title = t.title;
  c.icon = t.icon;
  c.priority = t.priority;
  c.categoryId = t.categoryId;
  c.groupId = t.groupId;
  c.repeatType = t.repeatType;
  c.repeatConfig = t.repeatConfig;
  c.status = task_status::active;
  c.isPinned = false;
  c.shutdownParams = t.shutdownParams;
  c.execPath = t.execPath;
  c.execParams = t.execParams;
  c.alarmSound = t.alarmSound;
  c.alarmSoundRepeat = t.alarmSoundRepeat;
  c.anchorAt = t.anchorAt;
  c.createdAt = now;
  c.updatedAt = now;
  return x_.insertReturning(TasksCompanion::insert(c));
}

// Writes just the fields that are set in the changes; a missing task is left alone without an
// error. The stored fire times are not touched, so after a change of repeat type, configuration or
// anchor recomputeTaskNextFire has to run for them to follow.
void AlarmStore::updateTask(const QString& id, const TaskChanges& ch) {
  if (!getTask(id)) return;
  TasksCompanion c;
  if (ch.title) c.title = *ch.title;
  if (ch.priority) c.priority = *ch.priority;
  if (ch.categoryId) c.categoryId = *ch.categoryId;
  if (ch.repeatType) c.repeatType = *ch.repeatType;
  if (ch.repeatConfig) c.repeatConfig = *ch.repeatConfig;
  if (ch.shutdownParams) c.shutdownParams = ch.shutdownParams;
  if (ch.execPath) c.execPath = ch.execPath;
  if (ch.execParams) c.execParams = ch.execParams;
  if (ch.alarmSound) c.alarmSound = ch.alarmSound;
  if (ch.alarmSoundRepeat) c.alarmSoundRepeat = *ch.alarmSoundRepeat;
  // An empty option already means "leave as it is", so storing null needs a flag of its own, and
  // the flag wins over a value given with it. The same holds for the group and the anchor below.
  if (ch.clearIcon) c.icon = std::optional<QString>();
  else if (ch.icon) c.icon = ch.icon;
  if (ch.clearGroupId) c.groupId = std::optional<QString>();
  else if (ch.groupId) c.groupId = ch.groupId;
  if (ch.clearAnchorAt) c.anchorAt = std::optional<int64_t>();
  else if (ch.anchorAt) c.anchorAt = ch.anchorAt;
  mark(c, nowSec());
  x_.update(c, kById, {id});
}

void AlarmStore::setTaskStatus(const QString& id, int64_t status) {
  const int64_t now = nowSec();
  x_.transaction([&] {
    // Filled only on the way into the recycle bin. Any other status writes null over prev_status,
    // so what restoreFromDeleted reads belongs to the latest stay in the bin.
    std::optional<int64_t> prev;
    if (status == task_status::recycled) {
      if (auto t = getTask(id)) prev = t->status;
    }
    TasksCompanion c;
    c.status = status;
    c.prevStatus = prev;
    c.completedAt = status == task_status::completed ? std::optional<int64_t>(now) : std::nullopt;
    mark(c, now);
    x_.update(c, kById, {id});
    // Without fire times the reminders no longer match dueReminders, so a task that is not active
    // gives no pop-up.
    if (status != task_status::active) {
      clearFireTimes(id);
    } else {
      // Has to come after the update above, because it loads the task again and returns early
      // unless the status is active. It may call back with completed for an interval task that has
      // run out; that call takes the other branch, so the two do not loop.
      recomputeTaskNextFire(id);
    }
  });
}

void AlarmStore::togglePin(const QString& id, bool pinned) {
  TasksCompanion c;
  c.isPinned = pinned;
  mark(c, nowSec());
  x_.update(c, kById, {id});
}

std::optional<Task> AlarmStore::getTask(const QString& id) { return x_.selectRow<TasksTable>(kById, {id}); }

// Changes nothing but the stamp. Writes to reminders and details call it because they set no sync
// state on their own rows; the task's row carries the mark for them.
void AlarmStore::markTaskPending(const QString& id) {
  TasksCompanion c;
  mark(c, nowSec());
  x_.update(c, kById, {id});
}

// Keeps the task's row, reminders, detail and media, unlike permanentlyDeleteTask. It opens no
// transaction, so the deletion mark and the clearing of the fire times are one step only inside a
// caller's.
void AlarmStore::tombstoneTask(const QString& taskId, int64_t now) {
  TasksCompanion c;
  c.deletedAt = std::optional<int64_t>(now);
  mark(c, now);
  x_.update(c, kById, {taskId});
  clearFireTimes(taskId);
}

// --- reminders ------------------------------------------------------------------------

std::optional<Reminder> AlarmStore::getReminder(const QString& id) {
  return x_.selectRow<RemindersTable>(kById, {id});
}

// SQLite puts nulls first in ascending order, so reminders without a fire time lead the list.
std::vector<Reminder> AlarmStore::allReminders() {
  return x_.selectRows<RemindersTable>({}, {}, QStringLiteral("next_fire_at ASC"));
}

// A null next_fire_at does not satisfy the comparison, so cleared reminders are left out without a
// condition of their own.
std::vector<Reminder> AlarmStore::dueReminders(int64_t nowSec) {
  return x_.selectRows<RemindersTable>(QStringLiteral("next_fire_at <= ?"), {nowSec},
                                       QStringLiteral("next_fire_at ASC"));
}

std::vector<Reminder> AlarmStore::remindersOfTask(const QString& taskId) {
  return x_.selectRows<RemindersTable>(QStringLiteral("task_id = ?"), {taskId}, QStringLiteral("sort ASC, time ASC"));
}

std::vector<Reminder> AlarmStore::allRemindersBySort() {
  return x_.selectRows<RemindersTable>({}, {}, QStringLiteral("sort ASC"));
}

// MAX over no rows is null, so the first reminder of a task gets 1. Gaps are not filled: sorts 1
// and 4 give 5.
int64_t AlarmStore::nextSortForReminder(const QString& taskId) {
  return x_.selectValue<int64_t>(QStringLiteral("SELECT MAX(sort) AS m FROM reminders WHERE task_id = ?"), {taskId})
             .value_or(0) +
         1;
}

Reminder AlarmStore::addReminder(const QString& taskId, const QString& time, int64_t advance, const QString& name) {
  return x_.transaction([&] {
    const int64_t now = nowSec();
    const int64_t sort = nextSortForReminder(taskId);
    // Stays empty when the task has no row or the calculator finds no further occurrence; the
    // reminder is inserted all the same.
    std::optional<int64_t> next;
    if (auto task = getTask(taskId)) {
      const RepeatRule rule = RepeatRule::fromConfig(codeOf(task->repeatType), task->repeatConfig);
      // The new row has no earlier fire time that might have to be kept, so it is calculated here
      // directly and the task's other reminders are not gone through.
      next = NextFireCalculator::calculate(advance, anchorOf(*task), clock_.nowLocal(), rule, time,
                                           RepeatType::fromCode(codeOf(task->repeatType)));
    }
    RemindersCompanion c;
    c.id = newRowId();
    c.taskId = taskId;
    c.name = name;
    c.time = time;
    c.advance = advance;
    c.nextFireAt = next;
    c.sort = sort;
    c.createdAt = now;
    Reminder r = x_.insertReturning(c);
    markTaskPending(taskId);
    return r;
  });
}

void AlarmStore::updateReminder(const QString& id, const QString& time, int64_t advance, const QString& name) {
  x_.transaction([&] {
    auto r = getReminder(id);
    if (!r) return;
    RemindersCompanion c;
    c.time = time;
    c.advance = advance;
    c.name = name;
    x_.update(c, kById, {id});
    // Runs after the update, since it reads the reminders from the database again and has to see
    // the new time and lead.
    recomputeTaskNextFire(r->taskId);
    markTaskPending(r->taskId);
  });
}

// The row is read first because its task id is needed after it is gone. The recompute can complete
// an interval task with an end when none of its remaining reminders has a fire left; a task left
// without reminders keeps its status.
void AlarmStore::deleteReminder(const QString& id) {
  x_.transaction([&] {
    auto r = getReminder(id);
    if (!r) return;
    x_.deleteWhere<RemindersTable>(kById, {id});
    recomputeTaskNextFire(r->taskId);
    markTaskPending(r->taskId);
  });
}

// Moves the reminder's stored time of day, so a repeating reminder keeps the later time for its
// next occurrences too. Nothing happens unless the reminder exists and its task is active.
void AlarmStore::snoozeReminder(const QString& id, int64_t minutes) {
  x_.transaction([&] {
    auto r = getReminder(id);
    if (!r) return;
    auto task = getTask(r->taskId);
    if (!task || task->status != task_status::active) return;
    RemindersCompanion c;
    c.time = addMinutesToHm(r->time, minutes);
    x_.update(c, kById, {id});
    // A one-off reminder pushed past midnight (either way) keeps its real moment: the
    // task's date moves with it, else the new time would lie on a day already gone and
    // the reminder would never fire. The date belongs to every reminder of the task, so
    // it moves only for a task whose single reminder this is.
    const int64_t days = hmDayShift(r->time, minutes);
    // `days` comes from the time as loaded, before the update above. Example: 23:55 on 2025-03-31
    // put off by 10 minutes becomes 00:05 with a shift of 1, and the task's date becomes
    // 2025-04-01.
    if (days != 0 && RepeatType::fromCode(codeOf(task->repeatType)) == RepeatType::once && !task->deletedAt &&
        x_.selectValue<int64_t>(QStringLiteral("SELECT COUNT(*) FROM reminders WHERE task_id = ?"), {task->id})
                .value_or(0) == 1) {
      // Without a readable date the configuration stays as it is, and only the time of day has
      // moved.
      if (auto config = onceConfigMovedBy(task->repeatConfig, days)) {
        TasksCompanion t;
        t.repeatConfig = *config;
        mark(t, nowSec());
        x_.update(t, kById, {task->id});
      }
    }
    // Takes the id and loads the task afresh; the `task` at hand still holds the configuration
    // from before the date moved.
    recomputeTaskNextFire(task->id);
    markTaskPending(task->id);
  });
}

void AlarmStore::advanceReminder(const QString& id) {
  x_.transaction([&] {
    auto r = getReminder(id);
    if (!r) return;
    auto task = getTask(r->taskId);
    RemindersCompanion c;
    // A reminder whose task is gone, has left the active status or carries a deletion
    // mark fires no more.
    if (!task || task->status != task_status::active || task->deletedAt) {
      // A field holding an empty optional writes NULL, while a field that is never assigned is
      // left out of the update. A plain "no value" would therefore not clear the fire time.
      c.nextFireAt = std::optional<int64_t>();
      x_.update(c, kById, {id});
      return;
    }
    const QDateTime now = clock_.nowLocal();
    const int64_t nowS = now.toMSecsSinceEpoch() / 1000;
    // Search from just after the fire time that has been given, so that a fire at a
    // whole second does not find the same occurrence again.
    QDateTime from = now;
    // Compares in milliseconds. With a stored fire of 08:00:00 handled at 08:00:00.400 the search
    // starts at 08:00:01; handled at 08:00:05, it starts at the present moment.
    if (r->nextFireAt && (*r->nextFireAt + 1) * 1000 > now.toMSecsSinceEpoch())
      from = QDateTime::fromSecsSinceEpoch(*r->nextFireAt + 1);
    const RepeatRule rule = RepeatRule::fromConfig(codeOf(task->repeatType), task->repeatConfig);
    const RepeatType type = RepeatType::fromCode(codeOf(task->repeatType));
    // With a lead of 10 minutes and a due time of 09:00, the early fire given at 08:50:00 starts
    // the search at 08:50:01. That finds the same occurrence and answers 08:50 again, which is not
    // after now, so 09:00 is stored. Once 09:00 has been given, the search from 09:00:01 reaches
    // the following occurrence.
    std::optional<int64_t> next = NextFireCalculator::calculate(r->advance, anchorOf(*task), from, rule, r->time, type);
    // The early fire of an occurrence has just been given: its due time comes next.
    if (r->advance > 0 && next && *next <= nowS) *next += r->advance * 60;
    // Done before this reminder's own update: completing the task clears the fire times of all its
    // reminders, and the write below then puts the same empty value into this row.
    if (!next && task->repeatType == RepeatType::interval && rule.endAt) setTaskStatus(task->id, task_status::completed);
    // Just next_fire_at is written, and the task is not marked pending: the value follows from the
    // task's rule and the reminder's time.
    c.nextFireAt = next;
    x_.update(c, kById, {id});
  });
}

// The second condition leaves rows that are already clear untouched, so a repeated call changes
// nothing.
void AlarmStore::clearFireTimes(const QString& taskId) {
  x_.execute(QStringLiteral("UPDATE reminders SET next_fire_at = NULL WHERE task_id = ? AND next_fire_at IS NOT NULL"),
             {taskId});
}

// Both callers pass an active task without a deletion mark; this is not checked again here. The
// result tells them whether any reminder still has a fire, from which they decide on completing an
// interval task.
AlarmStore::RecomputeResult AlarmStore::recomputeReminders(const Task& task, const std::vector<Reminder>& reminders,
                                                           const QDateTime& now) {
  RecomputeResult out;
  if (reminders.empty()) return out;
  const RepeatRule rule = RepeatRule::fromConfig(codeOf(task.repeatType), task.repeatConfig);
  const RepeatType type = RepeatType::fromCode(codeOf(task.repeatType));
  const QDateTime anchor = anchorOf(task);
  const int64_t nowS = now.toMSecsSinceEpoch() / 1000;
  for (const Reminder& r : reminders) {
    const std::optional<int64_t> computed = NextFireCalculator::calculate(r.advance, anchor, now, rule, r.time, type);
    bool keepStored = false;
    if (r.nextFireAt && computed != r.nextFireAt) {
      // First case below: with a lead of 10 minutes, a due time of 09:00 and now 08:52, the
      // calculator answers 08:50 while 09:00 is stored; writing 08:50 back would make the reminder
      // due at once. Second case: 09:00:00 is stored, now is 09:00:20 and the calculator already
      // answers the next occurrence; 09:00:00 stays if 20 seconds are within kPendingFireGraceSec.
      const int64_t stored = *r.nextFireAt;
      // Between the early fire and the due time the stored due time stays, so the
      // early pop-up is not given a second time.
      keepStored = r.advance > 0 && computed && *computed <= nowS && stored == *computed + r.advance * 60;
      // A fire time that has just been reached but not yet handled by the scheduler
      // stays, so that its pop-up still comes at the next tick; the tick then moves
      // it on. It stays only while it is still a fire of the reminder as it is now
      // (an edit of its time or rule moves it on at once), and only for a short
      // while: older fire times are moved to the next occurrence without a pop-up.
      keepStored = keepStored || (stored <= nowS && nowS - stored <= kPendingFireGraceSec &&
                                  isFireOf(r, stored, anchor, rule, type));
    }
    // A kept fire time counts as one still to come, even with no later occurrence. Otherwise the
    // task would be completed, and its fire times cleared, before the last pop-up was given.
    if (keepStored || computed) out.allNone = false;
    // Rows whose value is already right are not written. An empty `computed` is stored as NULL.
    if (!keepStored && computed != r.nextFireAt) {
      x_.execute(QStringLiteral("UPDATE reminders SET next_fire_at = ? WHERE id = ?"), {computed, r.id});
    }
  }
  return out;
}

void AlarmStore::recomputeTaskNextFire(const QString& taskId) {
  x_.transaction([&] {
    auto task = getTask(taskId);
    if (!task) return;
    // Tested before the status, so that a task with a deletion mark loses its fire times whatever
    // its status is.
    if (task->deletedAt) {
      clearFireTimes(taskId);
      return;
    }
    if (task->status != task_status::active) return;
    const std::vector<Reminder> reminders = remindersOfTask(taskId);
    const RecomputeResult res = recomputeReminders(*task, reminders, clock_.nowLocal());
    // Running out completes only an interval task that has an end. The test for reminders is
    // needed because a task with none has no fire left either, and that must not count as
    // finished.
    if (task->repeatType == RepeatType::interval && !reminders.empty() && res.allNone &&
        RepeatRule::fromConfig(codeOf(task->repeatType), task->repeatConfig).endAt) {
      setTaskStatus(taskId, task_status::completed);
    }
  });
}

// Does for all tasks what recomputeTaskNextFire does for one, but reads each table once and joins
// them in memory, so there is no query per task. One `now` serves the whole run, so the tasks are
// judged at the same moment.
void AlarmStore::recomputeAllNextFire() {
  x_.transaction([&] {
    const std::vector<Task> tasks = x_.selectRows<TasksTable>();
    QHash<QString, std::vector<Reminder>> byTask;
    for (Reminder& r : x_.selectRows<RemindersTable>()) byTask[r.taskId].push_back(std::move(r));
    const QDateTime now = clock_.nowLocal();
    static const std::vector<Reminder> kNone;
    for (const Task& task : tasks) {
      auto it = byTask.constFind(task.id);
      const std::vector<Reminder>& reminders = it == byTask.constEnd() ? kNone : *it;
      try {
        if (task.deletedAt) {
          // The reminders are already loaded, so they show whether there is anything to clear, and
          // the update is skipped when there is not.
          if (std::any_of(reminders.begin(), reminders.end(), [](const Reminder& r) { return r.nextFireAt; }))
            clearFireTimes(task.id);
          continue;
        }
        if (task.status != task_status::active) continue;
        const RecomputeResult res = recomputeReminders(task, reminders, now);
        if (task.repeatType == RepeatType::interval && !reminders.empty() && res.allNone &&
            RepeatRule::fromConfig(codeOf(task.repeatType), task.repeatConfig).endAt) {
          setTaskStatus(task.id, task_status::completed);
        }
      } catch (const std::exception& e) {
        // One task that cannot be recomputed does not stop the others.
        dlog(QStringLiteral("[alarm] recompute of task %1 failed: %2").arg(task.id, QString::fromUtf8(e.what())));
      }
    }
  });
}

// --- details, copies, recycle bin, deletion ----------------------------------------------

void AlarmStore::saveDetail(const QString& taskId, const QString& detail, const QString& attachments) {
  // Replaces the detail and the attachments together, so a caller that changes one of them has to
  // pass the other as it stands. The upsert covers a task that has no detail row yet.
  x_.transaction([&] {
    TaskDetailsCompanion c;
    c.taskId = taskId;
    c.detail = detail;
    c.attachments = attachments;
    c.updatedAt = nowSec();
    x_.upsert(c);
    markTaskPending(taskId);
  });
}

std::optional<QString> AlarmStore::getDetail(const QString& taskId) {
  auto row = x_.selectRow<TaskDetailsTable>(QStringLiteral("task_id = ?"), {taskId});
  if (!row) return std::nullopt;
  return row->detail;
}

QString AlarmStore::getAttachments(const QString& taskId) {
  auto row = x_.selectRow<TaskDetailsTable>(QStringLiteral("task_id = ?"), {taskId});
  return row ? row->attachments : QStringLiteral("[]");
}

QStringList AlarmStore::tasksWhoseDetailContains(const QStringList& taskIds, const QString& needle) {
  QStringList out;
  // An empty needle is contained in any text and would match each task that has a detail, so it
  // answers none.
  if (needle.isEmpty()) return out;
  // Limits how many placeholders one statement gets: 1000 ids run as 400, 400 and 200.
  constexpr int kChunk = 400;
  for (qsizetype i = 0; i < taskIds.size(); i += kChunk) {
    const QStringList chunk = taskIds.mid(i, kChunk);
    QStringList marks;
    SqlParams params;
    for (const QString& id : chunk) {
      marks << QStringLiteral("?");
      params.emplace_back(id);
    }
    QSet<QString> hits;
    x_.forEachRow(QStringLiteral("SELECT task_id, detail FROM task_details WHERE task_id IN (%1)")
                      .arg(marks.join(QLatin1Char(','))),
                  params, [&](const db::StatementRow& row) {
                    // The match is made on the extracted plain text and not in SQL, where the keys
                    // and references of the stored form would count as hits.
                    if (deltaPlainText(row.text(1)).contains(needle)) hits.insert(row.text(0));
                  });
    // Rows come back in no fixed order, so the ids are walked again and the answer keeps the order
    // of taskIds.
    for (const QString& id : chunk) {
      if (hits.contains(id)) out << id;
    }
  }
  return out;
}

// Copies the row whole and then replaces what must differ. Creation time, anchor, rule and the
// reminders' fire times are taken over, so an interval keeps counting from the same start and no
// recompute is needed. The deletion mark and the remembered status are cleared.
QString AlarmStore::duplicateTask(const Task& src, const QString& categoryId, const std::optional<QString>& groupId,
                                  const ClonedDetails& cloned) {
  return x_.transaction([&] {
    const QString newId = newRowId();
    TasksCompanion c = TasksCompanion::fromRow(src);
    c.id = newId;
    c.categoryId = categoryId;
    c.groupId = groupId;
    c.prevStatus = std::optional<int64_t>();
    c.deletedAt = std::optional<int64_t>();
    c.syncState = int64_t{1};
    x_.insert(c);
    for (const Reminder& r : remindersOfTask(src.id)) {
      RemindersCompanion rc = RemindersCompanion::fromRow(r);
      rc.id = newRowId();
      rc.taskId = newId;
      x_.insert(rc);
    }
    if (auto detail = x_.selectRow<TaskDetailsTable>(QStringLiteral("task_id = ?"), {src.id})) {
      TaskDetailsCompanion d;
      d.taskId = newId;
      // The prepared text names the copied images. Without one the source's text is used, and both
      // tasks then share the image references; usedElsewhere keeps those files while either task
      // still needs them. The attachments are not taken over.
      d.detail = cloned.value(src.id, detail->detail);
      d.updatedAt = detail->updatedAt;
      x_.insert(d);
    }
    return newId;
  });
}

// The remembered status is read first, because setTaskStatus overwrites it. A task that was
// completed before it went into the bin becomes completed again; without a remembered status it
// becomes active.
void AlarmStore::restoreFromDeleted(const QString& taskId) {
  auto task = getTask(taskId);
  setTaskStatus(taskId, task && task->prevStatus ? *task->prevStatus : task_status::active);
}

QStringList AlarmStore::taskIdsWithStatus(int64_t status) {
  QStringList ids;
  x_.forEachRow(QStringLiteral("SELECT id FROM tasks WHERE status = ?"), {status},
                [&](const db::StatementRow& row) { ids << row.text(0); });
  return ids;
}

bool AlarmStore::usedElsewhere(const QString& ref, const QString& taskId) {
  // An empty ref counts as unused; addFile drops it afterwards.
  if (ref.isEmpty()) return false;
  // Looks for the ref in the media rows and live details of other tasks, in live documents and in
  // live phrases. Details are searched as text, so a ref that is merely part of a longer one
  // counts as used, and the file is then kept. The numbered parameters let two bound values fill
  // all the places.
  static const QString kSql = QStringLiteral(
      "SELECT EXISTS (SELECT 1 FROM media_refs WHERE task_id <> ?1 AND (local_ref = ?2 OR server_ref = ?2))"
      " OR EXISTS (SELECT 1 FROM task_details d JOIN tasks t ON t.id = d.task_id"
      "            WHERE d.task_id <> ?1 AND t.deleted_at IS NULL"
      "              AND (instr(d.detail, ?2) > 0 OR instr(d.attachments, ?2) > 0))"
      " OR EXISTS (SELECT 1 FROM document_details d JOIN documents o ON o.id = d.doc_id"
      "            WHERE o.deleted_at IS NULL AND (instr(d.detail, ?2) > 0 OR instr(d.attachments, ?2) > 0))"
      " OR EXISTS (SELECT 1 FROM phrases WHERE deleted_at IS NULL AND image_file = ?2)");
  return x_.selectValue<int64_t>(kSql, {taskId, ref}).value_or(0) != 0;
}

namespace {

// Adds a file once.
void addFile(MediaFiles& files, MediaFile::Store store, const QString& ref) {
  // The same image can be reached through the detail text and through its media row. Store and ref
  // are compared together, so one ref may be listed once for each store.
  MediaFile f{store, ref};
  if (!ref.isEmpty() && std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
}

}  // namespace

// Deletes nothing itself: it adds the images named in the text to `files`, leaving out those that
// are still used elsewhere.
void AlarmStore::deleteImagesInDelta(const QString& taskId, const QString& detail, MediaFiles& files) {
  for (const QString& ref : imageRefsInDelta(detail)) {
    if (!usedElsewhere(ref, taskId)) addFile(files, MediaFile::Store::image, ref);
  }
}

// Queues server copies in pending_deletes and collects local files, each only when nothing else
// uses its ref, then drops the task's media rows. Local ref and server ref are tested apart, since
// one can still be in use while the other is not.
void AlarmStore::enqueueMediaDeletesForTask(const QString& taskId, MediaFiles& files) {
  for (const MediaRef& m : x_.selectRows<MediaRefsTable>(QStringLiteral("task_id = ?"), {taskId})) {
    if (m.serverRef && !m.serverRef->isEmpty() && !usedElsewhere(*m.serverRef, taskId)) {
      PendingDeletesCompanion p;
      p.serverRef = *m.serverRef;
      p.kind = m.kind;
      // A server ref that is already queued is skipped, so two media rows with the same ref do not
      // fail the transaction.
      x_.insert(p, db::InsertMode::OrIgnore);
      // The file may lie in either store under its server ref, so both are listed;
      // AlarmMediaOps::queueDelete does not treat a missing file as an error.
      addFile(files, MediaFile::Store::image, *m.serverRef);
      addFile(files, MediaFile::Store::attachment, *m.serverRef);
    }
    if (!usedElsewhere(m.localRef, taskId)) {
      addFile(files, m.kind == QLatin1String("image") ? MediaFile::Store::image : MediaFile::Store::attachment,
              m.localRef);
    }
  }
  x_.deleteWhere<MediaRefsTable>(QStringLiteral("task_id = ?"), {taskId});
}

// Removes detail, reminders and media rows but keeps the task's row with a deletion mark. `files`
// is filled inside the transaction and has to be acted on after the commit: if the files went
// first and the transaction then failed, the restored rows would name files that are gone.
MediaFiles AlarmStore::permanentlyDeleteTask(const QString& taskId) {
  MediaFiles files;
  x_.transaction([&] {
    const int64_t now = nowSec();
    if (auto detail = x_.selectRow<TaskDetailsTable>(QStringLiteral("task_id = ?"), {taskId})) {
      deleteImagesInDelta(taskId, detail->detail, files);
    }
    // The media rows must be worked through before they are removed, because they hold the refs
    // and kinds that decide what is deleted.
    enqueueMediaDeletesForTask(taskId, files);
    x_.deleteWhere<TaskDetailsTable>(QStringLiteral("task_id = ?"), {taskId});
    x_.deleteWhere<RemindersTable>(QStringLiteral("task_id = ?"), {taskId});
    TasksCompanion c;
    c.deletedAt = std::optional<int64_t>(now);
    mark(c, now);
    x_.update(c, kById, {taskId});
  });
  return files;
}

// --- categories -----------------------------------------------------------------------

std::vector<Category> AlarmStore::categories() {
  return x_.selectRows<CategoriesTable>(QStringLiteral("deleted_at IS NULL"), {}, QStringLiteral("sort ASC"));
}

std::optional<Category> AlarmStore::getCategory(const QString& id) {
  return x_.selectRow<CategoriesTable>(kById, {id});
}

// System categories are left out, so their sorts do not push new ones up: own categories at 1 and
// 2 beside a system one at 50 give 3. Deleted categories still count.
int64_t AlarmStore::nextSortForCategory() {
  return x_.selectValue<int64_t>(QStringLiteral("SELECT MAX(sort) AS m FROM categories WHERE is_system = 0"))
             .value_or(0) +
         1;
}

Category AlarmStore::addCategory(const QString& name, const std::optional<QString>& icon,
                                 const std::optional<QString>& id) {
  const int64_t now = nowSec();
  CategoriesCompanion c;
  // A given id is used as it is and must not have a row yet; addMissingPresets checks that before
  // it calls.
  c.id = id ? *id : newRowId();
  c.name = name;
  c.icon = icon;
  c.isSystem = false;
  c.sort = nextSortForCategory();
  c.createdAt = now;
  c.updatedAt = now;
  return x_.insertReturning(CategoriesCompanion::insert(c));
}

void AlarmStore::updateCategory(const QString& id, const std::optional<QString>& name,
                                const std::optional<QString>& icon, bool clearIcon) {
  auto cat = getCategory(id);
  // System categories are fixed: the call ends without a change and without an error.
  if (!cat || cat->isSystem) return;
  CategoriesCompanion c;
  if (name) c.name = *name;
  if (clearIcon) c.icon = std::optional<QString>();
  else if (icon) c.icon = icon;
  mark(c, nowSec());
  x_.update(c, kById, {id});
}

// Runs three writes without a transaction of its own; deleteGroup and deleteCategory both open one
// around it. The tasks keep their group_id and are marked whatever their status, so those in the
// recycle bin go as well.
void AlarmStore::tombstoneGroupCascade(const QString& groupId, int64_t now) {
  x_.execute(QStringLiteral("UPDATE reminders SET next_fire_at = NULL WHERE next_fire_at IS NOT NULL"
                            " AND task_id IN (SELECT id FROM tasks WHERE group_id = ?)"),
             {groupId});
  x_.execute(QStringLiteral("UPDATE tasks SET deleted_at = ?, updated_at = ?, sync_state = 1 WHERE group_id = ?"),
             {now, now, groupId});
  GroupsCompanion g;
  g.deletedAt = std::optional<int64_t>(now);
  mark(g, now);
  x_.update(g, kById, {groupId});
}

void AlarmStore::deleteCategory(const QString& id) {
  x_.transaction([&] {
    auto cat = getCategory(id);
    if (!cat || cat->isSystem) return;
    const int64_t now = nowSec();
    QStringList groupIds;
    // The ids are collected before the cascade starts, so that no row of the groups table is
    // changed while it is still being read. Groups already deleted are included, which also
    // reaches tasks that still point to one.
    x_.forEachRow(QStringLiteral("SELECT id FROM \"groups\" WHERE category_id = ?"), {id},
                  [&](const db::StatementRow& row) { groupIds << row.text(0); });
    for (const QString& g : groupIds) tombstoneGroupCascade(g, now);
    // The cascade finds tasks by their group, so those without a group are left over and are
    // handled here, fire times first and then the marks.
    x_.execute(QStringLiteral("UPDATE reminders SET next_fire_at = NULL WHERE next_fire_at IS NOT NULL"
                              " AND task_id IN (SELECT id FROM tasks WHERE category_id = ? AND group_id IS NULL)"),
               {id});
    x_.execute(QStringLiteral("UPDATE tasks SET deleted_at = ?, updated_at = ?, sync_state = 1"
                              " WHERE category_id = ? AND group_id IS NULL"),
               {now, now, id});
    CategoriesCompanion c;
    c.deletedAt = std::optional<int64_t>(now);
    mark(c, now);
    x_.update(c, kById, {id});
  });
}

// Selects the same tasks as duplicateCategory, ungrouped ones and those in live groups, so that
// their images can be copied beforehand. The two selections have to stay alike: a task missing
// here would be copied with the source's detail text.
std::vector<AlarmStore::CopySource> AlarmStore::categoryCopySources(const QString& categoryId) {
  std::vector<CopySource> out;
  const std::vector<Task> tasks = x_.selectRows<TasksTable>(
      QStringLiteral("deleted_at IS NULL AND status = 0 AND ((category_id = ?1 AND group_id IS NULL)"
                     " OR group_id IN (SELECT id FROM \"groups\" WHERE category_id = ?1 AND deleted_at IS NULL))"),
      {categoryId});
  for (const Task& t : tasks) out.push_back(CopySource{t, getDetail(t.id)});
  return out;
}

std::optional<Category> AlarmStore::duplicateCategory(const QString& id, const ClonedDetails& cloned) {
  return x_.transaction([&]() -> std::optional<Category> {
    auto src = getCategory(id);
    // A source without a row answers none, and nothing has been written by then.
    if (!src) return std::nullopt;
    const int64_t now = nowSec();
    CategoriesCompanion c;
    c.id = newRowId();
    c.name = src->name + QStringLiteral(" 副本");
    c.icon = src->icon;
    // The copy of a system category is an ordinary one, so it can be renamed, moved and deleted.
    c.isSystem = false;
    c.sort = nextSortForCategory();
    c.createdAt = now;
    c.updatedAt = now;
    const Category copy = x_.insertReturning(CategoriesCompanion::insert(c));
    const auto groups = x_.selectRows<GroupsTable>(QStringLiteral("category_id = ? AND deleted_at IS NULL"), {id},
                                                   QStringLiteral("sort ASC"));
    for (const TaskGroup& g : groups) duplicateGroup(g, copy.id, cloned);
    for (const Task& t : x_.selectRows<TasksTable>(
             QStringLiteral("category_id = ? AND group_id IS NULL AND deleted_at IS NULL AND status = 0"), {id},
             QStringLiteral("created_at ASC"))) {
      duplicateTask(t, copy.id, std::nullopt, cloned);
    }
    return copy;
  });
}

void AlarmStore::duplicateGroup(const TaskGroup& group, const QString& categoryId, const ClonedDetails& cloned) {
  // The group keeps its sort: the target category has just been created, so there is nothing to
  // clash with and the groups stay in order.
  const TaskGroup copy = insertGroup(newRowId(), categoryId, group.name, group.sort, nowSec());
  for (const Task& t : x_.selectRows<TasksTable>(QStringLiteral("group_id = ? AND deleted_at IS NULL AND status = 0"),
                                                 {group.id}, QStringLiteral("created_at ASC"))) {
    duplicateTask(t, categoryId, copy.id, cloned);
  }
}

// Numbers the given categories from 1 in list order, so [c, a] gives c 1 and a 2. Categories that
// are not listed keep their sort, so a full list is needed for a clean order; an id without a row
// changes nothing.
void AlarmStore::reorderCategories(const QStringList& ids) {
  x_.transaction([&] {
    const int64_t now = nowSec();
    for (qsizetype i = 0; i < ids.size(); ++i) {
      CategoriesCompanion c;
      c.sort = int64_t(i + 1);
      mark(c, now);
      x_.update(c, kById, {ids.at(i)});
    }
  });
}

void AlarmStore::moveCategory(const QString& id, int offset) {
  x_.transaction([&] {
    std::vector<Category> list = categories();
    // System categories are taken out first, so a row never changes places with one and the offset
    // counts the remaining categories alone.
    list.erase(std::remove_if(list.begin(), list.end(), [](const Category& c) { return c.isSystem; }), list.end());
    swapSortWithNeighbour<CategoriesCompanion>(x_, list, id, offset, nowSec());
  });
}

// --- groups ---------------------------------------------------------------------------

std::optional<TaskGroup> AlarmStore::getGroup(const QString& id) { return x_.selectRow<GroupsTable>(kById, {id}); }

// The name is not a parameter: it looks for the group called kUngroupedAnchorName in the category.
// Live rows sort before deleted ones, so a deleted group is answered only when there is no live
// one.
std::optional<TaskGroup> AlarmStore::getGroupByName(const QString& categoryId) {
  auto rows = x_.selectRows<GroupsTable>(QStringLiteral("category_id = ? AND name = ?"),
                                         {categoryId, QString::fromLatin1(kUngroupedAnchorName)},
                                         QStringLiteral("(deleted_at IS NULL) DESC, sort ASC"), 1);
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

std::vector<TaskGroup> AlarmStore::groupsOfCategory(const QString& categoryId) {
  return x_.selectRows<GroupsTable>(QStringLiteral("category_id = ? AND deleted_at IS NULL"), {categoryId},
                                    QStringLiteral("sort ASC"));
}

std::vector<TaskGroup> AlarmStore::allLiveGroups() {
  return x_.selectRows<GroupsTable>(QStringLiteral("deleted_at IS NULL"));
}

// Deleted groups count too, so a new group gets a sort above theirs; the first group of a category
// gets 1.
int64_t AlarmStore::nextSortForGroup(const QString& categoryId) {
  return x_.selectValue<int64_t>(QStringLiteral("SELECT MAX(sort) AS m FROM \"groups\" WHERE category_id = ?"),
                                 {categoryId})
             .value_or(0) +
         1;
}

TaskGroup AlarmStore::insertGroup(const QString& id, const QString& categoryId, const QString& name, int64_t sort,
                                  int64_t now) {
  GroupsCompanion g;
  g.id = id;
  g.categoryId = categoryId;
  g.name = name;
  g.sort = sort;
  g.createdAt = now;
  g.updatedAt = now;
  return x_.insertReturning(GroupsCompanion::insert(g));
}

TaskGroup AlarmStore::addGroup(const QString& categoryId, const QString& name,
                               const std::optional<QString>& beforeGroupId) {
  const int64_t now = nowSec();
  const QString id = newRowId();
  if (beforeGroupId) {
    auto before = getGroup(*beforeGroupId);
    // A group of another category gives no usable place, so the new one then goes to the end, as
    // it does when the group is missing.
    if (before && before->categoryId == categoryId) {
      return x_.transaction([&] {
        // Makes room by moving the given group and those after it up by one. With sorts 1, 2, 3
        // and a new group before the second, they become 1, 3, 4 and the new one takes 2. Without
        // the shared transaction a failed insert could leave just the gap.
        x_.execute(QStringLiteral("UPDATE \"groups\" SET sort = sort + 1, updated_at = ?, sync_state = 1"
                                  " WHERE category_id = ? AND sort >= ?"),
                   {now, categoryId, before->sort});
        return insertGroup(id, categoryId, name, before->sort, now);
      });
    }
  }
  return insertGroup(id, categoryId, name, nextSortForGroup(categoryId), now);
}

void AlarmStore::updateGroup(const QString& id, const QString& name) {
  GroupsCompanion g;
  g.name = name;
  mark(g, nowSec());
  x_.update(g, kById, {id});
}

void AlarmStore::moveGroup(const QString& id, const QString& categoryId) {
  x_.transaction([&] {
    const int64_t now = nowSec();
    GroupsCompanion g;
    g.categoryId = categoryId;
    // Read before the group is moved, so it is the end of the target category without this group.
    g.sort = nextSortForGroup(categoryId);
    mark(g, now);
    x_.update(g, kById, {id});
    // Tasks store their category beside their group, and both have to agree, so the tasks move
    // along in the same transaction.
    x_.execute(QStringLiteral("UPDATE tasks SET category_id = ?, updated_at = ?, sync_state = 1 WHERE group_id = ?"),
               {categoryId, now, id});
  });
}

void AlarmStore::moveGroupSort(const QString& id, int offset) {
  x_.transaction([&] {
    auto group = getGroup(id);
    if (!group) return;
    const auto list =
        x_.selectRows<GroupsTable>(QStringLiteral("category_id = ?"), {group->categoryId}, QStringLiteral("sort ASC"));
    swapSortWithNeighbour<GroupsCompanion>(x_, list, id, offset, nowSec());
  });
}

// With deleteTasks the tasks are marked deleted with the group and the target is ignored.
// Otherwise they move to the target group, or become ungrouped when none is given. Their category
// is not changed, so the target has to belong to the same one. They stay live, so their fire times
// are left alone.
void AlarmStore::deleteGroup(const QString& id, bool deleteTasks, const std::optional<QString>& targetGroupId) {
  x_.transaction([&] {
    const int64_t now = nowSec();
    if (deleteTasks) {
      tombstoneGroupCascade(id, now);
      return;
    }
    x_.execute(QStringLiteral("UPDATE tasks SET group_id = ?, updated_at = ?, sync_state = 1 WHERE group_id = ?"),
               {targetGroupId, now, id});
    GroupsCompanion g;
    g.deletedAt = std::optional<int64_t>(now);
    mark(g, now);
    x_.update(g, kById, {id});
  });
}

// --- preset categories --------------------------------------------------------------------

const std::vector<AlarmStore::Preset>& AlarmStore::presets() {
  // The fixed ids are how addMissingPresets recognises a preset, so a changed id would count as a
  // new category.
  static const std::vector<Preset> kPresets = {
      {"preset_work", "工作职场", "💼"},
      {"preset_family", "家庭生活", "🏡"},
      {"preset_study", "学习计划", "📖"},
      {"preset_sport", "锻炼计划", "\u26BD"},
  };
  return kPresets;
}

int AlarmStore::addMissingPresets() {
  return x_.transaction([&] {
    int added = 0;
    for (const Preset& p : presets()) {
      const QString id = QString::fromUtf8(p.id);
      // getCategory also finds rows with a deletion mark, so a preset the user has deleted does
      // not come back, and a second run adds nothing.
      if (getCategory(id)) continue;
      addCategory(QString::fromUtf8(p.name), QString::fromUtf8(p.icon), id);
      ++added;
    }
    return added;
  });
}

}  // namespace app::alarm
