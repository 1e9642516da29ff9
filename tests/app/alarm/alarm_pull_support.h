#pragma once
// A task edited on another device and pulled here, for the reminder tests that link the
// sync store.

#include "alarm_test_support.h"

#include "app/core/sync/sync_entities.h"
#include "app/core/sync/sync_store.h"
#include "app/modules/alarm/models/repeat_rule.h"

#include <functional>

namespace alarm_test {

// Applies the task's own record, as pushed earlier, after `edit` changed it (its
// entity_data updated at `at`), the way a pull applies it: the sync store reads repeat
// rules as the reminders do. The caller runs the recompute that ends every sync cycle.
inline void pullTaskRecord(app::db::AppDatabase& db, const QString& taskId, int64_t at,
                           const std::function<void(vorlenta::json::Json& record)>& edit) {
  db.runSync([&](app::db::Executor& x) {
    x.execute(QStringLiteral("UPDATE tasks SET sync_state = 0 WHERE id = ?"), {taskId});  // pushed earlier
    app::sync::SyncStore store(x, &app::alarm::RepeatRule::canonicalConfig);
    vorlenta::json::Json record = *store.buildRecord(*app::sync::entityType(std::string_view("task")), taskId, 0);
    record["entity_data"]["updated_at"] = at;
    edit(record);
    store.applyRecord(record, false);
  });
}

inline void pullTask(app::db::AppDatabase& db, const QString& taskId, int64_t at,
                     const std::function<void(vorlenta::json::Json& data)>& edit) {
  pullTaskRecord(db, taskId, at, [&](vorlenta::json::Json& record) { edit(record["entity_data"]); });
}

// The task deleted on another device, pulled.
inline void pullTaskDeletion(app::db::AppDatabase& db, const QString& taskId, int64_t at) {
  pullTaskRecord(db, taskId, at, [at](vorlenta::json::Json& record) { record["deleted_at"] = at; });
}

}  // namespace alarm_test
