/*
 * Links the reminder pop-ups shown by the host with the alarm data, the sound arbiter and the
 * app's services. open() gathers a task's texts, sends them over the method channel and records
 * the window under the id the host answers with. The pop-up's actions come back over the same
 * channel, and handleAction finds the window by that id before acting. closeWindow is the shared
 * way out: it clears the records, the sound and the host's window. init() must supply a DAO first;
 * without one open() answers 0 and actions are dropped.
 */
#include "app/modules/alarm/popup/reminder_window_bridge.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <cstdio>

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/host_call.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/popup/reminder_payload.h"
#include "app/modules/alarm/sound/alarm_sound_player.h"
#include "app/modules/alarm/sound/sound_arbiter.h"
#include "common/channels/audio.h"
#include "common/channels/secondary_window.h"
#include "common/futures.h"

namespace app::alarm {
namespace {

namespace secondary_window_wire = vorlenta::channels::secondary_window;
using engine::EncodableMap;
using engine::EncodableValue;

template <class T>
QFuture<T> ready(T value) {
  return QtFuture::makeReadyFuture(std::move(value));
}
QFuture<void> readyVoid() { return QtFuture::makeReadyFuture(); }

// A host call whose answer and failure do not matter.
void send(QFuture<EncodableValue> call) {
  (void)(call | vorlenta::futures::then([](const EncodableValue&) {}) | vorlenta::futures::onFailed([] {}));
}

// A DAO read whose failure counts as `fallback`.
template <class T>
QFuture<T> orElse(QFuture<T> future, T fallback) {
  return future | vorlenta::futures::onFailed([fallback] { return fallback; });
}

// The flush makes the line appear at once even where stdout is buffered.
void debugLine(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

const EncodableValue* member(const EncodableMap& map, const char* key) {
  auto it = map.find(EncodableValue(std::string(key)));
  return it == map.end() ? nullptr : &it->second;
}

// A number as an integer (truncated), none for anything else.
std::optional<int64_t> numberOf(const EncodableValue& value) {
  // An integer may arrive in either width, so both are tried before the floating-point form.
  if (const auto* i = std::get_if<int32_t>(&value.variant())) return *i;
  if (const auto* l = std::get_if<int64_t>(&value.variant())) return *l;
  if (const auto* d = std::get_if<double>(&value.variant())) return static_cast<int64_t>(*d);
  return std::nullopt;
}

QString textOr(const EncodableMap& map, const char* key, const QString& fallback) {
  const EncodableValue* value = member(map, key);
  // A value of another type is treated like a missing one.
  if (!value) return fallback;
  if (const auto* s = std::get_if<std::string>(&value->variant())) return QString::fromStdString(*s);
  return fallback;
}

// Why a pop-up's system action did not run, for the debug log.
QString notRunReason(const AlarmStore::SystemRun& run) {
  using Verdict = AlarmStore::SystemRun::Verdict;
  switch (run.verdict) {
    case Verdict::run:
      break;
    case Verdict::taskGone:
      return QStringLiteral("the task was deleted");
    case Verdict::inRecycleBin:
      return QStringLiteral("the task is in the recycle bin");
    case Verdict::notActive:
      // The status reads -1 when the run carries no task.
      return QStringLiteral("the task is no longer active (status %1)").arg(run.task ? run.task->status : -1);
    case Verdict::fireEdited:
      return QStringLiteral("the reminder was edited to fire otherwise since its pop-up opened");
  }
  return QString();
}

// The opener is handed out as a shared pointer and may outlive the bridge. The QPointer then turns
// null and open() answers 0, the value for "no window".
class BridgeOpener : public ReminderWindowOpener {
 public:
  explicit BridgeOpener(ReminderWindowBridge* bridge) : bridge_(bridge) {}
  QFuture<int> open(const db::Task& task, const db::Reminder& reminder) override {
    if (!bridge_) return ready(0);
    return bridge_->open(task, reminder);
  }

 private:
  QPointer<ReminderWindowBridge> bridge_;
};

}  // namespace

ReminderWindowBridge::ReminderWindowBridge(engine::BinaryMessenger& messenger, ReminderBridgeServices services,
                                           SoundArbiter& arbiter, QObject* parent)
    : QObject(parent),
      channel_(std::make_unique<engine::MethodChannel>(messenger, secondary_window_wire::kMainChannel)),
      services_(std::move(services)),
      arbiter_(&arbiter) {
  connect(arbiter_, &SoundArbiter::alarmMuted, this, &ReminderWindowBridge::onAlarmMuted);
  channel_->setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    // The host gets its answer before the action runs, so it never waits for the work and does not
    // learn the outcome.
    result->success();
    if (call.method == secondary_window_wire::kAction) {
      // Arguments that are not a map become an empty one. Its window id then counts as 0, which no
      // recorded window has, so the action is dropped.
      const auto* map = std::get_if<EncodableMap>(&call.arguments.variant());
      (void)handleAction(map ? *map : EncodableMap());
    } else if (call.method == secondary_window_wire::kUpdateAction) {
      if (services_.updateWindowAction) services_.updateWindowAction(call.arguments);
    }
  });
}

ReminderWindowBridge::~ReminderWindowBridge() {
  // The arbiter must still exist here, so it has to outlive the bridge.
  for (const auto& [id, window] : windows_) arbiter_->stopAlarm(id);
}

void ReminderWindowBridge::init(std::shared_ptr<AlarmDao> dao) {
  // Passing the same DAO again leaves the pop-ups open. With a different one they are closed,
  // because their task and reminder ids belong to the data of the old one.
  if (dao_ && dao_ != dao) closeAll();
  dao_ = std::move(dao);
}

std::shared_ptr<ReminderWindowOpener> ReminderWindowBridge::opener() { return std::make_shared<BridgeOpener>(this); }

std::map<int, QString> ReminderWindowBridge::openWindows() const {
  std::map<int, QString> open;
  for (const auto& [id, window] : windows_) open[id] = window.taskId;
  return open;
}

bool ReminderWindowBridge::isMuted(int windowId) const {
  auto it = windows_.find(windowId);
  return it != windows_.end() && it->second.muted;
}

// Runs as a chain: category, group, detail, decoding, attachments, then the call to the host. Each
// read has a fallback, so one that fails leaves its text blank or unchanged and the pop-up still
// opens. The result is the host's window id, or 0 when no window was opened. The steps capture the
// task and reminder by value, so the caller's rows need not outlive the call.
QFuture<int> ReminderWindowBridge::open(const db::Task& task, const db::Reminder& reminder) {
  if (!dao_) return ready(0);
  // A sound that died without an end report must not keep the new pop-up muted; the
  // answer comes back long before the reads below are done.
  arbiter_->checkHealth();
  // The chain keeps this DAO to its end, even if init() swaps dao_ in the meantime.
  std::shared_ptr<AlarmDao> dao = dao_;
  // The steps run one after the other and fill this shared object, which the last one turns into
  // the payload.
  auto inputs = std::make_shared<PayloadInputs>();
  QPointer<ReminderWindowBridge> self(this);
  const QString groupId = task.groupId.value_or(QString());

  return orElse(dao->getCategory(task.categoryId), std::optional<db::Category>())
      | vorlenta::futures::then(this,
            [=, this](const std::optional<db::Category>& category) {
              inputs->categoryName = category ? category->name : QString();
              // A task without a group skips the read but still has to return a future of the same
              // type.
              if (groupId.isEmpty()) return ready(std::optional<db::TaskGroup>());
              return orElse(dao->getGroup(groupId), std::optional<db::TaskGroup>());
            })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::then(this,
            [=, this](const std::optional<db::TaskGroup>& group) {
              inputs->groupName = group ? group->name : QString();
              return orElse(dao->getDetail(task.id), std::optional<QString>());
            })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::then(this,
            [=, this](const std::optional<QString>& stored) {
              const QString text = stored.value_or(QStringLiteral("[]"));
              // Without a decoder the stored text is used as it is; a decoder that fails leads to
              // the same text.
              if (!self || !services_.decodeDetail) return ready(text);
              return orElse(services_.decodeDetail(text), text);
            })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::then(this,
            [=, this](const QString& editorForm) {
              inputs->detailDelta = blankMissingImages(editorForm);
              return orElse(dao->getAttachments(task.id), QStringLiteral("[]"));
            })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::then(this,
            [=, this](const QString& attachments) {
              if (!self) return ready(0);
              inputs->attachments = attachments.isEmpty() ? QStringLiteral("[]") : attachments;
              // The mute decision is taken now, on the event loop, so two pop-ups of one
              // tick cannot both think the player is free.
              inputs->muteState = arbiter_->owner() == SoundArbiter::Owner::Alarm;
              // Remembered because the payload already tells the pop-up whether it starts muted;
              // the check after opening needs to know what was said.
              const bool playing = inputs->muteState;
              const vorlenta::Clock& clock = services_.clock ? *services_.clock : vorlenta::Clock::system();
              const EncodableMap payload = toEncodableMap(buildReminderPayload(task, reminder, *inputs, clock));
              debugLine(QStringLiteral("[REMB] open sending payload task=%1 playing=%2")
                            .arg(task.id, playing ? QStringLiteral("true") : QStringLiteral("false")));
              return callHost(*channel_, secondary_window_wire::kOpen, payload)
                  | vorlenta::futures::then(this,
                        [=, this](const EncodableValue& answer) {
                          const int id = static_cast<int>(numberOf(answer).value_or(0));
                          debugLine(QStringLiteral("[REMB] open windowId=%1").arg(id));
                          // An answer that is not a number counts as 0. Only positive ids are
                          // recorded, which keeps 0 free to mean "none".
                          if (!self || id <= 0) return 0;
                          Window window;
                          window.windowId = id;
                          window.taskId = task.id;
                          window.reminderId = reminder.id;
                          // The fire time and rule are kept as they were at opening, so that later
                          // steps can tell whether the reminder still stands for the fire shown.
                          window.firedAt = reminder.nextFireAt;
                          window.fireRule = fireRuleOf(task, reminder);
                          window.systemAction = !systemActionOf(task).isEmpty();
                          window.alarmSound = task.alarmSound;
                          window.alarmSoundRepeat = static_cast<int>(task.alarmSoundRepeat);
                          // Another pop-up may have started ringing while this one opened.
                          window.muted = playing || arbiter_->openMuted(id);
                          windows_[id] = window;
                          // A second pop-up of the same task takes over this entry; closeWindow
                          // allows for that.
                          windowByTask_[task.id] = id;
                          // Must follow the entry in windows_, since followSystemRun looks the
                          // window up there.
                          if (window.systemAction) followSystemRun(id);
                          if (window.muted) {
                            // The payload announced an audible pop-up, so it has to be told that
                            // it is muted after all. If it was already opened muted, no message is
                            // needed.
                            if (!playing) notify(id, secondary_window_wire::kSetMuted, {{EncodableValue(secondary_window_wire::kArgMuted), true}});
                          } else {
                            playSound(window);
                          }
                          return id;
                        })
                  | vorlenta::futures::onFailed(this, [](const std::exception& e) {
                    // A host call that fails is logged and answered with 0, and no window is
                    // recorded.
                    debugLine(QStringLiteral("[REMB] open channel error: %1").arg(QString::fromUtf8(e.what())));
                    return 0;
                  });
            })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::onFailed([] { return 0; });
}

// Chooses the source in order: no setting means the built-in default, kNoSound means silence, a
// value with the built-in prefix is passed on unchanged, and anything else is looked up as a
// custom sound.
void ReminderWindowBridge::playSound(const Window& window) {
  const int repeat = window.alarmSoundRepeat;
  const QString builtinDefault =
      AlarmSoundPlayer::builtinSource(QString::fromUtf8(vorlenta::channels::audio::kDefaultSoundFile));
  QString source;
  if (!window.alarmSound) {
    source = builtinDefault;
  } else if (*window.alarmSound == QLatin1String(kNoSound)) {
    return;
  } else if (window.alarmSound->startsWith(QString::fromUtf8(vorlenta::channels::audio::kBuiltinPrefix))) {
    source = *window.alarmSound;
  } else {
    const std::optional<QString> path =
        services_.customSoundPath ? services_.customSoundPath(*window.alarmSound) : std::nullopt;
    // A custom sound whose file is gone is replaced by the default, so the alarm still rings.
    source = path && QFile::exists(*path) ? *path : builtinDefault;
  }
  arbiter_->playAlarm(window.windowId, source, repeat);
}

// Called when the arbiter reports an alarm as muted. The flag and the pop-up's display are updated
// together; a window closed in the meantime is ignored.
void ReminderWindowBridge::onAlarmMuted(int windowId) {
  auto it = windows_.find(windowId);
  if (it == windows_.end()) return;
  it->second.muted = true;
  notify(windowId, secondary_window_wire::kSetMuted, {{EncodableValue(secondary_window_wire::kArgMuted), true}});
}

void ReminderWindowBridge::notify(int windowId, const char* method, EncodableMap extra) {
  // The map is taken by value, so the id and method are added to a copy of the caller's entries.
  extra[EncodableValue(secondary_window_wire::kArgWindowId)] = EncodableValue(static_cast<int64_t>(windowId));
  extra[EncodableValue(secondary_window_wire::kArgMethod)] = EncodableValue(std::string(method));
  send(callHost(*channel_, secondary_window_wire::kNotifyReminder, extra));
}

void ReminderWindowBridge::setFloating(int windowId, bool floating) {
  send(callHost(*channel_, secondary_window_wire::kSetFloating,
                EncodableMap{{EncodableValue(secondary_window_wire::kArgWindowId), EncodableValue(static_cast<int64_t>(windowId))},
                             {EncodableValue(secondary_window_wire::kArgFloating), EncodableValue(floating)}}));
}

// Forgets the window before stopping its sound and calling the host, so a second close of the same
// id finds nothing and returns.
void ReminderWindowBridge::closeWindow(int windowId) {
  auto it = windows_.find(windowId);
  if (it == windows_.end()) return;
  systemRunWatches_.erase(windowId);
  // Copied because erasing the window entry destroys the original string, and the id is needed
  // twice more.
  const QString taskId = it->second.taskId;
  windows_.erase(it);
  auto byTask = windowByTask_.find(taskId);
  // With windows 3 and 7 open for one task, the entry names 7. Closing 3 must leave it, or 7 could
  // no longer be found by its task.
  if (byTask != windowByTask_.end() && byTask->second == windowId) windowByTask_.erase(byTask);
  // With the pop-up gone, a later cancel of the edit has nothing to restore.
  if (editingTaskId_ == taskId) editingTaskId_.reset();
  arbiter_->stopAlarm(windowId);  // every close ends the window's own sound
  send(callHost(*channel_, secondary_window_wire::kClose, EncodableValue(static_cast<int64_t>(windowId))));
}

void ReminderWindowBridge::closeAll() {
  // The ids are collected first because closeWindow erases from windows_, which would invalidate a
  // running loop over it.
  std::vector<int> ids;
  for (const auto& [id, window] : windows_) ids.push_back(id);
  for (int id : ids) closeWindow(id);
  editingTaskId_.reset();
}

QFuture<void> ReminderWindowBridge::completeIfLastFire(const std::shared_ptr<AlarmDao>& dao, const Window& window) {
  const QString taskId = window.taskId;
  return orElse(dao->getReminder(window.reminderId), std::optional<db::Reminder>())
      | vorlenta::futures::then(this,
            [dao, taskId](const std::optional<db::Reminder>& reminder) {
              // A next fire time means the reminder will ring again, so the task stays active.
              // Without one, or with the reminder gone, this was the last fire.
              if (reminder && reminder->nextFireAt) return readyVoid();
              // Only a task still active: one binned or purged elsewhere stays so.
              return dao->setTaskStatusFrom(taskId, task_status::active, task_status::completed)
                     | vorlenta::futures::then([](bool) {}) | vorlenta::futures::onFailed([](const std::exception&) {});
            })
      | vorlenta::futures::unwrap();
}

// Handles one action of a pop-up. Malformed messages, unknown windows and unknown action names end
// in a finished future without any effect.
QFuture<void> ReminderWindowBridge::handleAction(const EncodableMap& action) {
  if (!dao_) return readyVoid();
  const EncodableValue* name = member(action, secondary_window_wire::kArgAction);
  const EncodableValue* idValue = member(action, secondary_window_wire::kArgWindowId);
  if (name && !std::holds_alternative<std::string>(name->variant())) return readyVoid();
  int windowId = 0;
  if (idValue) {
    const std::optional<int64_t> id = numberOf(*idValue);
    if (!id) return readyVoid();
    // A missing id leaves 0, which the lookup below never finds.
    windowId = static_cast<int>(*id);
  }
  auto it = windows_.find(windowId);
  if (it == windows_.end()) return readyVoid();
  // A copy, because the branches that call closeWindow destroy the entry and make `it` invalid,
  // yet still need the window's data afterwards.
  const Window window = it->second;
  const std::string what = name ? std::get<std::string>(name->variant()) : std::string();
  std::shared_ptr<AlarmDao> dao = dao_;

  if (what == "complete") {
    // The pop-up closes first and does not wait for the database.
    closeWindow(windowId);
    return completeIfLastFire(dao, window);
  }
  if (what == "snooze") {
    int64_t minutes = 5;
    if (const EncodableValue* value = member(action, "minutes")) {
      const std::optional<int64_t> n = numberOf(*value);
      // Checked before closing, so a snooze with an unusable length leaves the pop-up open. A
      // missing length means 5 minutes.
      if (!n) return readyVoid();
      minutes = *n;
    }
    closeWindow(windowId);
    return dao->snoozeReminder(window.reminderId, minutes, window.firedAt) | vorlenta::futures::onFailed([](const std::exception&) {});
  }
  if (what == "executeSystem") {
    // Closing also removes the watch on the system run, so from here on just the result of
    // executeSystem decides.
    closeWindow(windowId);
    return executeSystem(window);
  }
  if (what == "mute") {
    // The pop-up asked for this itself, so no mute message is sent back to it.
    it->second.muted = true;
    arbiter_->stopAlarm(windowId);
    return readyVoid();
  }
  if (what == "unmute") {
    it->second.muted = false;
    // The copy still holds the old mute flag, but playSound reads just the window id and the sound
    // settings.
    playSound(window);
    return readyVoid();
  }
  if (what == "edit") {
    startEdit(windowId);
    return readyVoid();
  }
  if (what == "saveImage") {
    const QString dataUri = textOr(action, "dataUri", QString());
    const QString fileName = textOr(action, "name", QStringLiteral("image.png"));
    // In a data URI such as "data:image/png;base64,AAAA" the content starts after the first comma.
    // Text without a comma is ignored.
    const qsizetype comma = dataUri.indexOf(QLatin1Char(','));
    if (comma < 0) return readyVoid();
    // Decoding stops at the first invalid character, so a damaged image is dropped and not written
    // in part.
    const auto decoded = QByteArray::fromBase64Encoding(dataUri.mid(comma + 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return readyVoid();
    saveBytes(*decoded, fileName);
    return readyVoid();
  }
  if (what == "saveAttachment") {
    const QString ref = textOr(action, "refKey", QString());
    const QString fileName = textOr(action, "name", QStringLiteral("attachment"));
    if (ref.isEmpty() || !services_.attachmentBytes) return readyVoid();
    QPointer<ReminderWindowBridge> self(this);
    return services_.attachmentBytes(ref)
        | vorlenta::futures::then(this,
              [self, fileName](const std::optional<QByteArray>& bytes) {
                // Without bytes there is nothing to save, and the user is not asked for a path.
                if (self && bytes) self->saveBytes(*bytes, fileName);
              })
        | vorlenta::futures::onFailed([](const std::exception&) {});
  }
  return readyVoid();
}

AlarmStore::ShownFire ReminderWindowBridge::shownFire(const Window& window) const {
  // Names the fire the pop-up was opened for. The watch and the final run both use it, so they
  // judge the same fire.
  return {window.taskId, window.reminderId, window.firedAt, window.fireRule};
}

// A countdown that would run nothing does not count on: the pop-up closes as soon as a
// write (here, pulled or the action of another pop-up of the task) takes its fire away.
// The action itself still decides in its own transaction (takeSystemRun).
void ReminderWindowBridge::followSystemRun(int windowId) {
  auto it = windows_.find(windowId);
  if (it == windows_.end() || !dao_) return;
  const QString taskId = it->second.taskId;
  systemRunWatches_[windowId] =
      dao_->watchSystemRun(shownFire(it->second), this, [this, windowId, taskId](const AlarmStore::SystemRun& run) {
        // A report may arrive after the window was closed, so the id is checked again. While the
        // verdict is `run`, the countdown goes on.
        if (run.verdict == AlarmStore::SystemRun::Verdict::run || !windows_.contains(windowId)) return;
        dlog(QStringLiteral("[REMB] system action of task %1 not run: %2").arg(taskId, notRunReason(run)));
        closeWindow(windowId);
      });
}

// Runs the shutdown or program of a pop-up that is already closed. The window is passed in as a
// copy, since its entry in windows_ no longer exists.
QFuture<void> ReminderWindowBridge::executeSystem(const Window& window) {
  QPointer<ReminderWindowBridge> self(this);
  const QString taskId = window.taskId;
  return dao_->takeSystemRun(shownFire(window))
      | vorlenta::futures::then(this,
            [=, this](const AlarmStore::SystemRun& run) {
              if (run.verdict != AlarmStore::SystemRun::Verdict::run) {
                dlog(QStringLiteral("[REMB] system action of task %1 not run: %2").arg(taskId, notRunReason(run)));
                return;
              }
              if (!self || !run.task) return;
              // The action uses the row delivered with the verdict, not the one the pop-up was
              // opened with, so the path and parameters come from the same decision.
              const db::Task& task = *run.task;
              if (task.taskType == task_type::systemAction) {
                if (services_.executeShutdown) services_.executeShutdown(systemActionOf(task));
              } else if (task.taskType == task_type::runProgram) {
                const QString path = task.execPath.value_or(QString());
                if (path.isEmpty() || !services_.executeProgram) return;
                // Without stored parameters the program gets the run mode "normal" and empty
                // arguments.
                const auto [runMode, args] = execRunModeAndArgs(task);
                services_.executeProgram(path, runMode, args);
              }
            })
      | vorlenta::futures::onFailed([taskId](const std::exception& e) {
          // If the DAO call fails, the action does not run and the failure is logged.
          dlog(QStringLiteral("[REMB] system action of task %1 not run: %2").arg(taskId, QString::fromUtf8(e.what())));
        });
}

// Silences the pop-up and hands its task to the main window's editor. onExpertCancel or
// onExpertSaved ends the edit.
void ReminderWindowBridge::startEdit(int windowId) {
  auto it = windows_.find(windowId);
  if (it == windows_.end()) return;
  Window& window = it->second;
  // Saved before the next line overwrites the flag, so that a cancelled edit can bring the earlier
  // state back.
  window.mutedBeforeEdit = window.muted;
  window.muted = true;
  // One task is remembered at a time; starting another edit replaces it.
  editingTaskId_ = window.taskId;
  arbiter_->stopAlarm(windowId);
  // Lowered before the main window is shown, so the pop-up does not float above the editor.
  setFloating(windowId, false);
  if (services_.showMainWindow) services_.showMainWindow();
  if (!dao_) return;
  QPointer<ReminderWindowBridge> self(this);
  (void)(orElse(dao_->getTask(window.taskId), std::optional<db::Task>())
      | vorlenta::futures::then(this, [self](const std::optional<db::Task>& task) {
        // The task is read anew for the editor. One that was deleted or is marked as deleted does
        // not open it.
        if (self && task && !task->deletedAt && self->onEditTask_) self->onEditTask_(*task);
      }));
}

// Undoes startEdit: the mute state returns, the pop-up floats again, and its sound and countdown
// go on.
void ReminderWindowBridge::onExpertCancel(const QString& taskId) {
  // Cancelling an edit that was not started from a pop-up, or of another task, changes nothing
  // here.
  if (editingTaskId_ != taskId) return;
  editingTaskId_.reset();
  auto byTask = windowByTask_.find(taskId);
  if (byTask == windowByTask_.end()) return;
  auto it = windows_.find(byTask->second);
  if (it == windows_.end()) return;
  Window& window = it->second;
  window.muted = window.mutedBeforeEdit;
  setFloating(window.windowId, true);
  if (!window.muted) playSound(window);
  // Sent in both cases, because startEdit changed the flag without telling the pop-up.
  notify(window.windowId, secondary_window_wire::kSetMuted, {{EncodableValue(secondary_window_wire::kArgMuted), window.muted}});
  notify(window.windowId, secondary_window_wire::kResumeCountdown);
}

// Closes the task's pop-up even when the edit was started elsewhere, since it still shows the data
// from before the save.
void ReminderWindowBridge::onExpertSaved(const QString& taskId) {
  if (editingTaskId_ == taskId) editingTaskId_.reset();
  auto byTask = windowByTask_.find(taskId);
  if (byTask != windowByTask_.end()) closeWindow(byTask->second);
}

void ReminderWindowBridge::saveBytes(const QByteArray& bytes, const QString& name) {
  if (!services_.pickSavePath) return;
  services_.pickSavePath(name)
      | vorlenta::futures::then(this,
            [bytes](const QString& path) {
              // An empty path means no place was chosen, so nothing is written.
              if (path.isEmpty()) return;
              QFile file(path);
              // Truncating replaces an existing file completely, so a shorter new content leaves
              // no old bytes at the end.
              if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
            })
      | vorlenta::futures::onFailed([](const std::exception&) {});
}

}  // namespace app::alarm
