/*
 * Runs SQL for callers over a Connection, nests transactions, and builds INSERT, UPDATE and SELECT
 * text from table descriptions. Values travel as bound parameters and table and column names pass
 * through quoteIdentifier(), while `where` and `orderBy` go into the SQL as given. Result rows are
 * read through StatementRow, a view of the statement's current row, which select() copies into
 * ResultRow objects. Transaction depth and the saved change sets live in the Connection, and
 * begin, commit and rollback must be paired so that they match SQLite's savepoints.
 */
#include "app/core/database/executor.h"

#include "app/core/database/connection.h"

#include <sqlite3.h>

#include <QRegularExpression>

namespace app::db {

namespace {
sqlite3_stmt* st(void* p) { return static_cast<sqlite3_stmt*>(p); }
}  // namespace

int StatementRow::columnCount() const { return sqlite3_column_count(st(stmt_)); }
bool StatementRow::isNull(int i) const { return sqlite3_column_type(st(stmt_), i) == SQLITE_NULL; }
int64_t StatementRow::int64(int i) const {
  // INTEGER columns hold integers; a value stored as text ('0') converts like SQLite does.
  return sqlite3_column_int64(st(stmt_), i);
}
double StatementRow::real(int i) const { return sqlite3_column_double(st(stmt_), i); }
QString StatementRow::text(int i) const {
  // Fetched before the size: sqlite3_column_text may convert the value, and sqlite3_column_bytes
  // then gives the length of the UTF-8 form. A NULL column gives a null pointer and length 0,
  // hence a null string.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st(stmt_), i));
  return QString::fromUtf8(p, sqlite3_column_bytes(st(stmt_), i));
}
QByteArray StatementRow::blob(int i) const {
  // NULL and a zero-length blob both come back empty; isNull() tells them apart.
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st(stmt_), i));
  return QByteArray(p, sqlite3_column_bytes(st(stmt_), i));
}
SqlValue StatementRow::value(int i) const {
  // Goes by the type of the stored value, not the column's declared type. It is asked for before
  // any accessor runs, since a conversion leaves its answer undefined.
  switch (sqlite3_column_type(st(stmt_), i)) {
    case SQLITE_INTEGER: return SqlValue(static_cast<long long>(sqlite3_column_int64(st(stmt_), i)));
    case SQLITE_FLOAT: return SqlValue(real(i));
    case SQLITE_TEXT: return SqlValue(text(i));
    case SQLITE_BLOB: return SqlValue(blob(i));
    default: return SqlValue();
  }
}

void Executor::exec(const QString& sql) { c_.execMany(sql); }

int Executor::execute(const QString& sql, const SqlParams& params) {
  Connection::Lease lease = c_.prepare(sql, params);
  while (c_.step(lease.stmt())) {
  }
  // Counts rows of the latest INSERT, UPDATE or DELETE; other statements, such as BEGIN or SELECT,
  // leave the earlier number standing.
  return sqlite3_changes(c_.handle());
}

void Executor::forEachRow(const QString& sql, const SqlParams& params,
                          const std::function<void(const StatementRow&)>& fn) {
  Connection::Lease lease = c_.prepare(sql, params);
  // One view serves all rows and its contents change with each step, so `fn` has to copy what it
  // wants to keep. `fn` may run the same SQL again: prepare() then hands out a separate statement.
  const StatementRow row(lease.stmt());
  while (c_.step(lease.stmt())) fn(row);
}

std::vector<ResultRow> Executor::select(const QString& sql, const SqlParams& params) {
  std::vector<ResultRow> rows;
  std::shared_ptr<QStringList> names;
  forEachRow(sql, params, [&](const StatementRow& r) {
    const int n = r.columnCount();
    // Filled at the first row and shared by all rows of the result; without rows no names are
    // read.
    if (!names) {
      names = std::make_shared<QStringList>();
      for (int i = 0; i < n; ++i)
        names->push_back(QString::fromUtf8(sqlite3_column_name(st(r.stmt_), i)));
    }
    std::vector<SqlValue> values;
    values.reserve(size_t(n));
    for (int i = 0; i < n; ++i) values.push_back(r.value(i));
    rows.emplace_back(names, std::move(values));
  });
  return rows;
}

std::optional<ResultRow> Executor::selectFirst(const QString& sql, const SqlParams& params) {
  // select() runs the query to its end, so all rows are built even though one is returned.
  std::vector<ResultRow> rows = select(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

bool Executor::inTransaction() const { return c_.depth > 0; }

sqlite3* Executor::handle() { return c_.handle(); }

void Executor::beginTransaction() {
  if (c_.depth == 0) {
    // IMMEDIATE takes the write lock at once, so a competing writer shows up here and not at the
    // first write inside the transaction.
    execute(QStringLiteral("BEGIN IMMEDIATE"));
  } else {
    // Saves what the outer levels changed, for rollbackTransaction() to return to. Savepoints are
    // named by the depth before the increment: the second level is s1, the third s2, and there is
    // one snapshot for each.
    c_.snapshots.push_back(c_.pending);
    try {
      execute(QStringLiteral("SAVEPOINT s%1").arg(c_.depth));
    } catch (...) {
      c_.snapshots.pop_back();
      throw;
    }
  }
  // Raised only after the SQL succeeded, so a failed begin needs no rollback.
  ++c_.depth;
}

void Executor::commitTransaction() {
  // Needs an open level. From depth 3, d is 2: s2 is released, its snapshot dropped and the depth
  // becomes 2. `pending` is left alone, because the changes now belong to the outer level.
  const int d = c_.depth - 1;
  if (d == 0) {
    execute(QStringLiteral("COMMIT"));
  } else {
    execute(QStringLiteral("RELEASE s%1").arg(d));
    c_.snapshots.pop_back();
  }
  // Set last: when COMMIT or RELEASE throws, the level still counts as open and can be rolled
  // back.
  c_.depth = d;
}

void Executor::rollbackTransaction() noexcept {
  const int d = c_.depth - 1;
  try {
    if (d == 0) {
      // Autocommit is on again when SQLite has already ended the transaction by itself; ROLLBACK
      // would then be an error.
      if (!sqlite3_get_autocommit(c_.handle())) execute(QStringLiteral("ROLLBACK"));
    } else {
      execute(QStringLiteral("ROLLBACK TO s%1").arg(d));
      // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; RELEASE removes it.
      execute(QStringLiteral("RELEASE s%1").arg(d));
    }
  } catch (...) {
    // SQLite may already have rolled the whole transaction back (I/O error, full disk).
  }
  // Runs whether or not the SQL above succeeded, so that depth and snapshots stay in step. SQLite
  // does not call the rollback hook for ROLLBACK TO, so the change set of a nested level has to be
  // put back here.
  if (d == 0) {
    c_.restorePending({});
  } else {
    c_.restorePending(std::move(c_.snapshots.back()));
    c_.snapshots.pop_back();
  }
  c_.depth = d;
}

// Returns quietly when the list is empty; otherwise it names all the missing columns in one error.
void Executor::refuseMissing(const TableInfo& t, const std::vector<const char*>& missing) {
  if (missing.empty()) return;
  QStringList names;
  for (const char* m : missing) names << QString::fromLatin1(m);
  throw DbError(DbError::Kind::InvalidData, QStringLiteral("%1: required column(s) missing: %2")
                                                .arg(QLatin1String(t.name), names.join(QStringLiteral(", "))));
}

// Builds the statement in the order SQLite's grammar asks for. With columns id and n, key id and n
// to update, leaving out the quoting: INSERT INTO t (id, n) VALUES (?, ?) ON CONFLICT (id) DO
// UPDATE SET n = excluded.n.
int Executor::writeInsert(const TableInfo& t, const SqlColumns& cols, const InsertSpec& opts,
                          const std::function<void(const StatementRow&)>& onReturned) {
  QString sql = QStringLiteral("INSERT ");
  // With an upsert the ON CONFLICT clause below settles conflicts, so `mode` is not used.
  if (!opts.upsert && opts.mode == InsertMode::OrIgnore) sql += QStringLiteral("OR IGNORE ");
  if (!opts.upsert && opts.mode == InsertMode::OrReplace) sql += QStringLiteral("OR REPLACE ");
  sql += QStringLiteral("INTO ") + quoteIdentifier(QString::fromLatin1(t.name));
  SqlParams params;
  params.reserve(cols.size());
  // SQL has no empty column list, so a row made up of defaults needs its own form.
  if (cols.empty()) {
    sql += QStringLiteral(" DEFAULT VALUES");
  } else {
    QString names, marks;
    for (const auto& [name, value] : cols) {
      if (!names.isEmpty()) {
        names += QStringLiteral(", ");
        marks += QStringLiteral(", ");
      }
      names += quoteIdentifier(QString::fromLatin1(name));
      marks += QLatin1Char('?');
      params.push_back(value);
    }
    sql += QStringLiteral(" (") + names + QStringLiteral(") VALUES (") + marks + QLatin1Char(')');
  }
  if (opts.upsert) {
    sql += QStringLiteral(" ON CONFLICT (");
    for (size_t i = 0; i < t.primaryKey.size(); ++i) {
      if (i) sql += QStringLiteral(", ");
      sql += quoteIdentifier(QString::fromLatin1(t.primaryKey[i]));
    }
    sql += QLatin1Char(')');
    if (opts.updateColumns.empty()) {
      // A row skipped this way yields nothing from RETURNING, so `onReturned` is not called for
      // it.
      sql += QStringLiteral(" DO NOTHING");
    } else {
      sql += QStringLiteral(" DO UPDATE SET ");
      for (size_t i = 0; i < opts.updateColumns.size(); ++i) {
        if (!t.hasColumn(opts.updateColumns[i]))
          throw DbError(DbError::Kind::Misuse, QStringLiteral("%1 has no column %2")
                                                   .arg(QLatin1String(t.name), QLatin1String(opts.updateColumns[i])));
        const QString c = quoteIdentifier(QString::fromLatin1(opts.updateColumns[i]));
        if (i) sql += QStringLiteral(", ");
        // `excluded` is SQLite's name for the row the insert tried to add.
        sql += c + QStringLiteral(" = excluded.") + c;
      }
    }
  }
  if (opts.returning) {
    sql += QStringLiteral(" RETURNING ");
    // Listed in the order of t.columns, so index i in `onReturned` is t.columns[i].
    for (size_t i = 0; i < t.columns.size(); ++i) {
      if (i) sql += QStringLiteral(", ");
      sql += quoteIdentifier(QString::fromLatin1(t.columns[i].name));
    }
  }
  Connection::Lease lease = c_.prepare(sql, params);
  const StatementRow row(lease.stmt());
  while (c_.step(lease.stmt())) {
    if (onReturned) onReturned(row);
  }
  return sqlite3_changes(c_.handle());
}

int Executor::writeUpdate(const TableInfo& t, const SqlColumns& cols, const QString& where,
                          const SqlParams& whereParams) {
  // An UPDATE needs at least one assignment, so with none no SQL runs.
  if (cols.empty()) return 0;
  QString sql = QStringLiteral("UPDATE ") + quoteIdentifier(QString::fromLatin1(t.name)) + QStringLiteral(" SET ");
  SqlParams params;
  params.reserve(cols.size() + whereParams.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i) sql += QStringLiteral(", ");
    sql += quoteIdentifier(QString::fromLatin1(cols[i].first)) + QStringLiteral(" = ?");
    params.push_back(cols[i].second);
  }
  // An empty `where` updates every row of the table.
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  // SET marks come first in the text, so their values come first too: a = 1 with "id = ?" and 7
  // binds 1, then 7. `where` should use plain ? marks, since ?1 would pick up the first SET value.
  params.insert(params.end(), whereParams.begin(), whereParams.end());
  return execute(sql, params);
}

QString Executor::selectSql(const TableInfo& t, const QString& where, const QString& orderBy, int limit) {
  QString sql = QStringLiteral("SELECT ");
  // Naming the columns instead of using * fixes the result order to that of t.columns, whatever
  // the order in the table itself.
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i) sql += QStringLiteral(", ");
    sql += quoteIdentifier(QString::fromLatin1(t.columns[i].name));
  }
  sql += QStringLiteral(" FROM ") + quoteIdentifier(QString::fromLatin1(t.name));
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  if (!orderBy.isEmpty()) sql += QStringLiteral(" ORDER BY ") + orderBy;
  // A negative limit means no limit; 0 gives LIMIT 0 and so no rows.
  if (limit >= 0) sql += QStringLiteral(" LIMIT %1").arg(limit);
  return sql;
}

void Executor::attachEncrypted(const QString& file, const QString& schemaName, const DatabaseKey& key) {
  // The name becomes part of the SQL text, hence this check: a letter or underscore, then up to 63
  // more characters, 64 in all.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
  if (!plain.match(schemaName).hasMatch())
    throw DbError(DbError::Kind::Misuse, QStringLiteral("invalid schema name for ATTACH"));
  sqlite3* db = c_.handle();
  if (!db) throw DbError(DbError::Kind::Closed, QStringLiteral("the database is not open"));
  const QByteArray sql = (QStringLiteral("ATTACH DATABASE ?1 AS ") + schemaName + QStringLiteral(" KEY ?2")).toUtf8();
  sqlite3_stmt* stmt = nullptr;
  // Compiled directly and not through prepare(), so a statement that has held the key never enters
  // the cache.
  int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    c_.fail(rc, "ATTACH failed");
  }
  const QByteArray path = file.toUtf8();
  std::array<char, DatabaseKey::kLiteralSize> literal;
  key.writeRawKeyLiteral(literal);
  sqlite3_bind_text(stmt, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, literal.data(), int(literal.size()), SQLITE_TRANSIENT);
  // SQLITE_TRANSIENT gave SQLite its own copy, so the local one can go before the step.
  DatabaseKey::wipe(literal.data(), literal.size());
  rc = sqlite3_step(stmt);
  // Clear the bound copy of the key before the statement goes away.
  sqlite3_clear_bindings(stmt);
  if (rc != SQLITE_DONE) {
    // Built before the finalize, while the handle still describes the failed step.
    const DbError e = c_.error(rc, "ATTACH failed");
    sqlite3_finalize(stmt);
    throw e;
  }
  sqlite3_finalize(stmt);
}

}  // namespace app::db
