#pragma once
// What saving a task's time points writes: the stored reminders compared with the
// editor's list of the rule's current type and with what the editor read of them.

#include "app/core/database/tables.h"
#include "app/modules/alarm/data/reminder_writes.h"
#include "app/modules/alarm/models/repeat_rule.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

namespace app::alarm::editing {

// What an editor knows of its task's stored reminders: each row it has read (as read,
// or as its own save last wrote it) and the ids its own saves deleted. Rows stored
// after its reads (added on another device and pulled, say) are not its to delete.
struct ReadTimePoints {
  QHash<QString, db::Reminder> rows;
  QSet<QString> deletedHere;
  // Takes a stored list the editor now shows.
  void take(const std::vector<db::Reminder>& stored);
  // Takes what a save of this editor wrote.
  void wrote(const WrittenReminders& written, const std::vector<db::Reminder>& editorRows);
};

// Only rows the editor has read can be deleted: an interval rule deletes them all and
// keeps one reminder at its start's time of day (none without a start); any other rule
// deletes those missing from the editor's list. "tmp_" rows are added. An editor row
// whose stored reminder is gone comes back only when this editor's own save deleted it
// (a save of another repeat type, so switching back shows points that fire); one
// deleted elsewhere stays deleted. A row is rewritten only when it differs from what
// the editor read of it (a change made elsewhere to a row not changed here stays) and
// from the stored row.
ReminderWritePlan planReminderWrites(const std::vector<db::Reminder>& stored,
                                     const std::vector<db::Reminder>& editorRows, const RepeatRule& rule,
                                     const ReadTimePoints& read);

inline bool isNewTimePointId(const QString& id) { return id.startsWith(QLatin1String("tmp_")); }

}  // namespace app::alarm::editing
