#pragma once
// ReminderWindowBridge: the main engine's side of the reminder pop-ups. It builds a
// pop-up's start data from the task and the fired reminder, asks the host to open
// the window ("vorlenta/reminder_main"), rings the task's alarm through the sound
// arbiter, and carries out every action pressed in a pop-up against the reminders
// DAO: "complete", "snooze", "executeSystem", "mute", "unmute", "edit", "saveImage",
// "saveAttachment". The update window's actions on the same channel go to the
// update-window handler when one is set.
//
// Sounds: a pop-up opens muted only while another pop-up's alarm rings; every close
// of a pop-up (complete, snooze, executeSystem, a saved edit, a scope switch) stops
// that pop-up's own sound and nothing else.
//
// "complete" completes the task only when the fired reminder has no next fire time
// (a one-off reminder's last fire, or a reminder that is gone); a repeating task
// stays active at its next occurrence, which the scheduler set when the reminder
// fired. "executeSystem" completes a one-off task whatever its next fire time (an
// early fire of a lead time runs the action once, not again at the due time); a
// repeating system task moves on like "complete" (a daily shutdown runs tomorrow).
// The action runs only for what the fire left (AlarmStore::checkSystemRun): a task moved
// to the recycle bin, completed, deleted or edited to another fire while the pop-up
// counted down — here or on another device — runs nothing and is left as the user left
// it; the last fire of an interval with an end, whose series the scheduler completed at
// that fire (or at a later fire while this pop-up counted down), still runs. A system pop-up follows its task: once the countdown would run
// nothing, it closes at once (with its sound) and the debug log says why.
//
// Lives on the GUI thread of the main engine; the engine's reminders own it.

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/core/database/app_database.h"
#include "app/core/database/reminder_fire_rule.h"
#include "app/modules/alarm/data/alarm_store.h"
#include "app/core/database/tables.h"
#include "app/modules/alarm/services/reminder_window_opener.h"
#include "common/clock.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"

namespace app::alarm {

class AlarmDao;
class SoundArbiter;

// What the bridge does outside the DAO and the host's window channel. An unset
// entry does nothing (or gives nothing).
struct ReminderBridgeServices {
  // Stored detail text → editor form (images as data URIs, missing ones "missing").
  std::function<QFuture<QString>(const QString& stored)> decodeDetail;
  // A custom alarm sound's file when it exists.
  std::function<std::optional<QString>(const QString& name)> customSoundPath;
  // Runs a shutdown/restart ("shutdown"/"restart") or a program (path, run mode, args).
  std::function<void(const QString& action)> executeShutdown;
  std::function<void(const QString& path, const QString& runMode, const QString& args)> executeProgram;
  // Asks the user where to save a file with this suggested name; "" when cancelled.
  std::function<QFuture<QString>(const QString& suggestedName)> pickSavePath;
  // An attachment's decrypted bytes, none when missing.
  std::function<QFuture<std::optional<QByteArray>>(const QString& ref)> attachmentBytes;
  // Restores, shows and focuses the main window.
  std::function<void()> showMainWindow;
  // The update window's actions ({"action", "windowId"}).
  std::function<void(const engine::EncodableValue& arguments)> updateWindowAction;
  const vorlenta::Clock* clock = nullptr;  // null: the system clock
};

class ReminderWindowBridge : public QObject {
  Q_OBJECT

 public:
  using EditTask = std::function<void(const db::Task&)>;

  // The bridge on `messenger` (the main engine's), sounding through the engine's
  // `arbiter`, which must outlive it.
  ReminderWindowBridge(engine::BinaryMessenger& messenger, ReminderBridgeServices services, SoundArbiter& arbiter,
                       QObject* parent = nullptr);
  ~ReminderWindowBridge() override;

  // The DAO every read and write uses; a later call replaces it (scope switch): the
  // pop-ups of the old database are closed and their sound stopped.
  void init(std::shared_ptr<AlarmDao> dao);
  bool isInitialised() const { return dao_ != nullptr; }

  // The task editor hook (the reminders page sets it while it can edit; empty clears).
  void setOnEditTask(EditTask callback) { onEditTask_ = std::move(callback); }

  // Opens a pop-up; answers its window id, 0 when none opened.
  QFuture<int> open(const db::Task& task, const db::Reminder& reminder);
  // The task editor saved the task: the task's latest pop-up closes (with its sound).
  void onExpertSaved(const QString& taskId);
  // The task editor's full view of the task closed: a pop-up handed to the editor
  // comes back (floating, its mute state and sound restored, countdown resumed).
  void onExpertCancel(const QString& taskId);

  // Runs one action map ({"action", "windowId", …}); answers when its work is done.
  QFuture<void> handleAction(const engine::EncodableMap& action);

  // The scheduler's view of the bridge.
  std::shared_ptr<ReminderWindowOpener> opener();

  // Open pop-ups (window id → task id), for the page and tests.
  std::map<int, QString> openWindows() const;
  bool isMuted(int windowId) const;
  std::optional<QString> editingTaskId() const { return editingTaskId_; }

 private:
  struct Window {
    int windowId = 0;
    QString taskId;
    QString reminderId;
    std::optional<int64_t> firedAt;  // the fire time the scheduler read for this pop-up
    db::ReminderFireRule fireRule;   // the rule that fire was given under
    bool systemAction = false;       // the pop-up counts down to its task's system action
    std::optional<QString> alarmSound;
    int alarmSoundRepeat = 0;
    bool muted = false;
    bool mutedBeforeEdit = false;
  };

  void playSound(const Window& window);
  void closeWindow(int windowId);
  void closeAll();
  void notify(int windowId, const char* method, engine::EncodableMap extra = {});
  void setFloating(int windowId, bool floating);
  void onAlarmMuted(int windowId);
  AlarmStore::ShownFire shownFire(const Window& window) const;
  void followSystemRun(int windowId);
  QFuture<void> completeIfLastFire(const std::shared_ptr<AlarmDao>& dao, const Window& window);
  QFuture<void> executeSystem(const Window& window);
  void startEdit(int windowId);
  void saveBytes(const QByteArray& bytes, const QString& name);

  std::unique_ptr<engine::MethodChannel> channel_;
  ReminderBridgeServices services_;
  SoundArbiter* arbiter_;
  std::shared_ptr<AlarmDao> dao_;
  EditTask onEditTask_;
  std::map<int, Window> windows_;
  std::map<QString, int> windowByTask_;
  std::map<int, db::WatchHandle> systemRunWatches_;  // system pop-ups following their task
  std::optional<QString> editingTaskId_;
};

}  // namespace app::alarm
