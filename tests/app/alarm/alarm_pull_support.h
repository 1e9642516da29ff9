#pragma once
// A task edited on another device and pulled here, for the reminder tests that link the
// sync store.

#include "alarm_test_support.h"

#include "app/core/sync/sync_entities.h"
#include "app/core/sync/sync_store.h"

#include <functional>

namespace alarm_test {

// Applies the task's own record, as pushed earlier, after `edit` changed its
// entity_data (updated at `at`), the way a pull applies it. The caller runs the
// recompute that ends every sync cycle.
inline void pullTask(app::db::AppDatabase& db, const QString& taskId, int64_t at,
                     const std::function<void(vorlenta::json::Json& data)>& edit) {
  db.runSync([&](app::db::Executor& x) {
    x.execute(QStringLiteral("UPDATE tasks SET sync_state = 0 WHERE id = ?"), {taskId});  // pushed earlier
    app::sync::SyncStore store(x);
    vorlenta::json::Json record = *store.buildRecord(*app::sync::entityType(std::string_view("task")), taskId, 0);
    record["entity_data"]["updated_at"] = at;
    edit(record["entity_data"]);
    store.applyRecord(record, false);
  });
}

}  // namespace alarm_test
