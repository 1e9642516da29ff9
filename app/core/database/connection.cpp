/*
 * Opens and keys a SQLite handle, compiles and binds SQL on it, and records which tables
 * statements read and change. SQL goes through prepareRaw(), during which SQLite calls
 * authorizer() with the tables read; prepare() keeps that set with the cached statement, while
 * execMany() compiles, runs and finalizes one statement at a time. Changed rows reach updateHook()
 * as a statement steps and gather in `pending`; commitHook() moves them to `committed`,
 * rollbackHook() drops them. open() has to succeed before anything is prepared.
 */
#include "app/core/database/connection.h"

#include "app/core/database/db_file_set.h"

#include <sqlite3.h>

#include <cstring>

namespace app::db {

namespace {
// At this many entries prepare() finalizes the idle ones before adding another; entries in use
// stay, so the map can grow past it.
constexpr int kCacheLimit = 128;

// Null counts as nothing left. Comments are not skipped: for "; -- x" the scan stops at the first
// '-' and answers false.
bool onlySpaceOrSemicolons(const char* p) {
  for (; p && *p; ++p)
    if (*p != ';' && *p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') return false;
  return true;
}
}  // namespace

DbError::Kind Connection::kindOf(int rc) {
  // The low byte of an extended code is the primary code: 2067 (a UNIQUE violation) & 0xff is 19,
  // SQLITE_CONSTRAINT.
  switch (rc & 0xff) {
    case SQLITE_NOTADB: return DbError::Kind::NotADatabase;
    case SQLITE_CORRUPT: return DbError::Kind::Corrupt;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return DbError::Kind::Busy;
    case SQLITE_CONSTRAINT: return DbError::Kind::Constraint;
    case SQLITE_CANTOPEN: return DbError::Kind::CantOpen;
    case SQLITE_MISUSE: return DbError::Kind::Misuse;
    default: return DbError::Kind::Sqlite;
  }
}

// Call it before anything else uses the handle, since sqlite3_errmsg describes the most recent
// call.
DbError Connection::error(int rc, const char* what) const {
  // sqlite3_errmsg names tables, columns and constraints, never bound values.
  QString msg = QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
  if (what) msg = QString::fromUtf8(what) + QStringLiteral(": ") + msg;
  msg += QStringLiteral(" (code %1)").arg(rc);
  return DbError(kindOf(rc), msg, rc);
}

void Connection::fail(int rc, const char* what) { throw error(rc, what); }

void Connection::open(const QString& path, const DatabaseKey* key, int busyTimeoutMs) {
  close();
  // SQLite would create the file with the umask's mode, and its companions after it.
  if (path != QLatin1String(":memory:")) ensurePrivateDbFile(path, nullptr);  // a failure shows at the open
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails, and the message lives in it, so the
    // text is copied before the close.
    const QString msg = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    throw DbError(kindOf(rc), QStringLiteral("cannot open the database file: %1 (code %2)").arg(msg).arg(rc), rc);
  }
  db_ = db;
  sqlite3_extended_result_codes(db_, 1);
  // The key has to be set before the first read of the file. The literal is wiped before rc is
  // looked at, so it goes on success and failure alike.
  if (key) {
    std::array<char, DatabaseKey::kLiteralSize> literal;
    key->writeRawKeyLiteral(literal);
    rc = sqlite3_key_v2(db_, "main", literal.data(), int(literal.size()));
    DatabaseKey::wipe(literal.data(), literal.size());
    if (rc != SQLITE_OK) {
      // Built before close(), which takes away the handle that holds the message.
      const DbError e = error(rc, "setting the key failed");
      close();
      throw e;
    }
  }
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  sqlite3_set_authorizer(db_, &Connection::authorizer, this);
  sqlite3_update_hook(db_, &Connection::updateHook, this);
  sqlite3_commit_hook(db_, &Connection::commitHook, this);
  sqlite3_rollback_hook(db_, &Connection::rollbackHook, this);
  try {
    // The first read of the file: a wrong key or a file that is not a database fails here.
    execMany(QStringLiteral("SELECT count(*) FROM sqlite_master;"));
  } catch (...) {
    close();
    throw;
  }
}

void Connection::clearCache() noexcept {
  for (auto& [sql, c] : cache_) {
    if (c->stmt) sqlite3_finalize(c->stmt);
  }
  cache_.clear();
}

void Connection::close() noexcept {
  if (!db_) return;
  // Statements go first: sqlite3_close_v2 keeps the handle alive for as long as unfinalized
  // statements remain on it.
  clearCache();
  sqlite3_close_v2(db_);
  db_ = nullptr;
  depth = 0;
  snapshots.clear();
  pending.clear();
  committed.clear();
  readRecorder = nullptr;
  lastChanged_ = nullptr;
}

int Connection::authorizer(void* self, int action, const char* a1, const char*, const char*, const char*) {
  auto* c = static_cast<Connection*>(self);
  switch (action) {
    case SQLITE_READ:
      if (c->preparingReads_ && a1) c->preparingReads_->insert(QString::fromUtf8(a1));
      return SQLITE_OK;
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
      // SQLite also reports SQLITE_DELETE for the dropped table itself; the flag lets that one
      // through and lasts until prepareRaw() clears it for the next statement.
      c->preparingDrop_ = true;
      return SQLITE_OK;
    case SQLITE_DELETE:
      // IGNORE turns off the truncate optimisation of "DELETE FROM t", which would skip
      // the update hook; the rows are still deleted. A DROP statement must get OK.
      if (c->preparingDrop_ || (a1 && std::strncmp(a1, "sqlite_", 7) == 0)) return SQLITE_OK;
      return SQLITE_IGNORE;
    default:
      return SQLITE_OK;
  }
}

void Connection::updateHook(void* self, int, const char*, const char* table, long long) {
  auto* c = static_cast<Connection*>(self);
  if (table == c->lastChanged_) return;  // same table as the last row: already recorded
  c->lastChanged_ = table;
  c->pending.insert(QString::fromUtf8(table));
}

int Connection::commitHook(void* self) {
  auto* c = static_cast<Connection*>(self);
  // Added rather than assigned, because tables of an earlier commit may still be waiting for
  // takeCommitted().
  c->committed.unite(c->pending);
  c->pending.clear();
  // Without the reset, the next transaction changing the same table would match the pointer in
  // updateHook() and be missing from `pending`.
  c->lastChanged_ = nullptr;
  // A nonzero result would turn the commit into a rollback.
  return 0;
}

void Connection::rollbackHook(void* self) {
  auto* c = static_cast<Connection*>(self);
  c->pending.clear();
  c->lastChanged_ = nullptr;
}

sqlite3_stmt* Connection::prepareRaw(const QByteArray& sql, QSet<QString>* reads, const char** tail,
                                     bool persistent) {
  if (!db_) throw DbError(DbError::Kind::Closed, QStringLiteral("the database is not open"));
  sqlite3_stmt* stmt = nullptr;
  // authorizer() fills the caller's set through this pointer during the compile below; it is taken
  // back afterwards because the set belongs to the caller.
  preparingReads_ = reads;
  preparingDrop_ = false;
  const int rc = sqlite3_prepare_v3(db_, sql.constData(), int(sql.size()), persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                                    &stmt, tail);
  preparingReads_ = nullptr;
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    fail(rc, "preparing a statement failed");
  }
  // Can be null with SQLITE_OK when the text held nothing to run, so callers check for it.
  return stmt;
}

Connection::Lease::~Lease() {
  if (!stmt_) return;
  if (cached_) {
    // The reset ends the run, so that a half-read query does not keep its read lock until the SQL
    // is used again.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *cached_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

Connection::Lease Connection::prepare(const QString& sql, const SqlParams& params) {
  sqlite3_stmt* stmt = nullptr;
  bool* inUse = nullptr;
  auto it = cache_.find(sql);
  if (it != cache_.end() && !it->second->inUse) {
    stmt = it->second->stmt;
    inUse = &it->second->inUse;
    // A cache hit compiles nothing, so authorizer() does not report its tables; the set saved at
    // the first compile stands in.
    if (readRecorder) readRecorder->unite(it->second->reads);
  } else {
    const QByteArray utf8 = sql.toUtf8();
    auto entry = std::make_unique<Cached>();
    const char* tail = nullptr;
    stmt = prepareRaw(utf8, &entry->reads, &tail, true);
    // "SELECT 1; " leaves a space and passes; "SELECT 1; SELECT 2" leaves a second statement,
    // which SQLite would not have compiled, and is refused. Empty text gives a null statement and
    // is refused too.
    if (!stmt || !onlySpaceOrSemicolons(tail)) {
      sqlite3_finalize(stmt);
      throw DbError(DbError::Kind::Misuse, QStringLiteral("exactly one statement expected"));
    }
    if (readRecorder) readRecorder->unite(entry->reads);
    if (it == cache_.end()) {
      if (cache_.size() >= kCacheLimit) {
        // With 128 entries, 2 of them in use, 126 are finalized and the new one becomes the third.
        for (auto c = cache_.begin(); c != cache_.end();) {
          if (!c->second->inUse) {
            sqlite3_finalize(c->second->stmt);
            c = cache_.erase(c);
          } else {
            ++c;
          }
        }
      }
      entry->stmt = stmt;
      entry->inUse = true;
      // Points into the heap object owned by the map's unique_ptr, so it stays valid when the map
      // rehashes.
      inUse = &entry->inUse;
      cache_.emplace(sql, std::move(entry));
    }
    // else: the cached statement is busy (a nested use of the same SQL): one-off.
  }
  if (inUse) *inUse = true;
  // Taken before binding, so that a throw below still releases the statement.
  Lease lease(stmt, inUse);

  // SQLite reads an unbound parameter as NULL, so a short list would otherwise run without an
  // error.
  const int expected = sqlite3_bind_parameter_count(stmt);
  if (expected != int(params.size()))
    throw DbError(DbError::Kind::Misuse,
                  QStringLiteral("statement takes %1 parameter(s), %2 given").arg(expected).arg(params.size()));
  for (int i = 0; i < expected; ++i) {
    const SqlValue& v = params[size_t(i)];
    int rc = SQLITE_OK;
    switch (v.type()) {
      case SqlValue::Type::Null: rc = sqlite3_bind_null(stmt, i + 1); break;
      case SqlValue::Type::Integer: rc = sqlite3_bind_int64(stmt, i + 1, v.toInt64()); break;
      case SqlValue::Type::Real: rc = sqlite3_bind_double(stmt, i + 1, v.toDouble()); break;
      case SqlValue::Type::Text: {
        // `utf8` dies at the end of this case; SQLITE_TRANSIENT makes SQLite take its own copy.
        const QByteArray utf8 = v.toString().toUtf8();
        rc = sqlite3_bind_text64(stmt, i + 1, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
      }
      case SqlValue::Type::Blob: {
        const QByteArray b = v.toBlob();
        // sqlite3_bind_blob64 with a null pointer would bind NULL; the zeroblob keeps an empty
        // blob a blob.
        rc = b.isEmpty() ? sqlite3_bind_zeroblob(stmt, i + 1, 0)
                         : sqlite3_bind_blob64(stmt, i + 1, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
      }
    }
    if (rc != SQLITE_OK) fail(rc, "binding a parameter failed");
  }
  return lease;
}

bool Connection::step(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(rc);
}

void Connection::execMany(const QString& sql) {
  const QByteArray utf8 = sql.toUtf8();
  const char* p = utf8.constData();
  const char* end = p + utf8.size();
  // Each statement is compiled only after the one before has run, so a script can create a table
  // and then fill it. No transaction is opened here: when one statement throws, the effects of
  // earlier ones are not undone by this method.
  while (p < end && !onlySpaceOrSemicolons(p)) {
    QSet<QString> reads;
    const char* tail = nullptr;
    // fromRawData does not copy, so `tail` points into `utf8` and can serve as the next start.
    sqlite3_stmt* stmt = prepareRaw(QByteArray::fromRawData(p, end - p), &reads, &tail, false);
    if (readRecorder) readRecorder->unite(reads);
    if (!stmt) break;
    Lease lease(stmt, nullptr);
    while (step(stmt)) {
    }
    p = tail;
  }
}

}  // namespace app::db
