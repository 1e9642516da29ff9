#pragma once
// What the reminder scheduler needs of the reminder-window bridge: opening the pop-up
// of a reminder that has fired. The bridge implements it; tests pass a fake.

#include "app/core/database/tables.h"

#include <QFuture>

namespace app::alarm {

class ReminderWindowOpener {
 public:
  virtual ~ReminderWindowOpener() = default;
  // Opens the pop-up for the task and the reminder as it was read when it fell due;
  // answers the window id, 0 when no window opened. Called on the GUI thread; the
  // scheduler does not wait for the answer, and failures are the opener's to log.
  virtual QFuture<int> open(const db::Task& task, const db::Reminder& reminder) = 0;
};

}  // namespace app::alarm
