#pragma once
// AlarmStore: the reminders module's reads and writes of the tables categories,
// groups, tasks, reminders and task_details, as synchronous operations over the
// database worker's Executor. AlarmDao runs them on the worker; tests and
// benchmarks may call them directly inside AppDatabase::runSync.
//
// One class, three source files by concern: alarm_store_tasks.cpp (tasks, reminders
// and fire times), alarm_store_details.cpp (details, task copies, recycle bin,
// deletion), alarm_store_categories.cpp (categories, groups, category copies, presets).
//
// Conventions:
//   - New rows get random UUID v4 ids; times are whole seconds from the clock.
//   - "Marking" a row writes updated_at = now and sync_state = 1 in the same
//     statement. Every user change of a task marks it; a change of one of its
//     reminders or of its detail marks the task afterwards. Writing next_fire_at
//     alone marks nothing: fire times are local state.
//   - Only reminders of an active task without a deletion mark keep a fire time
//     (a reminder added to a task of another status still gets one).
//   - Operations on ids without a row do nothing.
//   - Every failure is a db::DbError (or the exception of the clock/calculator);
//     callers decide about transactions.

#include "app/core/database/executor.h"
#include "app/core/database/reminder_fire_rule.h"
#include "app/core/database/tables.h"
#include "app/modules/alarm/data/alarm_media_ops.h"
#include "app/modules/alarm/data/reminder_writes.h"
#include "common/clock.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace app::alarm {

namespace task_status {
inline constexpr int64_t active = 0;
inline constexpr int64_t completed = 1;
inline constexpr int64_t recycled = 2;  // in the recycle bin
}  // namespace task_status

// Task type codes.
namespace task_type {
inline constexpr int64_t ordinary = 0;
inline constexpr int64_t systemAction = 2;
inline constexpr int64_t runProgram = 3;
}  // namespace task_type

// How long a reached fire time that the scheduler has not handled yet survives a
// recompute (seconds). Within it the next tick still gives the pop-up; a fire time
// older than this (the program was off or the computer asleep) is moved on silently.
inline constexpr int64_t kPendingFireGraceSec = 60;

// The hidden group whose sort places a category's ungrouped tasks among its groups.
inline constexpr const char* kUngroupedAnchorName = "__vorlenta_ungrouped__";

// The values of a new task (addTask).
struct NewTask {
  QString categoryId;
  std::optional<QString> groupId;
  QString title;
  int64_t taskType = task_type::ordinary;
  std::optional<QString> icon;
  int64_t priority = 0;
  int64_t repeatType = 0;
  QString repeatConfig = QStringLiteral("{}");
  std::optional<int64_t> anchorAt;
  std::optional<QString> alarmSound;
  int64_t alarmSoundRepeat = 0;
  std::optional<QString> shutdownParams;
  std::optional<QString> execPath;
  std::optional<QString> execParams;
};

// The changes of updateTask: a value left unset keeps the stored one; only icon,
// group and anchor can be cleared, with their clear flags.
struct TaskChanges {
  std::optional<QString> title;
  std::optional<QString> icon;
  bool clearIcon = false;
  std::optional<int64_t> priority;
  std::optional<QString> categoryId;
  std::optional<QString> groupId;
  bool clearGroupId = false;
  std::optional<int64_t> repeatType;
  std::optional<QString> repeatConfig;
  std::optional<int64_t> anchorAt;
  bool clearAnchorAt = false;
  std::optional<QString> alarmSound;
  std::optional<int64_t> alarmSoundRepeat;
  std::optional<QString> shutdownParams;
  std::optional<QString> execPath;
  std::optional<QString> execParams;
};

// What a write that names a task, a category or a group found inside its transaction.
// Only `written` wrote anything.
enum class TaskWrite {
  written,
  taskGone,      // no task row, or one with a deletion mark
  categoryGone,  // the category it moves to has no row or a deletion mark
  groupGone,     // the group it moves to has no row or a deletion mark
};

// The fire rule of a reminder as this module reads it: two spellings of one repeat rule
// (a quick add's one-off and the editor's) are one rule.
db::ReminderFireRule fireRuleOf(const db::Task& task, const db::Reminder& reminder);

// Task id → its detail with every image copied to a new reference (task copies).
using ClonedDetails = QHash<QString, QString>;

class AlarmStore {
 public:
  AlarmStore(db::Executor& x, const vorlenta::Clock& clock) : x_(x), clock_(clock) {}

  // Creates the indexes the module's queries rely on (fire times, reminders by task).
  static void ensureIndexes(db::Executor& x);

  int64_t nowSec() const { return clock_.nowMs() / 1000; }

  // --- tasks --------------------------------------------------------------------
  std::vector<db::Task> liveTasks();  // without a deletion mark, any status
  db::Task addTask(const NewTask& t);
  // One transaction: the task with the given category and group while both are live
  // (else nothing is written), and its first reminder with its fire time.
  struct NewReminder {
    QString time;
    int64_t advance = 0;
  };
  std::pair<TaskWrite, std::optional<db::Task>> addTaskWithReminder(const NewTask& t,
                                                                    const std::optional<NewReminder>& reminder);
  // Writes the changes to a live task. A category or group that the changes move the
  // task to (one other than its stored one) is checked in the same transaction: when it
  // is gone nothing is written. Answers what was found. Changes that move the task's
  // fires (its rule, one-off date or anchor) end what its reminders kept for the old
  // fire (a snooze, an early fire given) and recompute their fire times.
  TaskWrite updateTask(const QString& id, const TaskChanges& c);
  // Active (0), completed (1, completedAt = now) or recycled (2, prevStatus = the
  // former status). Any status but 0 clears the fire times; 0 recomputes them.
  void setTaskStatus(const QString& id, int64_t status);
  // The user's change of a status as seen (the task menu, the row's check, the pop-up):
  // only of a live task that still has `expected`, checked in the transaction; answers
  // whether it was written (a task completed, binned or purged elsewhere is left alone).
  bool setTaskStatusFrom(const QString& id, int64_t expected, int64_t status);
  // The fire a system task's pop-up counts down for: the reminder as the scheduler gave
  // it (`firedAt`, its fire time then) and the rule it was given under (fireRuleOf).
  struct ShownFire {
    QString taskId;
    QString reminderId;
    std::optional<int64_t> firedAt;
    db::ReminderFireRule rule;
  };
  // Whether a pop-up's system action may run: only for what its fire left, taking away
  // only what a person did since (here or pulled from another device). A task deleted,
  // in the recycle bin, or whose reminder fires otherwise than `shown.rule` runs
  // nothing; so does a task completed, unless the completion is the end of its series
  // (an interval with an end is completed by the scheduler at a reminder's last fire,
  // this one or one that came while this pop-up counted down, whoever's scheduler wrote
  // it). Nothing is written.
  struct SystemRun {
    enum class Verdict { run, taskGone, inRecycleBin, notActive, fireEdited };
    Verdict verdict = Verdict::taskGone;
    std::optional<db::Task> task;  // the task as it was found
  };
  SystemRun checkSystemRun(const ShownFire& shown);
  // The end of a pop-up's system action (its button or its countdown): checkSystemRun,
  // and when it runs, in the same transaction, an active one-off task is completed (its
  // action ran, also at the early fire of a lead) and a repeating one only when the
  // reminder has no next fire; `task` is the task whose action runs.
  SystemRun takeSystemRun(const ShownFire& shown);
  // Pins or unpins a live task; answers whether it was written (not a task deleted
  // meanwhile, checked in the transaction).
  bool togglePin(const QString& id, bool pinned);
  std::optional<db::Task> getTask(const QString& id);
  bool liveTask(const QString& id);  // a row without a deletion mark
  void markTaskPending(const QString& id);

  // --- reminders ----------------------------------------------------------------
  std::optional<db::Reminder> getReminder(const QString& id);
  // Ordered by next fire time, reminders without one first.
  std::vector<db::Reminder> allReminders();
  // Reminders whose fire time is at or before nowSec, earliest first.
  std::vector<db::Reminder> dueReminders(int64_t nowSec);
  // The task's reminders by sort, then time.
  std::vector<db::Reminder> remindersOfTask(const QString& taskId);
  // All reminders by sort.
  std::vector<db::Reminder> allRemindersBySort();
  // A new reminder of a live task (checked in the transaction); none (nothing written,
  // the task not marked) when the task is missing or carries a deletion mark.
  std::optional<db::Reminder> addReminder(const QString& taskId, const QString& time, int64_t advance,
                                          const QString& name);
  // A save of the task's time points in one transaction: `plan` is given the task's
  // reminders as stored now and answers the writes, which are applied (each as its
  // single write above). None (nothing written) when the task is missing or carries a
  // deletion mark.
  using ReminderPlanner = std::function<ReminderWritePlan(const std::vector<db::Reminder>& stored)>;
  std::optional<WrittenReminders> writeReminders(const QString& taskId, const ReminderPlanner& plan);
  // Edit and delete a reminder of a live task; one of a task deleted meanwhile is left.
  // An edit of the time or the lead ends what the reminder kept for its old fire (a
  // snooze, an early fire given); an edit of the name alone keeps it.
  void updateReminder(const QString& id, const QString& time, int64_t advance, const QString& name);
  void deleteReminder(const QString& id);
  // Shifts the reminder's time of day (kept for later occurrences); live active tasks only.
  // When the shift crosses midnight, a one-off task whose only reminder this is moves
  // its date by the same days. The snoozed fire itself (minutes > 0) comes `minutes`
  // after `firedAt` (the fire the pop-up showed; without it a fire just reached, else
  // now), or `minutes` after now when that has passed; recomputes keep it until it is
  // given, whatever the rule, its lead or the time of day say, unless an edit of them
  // (updateTask, updateReminder, a pull) ends it first.
  void snoozeReminder(const QString& id, int64_t minutes, std::optional<int64_t> firedAt = std::nullopt);
  // Moves a reminder that has just fired to its next fire time, searching from just
  // after the time it fired. A reminder with a lead fires at the lead and again at the
  // due time before it moves on. Without a live active task it gets none. With
  // `firedAt` (the fire time the caller read), a reminder whose stored fire time is no
  // longer that one was moved meanwhile and is left as it is.
  void advanceReminder(const QString& id, std::optional<int64_t> firedAt = std::nullopt);
  // Recompute the fire times of the task's (of every task's) reminders from now. A
  // fire time reached at most kPendingFireGraceSec ago that is still a fire of the
  // reminder is kept for the scheduler's next tick.
  void recomputeTaskNextFire(const QString& taskId);
  void recomputeAllNextFire();
  int64_t nextSortForReminder(const QString& taskId);

  // --- details, copies, recycle bin, deletion --------------------------------------
  void saveDetail(const QString& taskId, const QString& detail, const QString& attachments);
  std::optional<QString> getDetail(const QString& taskId);
  QString getAttachments(const QString& taskId);  // "[]" without a detail row
  // Of the given tasks, those whose detail's plain text (lower-cased) contains `needle`.
  QStringList tasksWhoseDetailContains(const QStringList& taskIds, const QString& needle);
  // Inserts a copy of `src` into the category and group: new ids for the task and
  // its reminders, the detail from `cloned` (else the source's), no attachments.
  QString duplicateTask(const db::Task& src, const QString& categoryId, const std::optional<QString>& groupId,
                        const ClonedDetails& cloned);
  // The copy of a task where it is when this runs (the task menu's "复制"): none of a
  // task or category gone meanwhile (false); ungrouped when its group is gone.
  bool duplicateTaskInPlace(const QString& taskId, const ClonedDetails& cloned);
  void restoreFromDeleted(const QString& taskId);
  // The recycle bin's "恢复" and "彻底删除": they act only on a task that is still in
  // the recycle bin (status 2, no deletion mark), checked in their transaction, and
  // answer whether they did (a task restored or purged elsewhere meanwhile is left as
  // it is). purgeFromTrash answers the files to delete, as permanentlyDeleteTask.
  bool restoreFromTrash(const QString& taskId);
  std::optional<MediaFiles> purgeFromTrash(const QString& taskId);
  // The tasks with the status that carry no deletion mark (the bulk moves to the recycle
  // bin and its emptying leave tombstones as they are).
  QStringList taskIdsWithStatus(int64_t status);
  // Deletes the task for good: detail, reminders and media rows go, the server copies
  // of the media its detail names (or a save of this device released) are queued in
  // pending_deletes, and the task row stays as a deletion mark. Answers the local files
  // to delete once this has committed; files another live owner still uses are left out.
  MediaFiles permanentlyDeleteTask(const QString& taskId);

  // --- categories ---------------------------------------------------------------
  std::vector<db::Category> categories();  // live, by sort
  std::optional<db::Category> getCategory(const QString& id);
  // A row without a deletion mark.
  bool liveCategory(const QString& id);
  db::Category addCategory(const QString& name, const std::optional<QString>& icon,
                           const std::optional<QString>& id = std::nullopt);
  void updateCategory(const QString& id, const std::optional<QString>& name, const std::optional<QString>& icon,
                      bool clearIcon);
  void deleteCategory(const QString& id);
  // Copies a category with its live groups and active tasks; none when it does not exist
  // or carries a deletion mark.
  std::optional<db::Category> duplicateCategory(const QString& id, const ClonedDetails& cloned);
  void reorderCategories(const QStringList& ids);
  void moveCategory(const QString& id, int offset);
  int64_t nextSortForCategory();

  // --- groups -------------------------------------------------------------------
  std::optional<db::TaskGroup> getGroup(const QString& id);
  bool liveGroup(const QString& id);  // a row without a deletion mark
  std::optional<db::TaskGroup> getGroupByName(const QString& categoryId);  // the ungrouped anchor
  std::vector<db::TaskGroup> groupsOfCategory(const QString& categoryId);  // live, by sort
  std::vector<db::TaskGroup> allLiveGroups();
  // A new group of a live category (checked in the transaction); none (nothing written)
  // when the category is gone.
  std::optional<db::TaskGroup> addGroup(const QString& categoryId, const QString& name,
                                        const std::optional<QString>& beforeGroupId = std::nullopt);
  void updateGroup(const QString& id, const QString& name);
  // Moves a live group with its tasks to a live category; false (nothing written) when
  // the category is gone. A group that is gone is left alone.
  bool moveGroup(const QString& id, const QString& categoryId);
  // Moves the tasks of a category's "未分组" block as it is now (live tasks without a
  // group or with none of the category's live groups) to another, live, category, ungrouped,
  // in one transaction. Answers how many; none (nothing written) when the target is gone.
  std::optional<int> moveUngroupedTasks(const QString& fromCategoryId, const QString& toCategoryId);
  void moveGroupSort(const QString& id, int offset);
  // Deletes the group with its tasks, or moves them to the target; a target that is
  // deleted, missing or the group itself makes them ungrouped instead.
  void deleteGroup(const QString& id, bool deleteTasks, const std::optional<QString>& targetGroupId);
  int64_t nextSortForGroup(const QString& categoryId);

  // --- copy planning (read before images are copied) ------------------------------
  // The tasks a copy of the category or of one task would copy, with their details.
  struct CopySource {
    db::Task task;
    std::optional<QString> detail;
  };
  std::vector<CopySource> categoryCopySources(const QString& categoryId);

  // --- preset categories ----------------------------------------------------------
  // Adds each preset (db::kPresetCategories) whose id has no row (tombstones count as present), in order.
  // Answers the number added.
  int addMissingPresets();

 private:
  // alarm_store_tasks.cpp
  struct RecomputeResult {
    bool allNone = true;
  };
  // Computes and stores the fire times of an active task's reminders.
  RecomputeResult recomputeReminders(const db::Task& task, const std::vector<db::Reminder>& reminders,
                                     const QDateTime& now);
  void clearFireTimes(const QString& taskId);
  // Whether the edit (r of task → edited of editedTask) changes when the reminder fires;
  // when it does, the reminder's kept fire state (snooze, stored fire) is dropped, for
  // the recompute that follows to place the edited fire.
  bool dropFireStateIfRuleChanged(const db::Task& task, const db::Reminder& r, const db::Task& editedTask,
                                  const db::Reminder& edited);

  // alarm_store_details.cpp
  // The image files of a detail that no other owner uses, added to `files`.
  void deleteImagesInDelta(const QString& taskId, const QString& detail, MediaFiles& files);
  // Queues the server copies of the task's media for deletion (those its stored detail
  // names or a save of this device released), adds their local files (those no other
  // owner uses) to `files`, and removes the task's media rows.
  void enqueueMediaDeletesForTask(const QString& taskId, MediaFiles& files);
  // Whether a media reference is still used by an owner other than the task.
  bool usedElsewhere(const QString& ref, const QString& taskId);

  // alarm_store_categories.cpp
  void tombstoneGroupCascade(const QString& groupId, int64_t now);
  // Copies a group into the category with its active tasks that carry no deletion mark.
  void duplicateGroup(const db::TaskGroup& group, const QString& categoryId, const ClonedDetails& cloned);
  db::TaskGroup insertGroup(const QString& id, const QString& categoryId, const QString& name, int64_t sort,
                            int64_t now);

  db::Executor& x_;
  const vorlenta::Clock& clock_;
};

}  // namespace app::alarm
