/*
 * Polls a source for due reminders on a timer and fires them one after another. tick() queries
 * with the current second, fireNext() advances each row before its callback, and finishPass() lets
 * the next tick in. As results arrive through futures, busy_ keeps passes from overlapping;
 * failures_ and waitTicks_ space out the queries after errors.
 */
#include "app/modules/alarm/services/alarm_scheduler.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/error_hooks.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/services/reminder_window_opener.h"
#include "common/futures.h"

#include <algorithm>

namespace app::alarm {

QFuture<std::vector<db::Reminder>> DaoSchedulerSource::dueReminders(int64_t nowSec) {
  return dao_->getDueReminders(nowSec);
}

QFuture<std::optional<db::Task>> DaoSchedulerSource::advanceFired(const db::Reminder& reminder) {
  return dao_->advanceFiredReminder(reminder);
}

// The state of one pass, shared by its continuations. It holds its own source, so a pass begun
// before a change of source finishes with the one its rows came from.
struct AlarmScheduler::Pass {
  std::shared_ptr<AlarmSchedulerSource> source;
  std::vector<db::Reminder> due;
  size_t next = 0;
};

AlarmScheduler::AlarmScheduler(const vorlenta::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

AlarmScheduler::~AlarmScheduler() = default;

void AlarmScheduler::setSource(std::shared_ptr<AlarmSchedulerSource> source) {
  source_ = std::move(source);
  // The old source's waiting time does not carry over to the new one.
  failures_ = 0;
  waitTicks_ = 0;
}

void AlarmScheduler::bindDao(std::shared_ptr<AlarmDao> dao) {
  failures_ = 0;
  waitTicks_ = 0;
  if (!dao) {
    source_.reset();
    return;
  }
  // Must come before the move below empties `dao`. It is not awaited, so ticks may query while the
  // recompute is still running.
  vorlenta::futures::logFailure(dao->recomputeAllNextFire(), this, [](const QString& error) {
    dlog(QStringLiteral("[alarm] recompute of the fire times failed: ") + error);
  });
  source_ = std::make_shared<DaoSchedulerSource>(std::move(dao));
}

void AlarmScheduler::setOnFire(FireCallback onFire) { onFire_ = std::move(onFire); }

void AlarmScheduler::setWindowOpener(std::shared_ptr<ReminderWindowOpener> opener) {
  if (!opener) {
    onFire_ = nullptr;
    return;
  }
  // The lambda shares ownership of the opener and replaces a callback given to setOnFire, as both
  // use the same field.
  onFire_ = [opener](const db::Reminder& reminder, const db::Task& task) { opener->open(task, reminder); };
}

void AlarmScheduler::start() {
  if (timer_) return;
  timer_ = new QTimer(this);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
  timer_->start();
}

void AlarmScheduler::stop() {
  if (!timer_) return;
  timer_->stop();
  // Deferred deletion allows a call from within the timer's own timeout. A pass under way is not
  // stopped.
  timer_->deleteLater();
  timer_ = nullptr;
}

bool AlarmScheduler::tick() {
  if (busy_) {
    ++skipped_;
    return false;
  }
  if (!source_) return false;
  if (waitTicks_ > 0) {
    --waitTicks_;
    return false;
  }
  busy_ = true;
  auto pass = std::make_shared<Pass>();
  pass->source = source_;
  const int64_t now = clock_.nowSeconds();
  QFuture<std::vector<db::Reminder>> due;
  try {
    due = pass->source->dueReminders(now);
  } catch (...) {
    queryFailed(errorText(std::current_exception()));
    finishPass();
    return true;
  }
  due | vorlenta::futures::then(this, [this, pass](QFuture<std::vector<db::Reminder>> f) {
    try {
      pass->due = vorlenta::futures::takeResult(f, "cancelled");
    } catch (...) {
      // A failure of a source that has been replaced meanwhile says nothing about the new one.
      if (pass->source == source_) queryFailed(errorText(std::current_exception()));
      finishPass();
      return;
    }
    if (pass->source == source_) querySucceeded();
    fireNext(pass);
  });
  return true;
}

void AlarmScheduler::queryFailed(const QString& error) {
  if (failures_ == 0) {
    dlog(QStringLiteral("[alarm] scheduler tick failed: %1 → reminders wait until the database can be read, "
                        "trying again at growing intervals of up to %2 s")
             .arg(error)
             .arg(kMaxRetryTicks * kTickMs / 1000));
  }
  ++failures_;
  // Failures 1, 2 and 3 give intervals of 1, 2 and 4 ticks, so 0, 1 and 3 ticks are sat out,
  // unless kMaxRetryTicks is lower. Beyond 6 the shift is left out, so it cannot overflow however
  // long the failure lasts.
  const int interval = failures_ > 6 ? kMaxRetryTicks : std::min(kMaxRetryTicks, 1 << (failures_ - 1));
  waitTicks_ = interval - 1;
}

void AlarmScheduler::querySucceeded() {
  if (failures_ == 0) return;
  dlog(QStringLiteral("[alarm] the database can be read again after %1 failed tries ✓").arg(failures_));
  failures_ = 0;
  waitTicks_ = 0;
}

void AlarmScheduler::fireNext(std::shared_ptr<Pass> pass) {
  if (pass->next >= pass->due.size()) {
    finishPass();
    return;
  }
  // The index moves on before the advance, so a reminder that fails is passed over in this pass,
  // not tried again. The copy reaches the callback as the query delivered it.
  const db::Reminder reminder = pass->due[pass->next++];
  QFuture<std::optional<db::Task>> advanced;
  try {
    advanced = pass->source->advanceFired(reminder);
  } catch (...) {
    dlog(QStringLiteral("[alarm] advancing reminder %1 failed: %2")
             .arg(reminder.id, errorText(std::current_exception())));
    fireNext(pass);
    return;
  }
  advanced | vorlenta::futures::then(this, [this, pass, reminder](QFuture<std::optional<db::Task>> f) {
    std::optional<db::Task> task;
    try {
      task = vorlenta::futures::takeResult(f, "cancelled");
    } catch (...) {
      dlog(QStringLiteral("[alarm] advancing reminder %1 failed: %2")
               .arg(reminder.id, errorText(std::current_exception())));
    }
    // After a failed advance there is no task, so nothing opens and the pass goes on to the next
    // row.
    if (task && !task->deletedAt && onFire_) {
      try {
        onFire_(reminder, *task);
      } catch (...) {
        dlog(QStringLiteral("[alarm] opening the reminder pop-up failed: ") + errorText(std::current_exception()));
      }
    }
    fireNext(pass);
  });
}

void AlarmScheduler::finishPass() {
  // Cleared before the signal, so that a slot calling tick() directly is not turned away as busy.
  busy_ = false;
  emit passFinished();
}

}  // namespace app::alarm
