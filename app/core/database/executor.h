#pragma once
// Executor: synchronous access to the one connection of an AppDatabase.
//
// An Executor exists only on the database's worker thread, inside a function given to
// AppDatabase::run / runSync / transaction / watch. Data-access objects write their
// queries as such functions:
//
//   db->run([id](Executor& x) { return x.selectRow<TasksTable>("\"id\" = ?", {id}); })
//       | futures::then(this, [this](std::optional<Task> t) { ... });            // GUI thread
//
// Rules:
//   - Parameters are always bound ("?" placeholders with SqlParams); never build SQL
//     text from values. `where` and `orderBy` arguments are SQL fragments written by
//     the program (column names, "?", operators), not user text.
//   - transaction() nests: the outermost call is BEGIN IMMEDIATE ... COMMIT, inner
//     calls are savepoints. An exception leaving the body rolls back exactly the
//     statements of that body and is rethrown.
//   - Changes reach watchers and AppDatabase::tablesChanged only after they are
//     committed; a rolled-back body notifies nothing.
//   - Insert forms (companions) write only their present columns; whole rows
//     (insertRow, upsertRow) write every column, NULLs included.
//   - An insert form that lacks a required column is refused with
//     DbError(InvalidData) before any statement runs.
//   - Every failure is a DbError.

#include "app/core/database/database_key.h"
#include "app/core/database/schema.h"
#include "app/core/database/sql_value.h"

#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <vector>
#include "common/futures.h"

struct sqlite3;

namespace app::db {

class Connection;

enum class InsertMode {
  Insert,     // a duplicate primary key fails (DbError Constraint)
  OrIgnore,   // a row whose primary key exists stays unchanged
  OrReplace,  // the existing row is deleted and the new one inserted
};

// One row of a running statement, read in place.
class StatementRow {
 public:
  int columnCount() const;
  bool isNull(int i) const;
  int64_t int64(int i) const;
  double real(int i) const;
  QString text(int i) const;
  QByteArray blob(int i) const;
  SqlValue value(int i) const;

 private:
  friend class Executor;
  explicit StatementRow(void* stmt) : stmt_(stmt) {}
  void* stmt_;
};

class Executor {
 public:
  explicit Executor(Connection& connection) : c_(connection) {}
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // --- raw SQL ------------------------------------------------------------------
  // Runs one or more statements without parameters (schema changes, PRAGMAs).
  void exec(const QString& sql);
  // Runs one statement; answers the number of rows it changed.
  int execute(const QString& sql, const SqlParams& params = {});
  // Runs a query and answers all its rows.
  std::vector<ResultRow> select(const QString& sql, const SqlParams& params = {});
  std::optional<ResultRow> selectFirst(const QString& sql, const SqlParams& params = {});
  // Calls `fn` for every row, without copying the rows.
  void forEachRow(const QString& sql, const SqlParams& params,
                  const std::function<void(const StatementRow&)>& fn);
  // The first column of the first row; nullopt when there is no row or it is NULL.
  template <class T>
  std::optional<T> selectValue(const QString& sql, const SqlParams& params = {});

  // --- transactions ---------------------------------------------------------------
  template <class F>
  std::invoke_result_t<F&> transaction(F&& body);
  bool inTransaction() const;

  // --- typed access -----------------------------------------------------------------
  // Inserts an insert form; true when a row was written (false: ignored).
  template <class C>
  bool insert(const C& companion, InsertMode mode = InsertMode::Insert);
  // Inserts and answers the stored row (defaults filled in).
  template <class C>
  typename C::RowType insertReturning(const C& companion);
  // Inserts a whole row, every column written.
  template <class R>
  bool insertRow(const R& row, InsertMode mode = InsertMode::Insert);
  // Inserts, or on a primary-key conflict updates the stored row: with the named
  // columns when `updateColumns` is given, else with every present non-key column.
  template <class C>
  void upsert(const C& companion, std::initializer_list<const char*> updateColumns = {});
  // Inserts a whole row, or on a primary-key conflict overwrites every column.
  template <class R>
  void upsertRow(const R& row);
  // Writes the present columns of `companion` into the rows matching `where`
  // (all rows when empty); answers the number of rows changed.
  template <class C>
  int update(const C& companion, const QString& where, const SqlParams& params = {});
  // Deletes the rows matching `where` (all rows when empty); answers the count.
  template <class T>
  int deleteWhere(const QString& where, const SqlParams& params = {});
  // Reads rows: optional `where`, `orderBy` fragments and a limit (-1: none).
  template <class T>
  std::vector<typename T::Row> selectRows(const QString& where = {}, const SqlParams& params = {},
                                          const QString& orderBy = {}, int limit = -1);
  template <class T>
  std::optional<typename T::Row> selectRow(const QString& where, const SqlParams& params = {});
  template <class T>
  int64_t count(const QString& where = {}, const SqlParams& params = {});

  // --- SQLCipher ------------------------------------------------------------------
  // ATTACH DATABASE <file> AS <schemaName> KEY <raw key>, the key bound as a
  // parameter (for sqlcipher_export). schemaName must be a plain identifier.
  // sqlcipher_export copies schema and rows but not user_version; set
  // "PRAGMA <schemaName>.user_version" before DETACH when the copy must carry it.
  void attachEncrypted(const QString& file, const QString& schemaName, const DatabaseKey& key);

  // The raw connection, for what this class does not offer. Use on the worker only.
  sqlite3* handle();

 private:
  struct InsertSpec {
    InsertMode mode = InsertMode::Insert;
    bool upsert = false;
    std::vector<const char*> updateColumns;  // upsert: empty → DO NOTHING
    bool returning = false;
  };
  int writeInsert(const TableInfo& t, const SqlColumns& cols, const InsertSpec& opts,
                  const std::function<void(const StatementRow&)>& onReturned = {});
  int writeUpdate(const TableInfo& t, const SqlColumns& cols, const QString& where,
                  const SqlParams& params);
  static QString selectSql(const TableInfo& t, const QString& where, const QString& orderBy,
                           int limit);
  static void refuseMissing(const TableInfo& t, const std::vector<const char*>& missing);
  void beginTransaction();
  void commitTransaction();
  void rollbackTransaction() noexcept;

  template <class T>
  static T readField(const StatementRow& r, int i, const char* table, const ColumnInfo& c);
  template <class Row>
  static Row readRow(const StatementRow& r);

  Connection& c_;
};

// --- templates ------------------------------------------------------------------------

template <class T>
T Executor::readField(const StatementRow& r, int i, const char* table, const ColumnInfo& c) {
  if constexpr (detail::IsOptional<T>::value) {
    if (r.isNull(i)) return std::nullopt;
    return readField<typename T::value_type>(r, i, table, c);
  } else {
    if (r.isNull(i)) detail::throwNullInNotNull(table, c);
    if constexpr (std::is_same_v<T, QString>) return r.text(i);
    else if constexpr (std::is_same_v<T, int64_t>) return r.int64(i);
    else if constexpr (std::is_same_v<T, double>) return r.real(i);
    else if constexpr (std::is_same_v<T, bool>) return r.int64(i) != 0;
    else if constexpr (std::is_same_v<T, QDateTime>) return QDateTime::fromSecsSinceEpoch(r.int64(i));
    else static_assert(sizeof(T) == 0, "unsupported field type");
  }
}

template <class Row>
Row Executor::readRow(const StatementRow& r) {
  Row row;
  detail::forEachField(row, [&](auto i, auto& f) {
    f = readField<std::remove_cvref_t<decltype(f)>>(r, int(i), Row::kTableName, Row::kColumns[i]);
  });
  return row;
}

template <class T>
std::optional<T> Executor::selectValue(const QString& sql, const SqlParams& params) {
  std::optional<T> out;
  bool first = true;
  forEachRow(sql, params, [&](const StatementRow& r) {
    if (!first || r.columnCount() == 0 || r.isNull(0)) {
      first = false;
      return;
    }
    first = false;
    out = detail::plainFromSql<T>(r.value(0));
  });
  return out;
}

template <class F>
std::invoke_result_t<F&> Executor::transaction(F&& body) {
  beginTransaction();
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      body();
      commitTransaction();
    } else {
      auto result = body();
      commitTransaction();
      return result;
    }
  } catch (...) {
    rollbackTransaction();
    throw;
  }
}

template <class C>
bool Executor::insert(const C& companion, InsertMode mode) {
  const TableInfo& t = C::Table::info();
  refuseMissing(t, C::Table::validateIntegrity(companion, true));
  return writeInsert(t, companion.toColumns(), InsertSpec{mode, false, {}, false}) > 0;
}

template <class C>
typename C::RowType Executor::insertReturning(const C& companion) {
  using Row = typename C::RowType;
  const TableInfo& t = C::Table::info();
  refuseMissing(t, C::Table::validateIntegrity(companion, true));
  std::optional<Row> out;
  writeInsert(t, companion.toColumns(), InsertSpec{InsertMode::Insert, false, {}, true},
              [&](const StatementRow& r) { out = readRow<Row>(r); });
  if (!out) throw DbError(DbError::Kind::Sqlite, QStringLiteral("insert returned no row"));
  return std::move(*out);
}

template <class R>
bool Executor::insertRow(const R& row, InsertMode mode) {
  return writeInsert(R::Table::info(), row.toColumns(), InsertSpec{mode, false, {}, false}) > 0;
}

template <class C>
void Executor::upsert(const C& companion, std::initializer_list<const char*> updateColumns) {
  const TableInfo& t = C::Table::info();
  refuseMissing(t, C::Table::validateIntegrity(companion, true));
  SqlColumns cols = companion.toColumns();
  InsertSpec opts{InsertMode::Insert, true, {}, false};
  if (updateColumns.size() > 0) {
    opts.updateColumns.assign(updateColumns.begin(), updateColumns.end());
  } else {
    for (const auto& [name, value] : cols) {
      bool key = false;
      for (const char* k : t.primaryKey) key = key || std::string_view(k) == name;
      if (!key) opts.updateColumns.push_back(name);
    }
  }
  writeInsert(t, cols, opts);
}

template <class R>
void Executor::upsertRow(const R& row) {
  const TableInfo& t = R::Table::info();
  InsertSpec opts{InsertMode::Insert, true, {}, false};
  for (const ColumnInfo& c : t.columns) {
    bool key = false;
    for (const char* k : t.primaryKey) key = key || std::string_view(k) == c.name;
    if (!key) opts.updateColumns.push_back(c.name);
  }
  writeInsert(t, row.toColumns(), opts);
}

template <class C>
int Executor::update(const C& companion, const QString& where, const SqlParams& params) {
  return writeUpdate(C::Table::info(), companion.toColumns(), where, params);
}

template <class T>
int Executor::deleteWhere(const QString& where, const SqlParams& params) {
  QString sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(QString::fromLatin1(T::entityName));
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  return execute(sql, params);
}

template <class T>
std::vector<typename T::Row> Executor::selectRows(const QString& where, const SqlParams& params,
                                                  const QString& orderBy, int limit) {
  std::vector<typename T::Row> rows;
  forEachRow(selectSql(T::info(), where, orderBy, limit), params,
             [&](const StatementRow& r) { rows.push_back(readRow<typename T::Row>(r)); });
  return rows;
}

template <class T>
std::optional<typename T::Row> Executor::selectRow(const QString& where, const SqlParams& params) {
  std::optional<typename T::Row> out;
  forEachRow(selectSql(T::info(), where, {}, 1), params,
             [&](const StatementRow& r) { out = readRow<typename T::Row>(r); });
  return out;
}

template <class T>
int64_t Executor::count(const QString& where, const SqlParams& params) {
  QString sql = QStringLiteral("SELECT count(*) FROM ") + quoteIdentifier(QString::fromLatin1(T::entityName));
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  return selectValue<int64_t>(sql, params).value_or(0);
}

}  // namespace app::db
