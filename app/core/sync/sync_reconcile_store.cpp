// Reconcile: candidates of the per-type full reconcile, reconcile tombstones, the
// manifest and the tombstone clean-up.

#include "app/core/sync/sync_store.h"

#include "app/core/database/schema.h"

#include <QSet>

namespace app::sync {

// Picks the live, already synced rows whose ids serverIds lacks. An empty serverIds therefore
// turns every such row of the type into a candidate, apart from system categories, which are
// queued for a new push instead.
QStringList SyncStore::reconcileCandidates(const EntityType& type, const QSet<QString>& serverIds) {
  const QString table = db::quoteIdentifier(type.table);
  QStringList candidates;
  QStringList systemToPush;
  // The is_system column is selected for category types alone, so column 3 exists only for them;
  // the lambda has to test isCategory before it reads that column.
  x_.forEachRow(QStringLiteral("SELECT id, deleted_at, sync_state%1 FROM %2")
                    .arg(type.isCategory ? QStringLiteral(", is_system") : QString(), table),
                {}, [&](const db::StatementRow& r) {
                  if (!r.isNull(1)) return;
                  const QString id = r.text(0);
                  if (serverIds.contains(id)) return;
                  if (r.int64(2) != 0) return;  // pending: the push sends it
                  if (type.isCategory && r.int64(3) != 0) {
                    systemToPush << id;
                    return;
                  }
                  candidates << id;
                });
  // The updates run after the scan has ended, so the table is not changed while the SELECT still
  // walks it. State 1 is what collectPending() looks for, so a system category the server lacks is
  // sent again.
  for (const QString& id : systemToPush) {
    x_.execute(QStringLiteral("UPDATE %1 SET sync_state = 1 WHERE id = ?").arg(table), {id});
  }
  return candidates;
}

QSet<QString> SyncStore::liveIds(const EntityType& type) {
  QSet<QString> out;
  x_.forEachRow(QStringLiteral("SELECT id FROM %1 WHERE deleted_at IS NULL").arg(db::quoteIdentifier(type.table)), {},
                [&](const db::StatementRow& r) { out.insert(r.text(0)); });
  return out;
}

// Turns the given ids into tombstones and returns the ones really written. The conditions are
// tested again inside the UPDATE, so ids gathered earlier may have changed since. sync_state stays
// 0, so the tombstone itself is not pushed, and updated_at is left untouched.
QStringList SyncStore::writeReconcileTombstones(const EntityType& type, const QStringList& ids, int64_t now) {
  const bool withStatus = type.name == std::string_view("document") || type.name == std::string_view("phrase");
  // A row that became pending meanwhile keeps its change for the push; a system
  // category is never tombstoned.
  const QString sql = QStringLiteral("UPDATE %1 SET deleted_at = ?, sync_state = 0%2 WHERE id = ? AND deleted_at IS "
                                     "NULL AND sync_state = 0%3")
                          .arg(db::quoteIdentifier(type.table), withStatus ? QStringLiteral(", status = 0") : QString(),
                               type.isCategory ? QStringLiteral(" AND is_system = 0") : QString());
  QStringList written;
  for (const QString& id : ids) {
    // An id counts as written only when the UPDATE changed a row; one that is unknown, already
    // deleted, pending or a system category drops out of the result.
    if (x_.execute(sql, {now, id}) > 0) written << id;
  }
  return written;
}

// Lists the live rows of every entity type by id and time. The offset is added to updated_at just
// as in rowRecord(), so both speak of the same clock: a stored 1000 with offset -5 is listed as
// 995. Tombstones are left out.
Json SyncStore::manifest(int64_t offset) {
  Json out = Json::array();
  for (const EntityType& t : entityTypes()) {
    x_.forEachRow(QStringLiteral("SELECT id, updated_at FROM %1 WHERE deleted_at IS NULL").arg(db::quoteIdentifier(t.table)), {},
                  [&](const db::StatementRow& r) {
                    out.push_back(Json{{"entity_type", t.name},
                                       {"entity_id", r.text(0).toStdString()},
                                       {"updated_at", r.int64(1) + offset}});
                  });
  }
  return out;
}

// Removes old tombstones for good and returns how many rows went from the tables in steps; the
// dependent rows deleted first are not counted. The age test is strict: a row whose deleted_at
// equals the cutoff stays for a later run.
int SyncStore::gcLocalTombstones(int64_t now) {
  const int64_t cutoff = now - kTombstoneMaxAgeSeconds;
  // Dependent rows of deleted owners go first, whatever the owner's age.
  x_.execute(QStringLiteral("DELETE FROM task_details WHERE task_id IN (SELECT id FROM tasks WHERE deleted_at IS NOT "
                            "NULL)"));
  // The tasks step below removes only tasks that no reminder or detail row names, so a deleted
  // task could not go while these rows exist.
  x_.execute(QStringLiteral("DELETE FROM reminders WHERE task_id IN (SELECT id FROM tasks WHERE deleted_at IS NOT "
                            "NULL)"));
  x_.execute(QStringLiteral("DELETE FROM document_details WHERE doc_id IN (SELECT id FROM documents WHERE deleted_at "
                            "IS NOT NULL)"));
  // Children before parents; a tombstone that any row (live or deleted) still names
  // stays until that row is gone, so no reference is ever left dangling. Only
  // tombstones the server already has (sync_state 0) are removed.
  struct Step {
    const char* table;
    // "1" is a condition that always holds, for a table nothing else here refers to.
    const char* notReferenced;  // SQL condition, the row as "t"
    // Adds is_system = 0 to the condition, so a system category is kept even when it carries an
    // old tombstone.
    bool categoryTable;
    bool repeat;                // self-referencing: repeat until nothing more goes
  };
  // The order lets one call clear a whole branch: once an expired phrase is gone, its expired
  // group passes the check in the next step, and then the category after that. With parents first,
  // each level would need another call.
  static const Step steps[] = {
      {"phrases", "1", false, false},
      {"phrase_groups", "NOT EXISTS (SELECT 1 FROM phrases c WHERE c.group_id = t.id)", false, false},
      {"phrase_categories", "NOT EXISTS (SELECT 1 FROM phrase_groups c WHERE c.category_id = t.id)", true, false},
      {"documents", "NOT EXISTS (SELECT 1 FROM document_details c WHERE c.doc_id = t.id)", false, false},
      {"doc_groups",
       "NOT EXISTS (SELECT 1 FROM documents c WHERE c.group_id = t.id) AND NOT EXISTS (SELECT 1 FROM doc_groups c "
       "WHERE c.parent_id = t.id)",
       false, true},
      {"doc_categories",
       "NOT EXISTS (SELECT 1 FROM doc_groups c WHERE c.category_id = t.id) AND NOT EXISTS (SELECT 1 FROM documents c "
       "WHERE c.category_id = t.id)",
       true, false},
      {"tasks",
       "NOT EXISTS (SELECT 1 FROM reminders c WHERE c.task_id = t.id) AND NOT EXISTS (SELECT 1 FROM task_details c "
       "WHERE c.task_id = t.id)",
       false, false},
      {"groups", "NOT EXISTS (SELECT 1 FROM tasks c WHERE c.group_id = t.id)", false, false},
      {"categories",
       "NOT EXISTS (SELECT 1 FROM groups c WHERE c.category_id = t.id) AND NOT EXISTS (SELECT 1 FROM tasks c WHERE "
       "c.category_id = t.id)",
       true, false},
  };
  int removed = 0;
  for (const Step& s : steps) {
    const QString sql =
        QStringLiteral("DELETE FROM %1 AS t WHERE t.deleted_at IS NOT NULL AND t.deleted_at < ? AND t.sync_state = 0 "
                       "AND %2%3")
            .arg(db::quoteIdentifier(s.table), QString::fromLatin1(s.notReferenced),
                 s.categoryTable ? QStringLiteral(" AND t.is_system = 0") : QString());
    // Each round frees the parents of the groups removed before it. A chain of three expired
    // document groups needs at most three removing rounds and one that finds nothing. Groups that
    // name each other in a ring are never free, so the first empty round ends the loop; the limit
    // of 256 bounds it in any case.
    for (int round = 0; round < 256; ++round) {
      const int n = x_.execute(sql, {cutoff});
      removed += n;
      if (!s.repeat || n == 0) break;
    }
  }
  return removed;
}

}  // namespace app::sync
