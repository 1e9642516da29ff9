#pragma once
// Internal: one SQLite/SQLCipher connection, used only on its database's worker.
// Prepared statements are cached by SQL text. Changes are tracked per table through
// the update hook and handed out only once committed.

#include "app/core/database/database_key.h"
#include "app/core/database/sql_value.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace app::db {

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }

  // Opens (and keys) the file and reads its header; throws DbError.
  void open(const QString& path, const DatabaseKey* key, int busyTimeoutMs);
  void close() noexcept;
  bool isOpen() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // A prepared statement in use; reset (or finalized) when the lease ends.
  class Lease {
   public:
    Lease(Lease&& o) noexcept : stmt_(o.stmt_), cached_(o.cached_) { o.stmt_ = nullptr; }
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    sqlite3_stmt* stmt() const { return stmt_; }

   private:
    friend class Connection;
    Lease(sqlite3_stmt* s, bool* cached) : stmt_(s), cached_(cached) {}
    sqlite3_stmt* stmt_;
    bool* cached_;  // the cache entry's in-use flag; nullptr: a one-off statement
  };

  // Prepares one statement (cached) and binds its parameters.
  Lease prepare(const QString& sql, const SqlParams& params);
  // One step; true when a row is ready, false when done. Throws DbError.
  bool step(sqlite3_stmt* stmt);
  // Runs one or more statements without parameters.
  void execMany(const QString& sql);

  [[noreturn]] void fail(int rc, const char* what = nullptr);
  DbError error(int rc, const char* what = nullptr) const;
  static DbError::Kind kindOf(int rc);

  // Transactions (driven by Executor).
  int depth = 0;
  std::vector<QSet<QString>> snapshots;  // pending changes at each savepoint

  // Change tracking.
  QSet<QString> pending;    // changed in the open transaction
  QSet<QString> committed;  // committed, not yet announced
  QSet<QString> takeCommitted() {
    QSet<QString> out;
    out.swap(committed);
    return out;
  }
  // Puts back the pending changes of an outer level after a savepoint rolled back.
  void restorePending(QSet<QString> tables) {
    pending = std::move(tables);
    lastChanged_ = nullptr;  // the table it names may no longer be in `pending`
  }
  // When set, receives the tables read by every statement run.
  QSet<QString>* readRecorder = nullptr;

 private:
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    QSet<QString> reads;
    bool inUse = false;
  };
  sqlite3_stmt* prepareRaw(const QByteArray& sql, QSet<QString>* reads, const char** tail, bool persistent);
  void clearCache() noexcept;

  static int authorizer(void* self, int action, const char* a1, const char* a2, const char* a3,
                        const char* a4);
  static void updateHook(void* self, int op, const char* db, const char* table, long long rowid);
  static int commitHook(void* self);
  static void rollbackHook(void* self);

  sqlite3* db_ = nullptr;
  std::unordered_map<QString, std::unique_ptr<Cached>> cache_;
  QSet<QString>* preparingReads_ = nullptr;
  bool preparingDrop_ = false;
  const char* lastChanged_ = nullptr;
};

}  // namespace app::db
