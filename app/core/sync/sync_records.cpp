// Records: building them from rows, collecting the pending ones, and marking the rows
// the server acknowledged.

#include "app/core/sync/sync_store.h"

#include "app/core/database/schema.h"

#include <QHash>

namespace app::sync {

using db::ResultRow;
using db::SqlValue;

namespace {

QString tableName(const char* t) { return db::quoteIdentifier(QString::fromLatin1(t)); }

Json textJson(const SqlValue& v) { return Json(v.toString().toStdString()); }

// Converts one column value to the JSON form its field kind asks for. Only the two nullable kinds
// turn SQL NULL into JSON null; the others pass it through the value's own conversion. A Flag
// becomes a boolean, so a stored 0 gives false and 1 or 2 gives true.
Json valueJson(FieldKind kind, const SqlValue& v) {
  switch (kind) {
    case FieldKind::Text:
      return textJson(v);
    case FieldKind::NullableText:
      return v.isNull() ? Json(nullptr) : textJson(v);
    case FieldKind::Int:
      return Json(v.toInt64());
    case FieldKind::NullableInt:
      return v.isNull() ? Json(nullptr) : Json(v.toInt64());
    case FieldKind::Flag:
      return Json(v.toInt64() != 0);
  }
  // Reached only by a kind value outside the cases above.
  return Json(nullptr);
}

}  // namespace

// A field's key serves both as the JSON key and as the column name, so the row must hold every
// column listed in the type; the callers select whole rows for this reason.
Json SyncStore::entityData(const EntityType& type, const ResultRow& row) {
  Json data = Json::object();
  for (const FieldSpec& f : type.fields) data[f.key] = valueJson(f.kind, row.value(QString::fromLatin1(f.key)));
  return data;
}

// Adds the detail and attachments texts of an owner as JSON strings, without parsing them. An
// owner with no detail row gets the string "[]" for both, so the two keys are present either way.
void SyncStore::appendDetail(const char* table, const char* keyColumn, const QString& id, Json& data) {
  const auto row = x_.selectFirst(QStringLiteral("SELECT detail, attachments FROM %1 WHERE %2 = ?")
                                      .arg(tableName(table), db::quoteIdentifier(QString::fromLatin1(keyColumn))),
                                  {id});
  data["detail"] = row ? row->at(0).toString().toStdString() : std::string("[]");
  data["attachments"] = row ? row->at(1).toString().toStdString() : std::string("[]");
}

// Adds the reminders and detail of a task. JSON arrays are compared element by element, so the
// fixed order by sort matters beyond display: markSynced() builds the record again and compares it
// with the one sent.
void SyncStore::appendTaskDependents(const QString& taskId, Json& data) {
  Json reminders = Json::array();
  x_.forEachRow(QStringLiteral("SELECT id, name, time, advance, sort, created_at FROM reminders WHERE task_id = ? "
                               "ORDER BY sort ASC"),
                {taskId}, [&](const db::StatementRow& r) {
                  reminders.push_back(Json{{"id", r.text(0).toStdString()},
                                           {"name", r.text(1).toStdString()},
                                           {"time", r.text(2).toStdString()},
                                           {"advance", r.int64(3)},
                                           {"sort", r.int64(4)},
                                           {"created_at", r.int64(5)}});
                });
  data["reminders"] = std::move(reminders);
  appendDetail("task_details", "task_id", taskId, data);
}

// Builds the full record of a row already read, with further queries for the dependents of tasks
// and documents. The offset goes into updated_at alone; deleted_at and the entity data leave as
// stored, which lets markSynced() compare them without knowing the offset.
Json SyncStore::rowRecord(const EntityType& type, const ResultRow& row, int64_t offset) {
  Json data = entityData(type, row);
  const QString id = row.value(u"id").toString();
  if (type.dependents == Dependents::Task) appendTaskDependents(id, data);
  if (type.dependents == Dependents::Document) appendDetail("document_details", "doc_id", id, data);
  const SqlValue& deleted = row.value(u"deleted_at");
  Json record = Json::object();
  record["entity_type"] = type.name;
  record["entity_id"] = id.toStdString();
  record["updated_at"] = row.value(u"updated_at").toInt64() + offset;
  record["deleted_at"] = deleted.isNull() ? Json(nullptr) : Json(deleted.toInt64());
  record["entity_data"] = std::move(data);
  return record;
}

// Reads the row afresh and does not filter on deleted_at, so a tombstone gives a record too;
// nullopt means that no row has this id.
std::optional<Json> SyncStore::buildRecord(const EntityType& type, const QString& id, int64_t offset) {
  const auto row = x_.selectFirst(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(tableName(type.table)), {id});
  if (!row) return std::nullopt;
  return rowRecord(type, *row, offset);
}

// Collects the pending rows parents first and holds back a child whose parent is itself pending.
// With a category, its group and a task in that group all pending, the first call returns the
// category only; once that is marked, the next returns the group, and a third the task. Held rows
// keep sync_state 1, so they are not lost. The code relies on the fixed order of entityTypes().
Json SyncStore::collectPending(int64_t offset) {
  const auto& types = entityTypes();
  Json out = Json::array();
  auto pending = [&](const EntityType& t) {
    return x_.select(QStringLiteral("SELECT * FROM %1 WHERE sync_state = 1").arg(tableName(t.table)));
  };
  // Loads the state of every row of a parent table at once, so the checks on its children need no
  // query per row.
  auto states = [&](const char* table) {
    QHash<QString, int64_t> m;
    x_.forEachRow(QStringLiteral("SELECT id, sync_state FROM %1").arg(tableName(table)), {},
                  [&](const db::StatementRow& r) { m.insert(r.text(0), r.int64(1)); });
    return m;
  };
  // A null parent, or an id the parent table does not hold, counts as not pending; otherwise a row
  // with a missing parent would be held back forever.
  auto isPending = [](const QHash<QString, int64_t>& m, const SqlValue& id) {
    return !id.isNull() && m.value(id.toString(), 0) == 1;
  };
  auto take = [&](const EntityType& t, const ResultRow& r) { out.push_back(rowRecord(t, r, offset)); };

  // reminders: categories, groups, tasks
  for (const auto& r : pending(types[0])) take(types[0], r);
  const auto categories = states("categories");
  for (const auto& r : pending(types[1])) {
    if (!isPending(categories, r.value(u"category_id"))) take(types[1], r);
  }
  const auto groups = states("groups");
  for (const auto& r : pending(types[2])) {
    // Either parent is enough to hold the task back: a pending group stops it even when its
    // category is already synced.
    if (isPending(categories, r.value(u"category_id")) || isPending(groups, r.value(u"group_id"))) continue;
    take(types[2], r);
  }
  // documents: doc categories, doc groups (parent_id not consulted), documents
  const auto docCategories = states("doc_categories");
  for (const auto& r : pending(types[3])) take(types[3], r);
  for (const auto& r : pending(types[4])) {
    if (!isPending(docCategories, r.value(u"category_id"))) take(types[4], r);
  }
  const auto docGroups = states("doc_groups");
  for (const auto& r : pending(types[5])) {
    // The same rule as for tasks: a document waits for its category as well as for its group.
    if (isPending(docCategories, r.value(u"category_id")) || isPending(docGroups, r.value(u"group_id"))) continue;
    take(types[5], r);
  }
  // phrases: phrase categories, phrase groups, phrases (through their group only)
  const auto phraseCategories = states("phrase_categories");
  for (const auto& r : pending(types[6])) take(types[6], r);
  for (const auto& r : pending(types[7])) {
    if (!isPending(phraseCategories, r.value(u"category_id"))) take(types[7], r);
  }
  // A phrase is tied to its category through its group, so the map keeps the group's category next
  // to its state and one lookup answers for both levels.
  QHash<QString, std::pair<QString, int64_t>> phraseGroups;
  x_.forEachRow(QStringLiteral("SELECT id, category_id, sync_state FROM phrase_groups"), {},
                [&](const db::StatementRow& r) { phraseGroups.insert(r.text(0), {r.text(1), r.int64(2)}); });
  for (const auto& r : pending(types[8])) {
    const SqlValue& g = r.value(u"group_id");
    // A phrase without a group has no parent to wait for and is taken at once.
    if (!g.isNull()) {
      const auto it = phraseGroups.constFind(g.toString());
      // The phrase waits when its group is pending, or when the group is synced but the group's
      // category is pending. A group id not found in the map does not hold it back.
      if (it != phraseGroups.constEnd() &&
          (it->second == 1 || phraseCategories.value(it->first, 0) == 1)) {
        continue;
      }
    }
    take(types[8], r);
  }
  return out;
}

// Settles one sent record after the server's answer; the outcome tells the caller what happened to
// the row. Malformed input, an unknown type and a missing row all give NoRow and change nothing.
MarkOutcome SyncStore::markSynced(const Json& sent) {
  if (!sent.is_object()) return MarkOutcome::NoRow;
  const auto typeIt = sent.find("entity_type");
  const auto idIt = sent.find("entity_id");
  // The string checks must come before the reads below, because get_ref and get throw on a JSON
  // value of another type.
  if (typeIt == sent.end() || idIt == sent.end() || !typeIt->is_string() || !idIt->is_string())
    return MarkOutcome::NoRow;
  const EntityType* type = entityType(std::string_view(typeIt->get_ref<const std::string&>()));
  if (!type) return MarkOutcome::NoRow;
  const QString id = QString::fromStdString(idIt->get<std::string>());
  // Offset 0 will do here: the offset affects updated_at only, and that field takes no part in the
  // comparison.
  const auto current = buildRecord(*type, id, 0);
  if (!current) return MarkOutcome::NoRow;
  // Marked only while the row holds exactly what was sent: a change made after the
  // collection (even within the same second) keeps the row pending.
  if ((*current)["entity_data"] != sent.value("entity_data", Json()) ||
      (*current)["deleted_at"] != sent.value("deleted_at", Json())) {
    return MarkOutcome::Changed;
  }
  const bool deleted = !(*current)["deleted_at"].is_null();
  const QString table = tableName(type->table);
  // A deleted phrase group is removed outright rather than kept as a tombstone, provided no live
  // phrase names it.
  if (std::string_view(type->name) == "phrase_group" && deleted) {
    const int64_t live = x_.selectValue<int64_t>(
                               QStringLiteral("SELECT count(*) FROM phrases WHERE group_id = ? AND deleted_at IS NULL"),
                               {id})
                             .value_or(0);
    if (live > 0) {
      // A live phrase (moved here on another device) still names the group: the row
      // stays as an acknowledged tombstone instead of failing every later push.
      x_.execute(QStringLiteral("UPDATE phrase_groups SET sync_state = 0 WHERE id = ?"), {id});
      return MarkOutcome::GroupKept;
    }
    // With no live phrase left, only deleted ones can still name the group. They are detached
    // first, so that no row refers to the group when it is deleted.
    x_.execute(QStringLiteral("UPDATE phrases SET group_id = NULL WHERE group_id = ? AND deleted_at IS NOT NULL"),
               {id});
    x_.execute(QStringLiteral("DELETE FROM phrase_groups WHERE id = ?"), {id});
    return MarkOutcome::GroupRemoved;
  }
  // A deleted phrase whose shortcut holds the purge marker is left as it is: nothing is written
  // here, its sync_state does not change, and the purge is up to the caller.
  if (std::string_view(type->name) == "phrase" && deleted &&
      (*current)["entity_data"].value("shortcut", Json()) == Json(kPhrasePurgeMarker)) {
    return MarkOutcome::PurgePhrase;
  }
  // Tombstones of the other types are marked as well, and this makes them eligible for
  // gcLocalTombstones() once they are old enough.
  x_.execute(QStringLiteral("UPDATE %1 SET sync_state = 0 WHERE id = ?").arg(table), {id});
  return MarkOutcome::Marked;
}

}  // namespace app::sync
