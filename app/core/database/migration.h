#pragma once
// Schema version, upgrade steps and seeds of the local database.
//
// Run by the worker when it opens a connection, in this order:
//   1. migrate(): inside one transaction, a new file (user_version 0) gets all sixteen
//      tables; an older file runs the upgrade steps above its version (a column step
//      adds a column only when the table lacks it, so a table created earlier in the
//      same run is left alone); user_version becomes 19. A file whose version is
//      above 19 is refused with DbError(SchemaTooNew) and left untouched.
//   2. beforeOpen(): "PRAGMA foreign_keys = ON" outside any transaction; then, in one
//      transaction, task rows whose sync_state was stored as text get 1, and the
//      seven system categories are seeded (absent: inserted; live: only the sort is
//      reset; tombstoned: revived with the seed's sort and sync_state 1; name and
//      icon are never overwritten).

#include "app/core/database/executor.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace app::db {

inline constexpr int kSchemaVersion = 19;

struct SeedRow {
  const char* table;
  const char* id;
  const char* name;
  const char* icon;
  int64_t sort;
};

// The seven seed rows in seeding order.
const std::vector<SeedRow>& seedRows();

void migrate(Executor& x);
void beforeOpen(Executor& x, int64_t nowSeconds);

}  // namespace app::db
