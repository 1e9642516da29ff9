#pragma once
// Row helpers shared by the AlarmStore's source files (alarm_store_tasks.cpp,
// alarm_store_details.cpp, alarm_store_categories.cpp); not for use elsewhere.

#include "app/core/database/executor.h"

#include <QString>

#include <cstdint>

namespace app::alarm::store_rows {

// Marks a row for sync: updated_at = now, sync_state = 1.
template <class C>
void mark(C& c, int64_t now) {
  c.updatedAt = now;
  c.syncState = int64_t{1};
}

inline const QString kById = QStringLiteral("id = ?");
// The row while it carries no deletion mark: a tombstone stays as its deletion left it.
inline const QString kByIdLive = QStringLiteral("id = ? AND deleted_at IS NULL");

}  // namespace app::alarm::store_rows
