#pragma once
// AlarmDao: the reminders module's data-access object over one AppDatabase. The module
// reads and writes categories, groups, tasks, reminders and task_details only through
// it (besides the sync engine, the database seeds and the guest-data move).
//
// Every operation is asynchronous: its database work runs as one job on the
// database's worker (see AlarmStore for what each one does), and the returned future
// finishes when that work is done, with the job's db::DbError on failure. Call it on
// the GUI thread; the futures of operations with a follow-up on the GUI thread
// (usage events, image copies, deleting media files) finish there, after it.
//
//   dao->addTask({.categoryId = "sys_default", .title = "买菜"})
//        | futures::then(this, [](const db::Task& t) { ... });
//
// Streams (watch*) deliver the current rows at once and again after every committed
// change of the tables they read, until the handle or the context goes away.
//
// Media: a task copy stores a copy of every image of its detail under a new
// reference (AlarmMediaOps::copyImage); deleting a task for good queues its files'
// deletion (AlarmMediaOps::queueDelete) only after the transaction committed.

#include "app/core/database/app_database.h"
#include "app/core/database/write_refused.h"
#include "app/modules/alarm/data/alarm_media_ops.h"
#include "app/modules/alarm/data/alarm_store.h"
#include "app/modules/alarm/data/usage_events.h"
#include "common/clock.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include "common/futures.h"

namespace app::alarm {

// What an AlarmDao uses besides its database.
struct AlarmDaoServices {
  const vorlenta::Clock* clock = nullptr;          // nullptr: the system clock; must outlive the DAO
  std::shared_ptr<account::UsageEventSink> usage;  // nullptr: events are dropped
  std::shared_ptr<AlarmMediaOps> media;            // nullptr: copies keep image refs, no file is deleted
};

class AlarmDao : public QObject {
  Q_OBJECT

 public:
  using Services = AlarmDaoServices;

  explicit AlarmDao(std::shared_ptr<db::AppDatabase> db, AlarmDaoServices services = AlarmDaoServices(),
                    QObject* parent = nullptr);
  ~AlarmDao() override;

  const std::shared_ptr<db::AppDatabase>& database() const { return db_; }
  const vorlenta::Clock& clock() const { return *clock_; }

  template <class Rows>
  using OnRows = std::function<void(const Rows&)>;

  // --- tasks --------------------------------------------------------------------
  db::WatchHandle watchTasks(QObject* context, OnRows<std::vector<db::Task>> onData);
  // One task as stored (any state; none without a row).
  db::WatchHandle watchTask(const QString& id, QObject* context, OnRows<std::optional<db::Task>> onData);
  // Reports "task_create" afterwards.
  QFuture<db::Task> addTask(const NewTask& task);
  // The task and its first reminder in one write (quick add); reports "task_create"
  // and "reminder_create" afterwards. Fails with AlarmArgumentError ("分类不存在",
  // kGroupGoneError) when the category or group is gone; nothing is written then.
  QFuture<db::Task> addTaskWithReminder(const NewTask& task, const std::optional<AlarmStore::NewReminder>& reminder);
  // Fails with AlarmArgumentError ("分类不存在", kGroupGoneError) when the changes move
  // the task to a category or group that is gone; nothing is written then.
  QFuture<void> updateTask(const QString& id, const TaskChanges& changes);
  QFuture<void> setTaskStatus(const QString& id, int64_t status);
  QFuture<bool> setTaskStatusFrom(const QString& id, int64_t expected, int64_t status);
  QFuture<void> togglePin(const QString& id, bool pinned);
  // A pop-up's system action at its end (AlarmStore::takeSystemRun).
  QFuture<AlarmStore::SystemRun> takeSystemRun(const AlarmStore::ShownFire& shown);
  // AlarmStore::checkSystemRun now and again after every committed change of the tasks
  // and reminders (a pop-up follows whether its countdown would still run anything).
  db::WatchHandle watchSystemRun(const AlarmStore::ShownFire& shown, QObject* context,
                                 OnRows<AlarmStore::SystemRun> onData);
  QFuture<std::optional<db::Task>> getTask(const QString& id);
  QFuture<void> markTaskPending(const QString& id);

  // --- reminders ----------------------------------------------------------------
  QFuture<std::optional<db::Reminder>> getReminder(const QString& id);
  QFuture<std::vector<db::Reminder>> getAllReminders();
  // Reminders with a fire time at or before nowSec, earliest first (indexed).
  QFuture<std::vector<db::Reminder>> getDueReminders(int64_t nowSec);
  db::WatchHandle watchReminders(const QString& taskId, QObject* context, OnRows<std::vector<db::Reminder>> onData);
  db::WatchHandle watchAllReminders(QObject* context, OnRows<std::vector<db::Reminder>> onData);
  // Reports "reminder_create" afterwards. Fails with AlarmArgumentError(kTaskGoneError)
  // when the task is gone; nothing is written then.
  QFuture<db::Reminder> addReminder(const QString& taskId, const QString& time, int64_t advance = 0,
                                    const QString& name = {});
  // A save of the task's time points in one transaction (AlarmStore::writeReminders);
  // reports "reminder_create" for each row added. Fails with
  // AlarmArgumentError(kTaskGoneError) when the task is gone; nothing is written then.
  QFuture<WrittenReminders> writeReminders(const QString& taskId, AlarmStore::ReminderPlanner plan);
  QFuture<void> updateReminder(const QString& id, const QString& time, int64_t advance, const QString& name);
  QFuture<void> deleteReminder(const QString& id);
  // firedAt: the fire time the pop-up showed (AlarmStore::snoozeReminder).
  QFuture<void> snoozeReminder(const QString& id, int64_t minutes, std::optional<int64_t> firedAt = std::nullopt);
  QFuture<void> advanceReminder(const QString& id);
  // The scheduler's step for a reminder that is due: loads its task, advances the
  // reminder (also when the task is missing) and answers the task as it was loaded.
  // A reminder whose fire time was moved since `reminder` was read keeps the new one.
  QFuture<std::optional<db::Task>> advanceFiredReminder(const db::Reminder& reminder);
  QFuture<void> recomputeTaskNextFire(const QString& taskId);
  QFuture<void> recomputeAllNextFire();

  // --- details, copies, recycle bin, deletion --------------------------------------
  QFuture<void> saveDetail(const QString& taskId, const QString& detail, const QString& attachments);
  // The same write as a step of a transaction run elsewhere (with the media rows).
  std::function<void(db::Executor&)> detailWrite(const QString& taskId, const QString& detail,
                                                 const QString& attachments) const;
  // A task's stored detail as it is now and after every change of it: the detail text
  // (none without a row) and the attachments' JSON ("[]" without a row).
  struct StoredDetail {
    std::optional<QString> detail;
    QString attachments = QStringLiteral("[]");
    bool operator==(const StoredDetail&) const = default;
  };
  db::WatchHandle watchDetail(const QString& taskId, QObject* context, OnRows<StoredDetail> onData);
  QFuture<std::optional<QString>> getDetail(const QString& taskId);
  QFuture<QString> getAttachments(const QString& taskId);
  // Of the given tasks, those whose detail's plain text contains the lower-cased needle.
  QFuture<QStringList> tasksWhoseDetailContains(const QStringList& taskIds, const QString& needle);
  // Copies a task within its own category and group.
  QFuture<void> duplicateTask(const QString& taskId);
  QFuture<void> restoreFromDeleted(const QString& taskId);
  // The recycle bin's "恢复" and "彻底删除": only of a task still in the bin (checked in
  // their transaction); answer whether they acted.
  QFuture<bool> restoreFromTrash(const QString& taskId);
  QFuture<bool> purgeFromTrash(const QString& taskId);
  // Moves every task of the status to the recycle bin, each in its own transaction;
  // answers how many.
  QFuture<int> moveTasksByStatusToDeleted(int64_t status);
  // Deletes every task of the status for good, each in its own transaction; answers
  // how many. The files of tasks deleted before an error are still deleted.
  QFuture<int> purgeTasksByStatus(int64_t status);
  QFuture<void> permanentlyDeleteTask(const QString& taskId);

  // --- categories ---------------------------------------------------------------
  QFuture<std::vector<db::Category>> getCategories();
  db::WatchHandle watchCategories(QObject* context, OnRows<std::vector<db::Category>> onData);
  QFuture<std::optional<db::Category>> getCategory(const QString& id);
  // Reports "category_create" afterwards when `report` is true.
  QFuture<db::Category> addCategory(const QString& name, const std::optional<QString>& icon = std::nullopt,
                                    const std::optional<QString>& id = std::nullopt, bool report = true);
  QFuture<void> updateCategory(const QString& id, const std::optional<QString>& name,
                               const std::optional<QString>& icon, bool clearIcon = false);
  QFuture<void> deleteCategory(const QString& id);
  // Fails with AlarmArgumentError("分类不存在") when the category is gone.
  QFuture<db::Category> duplicateCategory(const QString& id);
  QFuture<void> reorderCategories(const QStringList& ids);
  QFuture<void> moveCategory(const QString& id, int offset);

  // --- groups -------------------------------------------------------------------
  QFuture<std::optional<db::TaskGroup>> getGroup(const QString& id);
  QFuture<std::optional<db::TaskGroup>> getGroupByName(const QString& categoryId);
  db::WatchHandle watchGroups(const QString& categoryId, QObject* context,
                              OnRows<std::vector<db::TaskGroup>> onData);
  db::WatchHandle watchAllGroups(QObject* context, OnRows<std::vector<db::TaskGroup>> onData);
  // Reports "group_create" afterwards when `report` is true. Fails with
  // AlarmArgumentError("分类不存在") when the category is gone (nothing written).
  QFuture<db::TaskGroup> addGroup(const QString& categoryId, const QString& name,
                                  const std::optional<QString>& beforeGroupId = std::nullopt, bool report = true);
  QFuture<void> updateGroup(const QString& id, const QString& name);
  // Fails with AlarmArgumentError("分类不存在") when the category is gone (nothing written).
  QFuture<void> moveGroup(const QString& id, const QString& categoryId);
  // The "未分组" block of a category, as it is when written, to another category;
  // answers how many tasks. Fails with AlarmArgumentError("分类不存在") when the
  // target is gone (nothing written).
  QFuture<int> moveUngroupedTasks(const QString& fromCategoryId, const QString& toCategoryId);
  QFuture<void> moveGroupSort(const QString& id, int offset);
  QFuture<void> deleteGroup(const QString& id, bool deleteTasks, const std::optional<QString>& targetGroupId);

  // --- preset categories ----------------------------------------------------------
  // Adds the preset categories whose ids have no row yet; answers how many.
  QFuture<int> addMissingPresets();

  // Runs fn(AlarmStore&) on the worker (for operations composed elsewhere).
  template <class F>
  auto run(F fn) {
    const vorlenta::Clock* clock = clock_;
    return db_->run([fn = std::move(fn), clock](db::Executor& x) mutable {
      AlarmStore store(x, *clock);
      return fn(store);
    });
  }

 private:
  template <class Row, class Query>
  db::WatchHandle watchRows(Query query, QObject* context, OnRows<Row> onData);
  void report(const char* eventType);
  struct CloneOutcome;
  QFuture<CloneOutcome> cloneImages(std::vector<AlarmStore::CopySource> sources);
  void deleteCopiedImages(const QStringList& refs);

  std::shared_ptr<db::AppDatabase> db_;
  const vorlenta::Clock* clock_;
  std::shared_ptr<account::UsageEventSink> usage_;
  std::shared_ptr<AlarmMediaOps> media_;
};

// The argument error of duplicateCategory and of the writes into a task, category or
// group that is gone.
class AlarmArgumentError : public db::WriteRefused {
 public:
  using db::WriteRefused::WriteRefused;
};
inline constexpr const char* kCategoryGoneError = "分类不存在";
inline constexpr const char* kGroupGoneError = "分组不存在";
inline constexpr const char* kTaskGoneError = "任务不存在";

}  // namespace app::alarm
