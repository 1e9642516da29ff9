#include "app/modules/alarm/editing/task_editor_session.h"

#include "app/core/media/media_holds.h"
#include "app/core/richdoc/delta_image.h"
#include "app/modules/alarm/editing/reminder_write_plan.h"
#include "common/futures.h"
#include "common/json.h"

#include <QDebug>
#include <QHash>
#include <QPromise>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace app::alarm::editing {
namespace {

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Saves of one task, one after another (also across editors of that task). Each save
// is tracked until it ends: the program does not close the database before.
vorlenta::futures::SerialQueue& taskWrites() {
  static vorlenta::futures::SerialQueue queue;
  return queue;
}

QFuture<void> enqueueSave(const QString& taskId, std::function<QFuture<void>()> step) {
  QFuture<void> done = taskWrites().enqueue(taskId, std::move(step));
  PendingSaves::track(done);
  return done;
}

QFuture<void> allOf(QObject* ctx, QList<QFuture<void>> futures) {
  if (futures.isEmpty()) return QtFuture::makeReadyFuture();
  return vorlenta::futures::whenAll(futures.begin(), futures.end()) | vorlenta::futures::then(ctx, [](const QList<QFuture<void>>& done) {
    for (auto f : done) f.waitForFinished();  // rethrows the first failure
  });
}

QString ensureDetailNewline(const QString& text) {
  const auto doc = vorlenta::json::parse(text.toStdString());
  if (doc && doc->is_array() && !doc->empty()) return text;
  return QStringLiteral(R"([{"insert":"\n"}])");
}

// A stored detail that does not read as a list of operations (not JSON, nested too
// deeply, another JSON value) cannot be shown; it is kept as stored until the user
// edits the detail.
bool unreadableDetail(const QString& text) {
  const auto doc = vorlenta::json::parse(text.toStdString());
  return !doc || !doc->is_array();
}

}  // namespace

TaskChanges taskChangesFor(const TaskEditorValues& v, unsigned f) {
  TaskChanges c;
  if (f & kTitle) c.title = v.title.trimmed();
  if (f & kIcon) {
    if (v.icon) c.icon = v.icon;
    else c.clearIcon = true;
  }
  if (f & kPriority) c.priority = v.priority;
  if (f & kCategory) c.categoryId = v.categoryId;
  if (f & kGroup) {
    if (v.groupId) c.groupId = v.groupId;
    else c.clearGroupId = true;
  }
  if (f & kRule) {
    c.repeatType = v.rule.type.code();
    c.repeatConfig = v.rule.toConfigJson();
    if (v.rule.type == RepeatType::interval) {
      if (v.rule.startAt) c.anchorAt = v.rule.startAt->toSecsSinceEpoch();
    } else {
      c.clearAnchorAt = true;
    }
  }
  if (f & kSound) {
    // The default sound is stored as no sound: an empty text clears the column.
    c.alarmSound = v.alarmSound.value_or(QString());
    c.alarmSoundRepeat = v.alarmSoundRepeat;
  }
  if ((f & (kShutdown | kCategory)) && v.categoryId == kCategoryShutdown) {
    c.shutdownParams = shutdownSettingsJson(v.shutdownAction);
  }
  if ((f & (kExec | kCategory)) && v.categoryId == kCategoryExec) {
    c.execPath = v.execPath;
    c.execParams = execSettingsJson(v.exec);
  }
  return c;
}

NewTask newTaskFor(const TaskEditorValues& v, const QString& trimmedTitle) {
  NewTask t;
  t.categoryId = v.categoryId;
  t.groupId = v.groupId;
  t.title = trimmedTitle;
  t.icon = v.icon;
  t.priority = v.priority;
  t.repeatType = v.rule.type.code();
  t.repeatConfig = v.rule.toConfigJson();
  if (v.rule.type == RepeatType::interval && v.rule.startAt) t.anchorAt = v.rule.startAt->toSecsSinceEpoch();
  t.alarmSound = v.alarmSound;
  t.alarmSoundRepeat = v.alarmSoundRepeat;
  t.taskType = taskTypeForCategory(v.categoryId);
  if (v.categoryId == kCategoryShutdown) t.shutdownParams = shutdownSettingsJson(v.shutdownAction);
  if (v.categoryId == kCategoryExec) {
    t.execPath = v.execPath;
    t.execParams = execSettingsJson(v.exec);
  }
  return t;
}

QFuture<WrittenReminders> writeTimePoints(std::shared_ptr<AlarmDao> dao, const QString& taskId, const RepeatRule& rule,
                                          const TimePointList& rows, const ReadTimePoints& read) {
  // Planned on the reminders as stored when the write runs, in its transaction.
  return dao->writeReminders(taskId, [rule, rows, read](const std::vector<db::Reminder>& stored) {
    return planReminderWrites(stored, rows, rule, read);
  });
}

TaskEditorSession::TaskEditorSession(std::shared_ptr<AlarmDao> dao, const TaskEditorRequest& request, bool compact,
                                     Options options, QObject* parent)
    : QObject(parent), dao_(std::move(dao)), options_(std::move(options)), compact_(compact), task_(request.task) {
  taskTimer_.setSingleShot(true);
  taskTimer_.setInterval(options_.taskSaveDelayMs);
  detailTimer_.setSingleShot(true);
  detailTimer_.setInterval(options_.detailSaveDelayMs);
  connect(&taskTimer_, &QTimer::timeout, this, [this] { startCompactTaskSave(); });
  connect(&detailTimer_, &QTimer::timeout, this, [this] { startCompactDetailSave(); });

  if (task_) {
    const db::Task& t = *task_;
    taskId_ = t.id;
    values_.title = t.title;
    values_.icon = t.icon;
    values_.priority = t.priority;
    values_.alarmSound = t.alarmSound && !t.alarmSound->isEmpty() ? t.alarmSound : std::nullopt;
    values_.alarmSoundRepeat = t.alarmSoundRepeat;
    values_.categoryId = t.categoryId;
    values_.groupId = t.groupId;
    values_.shutdownAction = parseShutdownAction(t.shutdownParams);
    values_.execPath = t.execPath;
    values_.exec = parseExecSettings(t.execParams);
    values_.rule = RepeatRule::fromConfig(static_cast<int>(t.repeatType), t.repeatConfig);
  } else {
    values_.icon = request.initialIcon;
    values_.priority = request.initialPriority;
    values_.categoryId = request.initialCategoryId.value_or(kCategoryDefault);
    values_.groupId = request.initialGroupId;
    values_.execPath = request.initialExecPath;
    values_.exec.displayName = request.initialExecDisplayName;
    values_.rule = RepeatRule::fromConfig(0, QStringLiteral("{}"));
    timePointsLoaded_ = true;
  }
  loadDetail();
  if (task_) watchTimePoints();
  // The full view follows its stored task itself (the compact one is given the newer
  // rows by its pane): fields not changed here take the stored values.
  if (task_ && !compact_) {
    taskWatch_ = dao_->watchTask(*taskId_, this, [this](const std::optional<db::Task>& row) {
      if (!row || disposed_ || (task_ && *row == *task_)) return;
      refreshFromStored(*row);
      emit storedTaskFollowed();
    });
  }
  // Compact: what the timers would save is saved when the program quits.
  if (compact_) quitFlush_ = PendingSaves::add([this] { return flush(); });
}

TaskEditorSession::~TaskEditorSession() { dispose(); }

void TaskEditorSession::watchTimePoints() {
  remindersWatch_ = dao_->watchReminders(*taskId_, this, [this](const std::vector<db::Reminder>& rows) {
    // The first list fills the list of the current type; later lists only while the
    // time points were not changed here (a snooze or another editor wrote them).
    storedPoints_ = rows;
    if (timePointsLoaded_ && ((dirty_ & kTimePoints) || running_ > 0 || saving_)) {
      pointsMissed_ = true;  // taken once the edits here are written (followStoredPoints)
      return;
    }
    showStoredPoints(rows);
  });
}

void TaskEditorSession::showStoredPoints(const std::vector<db::Reminder>& rows) {
  pointsMissed_ = false;
  readPoints_.take(rows);
  const bool same = timePointsLoaded_ && currentTimePoints(timePoints_, values_.rule) == rows;
  timePoints_[values_.rule.type.code()] = rows;
  timePointsLoaded_ = true;
  if (!same) emit timePointsChanged();
}

void TaskEditorSession::followStoredPoints() {
  if (!pointsMissed_ || disposed_ || !taskId_ || !timePointsLoaded_) return;
  if ((dirty_ & kTimePoints) || running_ > 0 || saving_) return;
  // Read after every write that ended before now (the database runs its jobs in order):
  // a list delivered while a save ran may be older than that save.
  QPointer<TaskEditorSession> self(this);
  const QString id = *taskId_;
  vorlenta::futures::whenDone(dao_->run([id](AlarmStore& s) { return s.remindersOfTask(id); }),
                              [self](QFuture<std::vector<db::Reminder>> rows) {
                                std::vector<db::Reminder> stored;
                                try {
                                  stored = vorlenta::futures::takeResult(rows);
                                } catch (...) {
                                  return;
                                }
                                if (!self || self->disposed_ || !self->pointsMissed_) return;
                                if ((self->dirty_ & kTimePoints) || self->running_ > 0 || self->saving_) return;
                                self->storedPoints_ = stored;
                                self->showStoredPoints(stored);
                              });
}

void TaskEditorSession::loadDetail() {
  QPointer<TaskEditorSession> self(this);
  if (!taskId_) {
    detailText_ = ensureDetailNewline(QStringLiteral("[]"));
    detailLoaded_ = true;
    return;
  }
  auto dao = dao_;
  auto store = options_.imageStore;
  const QString id = *taskId_;
  // The stored text, its editor form (pictures read from the store) and the checks of
  // both: a detail with many large pictures is a text of many megabytes, so the checks
  // run on a worker and the GUI thread only takes the results.
  struct Loaded {
    QString editorText;
    bool unreadable = false;
  };
  auto stored = std::make_shared<QString>();
  auto storedRow = std::make_shared<std::optional<QString>>();
  dao->getDetail(id)
      | vorlenta::futures::then(this,
            [store, stored, storedRow](const std::optional<QString>& text) -> QFuture<QString> {
              *storedRow = text;
              *stored = text.value_or(QStringLiteral("[]"));
              if (!text || !store) return QtFuture::makeReadyFuture(*stored);
              return richdoc::DeltaImage::decodeForEditor(*text, store);
            })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::thenInPool([stored](const QString& editorText) {
              return Loaded{ensureDetailNewline(editorText), unreadableDetail(*stored)};
            })
      | vorlenta::futures::then(this,
            [dao, id](const Loaded& loaded) {
              return dao->getAttachments(id) | vorlenta::futures::then([loaded](const QString& att) { return std::make_pair(loaded, att); });
            })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::then(this,
            [self, stored, storedRow](const std::pair<Loaded, QString>& loaded) {
              if (!self || self->disposed_) return;
              if (loaded.first.unreadable) self->keptDetail_ = *stored;
              self->detailText_ = loaded.first.editorText;
              self->attachments_ = media::AttachmentItem::listFromJson(loaded.second);
              self->shownDetail_ = AlarmDao::StoredDetail{*storedRow, loaded.second};
              self->detailLoaded_ = true;
              emit self->detailLoadedChanged();
              self->watchDetail();
            })
      | vorlenta::futures::onFailed(this, [](const std::exception& e) { qDebug().noquote() << "ExpertEditor 加载详情失败:" << errorText(e); });
}

void TaskEditorSession::watchDetail() {
  detailWatch_ = dao_->watchDetail(*taskId_, this, [this](const AlarmDao::StoredDetail& row) {
    // A delivered row may be older than a write of this editor that ended meanwhile: it
    // only says that the detail changed, the stored one is read afresh.
    if (row != shownDetail_) followStoredDetail();
  });
}

void TaskEditorSession::followStoredDetail() {
  if (disposed_ || !detailLoaded_) return;
  // Edits of the detail here that are not written yet win: they are saved over it, and
  // the stored detail is looked at again once they are.
  if (detailDirty_ || detailTimer_.isActive() || detailWrites_ > 0) {
    detailMissed_ = true;
    return;
  }
  detailMissed_ = false;
  const quint64 generation = ++detailGeneration_;
  // Read after every write that ended before now (the database runs its jobs in order).
  auto row = std::make_shared<AlarmDao::StoredDetail>();
  QPointer<TaskEditorSession> self(this);
  auto dao = dao_;
  const QString id = *taskId_;
  vorlenta::futures::whenDone(dao->getDetail(id), [self, dao, id, row, generation](QFuture<std::optional<QString>> text) {
    try {
      row->detail = vorlenta::futures::takeResult(text);
    } catch (...) {
      return;
    }
    vorlenta::futures::whenDone(dao->getAttachments(id), [self, row, generation](QFuture<QString> attachments) {
      try {
        row->attachments = vorlenta::futures::takeResult(attachments);
      } catch (...) {
        return;
      }
      if (!self || self->disposed_ || self->detailGeneration_ != generation) return;
      if (self->detailDirty_ || self->detailWrites_ > 0) {
        self->detailMissed_ = true;
        return;
      }
      if (*row != self->shownDetail_) self->reloadDetail(*row);
    });
  });
}

void TaskEditorSession::reloadDetail(const AlarmDao::StoredDetail& row) {
  const quint64 generation = detailGeneration_;
  const QString text = row.detail.value_or(QStringLiteral("[]"));
  QFuture<QString> editorForm = row.detail && options_.imageStore
                                    ? richdoc::DeltaImage::decodeForEditor(*row.detail, options_.imageStore)
                                    : vorlenta::futures::readyFuture(text);
  QPointer<TaskEditorSession> self(this);
  vorlenta::futures::whenDone(editorForm, [self, generation, row, text](QFuture<QString> decoded) {
    if (!self || self->disposed_ || self->detailGeneration_ != generation) return;
    QString editorText;
    try {
      editorText = vorlenta::futures::takeResult(decoded);
    } catch (...) {
      qDebug().noquote() << "ExpertEditor 加载详情失败:" << vorlenta::futures::errorText(std::current_exception());
      return;
    }
    // The checks read the whole text (megabytes with pictures): on a worker.
    struct Checked {
      QString editorText;
      bool unreadable = false;
    };
    QFuture<Checked> checked = QtConcurrent::run([editorText, text] {
      return Checked{ensureDetailNewline(editorText), unreadableDetail(text)};
    });
    vorlenta::futures::whenDone(checked, [self, generation, row, text](QFuture<Checked> done) {
      // Dropped when the detail was edited here meanwhile, or a newer read overtook it.
      if (!self || self->disposed_ || self->detailGeneration_ != generation) return;
      if (self->detailDirty_ || self->detailWrites_ > 0) {
        self->detailMissed_ = true;
        return;
      }
      Checked c;
      try {
        c = vorlenta::futures::takeResult(done);
      } catch (...) {
        return;
      }
      self->keptDetail_ = c.unreadable ? std::optional<QString>(text) : std::nullopt;
      self->detailEdited_ = false;
      self->detailText_ = c.editorText;
      self->attachments_ = media::AttachmentItem::listFromJson(row.attachments);
      self->shownDetail_ = row;
      emit self->detailReloaded();
    });
  });
}

void TaskEditorSession::change(unsigned fields, const std::function<void(TaskEditorValues&)>& edit) {
  const RepeatType before = values_.rule.type;
  edit(values_);
  if (fields & kTitle) {
    if (titleMissing_) {
      titleMissing_ = false;
      emit titleMissingChanged(false);
    }
  }
  if ((fields & kRule) && values_.rule.type != before) fields |= kTimePoints;
  emit valuesChanged();
  scheduleTaskSave(fields);
}

void TaskEditorSession::changeWithoutSave(unsigned fields, const std::function<void(TaskEditorValues&)>& edit) {
  edit(values_);
  dirty_ |= fields;
  changed_ = true;
  emit valuesChanged();
}

bool TaskEditorSession::addTimePoint(const TimePointResult& result, const QString& name) {
  const RepeatType before = values_.rule.type;
  const bool added =
      editing::addTimePoint(timePoints_, values_.rule, result, name, taskId_.value_or(QString()), newTimePointId());
  emit timePointsChanged();
  emit valuesChanged();
  scheduleTaskSave(kRule | kTimePoints | (values_.rule.type != before ? kTimePoints : 0u));
  return added;
}

void TaskEditorSession::editTimePoint(const QString& id, const TimePointResult& result) {
  editing::editTimePoint(timePoints_, values_.rule, id, result);
  emit timePointsChanged();
  emit valuesChanged();
  scheduleTaskSave(kRule | kTimePoints);
}

void TaskEditorSession::deleteTimePoint(const QString& id) {
  editing::deleteTimePoint(timePoints_, values_.rule, id);
  emit timePointsChanged();
  scheduleTaskSave(kTimePoints);
}

void TaskEditorSession::scheduleTaskSave(unsigned fields) {
  dirty_ |= fields;
  changed_ = true;
  if (compact_ && !disposed_) taskTimer_.start();
}

void TaskEditorSession::setAttachments(const QList<media::AttachmentItem>& attachments) {
  attachments_ = attachments;
  markDetailDirty();
}

DetailMedia TaskEditorSession::detailMedia() const {
  DetailMedia m;
  m.imageStore = options_.imageStore;
  m.serverRefs = options_.serverRefs;
  m.saveAttachment = options_.saveAttachment;
  m.registerTaskMedia = options_.registerTaskMedia;
  return m;
}

void TaskEditorSession::detailChanged() {
  detailEdited_ = true;
  markDetailDirty();
}

std::optional<QString> TaskEditorSession::detailToWrite() const {
  if (keptDetail_ && !detailEdited_) return keptDetail_;
  return detailSource_ ? detailSource_() : std::optional<QString>(detailText_);
}

void TaskEditorSession::markDetailDirty() {
  ++detailGeneration_;  // a reload under way no longer applies
  detailDirty_ = true;
  changed_ = true;
  if (compact_ && !disposed_) detailTimer_.start();
}

bool TaskEditorSession::inBin() const { return task_ && task_->status == task_status::recycled && !task_->deletedAt; }

void TaskEditorSession::refreshFromStored(const db::Task& t) {
  if (!taskId_ || t.id != *taskId_) return;
  const bool wasInBin = inBin();
  const unsigned held = dirty_ | inFlight_;
  auto take = [&](unsigned field, auto apply) {
    if (!(held & field)) apply();
  };
  take(kTitle, [&] { values_.title = t.title; });
  take(kIcon, [&] { values_.icon = t.icon; });
  take(kPriority, [&] { values_.priority = t.priority; });
  take(kSound, [&] {
    values_.alarmSound = t.alarmSound && !t.alarmSound->isEmpty() ? t.alarmSound : std::nullopt;
    values_.alarmSoundRepeat = t.alarmSoundRepeat;
  });
  take(kCategory, [&] { values_.categoryId = t.categoryId; });
  take(kGroup, [&] { values_.groupId = t.groupId; });
  take(kShutdown, [&] { values_.shutdownAction = parseShutdownAction(t.shutdownParams); });
  take(kExec, [&] {
    values_.execPath = t.execPath;
    values_.exec = parseExecSettings(t.execParams);
  });
  bool pointsMoved = false;
  take(kRule | kTimePoints, [&] {
    const RepeatType before = values_.rule.type;
    values_.rule = RepeatRule::fromConfig(static_cast<int>(t.repeatType), t.repeatConfig);
    // The stored time points belong to the stored rule's type.
    if (timePointsLoaded_ && values_.rule.type != before) {
      readPoints_.take(storedPoints_);
      timePoints_[values_.rule.type.code()] = storedPoints_;
      pointsMoved = true;
    }
  });
  task_ = t;
  emit valuesChanged();
  if (pointsMoved) emit timePointsChanged();
  if (inBin() != wasInBin) emit binChanged(inBin());
}

bool TaskEditorSession::save() {
  if (saving_) return false;
  const QString title = values_.title.trimmed();
  if (title.isEmpty() && values_.categoryId != kCategoryExec) {
    titleMissing_ = true;
    emit titleMissingChanged(true);
    return false;
  }
  saving_ = true;
  taskTimer_.stop();
  // The write runs to its end also when the editor goes away meanwhile: its steps own
  // copies of what they write and run in the DAO's context; only the reports back to
  // this session are guarded by it.
  QPointer<TaskEditorSession> self(this);
  auto dao = dao_;
  QObject* ctx = dao.get();
  const TaskEditorValues v = values_;
  const TimePointList rows = timePoints();
  const ReadTimePoints read = readPoints_;
  // A stored task gets only what was changed here: its fields, its time points and its
  // detail each only when edited in this editor (the rest follows the stored task while
  // the editor is open, and a save would only put back an older copy of it). A new task
  // is written whole.
  const bool isNew = !taskId_;
  const unsigned fields = isNew ? ~0u : dirty_;
  const bool writeFields = isNew || (fields & ~kTimePoints) != 0;
  const bool writePoints = isNew || (fields & kTimePoints) != 0;
  // A kept unreadable detail is written again only with changed attachments.
  const bool keepStored = keptDetail_ && !detailEdited_ && !detailDirty_;
  const std::optional<QString> detail =
      detailLoaded_ && !keepStored && (isNew || detailDirty_) ? detailToWrite() : std::nullopt;
  const DetailMedia media = detailMedia();
  const QList<media::AttachmentItem> attachments = attachments_;

  QFuture<QString> idFuture = !isNew
      ? (writeFields ? dao->updateTask(*taskId_, taskChangesFor(v, fields)) : QtFuture::makeReadyFuture())
            | vorlenta::futures::then(ctx, [id = *taskId_] { return id; })
      : dao->addTaskWithReminder(newTaskFor(v, title), std::nullopt) | vorlenta::futures::then(ctx, [](const db::Task& t) { return t.id; });
  QFuture<void> written = idFuture
      | vorlenta::futures::then(ctx,
            [self, dao, v, rows, read, ctx, writePoints](const QString& id) -> QFuture<QString> {
              if (self) self->taskId_ = id;  // a second save updates this task
              if (!writePoints) return QtFuture::makeReadyFuture(id);
              return writeTimePoints(dao, id, v.rule, rows, read)
                  | vorlenta::futures::then(ctx, [self, id, rows](const WrittenReminders& written) {
                      if (self) self->pointsWritten(written, rows);
                      return id;
                    });
            })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::then(ctx,
            [dao, ctx, writeFields, writePoints](const QString& id) -> QFuture<QString> {
              if (!writeFields && !writePoints) return QtFuture::makeReadyFuture(id);
              return dao->recomputeTaskNextFire(id) | vorlenta::futures::then(ctx, [id] { return id; });
            })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::then(ctx,
            [dao, ctx, detail, media, attachments](const QString& id) -> QFuture<QString> {
              if (!detail) return QtFuture::makeReadyFuture(id);
              return writeDetail(dao, media, ctx, id, *detail, attachments) | vorlenta::futures::then(ctx, [id] { return id; });
            })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::then(ctx,
            [dao, ctx, isNew](const QString& id) -> QFuture<std::pair<QString, bool>> {
              // Each write leaves a task deleted elsewhere meanwhile as its deletion left
              // it; the user is told that the task is gone instead of it closing as saved.
              // A task moved to the recycle bin meanwhile took the changes (nothing edited
              // is lost); the user is told that too.
              if (isNew) return QtFuture::makeReadyFuture(std::pair{id, false});
              return dao->getTask(id) | vorlenta::futures::then(ctx, [id](const std::optional<db::Task>& t) {
                       if (!t || t->deletedAt) throw AlarmArgumentError(kTaskGoneError);
                       return std::pair{id, t->status == task_status::recycled};
                     });
            })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::then(ctx,
            [self](const std::pair<QString, bool>& end) {
              if (!self) return;
              self->saving_ = false;
              self->dirty_ = 0;
              self->detailDirty_ = false;
              self->changed_ = false;
              if (end.second) emit self->savedIntoBin(end.first);
              else emit self->saved(end.first);
            })
      | vorlenta::futures::onFailed(ctx, [self](const std::exception& e) {
        qDebug().noquote() << "ExpertEditor 保存失败:" << errorText(e);
        if (!self) return;
        self->saving_ = false;
        if (dynamic_cast<const AlarmArgumentError*>(&e)) emit self->saveRefused(errorText(e));
        emit self->saveFailed(errorText(e));
        if (self) self->followStoredPoints();  // the editor stays open: a list that came meanwhile
      });
  // The detail's pictures stay stored until it is written, also when the editor goes first.
  if (detail && media.imageStore)
    written = media::heldUntilDone(media.imageStore->holds(), richdoc::DeltaImage::collectEditorRefs(*detail), written);
  PendingSaves::track(written);
  return true;
}

void TaskEditorSession::pointsWritten(const WrittenReminders& written, const TimePointList& rows) {
  readPoints_.wrote(written, rows);
  // The rows added take their stored ids.
  QHash<QString, QString> ids;
  for (size_t i = 0; i < written.plan.writes.size() && i < written.ids.size(); ++i) {
    const ReminderWrite& w = written.plan.writes[i];
    if (w.kind == ReminderWrite::Kind::add && !w.id.isEmpty() && w.id != written.ids[i]) ids.insert(w.id, written.ids[i]);
  }
  if (ids.isEmpty()) return;
  for (auto it = ids.cbegin(); it != ids.cend(); ++it) addedIds_.insert(it.key(), it.value());
  for (auto& [type, list] : timePoints_) {
    for (auto& r : list) {
      const auto it = ids.constFind(r.id);
      if (it != ids.cend()) r.id = *it;
    }
  }
}

TimePointList TaskEditorSession::withStoredIds(TimePointList rows) const {
  for (auto& r : rows) {
    const auto it = addedIds_.constFind(r.id);
    if (it != addedIds_.cend()) r.id = *it;
  }
  return rows;
}

QFuture<void> TaskEditorSession::startCompactTaskSave() {
  taskTimer_.stop();
  if (!taskId_ || !dirty_) return QtFuture::makeReadyFuture();
  const unsigned fields = dirty_;
  dirty_ = 0;
  inFlight_ |= fields;
  ++taskWrites_;
  const TaskEditorValues v = values_;
  const TimePointList rows = timePoints();
  const QString id = *taskId_;
  auto dao = dao_;
  QObject* ctx = dao.get();
  QPointer<TaskEditorSession> self(this);
  ++running_;
  const ReadTimePoints read = readPoints_;
  QFuture<void> done = enqueueSave(id, [dao, ctx, id, v, fields, rows, read, self]() -> QFuture<void> {
    return dao->updateTask(id, taskChangesFor(v, fields))
        | vorlenta::futures::then(ctx, [dao, id] { return dao->recomputeTaskNextFire(id); })
        | vorlenta::futures::unwrap()
        | vorlenta::futures::then(ctx,
              [dao, ctx, id, v, fields, rows, read, self]() -> QFuture<void> {
                if (!(fields & kTimePoints)) return QtFuture::makeReadyFuture();
                // The saves of this task that ran before this one have been taken in:
                // their added rows are stored ones now, their deletes known.
                const TimePointList current = self ? self->withStoredIds(rows) : rows;
                const ReadTimePoints known = self ? self->readPoints_ : read;
                return writeTimePoints(dao, id, v.rule, current, known)
                    | vorlenta::futures::then(ctx, [self, current](const WrittenReminders& written) {
                      if (self) self->pointsWritten(written, current);
                    })
                    | vorlenta::futures::onFailed(ctx, [](const std::exception& e) {
                      qDebug().noquote() << "ExpertEditor compact 同步提醒点异常已忽略: " + errorText(e);
                    });
              })
        | vorlenta::futures::unwrap();
  });
  return settleCompactSave(
      done, ctx, QStringLiteral("ExpertEditor compact 保存任务异常已忽略: "),
      [fields](TaskEditorSession& s) { s.dirty_ |= fields; },
      [](TaskEditorSession& s) {
        if (--s.taskWrites_ == 0) s.inFlight_ = 0;
      });
}

QFuture<void> TaskEditorSession::startCompactDetailSave() {
  detailTimer_.stop();
  if (!taskId_ || !detailLoaded_ || !detailDirty_) return QtFuture::makeReadyFuture();
  const std::optional<QString> text = detailToWrite();
  if (!text) return QtFuture::makeReadyFuture();  // a document that cannot be written keeps the stored detail
  detailDirty_ = false;
  const QString id = *taskId_;
  auto dao = dao_;
  QObject* ctx = dao.get();
  ++running_;
  ++detailWrites_;
  QPointer<TaskEditorSession> self(this);
  // The step owns copies of everything: it may run after this session is gone.
  DetailMedia media = detailMedia();
  media.written = [self](const QString& detail, const QString& attachments) {
    if (self) self->shownDetail_ = AlarmDao::StoredDetail{detail, attachments};
  };
  const QList<media::AttachmentItem> attachments = attachments_;
  const QString editorText = *text;
  QFuture<void> done = enqueueSave(id, [dao, ctx, id, media, attachments, editorText]() -> QFuture<void> {
    return writeDetail(dao, media, ctx, id, editorText, attachments);
  });
  // Its pictures stay stored until it is written, also when the editor goes first.
  if (media.imageStore)
    done = media::heldUntilDone(media.imageStore->holds(), richdoc::DeltaImage::collectEditorRefs(editorText), done);
  return settleCompactSave(
      done, ctx, QStringLiteral("ExpertEditor compact 保存详情异常已忽略: "),
      [](TaskEditorSession& s) { s.detailDirty_ = true; },
      [](TaskEditorSession& s) {
        --s.detailWrites_;
        if (s.detailMissed_) s.followStoredDetail();  // a change made elsewhere meanwhile
      });
}

void TaskEditorSession::afterCompactSave() {
  if (!taskTimer_.isActive() && !detailTimer_.isActive() && !dirty_ && !detailDirty_) changed_ = false;
}

QFuture<void> TaskEditorSession::settleCompactSave(QFuture<void> done, QObject* ctx, const QString& failure,
                                                   std::function<void(TaskEditorSession&)> keepChanged,
                                                   std::function<void(TaskEditorSession&)> ended) {
  QPointer<TaskEditorSession> self(this);
  return done
      | vorlenta::futures::then(ctx,
            [self, ended] {
              if (!self) return;
              --self->running_;
              self->afterCompactSave();
              ended(*self);
              self->followStoredPoints();  // a list that came while the save ran
            })
      | vorlenta::futures::onFailed(ctx, [self, failure, keepChanged = std::move(keepChanged), ended](const std::exception& e) {
        qDebug().noquote() << failure + errorText(e);
        if (!self) return;
        --self->running_;
        keepChanged(*self);
        ended(*self);
        self->followStoredPoints();
      });
}

QFuture<void> TaskEditorSession::flush() {
  QList<QFuture<void>> steps;
  if (taskTimer_.isActive() || dirty_) steps << startCompactTaskSave();
  if (detailTimer_.isActive() || detailDirty_) steps << startCompactDetailSave();
  return allOf(dao_.get(), steps);
}

void TaskEditorSession::dispose() {
  if (disposed_) return;
  quitFlush_.reset();  // the saves started below are tracked by themselves
  if (compact_ && dao_) {
    taskTimer_.stop();
    detailTimer_.stop();
    if (dirty_) startCompactTaskSave();
    if (detailDirty_) startCompactDetailSave();
  }
  disposed_ = true;
  detailSource_ = nullptr;
  remindersWatch_.cancel();
  detailWatch_.cancel();
  taskWatch_.cancel();
}

}  // namespace app::alarm::editing
