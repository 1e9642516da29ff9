#pragma once
// What saving a task's time points writes: the stored reminders compared with the
// editor's list of the rule's current type.

#include "app/core/database/tables.h"
#include "app/modules/alarm/models/repeat_rule.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace app::alarm::editing {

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
  std::vector<QString> deletes;      // ids, in stored order
  std::vector<ReminderWrite> writes;  // in the editor's order, after the deletes
  bool empty() const { return deletes.empty() && writes.empty(); }
};

// An interval rule keeps one reminder at its start's time of day (none without a
// start). Otherwise stored rows missing from the editor are deleted, "tmp_" rows and
// rows whose stored reminder is gone are added (a row whose reminder was deleted by an
// earlier save of another repeat type comes back instead of being shown but never
// firing), changed rows are rewritten and unchanged ones left alone.
ReminderWritePlan planReminderWrites(const std::vector<db::Reminder>& stored,
                                     const std::vector<db::Reminder>& editorRows, const RepeatRule& rule);

inline bool isNewTimePointId(const QString& id) { return id.startsWith(QLatin1String("tmp_")); }

}  // namespace app::alarm::editing
