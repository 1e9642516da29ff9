/*
 * Works out which reminder rows a save must delete, add or update, without touching the database
 * itself. The editor hands its stored list to take, plans a save with planReminderWrites, and
 * passes the outcome to wrote, so the next plan compares against what is now stored.
 */
#include "app/modules/alarm/editing/reminder_write_plan.h"

namespace app::alarm::editing {
namespace {

bool sameValues(const db::Reminder& a, const db::Reminder& b) {
  return a.time == b.time && a.advance == b.advance && a.name == b.name;
}

}  // namespace

void ReadTimePoints::take(const std::vector<db::Reminder>& stored) {
  for (const db::Reminder& r : stored) {
    rows.insert(r.id, r);
    deletedHere.remove(r.id);
  }
}

void ReadTimePoints::wrote(const WrittenReminders& written, const std::vector<db::Reminder>& editorRows) {
  for (const QString& id : written.plan.deletes) {
    rows.remove(id);
    deletedHere.insert(id);
  }
  // The pointers refer into editorRows and live no longer than this call.
  QHash<QString, const db::Reminder*> byId;
  for (const db::Reminder& r : editorRows) byId.insert(r.id, &r);
  // Writes and ids are paired by position, and the shorter list ends the loop. The editor's row
  // supplies the fields a write doesn't carry; the new id replaces a temporary one.
  for (size_t i = 0; i < written.plan.writes.size() && i < written.ids.size(); ++i) {
    const ReminderWrite& w = written.plan.writes[i];
    db::Reminder r;
    if (auto it = byId.constFind(w.id); it != byId.cend()) r = **it;
    r.id = written.ids[i];
    r.time = w.time;
    r.advance = w.advance;
    r.name = w.name;
    rows.insert(r.id, r);
    deletedHere.remove(r.id);
  }
}

ReminderWritePlan planReminderWrites(const std::vector<db::Reminder>& stored,
                                     const std::vector<db::Reminder>& editorRows, const RepeatRule& rule,
                                     const ReadTimePoints& read) {
  ReminderWritePlan plan;
  if (rule.type == RepeatType::interval) {
    for (const auto& r : stored) {
      if (read.rows.contains(r.id)) plan.deletes.push_back(r.id);
    }
    if (rule.startAt && rule.startAt->isValid()) {
      // The time of day is local: a start at 06:30 UTC becomes 14:30 in a zone eight hours ahead.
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
    } else if (read.rows.contains(r.id)) {
      plan.deletes.push_back(r.id);
    }
  }
  QSet<QString> written;
  for (const auto& row : editorRows) {
    const auto it = kept.constFind(row.id);
    if (isNewTimePointId(row.id) || (it == kept.cend() && read.deletedHere.contains(row.id))) {
      // A repeated id is added once, with its first row's values.
      if (written.contains(row.id)) continue;
      written.insert(row.id);
      plan.writes.push_back({ReminderWrite::Kind::add, row.id, row.time, row.advance, row.name});
      continue;
    }
    if (it == kept.cend()) continue;  // deleted elsewhere
    if (written.contains(row.id)) continue;  // one stored row is written once
    written.insert(row.id);
    const db::Reminder& s = **it;
    if (sameValues(s, row)) continue;
    const auto seen = read.rows.constFind(row.id);
    // If 08:00 was read and 09:00 is stored now, an editor row still at 08:00 writes nothing,
    // while one moved to 10:00 becomes an update.
    if (seen != read.rows.cend() && sameValues(*seen, row)) continue;  // not changed here
    plan.writes.push_back({ReminderWrite::Kind::update, row.id, row.time, row.advance, row.name});
  }
  return plan;
}

}  // namespace app::alarm::editing
