#pragma once
// The writes of a task's time points that one save makes: the editor plans them
// (editing/reminder_write_plan.h) on the reminders as stored when the save runs, and
// AlarmStore::writeReminders applies them in the same transaction.

#include <QString>

#include <cstdint>
#include <vector>

namespace app::alarm {

struct ReminderWrite {
  enum class Kind { add, update };
  Kind kind = Kind::add;
  QString id;  // update: the stored row; add: the editor row it comes from (empty for an interval rule)
  QString time;
  int64_t advance = 0;
  QString name;
  friend bool operator==(const ReminderWrite&, const ReminderWrite&) = default;
};

struct ReminderWritePlan {
  std::vector<QString> deletes;       // ids, in stored order
  std::vector<ReminderWrite> writes;  // in the editor's order, after the deletes
  bool empty() const { return deletes.empty() && writes.empty(); }
};

// What writeReminders did: the plan it applied and, for each of its writes in order,
// the stored row written (the new row's id for an add).
struct WrittenReminders {
  ReminderWritePlan plan;
  std::vector<QString> ids;
};

}  // namespace app::alarm
