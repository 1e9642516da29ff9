#pragma once
// SyncStore: the sync engine's reads and writes of the local database, as synchronous
// operations over the database worker's Executor. SyncEngine runs them on the worker;
// tests and benchmarks may call them inside AppDatabase::runSync.
//
//   records   buildRecord / collectPending: one row as a sync record (envelope +
//             entity_data), and every pending row that may be sent now (hold-back order);
//   marking   markSynced: an acknowledged record is marked in step only while the row
//             still holds exactly what was sent;
//   apply     applyRecord: one pulled record through the gate into its table (the
//             caller wraps each record in its own transaction);
//   reconcile candidates of the per-type full reconcile, reconcile tombstones, the
//             manifest, and the tombstone clean-up.
//
// Every failure is a db::DbError or a SyncDataError (a record of the wrong shape).

#include "app/core/database/executor.h"
#include "app/core/database/reminder_fire_rule.h"
#include "app/core/sync/sync_entities.h"
#include "common/json.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace app::sync {

using Json = vorlenta::json::Json;

// A pulled record (or an answer) of the wrong shape.
class SyncDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the gate did with one pulled record.
enum class ApplyOutcome {
  Written,
  SkippedUnknownType,      // a type outside the nine
  SkippedLocalTombstone,   // full reconcile: the local row is a tombstone
  SkippedPending,          // the local row holds an unpushed change
  SkippedUnknownDeletion,  // phrase / phrase group deletion of a row not held here
  SkippedSystemDeletion,   // deletion of a system category
  SkippedUnchanged,        // the local row (in step) already holds exactly this record
};

// What markSynced did with one acknowledged id.
enum class MarkOutcome {
  Marked,        // sync_state 0
  Changed,       // the row changed since it was sent: stays pending
  NoRow,         // no row (or the id was not sent)
  GroupRemoved,  // a tombstoned phrase group left the database
  GroupKept,     // a tombstoned phrase group still named by a live phrase: kept as a marked tombstone
  PurgePhrase,   // a phrase carrying the removal marker: the caller purges it (PhraseDao)
};

class SyncStore {
 public:
  // `reading`: how the reminders read a repeat rule, so that a pulled task whose rule is
  // spelt otherwise but reads the same keeps its reminders' fire state (null: as stored).
  explicit SyncStore(db::Executor& x, db::RepeatReading reading = nullptr) : x_(x), reading_(reading) {}

  // --- records ---------------------------------------------------------------------
  // The record of the row `id` of `type`; none without such a row.
  std::optional<Json> buildRecord(const EntityType& type, const QString& id, int64_t offset);
  // Every pending row that may be sent now, in type order, parents held back while
  // they are themselves pending.
  Json collectPending(int64_t offset);

  // --- marking ---------------------------------------------------------------------
  // `sent` is the record as it was pushed.
  MarkOutcome markSynced(const Json& sent);

  // --- apply -----------------------------------------------------------------------
  // A reference into the record's own table (a doc group's parent) is looked up like
  // any other, so a parent that comes later in the same answer is not there yet: the
  // row is written without it, and `wait` (when given) tells which row it waits for.
  struct ParentWait {
    bool reported = false;  // false: the gate wrote nothing; an earlier wait stands
    const char* table = nullptr;
    const char* column = nullptr;
    QString child;
    std::optional<QString> parent;  // none: the row waits for nothing (any earlier wait is void)
  };
  // Applies one record (no transaction of its own). Throws SyncDataError for a record
  // of the wrong shape, DbError for a refused write.
  ApplyOutcome applyRecord(const Json& record, bool skipIfLocalTombstone, ParentWait* wait = nullptr);
  // Gives the row `child`, written by this apply without its parent, the parent it
  // waited for, now that the parent is held: only while the row is in step and still
  // has no parent, and only when the link makes no loop (a row is never its own
  // ancestor, itself included). True when written. The row's other columns and its
  // sync_state stay as the apply wrote them.
  bool settleParentWait(const char* table, const char* column, const QString& child, const QString& parent);

  // --- reconcile -------------------------------------------------------------------
  // The live, non-pending, non-system rows of `type` whose id the server lacks. A
  // system category the server lacks is set pending instead (pushed next cycle).
  QStringList reconcileCandidates(const EntityType& type, const QSet<QString>& serverIds);
  // The ids of the live rows of `type`.
  QSet<QString> liveIds(const EntityType& type);
  // Tombstones (deleted_at = now, sync_state 0; documents and phrases status 0) the
  // rows of `ids` that are live and not pending. Answers the ids written.
  QStringList writeReconcileTombstones(const EntityType& type, const QStringList& ids, int64_t now);
  // {entity_type, entity_id, updated_at + offset} of every live row, in type order.
  Json manifest(int64_t offset);
  // Removes tombstones older than 30 days (and details/reminders of deleted tasks and
  // documents). Rows still referenced by another row are kept. Answers how many rows
  // of the nine tables were removed.
  int gcLocalTombstones(int64_t now);

  static constexpr int64_t kTombstoneMaxAgeSeconds = 2'592'000;

 private:
  Json rowRecord(const EntityType& type, const db::ResultRow& row, int64_t offset);
  Json entityData(const EntityType& type, const db::ResultRow& row);
  void appendTaskDependents(const QString& taskId, Json& data);
  void appendDetail(const char* table, const char* keyColumn, const QString& id, Json& data);
  bool exists(const char* table, const QString& id);
  bool unchanged(const EntityType& type, const QString& id, const QStringList& columns, const db::SqlParams& values,
                 const Json& data, bool deletion);
  // The local fire state of a live active task's reminders, read before a pull rewrites
  // the task, with the fire rule each state was kept under.
  struct KeptFire {
    db::ReminderFireRule rule;
    std::optional<int64_t> nextFireAt;
    std::optional<int64_t> snoozeAt;
  };
  QHash<QString, KeptFire> keptFires(const QString& taskId);
  void applyTaskDependents(const QString& taskId, const Json& data, bool deletion,
                           const QHash<QString, KeptFire>& kept);
  void applyDetail(const char* table, const char* keyColumn, const QString& id, const Json& data, bool deletion);

  db::Executor& x_;
  db::RepeatReading reading_;
};

// Conversions of entity_data values (a missing key and null are the same).
namespace convert {
QString text(const Json& data, const char* key, const char* fallback = "");
std::optional<QString> nullableText(const Json& data, const char* key);
int64_t whole(const Json& data, const char* key);  // throws SyncDataError for a non-number
std::optional<int64_t> nullableWhole(const Json& data, const char* key);
bool flag(const Json& data, const char* key);  // throws SyncDataError for a non-boolean
}  // namespace convert

}  // namespace app::sync
