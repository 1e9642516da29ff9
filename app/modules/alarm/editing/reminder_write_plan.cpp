#include "app/modules/alarm/editing/reminder_write_plan.h"

#include <QHash>
#include <QSet>

namespace app::alarm::editing {

ReminderWritePlan planReminderWrites(const std::vector<db::Reminder>& stored,
                                     const std::vector<db::Reminder>& editorRows, const RepeatRule& rule) {
  ReminderWritePlan plan;
  if (rule.type == RepeatType::interval) {
    for (const auto& r : stored) plan.deletes.push_back(r.id);
    if (rule.startAt && rule.startAt->isValid()) {
      plan.writes.push_back({ReminderWrite::Kind::add, {}, rule.startAt->toLocalTime().toString(QStringLiteral("HH:mm")),
                             0, QString()});
    }
    return plan;
  }
  QSet<QString> editorIds;
  for (const auto& r : editorRows) editorIds.insert(r.id);
  QHash<QString, const db::Reminder*> kept;
  for (const auto& r : stored) {
    if (editorIds.contains(r.id)) {
      kept.insert(r.id, &r);
    } else {
      plan.deletes.push_back(r.id);
    }
  }
  QSet<QString> written;
  for (const auto& row : editorRows) {
    const auto it = kept.constFind(row.id);
    if (isNewTimePointId(row.id) || it == kept.cend()) {
      plan.writes.push_back({ReminderWrite::Kind::add, row.id, row.time, row.advance, row.name});
      continue;
    }
    if (written.contains(row.id)) continue;  // one stored row is written once
    written.insert(row.id);
    const db::Reminder& s = **it;
    if (s.time == row.time && s.advance == row.advance && s.name == row.name) continue;
    plan.writes.push_back({ReminderWrite::Kind::update, row.id, row.time, row.advance, row.name});
  }
  return plan;
}

}  // namespace app::alarm::editing
