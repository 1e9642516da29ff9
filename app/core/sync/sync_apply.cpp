// Apply: one pulled record through the gate into its table, with its dependent rows.

#include "app/core/sync/sync_store.h"

#include "app/core/api/api_json.h"
#include "app/core/database/schema.h"

#include <QUuid>

#include <cstring>

namespace app::sync {

using db::SqlParams;
using db::SqlValue;

namespace convert {

namespace {
// A missing key, a JSON null and a container that is not an object all come back as nullptr, so
// the converters below treat the three alike. The pointer refers into data and holds only while
// data lives unchanged.
const Json* member(const Json& data, const char* key) {
  if (!data.is_object()) return nullptr;
  const auto it = data.find(key);
  if (it == data.end() || it->is_null()) return nullptr;
  return &*it;
}
}  // namespace

// The fallback stands in only for an absent or null member; a null fallback gives an empty text. A
// present value of another JSON type is not refused here but goes through textForm.
QString text(const Json& data, const char* key, const char* fallback) {
  const Json* v = member(data, key);
  if (!v) return QString::fromUtf8(fallback ? fallback : "");
  return QString::fromStdString(vorlenta::json::textForm(*v));
}

std::optional<QString> nullableText(const Json& data, const char* key) {
  const Json* v = member(data, key);
  if (!v) return std::nullopt;
  return QString::fromStdString(vorlenta::json::textForm(*v));
}

// Absent or null gives nullopt, while a value that cannot be read as a number throws
// SyncDataError. That type matters: the engine counts it as a fault of this one record instead of
// failing the whole apply.
std::optional<int64_t> nullableWhole(const Json& data, const char* key) {
  const Json* v = member(data, key);
  if (!v) return std::nullopt;
  const auto n = app::api::jsonTruncatedInt(*v);
  if (!n) throw SyncDataError(std::string("\"") + key + "\" is not a number");
  return *n;
}

// Only absence becomes 0; a present value that is not a number still throws from nullableWhole.
int64_t whole(const Json& data, const char* key) { return nullableWhole(data, key).value_or(0); }

// Strict on purpose of the type: 1 or "true" throws, and only absent or null counts as false.
bool flag(const Json& data, const char* key) {
  const Json* v = member(data, key);
  if (!v) return false;
  if (!v->is_boolean()) throw SyncDataError(std::string("\"") + key + "\" is not a boolean");
  return v->get<bool>();
}

}  // namespace convert

namespace {

// applyRecord keeps a pointer to this object when a record carries no data, so it has to be
// static; the address of a temporary would dangle.
const Json& emptyObject() {
  static const Json o = Json::object();
  return o;
}

}  // namespace

// Looks at the id alone, so a row that carries deleted_at still counts as existing and can be
// taken as a parent.
bool SyncStore::exists(const char* table, const QString& id) {
  return x_.selectValue<int64_t>(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(db::quoteIdentifier(table)), {id}).has_value();
}

// Works in a fixed order: identify the record, pass the gate, build the column values, compare
// with the stored row, write, then rewrite the dependent rows. A fault in the dependents, such as
// a reminder that is not an object, is found only after the main row was written, so the caller
// has to run this inside a transaction that rolls back on an exception.
ApplyOutcome SyncStore::applyRecord(const Json& record, bool skipIfLocalTombstone, ParentWait* wait) {
  if (!record.is_object()) throw SyncDataError("record is not an object");
  const auto typeIt = record.find("entity_type");
  const EntityType* type = nullptr;
  if (typeIt != record.end() && typeIt->is_string())
    type = entityType(std::string_view(typeIt->get_ref<const std::string&>()));
  // Checked before the id, so a record of an unknown type without any entity_id is a skip and not
  // a fault.
  if (!type) return ApplyOutcome::SkippedUnknownType;

  const auto idIt = record.find("entity_id");
  if (idIt == record.end() || !idIt->is_string()) throw SyncDataError("entity_id is not a text");
  const QString id = QString::fromStdString(idIt->get<std::string>());
  if (id.isEmpty()) throw SyncDataError("entity_id is empty");

  const auto dataIt = record.find("entity_data");
  // A record without entity_data, as a bare deletion may be, reads as an empty object: the
  // converters then yield their fallback, 0, false or null for each field.
  const Json* data = &emptyObject();
  if (dataIt != record.end() && !dataIt->is_null()) {
    if (!dataIt->is_object()) throw SyncDataError("entity_data is not an object");
    data = &*dataIt;
  }

  // Presence decides, not the value: a deleted_at of 0 makes the record a deletion just as a real
  // time does.
  std::optional<int64_t> deletedAt;
  if (const auto d = record.find("deleted_at"); d != record.end() && !d->is_null()) {
    deletedAt = app::api::jsonTruncatedInt(*d);
    if (!deletedAt) throw SyncDataError("deleted_at is not a number");
  }
  const bool deletion = deletedAt.has_value();

  // The gate.
  const QString table = db::quoteIdentifier(type->table);
  const auto local = x_.selectFirst(
      QStringLiteral("SELECT deleted_at, sync_state%1 FROM %2 WHERE id = ?")
          .arg(type->isCategory ? QStringLiteral(", is_system") : QString(), table),
      {id});
  // The flag is true during a full reconcile and false during a plain pull. Without it a row
  // deleted here goes on through the gate and can be made live again by the pulled record.
  if (local && skipIfLocalTombstone && !local->at(0).isNull()) return ApplyOutcome::SkippedLocalTombstone;
  // State 1 is a local change still waiting for its push. Writing the pulled values would
  // overwrite it and set the state to 0, so the edit would be lost.
  if (local && local->at(1).toInt64() == 1) return ApplyOutcome::SkippedPending;
  // Types without dropUnknownDeletion go on and get a new row that carries deleted_at from the
  // start.
  if (!local && deletion && type->dropUnknownDeletion) return ApplyOutcome::SkippedUnknownDeletion;
  bool isSystem = false;
  if (type->isCategory) {
    // The flag is sticky: a category that is a system one locally stays so even if the record says
    // false or leaves it out. The third column read here exists only because the select above adds
    // is_system for categories.
    isSystem = (local && local->at(2).toInt64() != 0) || convert::flag(*data, "is_system");
    if (isSystem && deletion) return ApplyOutcome::SkippedSystemDeletion;
  }

  // The values, parents resolved before the write.
  QStringList columns;
  SqlParams params;
  // Each pass adds one column and exactly one value, since the SQL below matches them by position.
  // The roles that supply their own value use continue to get past the switch on kind; only Plain
  // breaks out into it. A new role has to follow one of the two ways.
  for (const FieldSpec& f : type->fields) {
    columns << db::quoteIdentifier(f.key);
    switch (f.role) {
      case FieldRole::Id:
        params.emplace_back(id);
        continue;
      case FieldRole::SystemFlag:
        params.emplace_back(isSystem);
        continue;
      case FieldRole::StatusLiveOnly:
        // For a deletion the field is not even read, so a malformed status cannot stop the row
        // from being deleted.
        params.emplace_back(deletion ? int64_t{0} : convert::whole(*data, f.key));
        continue;
      case FieldRole::ParentRequired: {
        const QString parent = convert::text(*data, f.key);
        // The fallback is written without a check that its row exists. For example, a record
        // naming parent "p9" while no row "p9" is stored gets f.fallback instead.
        params.emplace_back(!parent.isEmpty() && exists(f.parentTable, parent) ? parent
                                                                              : QString::fromLatin1(f.fallback));
        continue;
      }
      case FieldRole::ParentOptional: {
        // An empty text names no row; the column's reference cannot hold it either.
        const auto parent = convert::nullableText(*data, f.key);
        const bool held = parent && !parent->isEmpty() && exists(f.parentTable, *parent);
        params.emplace_back(held ? SqlValue(*parent) : SqlValue());
        // Only a parent in the same table can still arrive later in this apply. The report is made
        // also when the parent is held, with an empty wait->parent, so that a later record of the
        // same child cancels a wait noted earlier. It is made before the unchanged check below, so
        // a row skipped as unchanged with a null parent can still be settled.
        if (wait && std::strcmp(f.parentTable, type->table) == 0) {
          wait->reported = true;
          wait->table = type->table;
          wait->column = f.key;
          wait->child = id;
          wait->parent = !held && parent && !parent->isEmpty() ? parent : std::nullopt;
        }
        continue;
      }
      case FieldRole::Plain:
        break;
    }
    switch (f.kind) {
      case FieldKind::Text:
        params.emplace_back(convert::text(*data, f.key, f.fallback));
        break;
      case FieldKind::NullableText:
        params.emplace_back(convert::nullableText(*data, f.key));
        break;
      case FieldKind::Int:
        params.emplace_back(convert::whole(*data, f.key));
        break;
      case FieldKind::NullableInt:
        params.emplace_back(convert::nullableWhole(*data, f.key));
        break;
      case FieldKind::Flag:
        params.emplace_back(convert::flag(*data, f.key));
        break;
    }
  }
  columns << QStringLiteral("\"deleted_at\"") << QStringLiteral("\"sync_state\"");
  // A live record writes no deletion time, which is what brings a row deleted here back to life
  // when the gate let it pass. State 0 marks the row as in step with the server.
  params.emplace_back(deletedAt);
  params.emplace_back(int64_t{0});

  // Must run before the id is appended to params for the WHERE clause: unchanged compares the
  // values with the columns by count and position.
  if (local && local->at(1).toInt64() == 0 && unchanged(*type, id, columns, params, *data, deletion)) {
    return ApplyOutcome::SkippedUnchanged;
  }

  // Read before the task row changes: the fire rule the reminders' states were kept under.
  const QHash<QString, KeptFire> kept =
      type->dependents == Dependents::Task && local && !deletion ? keptFires(id) : QHash<QString, KeptFire>();

  if (local) {
    QStringList sets;
    for (const QString& c : columns) sets << c + QStringLiteral(" = ?");
    // Bound last, for the placeholder of the WHERE clause that follows those of the SET list.
    params.emplace_back(id);
    x_.execute(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(table, sets.join(QLatin1Char(','))), params);
  } else {
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
    // Reached only when no row has this id, so REPLACE can act only on a conflict over another
    // unique key, where SQLite removes the row that stands in the way.
    x_.execute(QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                   .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
               params);
  }

  // After the write, because applyTaskDependents reads the task row again to judge its fire rule.
  if (type->dependents == Dependents::Task) applyTaskDependents(id, *data, deletion, kept);
  if (type->dependents == Dependents::Document) applyDetail("document_details", "doc_id", id, *data, deletion);
  return ApplyOutcome::Written;
}

// Returns true only if the child got its parent. Example: A names B and B names A. A comes first
// and waits, B then finds A and is written under it; settling A walks from B to A, meets the child
// and returns false, so A stays at the top.
bool SyncStore::settleParentWait(const char* table, const char* column, const QString& child, const QString& parent) {
  const QString t = db::quoteIdentifier(table);
  const QString c = db::quoteIdentifier(column);
  // The parent may not have come in the answer, or its own record may have been skipped; the child
  // then keeps its null.
  if (!exists(table, parent)) return false;
  // The parent's own chain of parents must not lead back to the row.
  QSet<QString> seen;
  std::optional<QString> at = parent;
  while (at && !at->isEmpty()) {
    // The seen set also ends the walk in a loop that does not contain the child, which would
    // otherwise never stop.
    if (*at == child || seen.contains(*at)) return false;
    seen.insert(*at);
    const auto up = x_.selectFirst(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(c, t), {*at});
    if (!up || up->at(0).isNull()) break;
    at = up->at(0).toString();
  }
  // Only the row as this apply left it: in step, still without a parent.
  return x_.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ? AND sync_state = 0 AND %2 IS NULL").arg(t, c),
                    {parent, child}) > 0;
}

// True only if the row, its detail row and its reminders already hold what the write would store.
// Where it cannot tell, it answers false, which costs no more than a rewrite. The converters can
// throw here too, with the same effect as in the write.
bool SyncStore::unchanged(const EntityType& type, const QString& id, const QStringList& columns,
                          const db::SqlParams& values, const Json& data, bool deletion) {
  const auto row = x_.selectFirst(
      QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(columns.join(QLatin1Char(',')), db::quoteIdentifier(type.table)), {id});
  if (!row || row->size() != int(values.size())) return false;
  for (int i = 0; i < row->size(); ++i) {
    if (!(row->at(i) == values[size_t(i)])) return false;
  }
  const char* detailTable = type.dependents == Dependents::Task       ? "task_details"
                            : type.dependents == Dependents::Document ? "document_details"
                                                                      : nullptr;
  if (!detailTable) return true;
  const char* key = type.dependents == Dependents::Task ? "task_id" : "doc_id";
  const auto detail = x_.selectFirst(
      QStringLiteral("SELECT detail, attachments, updated_at FROM %1 WHERE %2 = ?").arg(db::quoteIdentifier(detailTable), db::quoteIdentifier(key)),
      {id});
  // A deletion is already done when no dependent row is left, which is the state
  // applyTaskDependents and applyDetail leave behind.
  if (deletion) {
    if (detail) return false;
    return type.dependents != Dependents::Task ||
           x_.selectValue<int64_t>(QStringLiteral("SELECT count(*) FROM reminders WHERE task_id = ?"), {id}).value_or(0) == 0;
  }
  // These fallbacks have to equal those in applyDetail. If they differed, a record that leaves out
  // attachments would look changed at every pull.
  if (!detail || detail->at(0).toString() != convert::text(data, "detail", "[]") ||
      detail->at(1).toString() != convert::text(data, "attachments", "[]") ||
      detail->at(2).toInt64() != convert::whole(data, "updated_at")) {
    return false;
  }
  if (type.dependents != Dependents::Task) return true;
  // The reminders as the list would write them (next_fire_at is local and kept).
  QHash<QString, db::SqlParams> wanted;
  if (const auto it = data.find("reminders"); it != data.end() && !it->is_null()) {
    if (!it->is_array()) return false;  // the write reports it
    for (const Json& r : *it) {
      if (!r.is_object()) return false;
      const auto rid = convert::nullableText(r, "id");
      if (!rid || rid->isEmpty() || wanted.contains(*rid)) return false;  // a new id is always a change
      // The order follows the select below, and the fallbacks follow the insert in
      // applyTaskDependents; change them together.
      wanted.insert(*rid, {convert::text(r, "name"), convert::text(r, "time", "00:00"), convert::whole(r, "advance"),
                           convert::whole(r, "sort"), convert::whole(r, "created_at")});
    }
  }
  int seen = 0;
  bool same = true;
  x_.forEachRow(QStringLiteral("SELECT id, name, time, advance, sort, created_at FROM reminders WHERE task_id = ?"),
                {id}, [&](const db::StatementRow& r) {
                  ++seen;
                  const auto it = wanted.constFind(r.text(0));
                  if (it == wanted.constEnd() ||
                      *it != db::SqlParams{r.text(1), r.text(2), r.int64(3), r.int64(4), r.int64(5)}) {
                    same = false;
                  }
                });
  // The count finds reminders that are missing locally: with two wanted and one matching row
  // stored, same stays true but 1 is not 2.
  return same && seen == wanted.size();
}

void SyncStore::applyDetail(const char* table, const char* keyColumn, const QString& id, const Json& data,
                            bool deletion) {
  const QString t = db::quoteIdentifier(table);
  const QString k = db::quoteIdentifier(keyColumn);
  if (deletion) {
    x_.execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(t, k), {id});
    return;
  }
  const QString detail = convert::text(data, "detail", "[]");
  const QString attachments = convert::text(data, "attachments", "[]");
  const int64_t updatedAt = convert::whole(data, "updated_at");
  // Updating first keeps other columns of an existing detail row as they are. SQLite counts
  // matched rows even when the values are equal, so 0 means that there is no row yet.
  const int changed = x_.execute(
      QStringLiteral("UPDATE %1 SET detail = ?, attachments = ?, updated_at = ? WHERE %2 = ?").arg(t, k),
      {detail, attachments, updatedAt, id});
  if (changed == 0) {
    x_.execute(QStringLiteral("INSERT INTO %1 (%2, detail, attachments, updated_at) VALUES (?, ?, ?, ?)").arg(t, k),
               {id, detail, attachments, updatedAt});
  }
}

QHash<QString, SyncStore::KeptFire> SyncStore::keptFires(const QString& taskId) {
  QHash<QString, KeptFire> kept;
  const auto task = x_.selectRow<db::TasksTable>(QStringLiteral("id = ?"), {taskId});
  // An empty result means that nothing carries over, so the reminders of a task that was deleted
  // or had a status other than 0 are written anew.
  if (!task || task->deletedAt || task->status != 0) return kept;
  for (const db::Reminder& r : x_.selectRows<db::RemindersTable>(QStringLiteral("task_id = ?"), {taskId}))
    kept.insert(r.id, {db::ReminderFireRule::of(*task, r, reading_), r.nextFireAt, r.snoozeAt});
  return kept;
}

// The pulled list replaces the stored one as a whole: a reminder it does not name is gone, and a
// missing or null list removes them all.
void SyncStore::applyTaskDependents(const QString& taskId, const Json& data, bool deletion,
                                    const QHash<QString, KeptFire>& kept) {
  if (deletion) {
    applyDetail("task_details", "task_id", taskId, data, true);
    x_.execute(QStringLiteral("DELETE FROM reminders WHERE task_id = ?"), {taskId});
    return;
  }
  // The fire state of a reminder is local. It carries over the rewrite only when the
  // pulled record fires the reminder as before (an early fire already given or a snooze
  // must not be given again or lost because another field changed). An edit of when it
  // fires ends it: the recompute after the pull places the edited fire, as it would for
  // an edit made here. A task the pull left inactive or deleted fires no more.
  std::optional<db::Task> task;
  // Read again after the write, so the new rule is built from the pulled task. With nothing kept
  // there is nothing to carry over, and the read is spared.
  if (!kept.isEmpty()) task = x_.selectRow<db::TasksTable>(QStringLiteral("id = ?"), {taskId});
  const bool firing = task && !task->deletedAt && task->status == 0;
  x_.execute(QStringLiteral("DELETE FROM reminders WHERE task_id = ?"), {taskId});
  const auto it = data.find("reminders");
  if (it != data.end() && !it->is_null()) {
    if (!it->is_array()) throw SyncDataError("reminders is not a list");
    for (const Json& r : *it) {
      if (!r.is_object()) throw SyncDataError("a reminder is not an object");
      const auto rid = convert::nullableText(r, "id");
      db::Reminder pulled;
      // A fresh id matches no kept entry, so a reminder that came without one carries no fire
      // state over.
      pulled.id = rid && !rid->isEmpty() ? *rid : QUuid::createUuid().toString(QUuid::WithoutBraces);
      pulled.time = convert::text(r, "time", "00:00");
      pulled.advance = convert::whole(r, "advance");
      const auto before = kept.constFind(pulled.id);
      // pulled has only id, time and advance filled at this point, so a change of name or sort
      // alone does not end the fire state. Should the rule come to read another field of the
      // reminder, that field must be set before this comparison.
      if (firing && before != kept.constEnd() && before->rule == db::ReminderFireRule::of(*task, pulled, reading_)) {
        pulled.nextFireAt = before->nextFireAt;
        pulled.snoozeAt = before->snoozeAt;
      }
      x_.execute(QStringLiteral("INSERT INTO reminders (id, task_id, name, time, advance, next_fire_at, sort, "
                                "created_at, snooze_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {pulled.id, taskId, convert::text(r, "name"), pulled.time, pulled.advance, pulled.nextFireAt,
                  convert::whole(r, "sort"), convert::whole(r, "created_at"), pulled.snoozeAt});
    }
  }
  applyDetail("task_details", "task_id", taskId, data, false);
}

}  // namespace app::sync
