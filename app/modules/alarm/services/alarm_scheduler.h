#pragma once
// AlarmScheduler: turns stored next-fire times into reminder pop-ups. Once a second it
// reads the reminders whose next fire time has been reached (earliest first), and for
// each one, in order, loads its task, advances the reminder to its next fire time and
// hands the reminder (as read) and its task to the fire callback.
//
// The app gate owns one scheduler for the main engine's whole life, so reminders fire
// whichever page is shown (also with the window hidden); it binds the scheduler to the
// DAO of the current database with bindDao() and again after every database switch.
//
// Ticks never overlap: an expiry that comes while a pass still waits for the database
// is skipped (the busy flag), so a slow pass delays the next one instead of doubling
// it. A failure while handling one reminder is logged and the pass goes on with the
// next; a reminder that was not advanced is tried again at the next pass. A reminder
// whose task is missing or carries a deletion mark is advanced without a pop-up.
//
// A pass whose query of the due reminders fails (a database that cannot be opened or
// read) logs one line and makes the scheduler wait for the database: it tries again 1,
// 2, 4 ... and at most 60 expiries later, skipping those between. The first pass that
// reads again logs that and ends the wait; a new source (a database switch) is tried at
// the next expiry.

#include "app/core/database/tables.h"
#include "common/clock.h"

#include <QFuture>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace app::alarm {

class AlarmDao;
class ReminderWindowOpener;

// The scheduler's access to the reminders (AlarmDao in the app, fakes in tests).
class AlarmSchedulerSource {
 public:
  virtual ~AlarmSchedulerSource() = default;
  // Reminders with a next fire time at or before nowSec, earliest first.
  virtual QFuture<std::vector<db::Reminder>> dueReminders(int64_t nowSec) = 0;
  // Loads the reminder's task, advances the reminder (also when the task is missing)
  // and answers the task as loaded.
  virtual QFuture<std::optional<db::Task>> advanceFired(const db::Reminder& reminder) = 0;
};

// AlarmSchedulerSource over an AlarmDao.
class DaoSchedulerSource : public AlarmSchedulerSource {
 public:
  explicit DaoSchedulerSource(std::shared_ptr<AlarmDao> dao) : dao_(std::move(dao)) {}
  QFuture<std::vector<db::Reminder>> dueReminders(int64_t nowSec) override;
  QFuture<std::optional<db::Task>> advanceFired(const db::Reminder& reminder) override;
  const std::shared_ptr<AlarmDao>& dao() const { return dao_; }

 private:
  std::shared_ptr<AlarmDao> dao_;
};

class AlarmScheduler : public QObject {
  Q_OBJECT

 public:
  using FireCallback = std::function<void(const db::Reminder&, const db::Task&)>;
  static constexpr int kTickMs = 1000;
  // The longest wait, in expiries, between two tries of a failing database.
  static constexpr int kMaxRetryTicks = 60;

  explicit AlarmScheduler(const vorlenta::Clock& clock = vorlenta::Clock::system(), QObject* parent = nullptr);
  ~AlarmScheduler() override;

  // The reminders to fire. A pass that is running finishes with the source it began with.
  void setSource(std::shared_ptr<AlarmSchedulerSource> source);
  // Makes the DAO the source and starts its recomputeAllNextFire without waiting; the
  // next pass's query runs after it (the database worker runs jobs in order).
  void bindDao(std::shared_ptr<AlarmDao> dao);
  void setOnFire(FireCallback onFire);
  // onFire = open the reminder's pop-up through the opener, not waiting for it.
  void setWindowOpener(std::shared_ptr<ReminderWindowOpener> opener);

  // Starts the 1-second timer; does nothing when it runs already.
  void start();
  // Stops the timer; a pass that is running still finishes (and may still fire).
  void stop();
  bool isRunning() const { return timer_ != nullptr; }
  bool isBusy() const { return busy_; }

  // One pass. False when it was skipped: a pass still runs, there is no source, or the
  // scheduler waits before it tries a failing database again.
  bool tick();
  // Passes skipped because the previous one was still running.
  int skippedTicks() const { return skipped_; }
  // True from a failed query of the due reminders until a query succeeds again.
  bool waitingForDatabase() const { return failures_ > 0; }

 signals:
  // After every pass that ran (also one that failed).
  void passFinished();

 private:
  struct Pass;
  void fireNext(std::shared_ptr<Pass> pass);
  void finishPass();
  void queryFailed(const QString& error);
  void querySucceeded();

  const vorlenta::Clock& clock_;
  std::shared_ptr<AlarmSchedulerSource> source_;
  FireCallback onFire_;
  QTimer* timer_ = nullptr;
  bool busy_ = false;
  int skipped_ = 0;
  int failures_ = 0;     // failed queries in a row
  int waitTicks_ = 0;    // expiries still to skip before the next try
};

}  // namespace app::alarm
