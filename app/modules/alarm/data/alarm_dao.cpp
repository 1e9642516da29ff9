/*
 * Offers the stored tasks, reminders, categories and groups to callers as futures and as watches
 * over one shared database. A one-off operation is a job handed to run, which gives it an
 * AlarmStore; continuations then turn a missing category, group or task into an
 * AlarmArgumentError, report usage or queue media files for deletion. Watches go through
 * watchRows, which builds a store for each run of the query. Copying a task or a category takes
 * three stages: read the sources, copy their images one by one outside the database job, then
 * write the copy with the new references. If that write fails or finds its target gone, the images
 * stored for it are queued for deletion.
 */
#include "app/modules/alarm/data/alarm_dao.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/error_hooks.h"
#include "app/modules/alarm/data/alarm_text.h"
#include "common/futures.h"

#include <QPromise>

namespace app::alarm {

using db::Category;
using db::Reminder;
using db::Task;
using db::TaskGroup;
using CopySource = AlarmStore::CopySource;

// What cloneImages hands to the write that follows. A task whose detail is absent or has no images
// gets no entry in details.
struct AlarmDao::CloneOutcome {
  ClonedDetails details;
  // Kept apart from the details so that deleteCopiedImages can drop these images when the copy is
  // not written.
  QStringList newRefs;  // every image stored for the copy
};

namespace {

// Copies the images of the details one after the other.
struct CloneState {
  // One source task with images. newRefs runs parallel to refs, and an empty entry means the old
  // reference stays: refs a, b, c with a failed copy of b end as a2, "", c2.
  struct Item {
    QString taskId;
    QString detail;
    QStringList refs;
    QStringList newRefs;
  };
  // Filled before the first step and not resized while steps run, so references into it stay
  // valid.
  std::vector<Item> items;
  // Together with ref this is the cursor of the copy under way. It moves on only once that copy
  // has ended, so a continuation can still use it to find the slot it has to fill.
  size_t item = 0;
  qsizetype ref = 0;
  // Lives in the shared state, so the steps still to come can finish it after cloneImages has
  // returned.
  QPromise<QStringList> done;  // unused result; finishes the clone
};

// Carries a failure as a value next to the files gathered before it. An exception leaving the job
// would lose that list.
struct PurgeOutcome {
  int count = 0;
  MediaFiles files;
  std::optional<db::DbError> error;
};

// The operations that only run one AlarmStore member on the worker, with copies of
// their arguments, and answer its result.
template <class R, class... P, class... A>
QFuture<R> forward(AlarmDao* dao, R (AlarmStore::*op)(P...), const A&... args) {
  // The arguments are captured by value because the job runs after the caller's references may be
  // gone. Default arguments are not part of a member pointer's type, so callers must pass each
  // argument of the member.
  return dao->run([op, args...](AlarmStore& s) { return (s.*op)(args...); });
}

// Throws the argument error of a write whose category or group was gone.
void throwIfGone(TaskWrite w) {
  // Called inside continuations, where the throw becomes the failure of the returned future. Other
  // values of TaskWrite return normally.
  if (w == TaskWrite::categoryGone) throw AlarmArgumentError(kCategoryGoneError);
  if (w == TaskWrite::groupGone) throw AlarmArgumentError(kGroupGoneError);
}

}  // namespace

// A null clock falls back to the system clock, so clock_ is never null afterwards. It is a plain
// pointer, and a clock passed in must outlive the DAO and the jobs that hold it. usage_ and media_
// may be null and are tested before use.
AlarmDao::AlarmDao(std::shared_ptr<db::AppDatabase> db, Services services, QObject* parent)
    : QObject(parent),
      db_(std::move(db)),
      clock_(services.clock ? services.clock : &vorlenta::Clock::system()),
      usage_(std::move(services.usage)),
      media_(std::move(services.media)) {
  // The constructor does not wait for the indexes. A failure is only logged, and the DAO goes on
  // without them.
  vorlenta::futures::logFailure(db_->run([](db::Executor& x) { AlarmStore::ensureIndexes(x); }), this,
                                [](const QString& error) {
                                  dlog(QStringLiteral("[alarm] creating the reminder indexes failed: ") + error);
                                });
}

AlarmDao::~AlarmDao() = default;

// Called once a write has succeeded. Whatever the usage service throws is caught here, because
// otherwise the caller's future would fail although the data is already stored.
void AlarmDao::report(const char* eventType) {
  if (!usage_) return;
  try {
    usage_->report(QString::fromLatin1(eventType));
  } catch (...) {
    dlog(QStringLiteral("[alarm] usage report failed: ") + errorText(std::current_exception()));
  }
}

// Runs the query with a store built on the executor of that run and passes the rows to onData. A
// failed query is only logged; the callback hears nothing of it.
template <class Rows, class Query>
db::WatchHandle AlarmDao::watchRows(Query query, QObject* context, OnRows<Rows> onData) {
  // Copied to a local so that the query captures the clock and not the DAO, whose members it then
  // never touches.
  const vorlenta::Clock* clock = clock_;
  return db_->watch(
      [query = std::move(query), clock](db::Executor& x) {
        AlarmStore store(x, *clock);
        return query(store);
      },
      context, [onData = std::move(onData)](const Rows& rows) { onData(rows); },
      [](const db::DbError& e) { dlog(QStringLiteral("[alarm] watched query failed: ") + e.message()); });
}

// --- tasks ----------------------------------------------------------------------------

db::WatchHandle AlarmDao::watchTasks(QObject* context, OnRows<std::vector<Task>> onData) {
  return watchRows<std::vector<Task>>([](AlarmStore& s) { return s.liveTasks(); }, context, std::move(onData));
}

db::WatchHandle AlarmDao::watchTask(const QString& id, QObject* context, OnRows<std::optional<Task>> onData) {
  return watchRows<std::optional<Task>>([id](AlarmStore& s) { return s.getTask(id); }, context, std::move(onData));
}

// The task and its optional reminder are written in one job. A category or group that is gone
// fails the future before anything is reported, so usage counts stored tasks only.
QFuture<Task> AlarmDao::addTaskWithReminder(const NewTask& task, const std::optional<AlarmStore::NewReminder>& reminder) {
  return run([task, reminder](AlarmStore& s) { return s.addTaskWithReminder(task, reminder); })
      | vorlenta::futures::then(this, [this, withReminder = reminder.has_value()](std::pair<TaskWrite, std::optional<Task>> out) {
        throwIfGone(out.first);
        report(kUsageTaskCreate);
        if (withReminder) report(kUsageReminderCreate);
        // Relies on the store answering a task whenever the write is neither categoryGone nor
        // groupGone.
        return *out.second;
      });
}

// This store call answers the task itself and no TaskWrite, so there is no gone check here, unlike
// in addTaskWithReminder.
QFuture<Task> AlarmDao::addTask(const NewTask& task) {
  return run([task](AlarmStore& s) { return s.addTask(task); }) | vorlenta::futures::then(this, [this](Task t) {
    report(kUsageTaskCreate);
    return t;
  });
}

// The continuation takes no context object because it uses no member of the DAO; it only turns the
// result into an error or success.
QFuture<void> AlarmDao::updateTask(const QString& id, const TaskChanges& changes) {
  return forward(this, &AlarmStore::updateTask, id, changes) | vorlenta::futures::then([](TaskWrite w) { throwIfGone(w); });
}

QFuture<void> AlarmDao::setTaskStatus(const QString& id, int64_t status) {
  return forward(this, &AlarmStore::setTaskStatus, id, status);
}

QFuture<bool> AlarmDao::setTaskStatusFrom(const QString& id, int64_t expected, int64_t status) {
  return forward(this, &AlarmStore::setTaskStatusFrom, id, expected, status);
}

QFuture<AlarmStore::SystemRun> AlarmDao::takeSystemRun(const AlarmStore::ShownFire& shown) {
  return forward(this, &AlarmStore::takeSystemRun, shown);
}

// Watches through checkSystemRun and not takeSystemRun. A watched query can run many times, so it
// must not be swapped for the call that takes the run.
db::WatchHandle AlarmDao::watchSystemRun(const AlarmStore::ShownFire& shown, QObject* context,
                                         OnRows<AlarmStore::SystemRun> onData) {
  return watchRows<AlarmStore::SystemRun>([shown](AlarmStore& s) { return s.checkSystemRun(shown); }, context,
                                          std::move(onData));
}

// The store's bool is dropped, so a caller cannot tell from the future which answer it gave; only
// a thrown error shows.
QFuture<void> AlarmDao::togglePin(const QString& id, bool pinned) {
  return forward(this, &AlarmStore::togglePin, id, pinned) | vorlenta::futures::then([](bool) {});
}

QFuture<std::optional<Task>> AlarmDao::getTask(const QString& id) {
  return forward(this, &AlarmStore::getTask, id);
}

QFuture<void> AlarmDao::markTaskPending(const QString& id) {
  return forward(this, &AlarmStore::markTaskPending, id);
}

// --- reminders ------------------------------------------------------------------------

QFuture<std::optional<Reminder>> AlarmDao::getReminder(const QString& id) {
  return forward(this, &AlarmStore::getReminder, id);
}

QFuture<std::vector<Reminder>> AlarmDao::getAllReminders() {
  return forward(this, &AlarmStore::allReminders);
}

QFuture<std::vector<Reminder>> AlarmDao::getDueReminders(int64_t nowSec) {
  return forward(this, &AlarmStore::dueReminders, nowSec);
}

db::WatchHandle AlarmDao::watchReminders(const QString& taskId, QObject* context,
                                         OnRows<std::vector<Reminder>> onData) {
  return watchRows<std::vector<Reminder>>([taskId](AlarmStore& s) { return s.remindersOfTask(taskId); }, context,
                                          std::move(onData));
}

db::WatchHandle AlarmDao::watchAllReminders(QObject* context, OnRows<std::vector<Reminder>> onData) {
  return watchRows<std::vector<Reminder>>([](AlarmStore& s) { return s.allRemindersBySort(); }, context,
                                          std::move(onData));
}

// An empty answer from the store means the task is gone. It becomes an error before the usage
// report and before the value is read.
QFuture<Reminder> AlarmDao::addReminder(const QString& taskId, const QString& time, int64_t advance,
                                        const QString& name) {
  return run([=](AlarmStore& s) { return s.addReminder(taskId, time, advance, name); })
      | vorlenta::futures::then(this, [this](std::optional<Reminder> r) {
        if (!r) throw AlarmArgumentError(kTaskGoneError);
        report(kUsageReminderCreate);
        return *r;
      });
}

// The planner is run by the store inside the job, so what it captures must be usable there and
// stay valid until then.
QFuture<WrittenReminders> AlarmDao::writeReminders(const QString& taskId, AlarmStore::ReminderPlanner plan) {
  return run([taskId, plan = std::move(plan)](AlarmStore& s) { return s.writeReminders(taskId, plan); })
      | vorlenta::futures::then(this, [this](std::optional<WrittenReminders> written) {
        if (!written) throw AlarmArgumentError(kTaskGoneError);
        // One report for each added reminder: a plan with two adds and one write of another kind
        // reports twice.
        for (const ReminderWrite& w : written->plan.writes) {
          if (w.kind == ReminderWrite::Kind::add) report(kUsageReminderCreate);
        }
        return *written;
      });
}

QFuture<void> AlarmDao::updateReminder(const QString& id, const QString& time, int64_t advance, const QString& name) {
  return forward(this, &AlarmStore::updateReminder, id, time, advance, name);
}

QFuture<void> AlarmDao::deleteReminder(const QString& id) {
  return forward(this, &AlarmStore::deleteReminder, id);
}

QFuture<void> AlarmDao::snoozeReminder(const QString& id, int64_t minutes, std::optional<int64_t> firedAt) {
  return forward(this, &AlarmStore::snoozeReminder, id, minutes, firedAt);
}

// The empty optional has to be spelled out for the member pointer. advanceFiredReminder passes the
// fire time it was shown instead.
QFuture<void> AlarmDao::advanceReminder(const QString& id) {
  return forward(this, &AlarmStore::advanceReminder, id, std::optional<int64_t>());
}

// Reading the task and advancing the reminder share one job. The reminder is advanced even when
// the task is not found, in which case the answer is empty.
QFuture<std::optional<Task>> AlarmDao::advanceFiredReminder(const Reminder& reminder) {
  return run([reminder](AlarmStore& s) {
    // Read before the advance, so the caller gets the task as it stood when the reminder fired.
    std::optional<Task> task = s.getTask(reminder.taskId);
    s.advanceReminder(reminder.id, reminder.nextFireAt);
    return task;
  });
}

QFuture<void> AlarmDao::recomputeTaskNextFire(const QString& taskId) {
  return forward(this, &AlarmStore::recomputeTaskNextFire, taskId);
}

QFuture<void> AlarmDao::recomputeAllNextFire() {
  return forward(this, &AlarmStore::recomputeAllNextFire);
}

// --- details, copies, recycle bin, deletion ----------------------------------------------

QFuture<void> AlarmDao::saveDetail(const QString& taskId, const QString& detail, const QString& attachments) {
  return forward(this, &AlarmStore::saveDetail, taskId, detail, attachments);
}

// Returns the write without running it, for a caller that has its own executor. The function holds
// copies of the texts and the clock pointer but not the DAO, so only the clock has to outlive it.
std::function<void(db::Executor&)> AlarmDao::detailWrite(const QString& taskId, const QString& detail,
                                                         const QString& attachments) const {
  const vorlenta::Clock* clock = clock_;
  return [=](db::Executor& x) { AlarmStore(x, *clock).saveDetail(taskId, detail, attachments); };
}

// Detail and attachments are read in the same run of the query, so the callback gets them as a
// pair and not in two separate calls.
db::WatchHandle AlarmDao::watchDetail(const QString& taskId, QObject* context, OnRows<StoredDetail> onData) {
  return watchRows<StoredDetail>(
      [taskId](AlarmStore& s) { return StoredDetail{s.getDetail(taskId), s.getAttachments(taskId)}; }, context,
      std::move(onData));
}

QFuture<std::optional<QString>> AlarmDao::getDetail(const QString& taskId) {
  return forward(this, &AlarmStore::getDetail, taskId);
}

QFuture<QString> AlarmDao::getAttachments(const QString& taskId) {
  return forward(this, &AlarmStore::getAttachments, taskId);
}

QFuture<QStringList> AlarmDao::tasksWhoseDetailContains(const QStringList& taskIds, const QString& needle) {
  return forward(this, &AlarmStore::tasksWhoseDetailContains, taskIds, needle);
}

namespace {

// Starts at most one image copy and returns; its continuation moves the cursor and calls this
// again. The loop itself only steps over finished items and over copies that fail to start. The
// shared state stays alive through the continuation's capture, and since one step runs at a time
// it needs no lock.
void cloneStep(AlarmDao* dao, std::shared_ptr<AlarmMediaOps> media, std::shared_ptr<CloneState> st) {
  while (st->item < st->items.size()) {
    CloneState::Item& item = st->items[st->item];
    // This item's references are used up, so the cursor goes to the first reference of the next
    // one. With items of 2 and 1 images it runs (0,0), (0,1), (0,2), then (1,0), (1,1) and ends at
    // item 2.
    if (st->ref >= item.refs.size()) {
      ++st->item;
      st->ref = 0;
      continue;
    }
    const QString ref = item.refs.at(st->ref);
    QFuture<std::optional<QString>> copy;
    try {
      copy = media->copyImage(ref);
    } catch (...) {
      dlog(QStringLiteral("[alarm] copying image %1 failed: %2").arg(ref, errorText(std::current_exception())));
      // A copy that could not start leaves its slot empty. Without this step the loop would try
      // the same image for ever.
      ++st->ref;
      continue;
    }
    // Takes the future and not its value, so it also runs after a failure and one bad image does
    // not stop the rest.
    copy | vorlenta::futures::then(dao, [dao, media, st, ref](QFuture<std::optional<QString>> f) {
      CloneState::Item& it = st->items[st->item];
      try {
        if (f.resultCount() > 0) {
          // An empty answer leaves the slot empty, which has the same effect as a failed copy.
          if (std::optional<QString> newRef = f.result()) it.newRefs[st->ref] = *newRef;
        } else {
          f.waitForFinished();  // rethrows a failure
        }
      } catch (...) {
        // The copy keeps the old reference; deleting either task spares a file that
        // the other still uses.
        dlog(QStringLiteral("[alarm] copying image %1 failed: %2").arg(ref, errorText(std::current_exception())));
      }
      // Reached on success and on failure alike; the cursor must move before the next step, or the
      // same image would be copied again.
      ++st->ref;
      cloneStep(dao, media, st);
    });
    return;
  }
  // The continuation in cloneImages takes a value, so a result has to be added before finishing,
  // even though nobody reads it.
  st->done.addResult(QStringList());
  st->done.finish();
}

}  // namespace

// Collects the image references of each source, has cloneStep copy them, then builds the rewritten
// details. Failed copies do not fail the future: with refs a, b, c and b failing, the detail gets
// a2, b, c2 and newRefs holds a2 and c2.
QFuture<AlarmDao::CloneOutcome> AlarmDao::cloneImages(std::vector<CopySource> sources) {
  auto st = std::make_shared<CloneState>();
  for (const CopySource& src : sources) {
    if (!src.detail) continue;
    const QStringList refs = imageRefsInDelta(*src.detail);
    if (refs.isEmpty()) continue;
    // One empty slot for each reference up front, since cloneStep writes by index.
    st->items.push_back(CloneState::Item{src.task.id, *src.detail, refs, QStringList(refs.size(), QString())});
  }
  st->done.start();
  QFuture<QStringList> done = st->done.future();
  if (media_) {
    cloneStep(this, media_, st);
  } else {
    // With no items the outcome has no details and no new references, so there is nothing to undo
    // later.
    st->items.clear();  // without a media store the copy keeps the references
    st->done.addResult(QStringList());
    st->done.finish();
  }
  return done | vorlenta::futures::then(this, [st](QStringList) {
    CloneOutcome out;
    for (const CloneState::Item& item : st->items) {
      out.details.insert(item.taskId, replaceImageRefsInDelta(item.detail, item.newRefs));
      for (const QString& r : item.newRefs) {
        // Empty slots stand for images that still belong to the source. They must stay out of this
        // list, which is used for deletion.
        if (!r.isEmpty()) out.newRefs << r;
      }
    }
    return out;
  });
}

// Takes only references made by cloneImages for a copy that was not written. Passing references of
// a stored detail would delete pictures still in use.
void AlarmDao::deleteCopiedImages(const QStringList& refs) {
  if (!media_ || refs.isEmpty()) return;
  MediaFiles files;
  for (const QString& r : refs) files.push_back(MediaFile{MediaFile::Store::image, r});
  media_->queueDelete(files);
}

// Reads the task and its detail, copies the images, then writes the copy. A task missing at the
// start or at the write is no error: the future simply succeeds, whereas duplicateCategory throws
// in that case.
QFuture<void> AlarmDao::duplicateTask(const QString& taskId) {
  auto sources = run([taskId](AlarmStore& s) {
    std::vector<CopySource> v;
    if (auto t = s.getTask(taskId)) v.push_back(CopySource{*t, s.getDetail(taskId)});
    return v;
  });
  return sources
      | vorlenta::futures::then(this,
            [this](std::vector<CopySource> v) -> QFuture<void> {
              if (v.empty()) return QtFuture::makeReadyFuture();
              // Copied out before the sources are moved into cloneImages, which leaves v without
              // its contents.
              const Task task = v.front().task;
              return cloneImages(std::move(v))
                  | vorlenta::futures::then(this,
                        [this, task](CloneOutcome c) -> QFuture<void> {
                          // The copy goes where the task is now: it is read again in the
                          // write (a task or category gone meanwhile is not copied, and the
                          // pictures copied for it go; a group gone meanwhile leaves the
                          // copy ungrouped).
                          return run([task, details = c.details](AlarmStore& s) {
                                   return s.duplicateTaskInPlace(task.id, details);
                                 })
                              | vorlenta::futures::then(this, [this, refs = c.newRefs](QFuture<bool> written) {
                                bool copied = false;
                                try {
                                  // result() rethrows a failed write. That is why the continuation
                                  // takes the future: the copied images must be dropped in that
                                  // case too, and the error then passed on.
                                  copied = written.result();
                                } catch (...) {
                                  deleteCopiedImages(refs);
                                  throw;
                                }
                                if (!copied) deleteCopiedImages(refs);
                              });
                        })
                  | vorlenta::futures::unwrap();
            })
      | vorlenta::futures::unwrap();
}

QFuture<void> AlarmDao::restoreFromDeleted(const QString& taskId) {
  return forward(this, &AlarmStore::restoreFromDeleted, taskId);
}

QFuture<bool> AlarmDao::restoreFromTrash(const QString& taskId) {
  return forward(this, &AlarmStore::restoreFromTrash, taskId);
}

// An empty optional means nothing was purged and answers false. An empty file list still answers
// true, as the task had no media. Files are queued only after the job has answered, so a failed
// purge removes none.
QFuture<bool> AlarmDao::purgeFromTrash(const QString& taskId) {
  return run([taskId](AlarmStore& s) { return s.purgeFromTrash(taskId); })
      | vorlenta::futures::then(this, [this](std::optional<MediaFiles> files) {
        if (media_ && files && !files->empty()) media_->queueDelete(*files);
        return files.has_value();
      });
}

// The ids are read first and then recycled one by one in the same job. The answer is the number of
// ids found, 0 when no task has that status.
QFuture<int> AlarmDao::moveTasksByStatusToDeleted(int64_t status) {
  return run([status](AlarmStore& s) {
    const QStringList ids = s.taskIdsWithStatus(status);
    for (const QString& id : ids) s.setTaskStatus(id, task_status::recycled);
    return int(ids.size());
  });
}

// Deletes the matching tasks one by one and stops at the first failure. If the second of three
// fails, the files of the first are still queued for deletion, and then the future fails with that
// error instead of giving a count.
QFuture<int> AlarmDao::purgeTasksByStatus(int64_t status) {
  return run([status](AlarmStore& s) {
           PurgeOutcome out;
           const QStringList ids = s.taskIdsWithStatus(status);
           out.count = int(ids.size());
           try {
             for (const QString& id : ids) {
               for (const MediaFile& f : s.permanentlyDeleteTask(id)) out.files.push_back(f);
             }
           } catch (const db::DbError& e) {
             // Kept as it is, so the caller sees the original kind and message. Other standard
             // exceptions are wrapped in a DbError below, because the outcome has room for that
             // type only.
             out.error = e;
           } catch (const std::exception& e) {
             out.error = db::DbError(db::DbError::Kind::Sqlite, QString::fromUtf8(e.what()));
           }
           return out;
         })
      | vorlenta::futures::then(this, [this](PurgeOutcome out) {
        // Has to come before the throw, otherwise the files of tasks already deleted would stay
        // behind with no record of them.
        if (media_ && !out.files.empty()) media_->queueDelete(out.files);
        if (out.error) throw *out.error;
        return out.count;
      });
}

QFuture<void> AlarmDao::permanentlyDeleteTask(const QString& taskId) {
  return run([taskId](AlarmStore& s) { return s.permanentlyDeleteTask(taskId); }) | vorlenta::futures::then(this, [this](MediaFiles files) {
    if (media_ && !files.empty()) media_->queueDelete(files);
  });
}

// --- categories -----------------------------------------------------------------------

QFuture<std::vector<Category>> AlarmDao::getCategories() {
  return forward(this, &AlarmStore::categories);
}

db::WatchHandle AlarmDao::watchCategories(QObject* context, OnRows<std::vector<Category>> onData) {
  return watchRows<std::vector<Category>>([](AlarmStore& s) { return s.categories(); }, context, std::move(onData));
}

QFuture<std::optional<Category>> AlarmDao::getCategory(const QString& id) {
  return forward(this, &AlarmStore::getCategory, id);
}

// The parameter report hides the method of the same name, hence this->report below. With false the
// category is added without being counted as usage.
QFuture<Category> AlarmDao::addCategory(const QString& name, const std::optional<QString>& icon,
                                        const std::optional<QString>& id, bool report) {
  return run([=](AlarmStore& s) { return s.addCategory(name, icon, id); }) | vorlenta::futures::then(this, [this, report](Category c) {
    if (report) this->report(kUsageCategoryCreate);
    return c;
  });
}

QFuture<void> AlarmDao::updateCategory(const QString& id, const std::optional<QString>& name, const std::optional<QString>& icon, bool clearIcon) {
  return forward(this, &AlarmStore::updateCategory, id, name, icon, clearIcon);
}

QFuture<void> AlarmDao::deleteCategory(const QString& id) {
  return forward(this, &AlarmStore::deleteCategory, id);
}

// Works in the same stages as duplicateTask but fails with kCategoryGoneError when the category is
// gone. An existing category without tasks to copy still goes on to the write.
QFuture<Category> AlarmDao::duplicateCategory(const QString& id) {
  auto sources = run([id](AlarmStore& s) -> std::optional<std::vector<CopySource>> {
    // Tells a missing category from an empty one: the first answers nullopt, the second an empty
    // list.
    if (!s.liveCategory(id)) return std::nullopt;
    return s.categoryCopySources(id);
  });
  return sources
      | vorlenta::futures::then(this,
            [this, id](std::optional<std::vector<CopySource>> v) -> QFuture<Category> {
              if (!v) throw AlarmArgumentError(kCategoryGoneError);
              return cloneImages(std::move(*v))
                  | vorlenta::futures::then(this,
                        [this, id](CloneOutcome c) -> QFuture<Category> {
                          return run([id, details = c.details](AlarmStore& s) {
                                   return s.duplicateCategory(id, details);
                                 })
                              | vorlenta::futures::then(this, [this, refs = c.newRefs](QFuture<std::optional<Category>> written) {
                                std::optional<Category> copy;
                                try {
                                  copy = written.result();
                                } catch (...) {
                                  deleteCopiedImages(refs);
                                  throw;
                                }
                                // The category can disappear while its images are being copied, so
                                // the write answers empty in that case and the check at the start
                                // is not enough.
                                if (!copy) {
                                  deleteCopiedImages(refs);
                                  throw AlarmArgumentError(kCategoryGoneError);
                                }
                                return *copy;
                              });
                        })
                  | vorlenta::futures::unwrap();
            })
      | vorlenta::futures::unwrap();
}

QFuture<void> AlarmDao::reorderCategories(const QStringList& ids) {
  return forward(this, &AlarmStore::reorderCategories, ids);
}

QFuture<void> AlarmDao::moveCategory(const QString& id, int offset) {
  return forward(this, &AlarmStore::moveCategory, id, offset);
}

// --- groups ---------------------------------------------------------------------------

QFuture<std::optional<TaskGroup>> AlarmDao::getGroup(const QString& id) {
  return forward(this, &AlarmStore::getGroup, id);
}

QFuture<std::optional<TaskGroup>> AlarmDao::getGroupByName(const QString& categoryId) {
  return forward(this, &AlarmStore::getGroupByName, categoryId);
}

db::WatchHandle AlarmDao::watchGroups(const QString& categoryId, QObject* context,
                                      OnRows<std::vector<TaskGroup>> onData) {
  return watchRows<std::vector<TaskGroup>>([categoryId](AlarmStore& s) { return s.groupsOfCategory(categoryId); },
                                           context, std::move(onData));
}

db::WatchHandle AlarmDao::watchAllGroups(QObject* context, OnRows<std::vector<TaskGroup>> onData) {
  return watchRows<std::vector<TaskGroup>>([](AlarmStore& s) { return s.allLiveGroups(); }, context,
                                           std::move(onData));
}

QFuture<TaskGroup> AlarmDao::addGroup(const QString& categoryId, const QString& name,
                                      const std::optional<QString>& beforeGroupId, bool report) {
  return run([=](AlarmStore& s) { return s.addGroup(categoryId, name, beforeGroupId); })
      | vorlenta::futures::then(this, [this, report](std::optional<TaskGroup> g) {
        // Always throws for this value, so g is set when it is read below.
        if (!g) throwIfGone(TaskWrite::categoryGone);
        if (report) this->report(kUsageGroupCreate);
        return *g;
      });
}

QFuture<void> AlarmDao::updateGroup(const QString& id, const QString& name) {
  return forward(this, &AlarmStore::updateGroup, id, name);
}

// A false answer from the store is reported as a missing category.
QFuture<void> AlarmDao::moveGroup(const QString& id, const QString& categoryId) {
  return forward(this, &AlarmStore::moveGroup, id, categoryId) | vorlenta::futures::then([](bool moved) {
    if (!moved) throwIfGone(TaskWrite::categoryGone);
  });
}

// An empty answer means a category is gone and becomes an error, while 0 is a normal result: no
// ungrouped task was moved.
QFuture<int> AlarmDao::moveUngroupedTasks(const QString& fromCategoryId, const QString& toCategoryId) {
  return forward(this, &AlarmStore::moveUngroupedTasks, fromCategoryId, toCategoryId)
      | vorlenta::futures::then([](std::optional<int> moved) {
        if (!moved) throwIfGone(TaskWrite::categoryGone);
        return *moved;
      });
}

QFuture<void> AlarmDao::moveGroupSort(const QString& id, int offset) {
  return forward(this, &AlarmStore::moveGroupSort, id, offset);
}

QFuture<void> AlarmDao::deleteGroup(const QString& id, bool deleteTasks, const std::optional<QString>& targetGroupId) {
  return forward(this, &AlarmStore::deleteGroup, id, deleteTasks, targetGroupId);
}

QFuture<int> AlarmDao::addMissingPresets() {
  return forward(this, &AlarmStore::addMissingPresets);
}

}  // namespace app::alarm
