#pragma once
// What decides when a reminder fires: its time of day and lead, and its task's repeat
// rule with the moment an interval rule counts from. Two reminders with equal fire
// rules fire at the same moments.
//
// A state kept for one fire of a reminder — a snooze, an early fire already given, a
// fire reached and not yet handled, a pop-up counting down to its task's system action —
// belongs to the fire rule it was made under. An edit that changes the rule (here or
// pulled from another device) ends it, and the edited fire stands; a write that leaves
// the rule equal (a title, a name, a sync of other fields, a restart, the same rule saved
// again in another spelling) keeps it.

#include "app/core/database/tables.h"

#include <QString>

#include <cstdint>

namespace app::db {

// A repeat rule's text as the rule reads it: one spelling for every text that fires
// alike (a key left out and the same key holding its default value, keys in another
// order). The reminders' rule model gives it.
using RepeatReading = QString (*)(int64_t repeatType, const QString& repeatConfig);

struct ReminderFireRule {
  QString time;  // "HH:MM" as stored
  int64_t advance = 0;
  int64_t repeatType = 0;
  QString repeatConfig;  // as read by the reading given (the one-off date is part of it)
  int64_t anchor = 0;    // anchor_at, else created_at

  // `reading` null: the repeat text as stored (two spellings of one rule then differ).
  static ReminderFireRule of(const Task& task, const Reminder& reminder, RepeatReading reading) {
    return {reminder.time, reminder.advance, task.repeatType,
            reading ? reading(task.repeatType, task.repeatConfig) : task.repeatConfig,
            task.anchorAt.value_or(task.createdAt)};
  }
  friend bool operator==(const ReminderFireRule&, const ReminderFireRule&) = default;
};

}  // namespace app::db
