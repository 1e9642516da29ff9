// AlarmStore: task details, task copies, the recycle bin and deletion for good.

#include "app/modules/alarm/data/alarm_store.h"

#include "app/modules/alarm/data/alarm_store_rows.h"
#include "app/modules/alarm/data/alarm_text.h"
#include "app/core/sync/media_release.h"

#include <QSet>

#include <algorithm>

namespace app::alarm {

using db::MediaRef;
using db::MediaRefsTable;
using db::PendingDeletesCompanion;
using db::Reminder;
using db::RemindersCompanion;
using db::RemindersTable;
using db::SqlParams;
using db::Task;
using db::TaskDetailsCompanion;
using db::TaskDetailsTable;
using db::TasksCompanion;
using store_rows::kById;
using store_rows::mark;

// Replaces detail and attachments together, so a caller changing one must pass the current value
// of the other. The change is flagged for sync through the task, by `markTaskPending`.
void AlarmStore::saveDetail(const QString& taskId, const QString& detail, const QString& attachments) {
  x_.transaction([&] {
    // The detail of a task deleted meanwhile is not written: it would outlive it.
    const auto task = getTask(taskId);
    if (!task || task->deletedAt) return;
    TaskDetailsCompanion c;
    c.taskId = taskId;
    c.detail = detail;
    c.attachments = attachments;
    c.updatedAt = nowSec();
    x_.upsert(c);
    markTaskPending(taskId);
  });
}

// No row gives an empty optional, which is different from a row whose detail is an empty text.
std::optional<QString> AlarmStore::getDetail(const QString& taskId) {
  auto row = x_.selectRow<TaskDetailsTable>(QStringLiteral("task_id = ?"), {taskId});
  if (!row) return std::nullopt;
  return row->detail;
}

// Without a row the result is an empty JSON array, so callers can parse it without a special case.
QString AlarmStore::getAttachments(const QString& taskId) {
  auto row = x_.selectRow<TaskDetailsTable>(QStringLiteral("task_id = ?"), {taskId});
  return row ? row->attachments : QStringLiteral("[]");
}

// Returns the matching ids in the order they were given. An empty needle matches nothing here,
// although `contains` would find it in every text.
QStringList AlarmStore::tasksWhoseDetailContains(const QStringList& taskIds, const QString& needle) {
  QStringList out;
  if (needle.isEmpty()) return out;
  // SQLite limits the number of bound parameters in a statement, so long lists are split: 950 ids
  // run as 400, 400 and 150.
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
                    // The search runs on the plain text taken out of the stored delta; a LIKE on
                    // the column would also hit its keys and attributes.
                    if (deltaPlainText(row.text(1)).contains(needle)) hits.insert(row.text(0));
                  });
    // Rows arrive in whatever order the database chooses, so the output is built by walking the
    // chunk again.
    for (const QString& id : chunk) {
      if (hits.contains(id)) out << id;
    }
  }
  return out;
}

// Copies the whole row and then overrides what must differ, so a column added to the table later
// is carried over unless it is reset here. The status and creation time stay those of the source.
// Callers check that the category and group are live.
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
      // Each reminder needs its own new id; keeping the old one would clash with the source's row.
      rc.id = newRowId();
      rc.taskId = newId;
      x_.insert(rc);
    }
    if (auto detail = x_.selectRow<TaskDetailsTable>(QStringLiteral("task_id = ?"), {src.id})) {
      TaskDetailsCompanion d;
      d.taskId = newId;
      // Uses the detail the caller prepared for this task, or the source's own text when there is
      // none.
      d.detail = cloned.value(src.id, detail->detail);
      d.updatedAt = detail->updatedAt;
      x_.insert(d);
    }
    return newId;
  });
}

// `now` is the task as it stands at this moment, not a time. It is read again inside the
// transaction because the caller's view may be out of date.
bool AlarmStore::duplicateTaskInPlace(const QString& taskId, const ClonedDetails& cloned) {
  return x_.transaction([&] {
    const auto now = getTask(taskId);
    if (!now || now->deletedAt || !liveCategory(now->categoryId)) return false;
    // If the group is gone but the category is live, the copy is still made, without a group.
    const std::optional<QString> group = now->groupId && liveGroup(*now->groupId) ? now->groupId : std::nullopt;
    duplicateTask(*now, now->categoryId, group, cloned);
    return true;
  });
}

// The optional is tested, not its value, so a previous status of 0 is honoured; a task without one
// becomes active. Whether the task is in the recycle bin is left to `restoreFromTrash`.
void AlarmStore::restoreFromDeleted(const QString& taskId) {
  auto task = getTask(taskId);
  setTaskStatus(taskId, task && task->prevStatus ? *task->prevStatus : task_status::active);
}

namespace {

// The bin is a status; `deletedAt` marks a task that is gone for good and can no longer be
// restored.
bool inTrash(const std::optional<Task>& t) { return t && !t->deletedAt && t->status == task_status::recycled; }

}  // namespace

bool AlarmStore::restoreFromTrash(const QString& taskId) {
  return x_.transaction([&] {
    if (!inTrash(getTask(taskId))) return false;
    restoreFromDeleted(taskId);
    return true;
  });
}

// An empty optional means the task was not in the bin and nothing happened; an empty list means it
// was purged and left no files to remove.
std::optional<MediaFiles> AlarmStore::purgeFromTrash(const QString& taskId) {
  return x_.transaction([&]() -> std::optional<MediaFiles> {
    if (!inTrash(getTask(taskId))) return std::nullopt;
    return permanentlyDeleteTask(taskId);
  });
}

QStringList AlarmStore::taskIdsWithStatus(int64_t status) {
  QStringList ids;
  x_.forEachRow(QStringLiteral("SELECT id FROM tasks WHERE status = ? AND deleted_at IS NULL"), {status},
                [&](const db::StatementRow& row) { ids << row.text(0); });
  return ids;
}

// Looks in media references, details of other live tasks, live documents and live phrases. The
// text checks look for a substring, so a reference contained in a longer one counts as used, which
// errs on the side of keeping the file.
bool AlarmStore::usedElsewhere(const QString& ref, const QString& taskId) {
  if (ref.isEmpty()) return false;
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
  MediaFile f{store, ref};
  if (!ref.isEmpty() && std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
}

}  // namespace

// Nothing is removed here: files are just added to the list.
void AlarmStore::deleteImagesInDelta(const QString& taskId, const QString& detail, MediaFiles& files) {
  for (const QString& ref : imageRefsInDelta(detail)) {
    if (!usedElsewhere(ref, taskId)) addFile(files, MediaFile::Store::image, ref);
  }
}

// Must run while the task's detail and media rows still exist, since both are read to decide what
// can go.
void AlarmStore::enqueueMediaDeletesForTask(const QString& taskId, MediaFiles& files) {
  QSet<QString> images;
  QString attachments;
  if (auto detail = x_.selectRow<TaskDetailsTable>(QStringLiteral("task_id = ?"), {taskId})) {
    for (const QString& ref : imageRefsInDelta(detail->detail)) images.insert(ref);
    attachments = detail->attachments;
  }
  // Tells whether the task's own detail or attachments still name a reference;
  // `purgeDeletesServerCopy` uses it in its decision.
  auto named = [&](const QString& ref) { return images.contains(ref) || attachments.contains(ref); };
  for (const MediaRef& m : x_.selectRows<MediaRefsTable>(QStringLiteral("task_id = ?"), {taskId})) {
    if (m.serverRef && !m.serverRef->isEmpty() && !usedElsewhere(*m.serverRef, taskId)) {
      if (sync::purgeDeletesServerCopy(m, named)) {
        PendingDeletesCompanion p;
        p.serverRef = *m.serverRef;
        p.kind = m.kind;
        // A reference that is already queued is left alone instead of failing the transaction.
        x_.insert(p, db::InsertMode::OrIgnore);
      }
      // The server reference is listed for both stores, whatever the kind of the row, while the
      // local reference below goes to the one store its kind calls for.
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

// Removes the details, reminders and media references but keeps the task row as a tombstone, so
// that sync can pass the deletion on. The returned files are left for the caller to remove.
MediaFiles AlarmStore::permanentlyDeleteTask(const QString& taskId) {
  MediaFiles files;
  x_.transaction([&] {
    const int64_t now = nowSec();
    // Comes before the rows are deleted, and also finds images that are named in the text but have
    // no media reference row.
    if (auto detail = x_.selectRow<TaskDetailsTable>(QStringLiteral("task_id = ?"), {taskId})) {
      deleteImagesInDelta(taskId, detail->detail, files);
    }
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

}  // namespace app::alarm
