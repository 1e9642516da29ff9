// AlarmStore: tasks, reminders and their fire times.

#include "app/modules/alarm/data/alarm_store.h"

#include "app/core/database/reminder_fire_rule.h"
#include "app/core/foundation/debug_log.h"
#include "app/modules/alarm/data/alarm_store_rows.h"
#include "app/modules/alarm/data/alarm_text.h"
#include "app/modules/alarm/models/next_fire_calculator.h"
#include "app/modules/alarm/models/repeat_rule.h"
#include "common/json.h"

#include <QDate>

#include <algorithm>
#include <limits>

namespace app::alarm {

using db::Reminder;
using db::RemindersCompanion;
using db::RemindersTable;
using db::Task;
using db::TasksCompanion;
using db::TasksTable;
using store_rows::kById;
using store_rows::mark;

namespace {

int codeOf(int64_t v) {
  return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Where counting starts for interval rules: anchorAt, else the creation time.
QDateTime anchorOf(const Task& t) { return QDateTime::fromSecsSinceEpoch(t.anchorAt.value_or(t.createdAt)); }

// A series that ends by itself: an interval with an end is completed by the scheduler
// once a reminder of it has no fire left.
bool endsByItself(const Task& task, const RepeatRule& rule) {
  return task.repeatType == RepeatType::interval && rule.endAt.has_value();
}

// Whether the reminder has no fire left after `at` under the task's rule (`at` may be a
// pulled value: any number).
bool noFireAfter(const Task& task, const RepeatRule& rule, const Reminder& r, int64_t at) {
  const int64_t from = at < std::numeric_limits<int64_t>::max() ? at + 1 : at;
  return !NextFireCalculator::calculate(r.advance, anchorOf(task), QDateTime::fromSecsSinceEpoch(from), rule, r.time,
                                        RepeatType::fromCode(codeOf(task.repeatType)));
}

// Whether `at` is a fire of the reminder under the rule: the early fire (lead minutes
// before an occurrence) or, for a reminder with a lead, the due time of an occurrence.
bool isFireOf(const Reminder& r, int64_t at, const QDateTime& anchor, const RepeatRule& rule, RepeatType type) {
  const auto firstFrom = [&](int64_t lead, int64_t from) {
    return NextFireCalculator::calculate(lead, anchor, QDateTime::fromSecsSinceEpoch(from), rule, r.time, type);
  };
  if (firstFrom(r.advance, at + r.advance * 60) == at) return true;
  return r.advance > 0 && firstFrom(0, at) == at;
}

QString dayText(const QDate& d) { return QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day()); }

// The day of a one-off configuration, or none when it has no readable date.
std::optional<QDate> onceDay(const QString& config) {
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
  if (!moved.isValid() || moved.year() < 1 || moved.year() > 9999) return std::nullopt;

  using vorlenta::json::Json;
  Json obj = vorlenta::json::parse(config.toStdString()).value_or(Json());
  auto date = obj.is_object() ? obj.find("date") : obj.end();
  if (!obj.is_object() || date == obj.end() || !date->is_string()) return std::nullopt;
  const QString old = QString::fromStdString(date->get<std::string>());
  const QString oldDay = dayText(*day);
  const QString newDay = dayText(moved);
  for (const QString& text : {old.startsWith(oldDay) ? newDay + old.mid(oldDay.size()) : QString(), newDay}) {
    if (text.isEmpty()) continue;
    *date = text.toStdString();
    QString out = QString::fromStdString(vorlenta::json::dump(obj));
    if (onceDay(out) == moved) return out;
  }
  return std::nullopt;
}

}  // namespace

db::ReminderFireRule fireRuleOf(const Task& task, const Reminder& reminder) {
  return db::ReminderFireRule::of(task, reminder, &RepeatRule::canonicalConfig);
}

void AlarmStore::ensureIndexes(db::Executor& x) {
  x.exec(QStringLiteral(
      "CREATE INDEX IF NOT EXISTS idx_reminders_next_fire_at ON reminders (next_fire_at);"
      "CREATE INDEX IF NOT EXISTS idx_reminders_task_id ON reminders (task_id);"));
}

// --- tasks ----------------------------------------------------------------------------

std::vector<Task> AlarmStore::liveTasks() { return x_.selectRows<TasksTable>(QStringLiteral("deleted_at IS NULL")); }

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

std::pair<TaskWrite, std::optional<Task>> AlarmStore::addTaskWithReminder(const NewTask& t,
                                                                           const std::optional<NewReminder>& reminder) {
  return x_.transaction([&]() -> std::pair<TaskWrite, std::optional<Task>> {
    if (!liveCategory(t.categoryId)) return {TaskWrite::categoryGone, std::nullopt};
    if (t.groupId && !liveGroup(*t.groupId)) return {TaskWrite::groupGone, std::nullopt};
    Task added = addTask(t);
    if (reminder) {
      addReminder(added.id, reminder->time, reminder->advance, QString());
      recomputeTaskNextFire(added.id);
      if (auto now = getTask(added.id)) added = *now;
    }
    return {TaskWrite::written, added};
  });
}

TaskWrite AlarmStore::updateTask(const QString& id, const TaskChanges& ch) {
  return x_.transaction([&] {
    const auto task = getTask(id);
    if (!task || task->deletedAt) return TaskWrite::taskGone;
    if (ch.categoryId && *ch.categoryId != task->categoryId && !liveCategory(*ch.categoryId))
      return TaskWrite::categoryGone;
    if (!ch.clearGroupId && ch.groupId && ch.groupId != task->groupId && !liveGroup(*ch.groupId))
      return TaskWrite::groupGone;
  TasksCompanion c;
  if (ch.title) c.title = *ch.title;
  if (ch.priority) c.priority = *ch.priority;
  if (ch.categoryId) c.categoryId = *ch.categoryId;
  if (ch.repeatType) c.repeatType = *ch.repeatType;
  if (ch.repeatConfig) c.repeatConfig = *ch.repeatConfig;
  if (ch.shutdownParams) c.shutdownParams = ch.shutdownParams;
  if (ch.execPath) c.execPath = ch.execPath;
  if (ch.execParams) c.execParams = ch.execParams;
  // An empty sound name stores no sound (the default sound).
  if (ch.alarmSound) c.alarmSound = ch.alarmSound->isEmpty() ? std::optional<QString>() : ch.alarmSound;
  if (ch.alarmSoundRepeat) c.alarmSoundRepeat = *ch.alarmSoundRepeat;
  if (ch.clearIcon) c.icon = std::optional<QString>();
  else if (ch.icon) c.icon = ch.icon;
  if (ch.clearGroupId) c.groupId = std::optional<QString>();
  else if (ch.groupId) c.groupId = ch.groupId;
  if (ch.clearAnchorAt) c.anchorAt = std::optional<int64_t>();
  else if (ch.anchorAt) c.anchorAt = ch.anchorAt;
  mark(c, nowSec());
  x_.update(c, kById, {id});
  // A changed rule, one-off date or anchor moves the task's reminders to their edited
  // fires with the edit itself: a snooze or an early fire kept for the old rule ends here.
  const auto edited = getTask(id);
  bool refired = false;
  for (const Reminder& r : remindersOfTask(id))
    refired = dropFireStateIfRuleChanged(*task, r, *edited, r) || refired;
  if (refired) recomputeTaskNextFire(id);
  return TaskWrite::written;
  });
}

void AlarmStore::setTaskStatus(const QString& id, int64_t status) {
  const int64_t now = nowSec();
  x_.transaction([&] {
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
    if (status != task_status::active) {
      clearFireTimes(id);
    } else {
      recomputeTaskNextFire(id);
    }
  });
}

bool AlarmStore::setTaskStatusFrom(const QString& id, int64_t expected, int64_t status) {
  return x_.transaction([&] {
    const auto task = getTask(id);
    if (!task || task->deletedAt || task->status != expected) return false;
    setTaskStatus(id, status);
    return true;
  });
}

AlarmStore::SystemRun AlarmStore::checkSystemRun(const ShownFire& shown) {
  return x_.transaction([&] {
    using Verdict = SystemRun::Verdict;
    SystemRun out;
    out.task = getTask(shown.taskId);
    const auto& task = out.task;
    if (!task || task->deletedAt) return out;
    if (task->status == task_status::recycled) {
      out.verdict = Verdict::inRecycleBin;
      return out;
    }
    const auto r = getReminder(shown.reminderId);
    if (!r || r->taskId != task->id || fireRuleOf(*task, *r) != shown.rule) {
      out.verdict = Verdict::fireEdited;
      return out;
    }
    // The status cannot say who completed the task. Under the rule the pop-up counted
    // down for, the scheduler completes an interval series with an end once a reminder
    // of it has no fire left: a completion of the series whose shown fire was such a
    // last fire, or written when a reminder had no fire left (at an earlier fire's
    // pop-up still counting down), is the series' end — the scheduler's step, a
    // recompute, a restore from the bin, another device's scheduler. A person can only
    // complete a series that still fires.
    bool seriesEnded = false;
    if (task->status == task_status::completed) {
      const RepeatRule rule = RepeatRule::fromConfig(codeOf(task->repeatType), task->repeatConfig);
      if (endsByItself(*task, rule)) {
        seriesEnded = shown.firedAt && noFireAfter(*task, rule, *r, *shown.firedAt);
        if (!seriesEnded && task->completedAt) {
          for (const Reminder& each : remindersOfTask(task->id))
            seriesEnded = seriesEnded || noFireAfter(*task, rule, each, *task->completedAt);
        }
      }
    }
    out.verdict = task->status == task_status::active || seriesEnded ? Verdict::run : Verdict::notActive;
    return out;
  });
}

AlarmStore::SystemRun AlarmStore::takeSystemRun(const ShownFire& shown) {
  return x_.transaction([&] {
    SystemRun out = checkSystemRun(shown);
    if (out.verdict != SystemRun::Verdict::run || out.task->status != task_status::active) return out;
    const auto r = getReminder(shown.reminderId);
    if (RepeatType::fromCode(codeOf(out.task->repeatType)) == RepeatType::once || !r->nextFireAt)
      setTaskStatus(shown.taskId, task_status::completed);
    return out;
  });
}

bool AlarmStore::togglePin(const QString& id, bool pinned) {
  return x_.transaction([&] {
    const auto task = getTask(id);
    if (!task || task->deletedAt) return false;  // deleted elsewhere: stays as its deletion left it
    TasksCompanion c;
    c.isPinned = pinned;
    mark(c, nowSec());
    x_.update(c, kById, {id});
    return true;
  });
}

std::optional<Task> AlarmStore::getTask(const QString& id) { return x_.selectRow<TasksTable>(kById, {id}); }

bool AlarmStore::liveTask(const QString& id) {
  const auto t = getTask(id);
  return t && !t->deletedAt;
}

void AlarmStore::markTaskPending(const QString& id) {
  TasksCompanion c;
  mark(c, nowSec());
  x_.update(c, kById, {id});
}

// --- reminders ------------------------------------------------------------------------

std::optional<Reminder> AlarmStore::getReminder(const QString& id) {
  return x_.selectRow<RemindersTable>(kById, {id});
}

std::vector<Reminder> AlarmStore::allReminders() {
  return x_.selectRows<RemindersTable>({}, {}, QStringLiteral("next_fire_at ASC"));
}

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

int64_t AlarmStore::nextSortForReminder(const QString& taskId) {
  return x_.selectValue<int64_t>(QStringLiteral("SELECT MAX(sort) AS m FROM reminders WHERE task_id = ?"), {taskId})
             .value_or(0) +
         1;
}

std::optional<Reminder> AlarmStore::addReminder(const QString& taskId, const QString& time, int64_t advance,
                                                const QString& name) {
  return x_.transaction([&]() -> std::optional<Reminder> {
    const auto task = getTask(taskId);
    if (!task || task->deletedAt) return std::nullopt;  // deleted elsewhere: stays as its deletion left it
    const int64_t now = nowSec();
    const int64_t sort = nextSortForReminder(taskId);
    const RepeatRule rule = RepeatRule::fromConfig(codeOf(task->repeatType), task->repeatConfig);
    const std::optional<int64_t> next = NextFireCalculator::calculate(
        advance, anchorOf(*task), clock_.nowLocal(), rule, time, RepeatType::fromCode(codeOf(task->repeatType)));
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
    return std::optional<Reminder>(r);
  });
}

std::optional<WrittenReminders> AlarmStore::writeReminders(const QString& taskId, const ReminderPlanner& plan) {
  return x_.transaction([&]() -> std::optional<WrittenReminders> {
    if (!liveTask(taskId)) return std::nullopt;
    WrittenReminders out;
    out.plan = plan(remindersOfTask(taskId));
    for (const QString& id : out.plan.deletes) deleteReminder(id);
    for (const ReminderWrite& w : out.plan.writes) {
      if (w.kind == ReminderWrite::Kind::update) {
        updateReminder(w.id, w.time, w.advance, w.name);
        out.ids.push_back(w.id);
      } else {
        out.ids.push_back(addReminder(taskId, w.time, w.advance, w.name)->id);  // the task is live here
      }
    }
    return out;
  });
}

void AlarmStore::updateReminder(const QString& id, const QString& time, int64_t advance, const QString& name) {
  x_.transaction([&] {
    auto r = getReminder(id);
    if (!r) return;
    const auto task = getTask(r->taskId);
    if (!task || task->deletedAt) return;  // of a task deleted meanwhile: left as it is
    Reminder edited = *r;
    edited.time = time;
    edited.advance = advance;
    dropFireStateIfRuleChanged(*task, *r, *task, edited);
    RemindersCompanion c;
    c.time = time;
    c.advance = advance;
    c.name = name;
    x_.update(c, kById, {id});
    recomputeTaskNextFire(r->taskId);
    markTaskPending(r->taskId);
  });
}

void AlarmStore::deleteReminder(const QString& id) {
  x_.transaction([&] {
    auto r = getReminder(id);
    if (!r || !liveTask(r->taskId)) return;  // of a task deleted meanwhile: left as it is
    x_.deleteWhere<RemindersTable>(kById, {id});
    recomputeTaskNextFire(r->taskId);
    markTaskPending(r->taskId);
  });
}

void AlarmStore::snoozeReminder(const QString& id, int64_t minutes, std::optional<int64_t> firedAt) {
  x_.transaction([&] {
    auto r = getReminder(id);
    if (!r) return;
    auto task = getTask(r->taskId);
    if (!task || task->deletedAt || task->status != task_status::active) return;
    RemindersCompanion c;
    c.time = addMinutesToHm(r->time, minutes);
    // The snoozed fire itself: the minutes after the fire that was given (the fire
    // time the scheduler handed to the pop-up, else a fire just reached and not yet
    // moved on), or after now when that moment has passed already (a late answer).
    // The rule's own next occurrence at the shifted time of day is no help here: it
    // lies a day or more later when the shift crosses midnight, an interval rule
    // takes its time of day elsewhere, and a lead would be taken off it again.
    const int64_t nowS = nowSec();
    if (minutes > 0) {
      int64_t base = nowS;
      if (firedAt) base = *firedAt;
      else if (r->nextFireAt && *r->nextFireAt <= nowS) base = *r->nextFireAt;
      int64_t at = base + minutes * 60;
      if (at <= nowS) at = nowS + minutes * 60;
      c.snoozeAt = std::optional<int64_t>(at);
    } else {
      c.snoozeAt = std::optional<int64_t>();
    }
    x_.update(c, kById, {id});
    // A one-off reminder pushed past midnight (either way) keeps its real moment: the
    // task's date moves with it, else the new time would lie on a day already gone and
    // the reminder would never fire. The date belongs to every reminder of the task, so
    // it moves only for a task whose single reminder this is.
    const int64_t days = hmDayShift(r->time, minutes);
    if (days != 0 && RepeatType::fromCode(codeOf(task->repeatType)) == RepeatType::once && !task->deletedAt &&
        x_.selectValue<int64_t>(QStringLiteral("SELECT COUNT(*) FROM reminders WHERE task_id = ?"), {task->id})
                .value_or(0) == 1) {
      if (auto config = onceConfigMovedBy(task->repeatConfig, days)) {
        TasksCompanion t;
        t.repeatConfig = *config;
        mark(t, nowSec());
        x_.update(t, kById, {task->id});
      }
    }
    recomputeTaskNextFire(task->id);
    markTaskPending(task->id);
  });
}

void AlarmStore::advanceReminder(const QString& id, std::optional<int64_t> firedAt) {
  x_.transaction([&] {
    auto r = getReminder(id);
    if (!r) return;
    // The fire time the caller handled has been moved meanwhile (an edit, a pull or a
    // snooze recomputed it): the stored time is already the next fire, and searching on
    // from it would skip it.
    if (firedAt && r->nextFireAt != firedAt) return;
    auto task = getTask(r->taskId);
    RemindersCompanion c;
    // The fire given was the snoozed one, if any: the rule takes over again.
    c.snoozeAt = std::optional<int64_t>();
    // A reminder whose task is gone, has left the active status or carries a deletion
    // mark fires no more.
    if (!task || task->status != task_status::active || task->deletedAt) {
      c.nextFireAt = std::optional<int64_t>();
      x_.update(c, kById, {id});
      return;
    }
    const QDateTime now = clock_.nowLocal();
    const int64_t nowS = now.toMSecsSinceEpoch() / 1000;
    // Search from just after the fire time that has been given, so that a fire at a
    // whole second does not find the same occurrence again.
    QDateTime from = now;
    if (r->nextFireAt && (*r->nextFireAt + 1) * 1000 > now.toMSecsSinceEpoch())
      from = QDateTime::fromSecsSinceEpoch(*r->nextFireAt + 1);
    const RepeatRule rule = RepeatRule::fromConfig(codeOf(task->repeatType), task->repeatConfig);
    const RepeatType type = RepeatType::fromCode(codeOf(task->repeatType));
    std::optional<int64_t> next = NextFireCalculator::calculate(r->advance, anchorOf(*task), from, rule, r->time, type);
    // The early fire of an occurrence has just been given: its due time comes next.
    if (r->advance > 0 && next && *next <= nowS) *next += r->advance * 60;
    if (!next && endsByItself(*task, rule)) setTaskStatus(task->id, task_status::completed);
    c.nextFireAt = next;
    x_.update(c, kById, {id});
  });
}

bool AlarmStore::dropFireStateIfRuleChanged(const Task& task, const Reminder& r, const Task& editedTask,
                                            const Reminder& edited) {
  if (fireRuleOf(task, r) == fireRuleOf(editedTask, edited)) return false;
  // The snooze, the early fire already given and a fire reached but not yet handled all
  // belong to the fire the edit replaced: the recompute places the edited fire as it
  // would for a new reminder (one inside its lead window comes at once).
  if (r.nextFireAt || r.snoozeAt)
    x_.execute(QStringLiteral("UPDATE reminders SET next_fire_at = NULL, snooze_at = NULL WHERE id = ?"), {r.id});
  return true;
}

void AlarmStore::clearFireTimes(const QString& taskId) {
  x_.execute(QStringLiteral("UPDATE reminders SET next_fire_at = NULL, snooze_at = NULL WHERE task_id = ? AND "
                            "(next_fire_at IS NOT NULL OR snooze_at IS NOT NULL)"),
             {taskId});
}

AlarmStore::RecomputeResult AlarmStore::recomputeReminders(const Task& task, const std::vector<Reminder>& reminders,
                                                           const QDateTime& now) {
  RecomputeResult out;
  if (reminders.empty()) return out;
  const RepeatRule rule = RepeatRule::fromConfig(codeOf(task.repeatType), task.repeatConfig);
  const RepeatType type = RepeatType::fromCode(codeOf(task.repeatType));
  const QDateTime anchor = anchorOf(task);
  const int64_t nowS = now.toMSecsSinceEpoch() / 1000;
  for (const Reminder& r : reminders) {
    // A snoozed fire stays until it is given (a fire reached just now stays for the
    // scheduler's next tick, as below) or an edit of when the reminder fires ends it
    // (dropFireStateIfRuleChanged); one long past, missed while nothing ran, gives way
    // to the rule.
    if (r.snoozeAt) {
      if (*r.snoozeAt >= nowS - kPendingFireGraceSec) {
        out.allNone = false;
        if (r.nextFireAt != r.snoozeAt)
          x_.execute(QStringLiteral("UPDATE reminders SET next_fire_at = ? WHERE id = ?"), {r.snoozeAt, r.id});
        continue;
      }
      x_.execute(QStringLiteral("UPDATE reminders SET snooze_at = NULL WHERE id = ?"), {r.id});
    }
    const std::optional<int64_t> computed = NextFireCalculator::calculate(r.advance, anchor, now, rule, r.time, type);
    bool keepStored = false;
    if (r.nextFireAt && computed != r.nextFireAt) {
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
    if (keepStored || computed) out.allNone = false;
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
    if (task->deletedAt) {
      clearFireTimes(taskId);
      return;
    }
    if (task->status != task_status::active) return;
    const std::vector<Reminder> reminders = remindersOfTask(taskId);
    const RecomputeResult res = recomputeReminders(*task, reminders, clock_.nowLocal());
    if (task->repeatType == RepeatType::interval && !reminders.empty() && res.allNone &&
        RepeatRule::fromConfig(codeOf(task->repeatType), task->repeatConfig).endAt) {
      setTaskStatus(taskId, task_status::completed);
    }
  });
}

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

}  // namespace app::alarm
