#pragma once
// The task editor's working values and their saving, without widgets.
//
// Full view: save() validates, writes a new task whole, and of a stored task only the
// fields, time points and detail changed in this editor, once (a second save while one
// runs is dropped, so a double press creates one task), and reports saved(). While it
// is open the full view follows its stored task, time points and detail as the compact
// one does: what was not changed here shows the stored values, so "保存" never puts
// back what was read when it opened (a pulled title, a snooze). A save, once started, writes all of it also when the session goes
// away meanwhile; only its reports need the session. Compact view: every change is
// saved by itself 400 ms (task fields) or 800 ms (detail) after the last one;
// dispose() flushes what is pending. A compact save writes only the fields changed in
// this editor, and a newer row of the task refreshes the fields not changed here, so a
// stale compact editor never reverts a change made elsewhere (priority from the task
// menu, a snooze). The compact view follows the stored detail the same way: a detail
// written elsewhere (the full view's "保存") replaces the shown one unless the detail
// has edits here that are not yet written. Saves of one task run one after another, also across editors.
// A save of the time points is planned in its own transaction on the rows stored then:
// it deletes only rows this editor has read (a point added elsewhere meanwhile stays),
// rewrites only rows changed here, and writes nothing into a task deleted elsewhere;
// the full save then fails with "任务不存在" (saveRefused) instead of closing as saved.
// A task moved to the recycle bin while an editor is open on it keeps what was edited:
// the saves write it into the task in the bin (restoring the task brings it back); the
// full save then reports savedIntoBin instead of saved, and binChanged lets the views
// follow the task's status (the compact view takes no edits while the task is there).
// When the program quits or the account changes, a compact session saves what is
// pending at once (PendingSaves), and every save under way is awaited before the
// database closes; a full view writes only on save().

#include "app/core/foundation/pending_saves.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/editing/detail_media.h"
#include "app/modules/alarm/editing/editor_values.h"
#include "app/modules/alarm/editing/reminder_write_plan.h"
#include "app/modules/alarm/editing/time_points.h"
#include "app/modules/alarm/models/repeat_rule.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace app::richdoc {
class DeltaImageStore;
}

namespace app::alarm::editing {

// A task editor on a task in the recycle bin: its note, and the full save's word that
// the changes were kept with the task in the bin.
inline constexpr const char* kTaskInBinNote = "任务在回收站中";
inline constexpr const char* kTaskInBinSaved = "任务在回收站中，修改已随任务保存";

// What opens the editor: a task, or the initial values of a new one.
struct TaskEditorRequest {
  std::optional<db::Task> task;
  std::optional<QString> initialCategoryId;
  std::optional<QString> initialIcon;
  int64_t initialPriority = 0;
  std::optional<QString> initialGroupId;
  std::optional<QString> initialExecPath;
  std::optional<QString> initialExecDisplayName;
};

struct TaskEditorValues {
  QString title;
  std::optional<QString> icon;
  int64_t priority = 0;
  std::optional<QString> alarmSound;  // none: the default sound
  int64_t alarmSoundRepeat = 0;
  QString categoryId;
  std::optional<QString> groupId;
  QString shutdownAction = QStringLiteral("shutdown");
  std::optional<QString> execPath;
  ExecSettings exec;
  RepeatRule rule;
};

// Parts of the values, to mark what an edit changed.
enum EditorField : unsigned {
  kTitle = 1u << 0,
  kIcon = 1u << 1,
  kPriority = 1u << 2,
  kSound = 1u << 3,
  kCategory = 1u << 4,
  kGroup = 1u << 5,
  kShutdown = 1u << 6,
  kExec = 1u << 7,
  kRule = 1u << 8,
  kTimePoints = 1u << 9,
};

// The fields of updateTask for the marked parts.
TaskChanges taskChangesFor(const TaskEditorValues& v, unsigned fields);
NewTask newTaskFor(const TaskEditorValues& v, const QString& trimmedTitle);
// Writes the time points of the rule's current type, planned in the write's transaction
// on the reminders stored then (only rows in `read` are deleted); fails with
// AlarmArgumentError(kTaskGoneError) when the task is gone (nothing written).
QFuture<WrittenReminders> writeTimePoints(std::shared_ptr<AlarmDao> dao, const QString& taskId, const RepeatRule& rule,
                                          const TimePointList& rows, const ReadTimePoints& read);

class TaskEditorSession : public QObject {
  Q_OBJECT

 public:
  struct Options {
    std::shared_ptr<richdoc::DeltaImageStore> imageStore;  // nullptr: details pass unconverted
    // Media of the detail (server references, attachment files, registration); see DetailMedia.
    std::function<QFuture<QMap<QString, QString>>()> serverRefs;
    std::function<QFuture<bool>(const QString& ref, const QByteArray& bytes)> saveAttachment;
    RegisterTaskMedia registerTaskMedia;
    int taskSaveDelayMs = 400;
    int detailSaveDelayMs = 800;
  };

  TaskEditorSession(std::shared_ptr<AlarmDao> dao, const TaskEditorRequest& request, bool compact, Options options,
                    QObject* parent = nullptr);
  TaskEditorSession(std::shared_ptr<AlarmDao> dao, const TaskEditorRequest& request, bool compact,
                    QObject* parent = nullptr)
      : TaskEditorSession(std::move(dao), request, compact, Options{}, parent) {}
  ~TaskEditorSession() override;

  bool compact() const { return compact_; }
  std::optional<QString> taskId() const { return taskId_; }
  const TaskEditorValues& values() const { return values_; }
  const std::optional<db::Task>& task() const { return task_; }
  // The stored task is in the recycle bin (as last read).
  bool inBin() const;

  // An edit of the form: applies it and schedules the save of the marked fields.
  void change(unsigned fields, const std::function<void(TaskEditorValues&)>& edit);
  // The same edit without a save of its own: it reaches the task with the next save.
  void changeWithoutSave(unsigned fields, const std::function<void(TaskEditorValues&)>& edit);
  // Time points of the rule's current type and their edits (each schedules a save).
  const TimePointList& timePoints() const { return currentTimePoints(timePoints_, values_.rule); }
  bool timePointsLoaded() const { return timePointsLoaded_; }
  bool intervalAddDisabled() const { return editing::intervalAddDisabled(timePoints_, values_.rule); }
  bool addTimePoint(const TimePointResult& result, const QString& name);
  void editTimePoint(const QString& id, const TimePointResult& result);
  void deleteTimePoint(const QString& id);

  bool titleMissing() const { return titleMissing_; }
  bool changed() const { return changed_; }

  // The detail: loaded once; `detailText` is the editor form, "[{"insert":"\n"}]" at least.
  // A stored detail that is not a list of operations opens empty and stays stored as it
  // is until the user edits the detail text.
  bool detailLoaded() const { return detailLoaded_; }
  QString detailText() const { return detailText_; }
  QString attachmentsJson() const { return media::AttachmentItem::listToJson(attachments_); }
  const QList<media::AttachmentItem>& attachments() const { return attachments_; }
  // The attachment list changed in the detail editor (a copy is kept); a detail save follows.
  void setAttachments(const QList<media::AttachmentItem>& attachments);
  // Where the current detail text is read at a save (the rich-text editor).
  void setDetailSource(std::function<std::optional<QString>()> source) { detailSource_ = std::move(source); }
  // The user edited the detail text (from the editor's change signal).
  void detailChanged();

  // A newer row of the same task: fields not changed here (nor being written) take its values.
  // The full view calls it itself for every newer stored row (storedTaskFollowed).
  void refreshFromStored(const db::Task& task);

  // Full save. Answers false when nothing was written (title missing, already saving).
  bool save();
  bool saving() const { return saving_; }
  // Compact view: runs pending saves now (before the full view opens); answers when done.
  QFuture<void> flush();
  // Compact view: stops the timers and starts what is pending; called once before the
  // owner goes away.
  void dispose();

  bool taskSavePending() const { return taskTimer_.isActive(); }
  bool detailSavePending() const { return detailTimer_.isActive(); }

 signals:
  void valuesChanged();
  void timePointsChanged();
  void detailLoadedChanged();
  // Compact view: the stored detail changed elsewhere and replaced detailText() and
  // attachments(); the detail's editor shows them anew.
  void detailReloaded();
  // Full view: a newer stored row of the task was taken (refreshFromStored).
  void storedTaskFollowed();
  void titleMissingChanged(bool missing);
  void saved(const QString& taskId);
  // Full save: everything was written, but the task is in the recycle bin now.
  void savedIntoBin(const QString& taskId);
  // The stored task went into the recycle bin or came out of it.
  void binChanged(bool inBin);
  // Full save: a row it names was gone (the task deleted elsewhere, "任务不存在"; the
  // category or group chosen, "分类不存在" / "分组不存在"); the message for the user.
  // saveFailed follows, as for every failure.
  void saveRefused(const QString& message);
  void saveFailed(const QString& error);

 private:
  void scheduleTaskSave(unsigned fields);
  QFuture<void> startCompactTaskSave();
  QFuture<void> startCompactDetailSave();
  void loadDetail();
  // Compact view: the detail row as stored, followed once the detail is loaded: on a
  // change the stored detail is read and, when it differs from the shown one and the
  // detail has no edits here, shown (reloadDetail).
  void watchDetail();
  void followStoredDetail();
  void reloadDetail(const AlarmDao::StoredDetail& row);
  void markDetailDirty();
  // The detail text a save writes: the kept stored text while the user has not edited
  // it, otherwise the editor's document.
  std::optional<QString> detailToWrite() const;
  void watchTimePoints();
  // The stored time points become the current type's list (what the editor read).
  void showStoredPoints(const std::vector<db::Reminder>& rows);
  // After a save: a stored list that came while edits or saves held the list is read
  // afresh and shown, unless the time points have edits here again.
  void followStoredPoints();
  // A time-point write ended: what it wrote is known, added rows take their stored ids.
  void pointsWritten(const WrittenReminders& written, const TimePointList& rows);
  TimePointList withStoredIds(TimePointList rows) const;
  void afterCompactSave();
  // The end of a compact save: success may clear the changed mark; a failure is logged
  // after `failure`, and `keepChanged` marks what was not saved as changed again;
  // `ended` runs after either.
  QFuture<void> settleCompactSave(QFuture<void> done, QObject* ctx, const QString& failure,
                                  std::function<void(TaskEditorSession&)> keepChanged,
                                  std::function<void(TaskEditorSession&)> ended);

  std::shared_ptr<AlarmDao> dao_;
  Options options_;
  bool compact_ = false;
  std::optional<db::Task> task_;
  std::optional<QString> taskId_;
  TaskEditorValues values_;
  TimePointLists timePoints_;
  bool timePointsLoaded_ = false;
  db::WatchHandle remindersWatch_;
  db::WatchHandle taskWatch_;  // full view: the stored task
  unsigned dirty_ = 0;  // fields changed here and not yet saved
  bool changed_ = false;
  bool titleMissing_ = false;
  bool saving_ = false;
  bool disposed_ = false;
  bool detailLoaded_ = false;
  bool detailDirty_ = false;
  bool detailEdited_ = false;
  std::optional<QString> keptDetail_;  // the stored detail when it is unreadable
  // The stored detail the editor shows (as loaded, reloaded or written here); another
  // one is taken while the detail has no edits of its own.
  std::optional<AlarmDao::StoredDetail> shownDetail_;
  bool detailMissed_ = false;  // a change came while the detail had edits of its own
  db::WatchHandle detailWatch_;
  int detailWrites_ = 0;          // compact detail saves under way
  quint64 detailGeneration_ = 0;  // counts edits and reads: an overtaken reload is dropped
  unsigned inFlight_ = 0;         // fields of the compact task saves under way
  int taskWrites_ = 0;
  std::vector<db::Reminder> storedPoints_;  // the newest stored time points
  ReadTimePoints readPoints_;               // what the time points' saves may delete or rewrite
  QHash<QString, QString> addedIds_;        // "tmp_" id → the stored row it became
  bool pointsMissed_ = false;               // a stored list came while the list was held
  QString detailText_ = QStringLiteral("[]");
  QList<media::AttachmentItem> attachments_;
  DetailMedia detailMedia() const;
  std::function<std::optional<QString>()> detailSource_;
  QTimer taskTimer_;
  QTimer detailTimer_;
  int running_ = 0;
  PendingSaves::Registration quitFlush_;
};

}  // namespace app::alarm::editing
