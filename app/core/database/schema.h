#pragma once
// Table descriptions of the local database.
//
// Every table is described once, as a list of columns (see tables.h). From that one
// list APPDB_DEFINE_TABLE makes:
//   - the row type (`Task`): an immutable-by-convention value with one field per
//     column in column order, typed by the column (QString, int64_t, double, bool,
//     QDateTime; std::optional<> where the column is nullable);
//   - the insert form (`TasksCompanion`): one Value<> slot per column, each absent or
//     present (present may be NULL for a nullable column). Absent columns are not
//     written: an insert leaves them to their default, an update leaves them as
//     they are. `TasksCompanion::insert({...})` is the form for new rows: it also
//     writes sync_state 1 on synchronised tables;
//   - the table description (`TasksTable`): SQL name, column list, primary key, the
//     CREATE statement, the integrity check of insert forms and the row mapping.
//
// Whole-row writes (Executor::insertRow / upsertRow, Row::toColumns) write every
// column, NULLs included, so a cleared column stays cleared. Only insert forms leave
// columns out.
//
// Storage: text TEXT, whole numbers INTEGER, real numbers REAL, booleans INTEGER 0/1
// with CHECK ("col" IN (0, 1)), times INTEGER whole seconds since the Unix epoch; the
// date-time fields of the home board rows are read back as the local date-time of
// that second.

#include "app/core/database/sql_value.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.h"

namespace app::db {

enum class ColumnKind { Text, Integer, Real, Boolean, DateTime };

// One column as the table declares it.
struct ColumnInfo {
  const char* field;       // row field name, lowerCamelCase
  const char* name;        // SQL column name, snake_case
  ColumnKind kind;
  bool nullable;
  const char* defaultSql;  // SQL literal of the default, nullptr: none
  const char* references;  // "categories (id)", "\"groups\" (id)" ...; nullptr: none

  // NOT NULL without a default: an insert must give it.
  constexpr bool required() const { return !nullable && defaultSql == nullptr; }
  // "\"name\" TYPE NOT NULL DEFAULT x CHECK (...)" / "... REFERENCES t (id)".
  QString definition() const;
};

// A table as plain data, for code that walks the schema (migration, tests).
struct TableInfo {
  const char* name;
  std::span<const ColumnInfo> columns;
  std::span<const char* const> primaryKey;

  bool hasColumn(std::string_view column) const;
  const ColumnInfo* column(std::string_view column) const;
  bool isSynced() const { return hasColumn("sync_state"); }
  // CREATE TABLE IF NOT EXISTS "t" (<columns>, PRIMARY KEY ("k"));
  QString createSql() const;
};

// Double-quoted SQL identifier.
QString quoteIdentifier(QStringView name);
// The same for a Latin-1 name of the code's own (a column constant).
QString quoteIdentifier(const char* name);

template <ColumnKind K> struct KindType;
template <> struct KindType<ColumnKind::Text> { using type = QString; };
template <> struct KindType<ColumnKind::Integer> { using type = int64_t; };
template <> struct KindType<ColumnKind::Real> { using type = double; };
template <> struct KindType<ColumnKind::Boolean> { using type = bool; };
template <> struct KindType<ColumnKind::DateTime> { using type = QDateTime; };

template <ColumnKind K, bool Nullable>
using FieldType = std::conditional_t<Nullable, std::optional<typename KindType<K>::type>,
                                     typename KindType<K>::type>;

// A slot of an insert form: absent, or a present value.
template <class T>
class Value {
 public:
  Value() = default;
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Value> && std::is_constructible_v<T, U &&>)
  Value(U&& v) : present_(true), value_(std::forward<U>(v)) {}

  static Value absent() { return Value(); }
  bool present() const { return present_; }
  // The present value; DbError(Misuse) when absent.
  const T& get() const;

  bool operator==(const Value&) const = default;

 private:
  bool present_ = false;
  T value_{};
};

[[noreturn]] void throwAbsentValue();

template <class T>
const T& Value<T>::get() const {
  if (!present_) throwAbsentValue();
  return value_;
}

// Column values of a write, keyed by column name, in column order.
using SqlColumns = std::vector<std::pair<const char*, SqlValue>>;

namespace detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

template <class T> struct IsValue : std::false_type {};
template <class T> struct IsValue<Value<T>> : std::true_type {};

// Converting a SqlValue into a field; a NULL for a non-optional field is refused.
template <class T>
T fieldFromSql(const SqlValue& v, const char* table, const ColumnInfo& c);
[[noreturn]] void throwNullInNotNull(const char* table, const ColumnInfo& c);

template <class T>
T plainFromSql(const SqlValue& v) {
  if constexpr (std::is_same_v<T, QString>) return v.toString();
  else if constexpr (std::is_same_v<T, int64_t>) return v.toInt64();
  else if constexpr (std::is_same_v<T, double>) return v.toDouble();
  else if constexpr (std::is_same_v<T, bool>) return v.toInt64() != 0;
  else if constexpr (std::is_same_v<T, QDateTime>) return QDateTime::fromSecsSinceEpoch(v.toInt64());
  else static_assert(sizeof(T) == 0, "unsupported field type");
}

template <class T>
T fieldFromSql(const SqlValue& v, const char* table, const ColumnInfo& c) {
  if constexpr (IsOptional<T>::value) {
    if (v.isNull()) return std::nullopt;
    return plainFromSql<typename T::value_type>(v);
  } else {
    if (v.isNull()) throwNullInNotNull(table, c);
    return plainFromSql<T>(v);
  }
}

vorlenta::json::Json jsonOf(const QString& s);
vorlenta::json::Json jsonOf(const QDateTime& t);  // milliseconds since the epoch
inline vorlenta::json::Json jsonOf(int64_t i) { return i; }
inline vorlenta::json::Json jsonOf(double d) { return d; }
inline vorlenta::json::Json jsonOf(bool b) { return b; }
template <class T>
vorlenta::json::Json jsonOf(const std::optional<T>& o) {
  return o ? jsonOf(*o) : vorlenta::json::Json(nullptr);
}

QString textOf(const QString& s);
QString textOf(const QDateTime& t);
inline QString textOf(int64_t i) { return QString::number(i); }
QString textOf(double d);
inline QString textOf(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
template <class T>
QString textOf(const std::optional<T>& o) {
  return o ? textOf(*o) : QStringLiteral("null");
}

inline size_t hashOf(const QString& s, size_t seed) { return qHash(s, seed); }
inline size_t hashOf(int64_t i, size_t seed) { return qHash(qint64(i), seed); }
inline size_t hashOf(double d, size_t seed) { return qHash(d, seed); }
inline size_t hashOf(bool b, size_t seed) { return qHash(b, seed); }
inline size_t hashOf(const QDateTime& t, size_t seed) { return qHash(t, seed); }
template <class T>
size_t hashOf(const std::optional<T>& o, size_t seed) {
  return o ? hashOf(*o, seed) : qHash(0x9e3779b9u, seed);
}

template <class S, class F, size_t... I>
void forEachField(S& s, F&& f, std::index_sequence<I...>) {
  constexpr auto ptrs = std::remove_cvref_t<S>::fieldPointers();
  (f(std::integral_constant<size_t, I>{}, s.*std::get<I>(ptrs)), ...);
}

template <class S, class F>
void forEachField(S& s, F&& f) {
  constexpr size_t n = std::tuple_size_v<decltype(std::remove_cvref_t<S>::fieldPointers())>;
  forEachField(s, std::forward<F>(f), std::make_index_sequence<n>{});
}

// --- generic operations of rows and insert forms --------------------------------

template <class Row>
SqlColumns rowToColumns(const Row& r) {
  SqlColumns out;
  out.reserve(Row::kColumns.size());
  forEachField(r, [&](auto i, const auto& f) { out.emplace_back(Row::kColumns[i].name, SqlValue(f)); });
  return out;
}

template <class Row>
vorlenta::json::Json rowToJson(const Row& r) {
  vorlenta::json::Json j = vorlenta::json::Json::object();
  forEachField(r, [&](auto i, const auto& f) { j[Row::kColumns[i].field] = jsonOf(f); });
  return j;
}

template <class Row>
QString rowToString(const Row& r) {
  QString s = QString::fromLatin1(Row::kTypeName) + QLatin1Char('(');
  forEachField(r, [&](auto i, const auto& f) {
    if (i > 0) s += QStringLiteral(", ");
    s += QString::fromLatin1(Row::kColumns[i].field) + QStringLiteral(": ") + textOf(f);
  });
  return s + QLatin1Char(')');
}

template <class Row>
size_t rowHash(const Row& r, size_t seed) {
  size_t h = seed;
  forEachField(r, [&](auto, const auto& f) { h = hashOf(f, h) ^ (h << 1); });
  return h;
}

template <class Row>
Row rowFromResult(const ResultRow& rr, QStringView prefix) {
  Row r;
  forEachField(r, [&](auto i, auto& f) {
    const ColumnInfo& c = Row::kColumns[i];
    const QString name = prefix.isEmpty()
                             ? QString::fromLatin1(c.name)
                             : prefix.toString() + QLatin1Char('.') + QString::fromLatin1(c.name);
    f = fieldFromSql<std::remove_cvref_t<decltype(f)>>(rr.value(name), Row::kTableName, c);
  });
  return r;
}

template <class Companion>
SqlColumns companionToColumns(const Companion& c) {
  using Row = typename Companion::RowType;
  SqlColumns out;
  forEachField(c, [&](auto i, const auto& slot) {
    if (slot.present()) out.emplace_back(Row::kColumns[i].name, SqlValue(slot.get()));
  });
  return out;
}

template <class Companion>
QString companionToString(const Companion& c) {
  using Row = typename Companion::RowType;
  QString s = QString::fromLatin1(Companion::kTypeName) + QLatin1Char('(');
  forEachField(c, [&](auto i, const auto& slot) {
    s += QString::fromLatin1(Row::kColumns[i].field) + QStringLiteral(": ") +
         (slot.present() ? textOf(slot.get()) : QStringLiteral("absent")) + QStringLiteral(", ");
  });
  return s + QStringLiteral("rowid: absent)");
}

template <class Companion, class Row>
Companion companionFromRow(const Row& r) {
  Companion c;
  constexpr auto cp = Companion::fieldPointers();
  forEachField(r, [&](auto i, const auto& f) { c.*std::get<decltype(i)::value>(cp) = f; });
  return c;
}

// Names of the required columns that an insert form lacks (empty: fine).
template <class Companion>
std::vector<const char*> missingRequired(const Companion& c) {
  using Row = typename Companion::RowType;
  std::vector<const char*> missing;
  forEachField(c, [&](auto i, const auto& slot) {
    if (Row::kColumns[i].required() && !slot.present()) missing.push_back(Row::kColumns[i].name);
  });
  return missing;
}

template <class Companion>
Companion makeInsertForm(Companion c) {
  if constexpr (requires { c.syncState; }) c.syncState = int64_t{1};
  if constexpr (requires { c.deletedAt; }) c.deletedAt = std::remove_cvref_t<decltype(c.deletedAt)>{};
  return c;
}

}  // namespace detail

template <class Row>
  requires requires { Row::kColumns; Row::kTableName; }
size_t qHash(const Row& r, size_t seed = 0) {
  return detail::rowHash(r, seed);
}

// --- the defining macro ------------------------------------------------------------
//
// A column list is a macro taking X and expanding X(field, "column", Kind, nullable,
// default SQL or nullptr, references or nullptr) once per column, in column order.

#define APPDB_ROW_FIELD(field, column, kind, nullable, def, ref) \
  ::app::db::FieldType<::app::db::ColumnKind::kind, nullable> field{};
#define APPDB_COMPANION_FIELD(field, column, kind, nullable, def, ref) \
  ::app::db::Value<::app::db::FieldType<::app::db::ColumnKind::kind, nullable>> field{};
#define APPDB_COLUMN_INFO(field, column, kind, nullable, def, ref) \
  ::app::db::ColumnInfo{#field, column, ::app::db::ColumnKind::kind, nullable, def, ref},
#define APPDB_SELF_POINTER(field, column, kind, nullable, def, ref) &Self::field,

// The member functions are only declared here; APPDB_IMPLEMENT_TABLE(TableT) in one
// source file defines them, so that a unit including the tables does not compile the
// conversions of every table again.
#define APPDB_DEFINE_TABLE(TableT, RowT, CompanionT, sqlName, COLUMNS, ...)                      \
  struct TableT;                                                                                  \
  struct RowT {                                                                                   \
    COLUMNS(APPDB_ROW_FIELD)                                                                      \
    using Self = RowT;                                                                            \
    using Table = TableT;                                                                         \
    static constexpr const char* kTypeName = #RowT;                                               \
    static constexpr const char* kTableName = sqlName;                                            \
    static constexpr std::array kColumns{COLUMNS(APPDB_COLUMN_INFO)};                             \
    static constexpr auto fieldPointers() { return std::tuple{COLUMNS(APPDB_SELF_POINTER)}; }     \
    /* every column, NULLs included */                                                            \
    ::app::db::SqlColumns toColumns() const;                                                      \
    vorlenta::json::Json toJson() const;                                                          \
    QString toString() const;                                                                     \
    bool operator==(const RowT&) const = default;                                                 \
  };                                                                                              \
  struct CompanionT {                                                                             \
    COLUMNS(APPDB_COMPANION_FIELD)                                                                \
    using Self = CompanionT;                                                                      \
    using RowType = RowT;                                                                         \
    using Table = TableT;                                                                         \
    static constexpr const char* kTypeName = #CompanionT;                                         \
    static constexpr auto fieldPointers() { return std::tuple{COLUMNS(APPDB_SELF_POINTER)}; }     \
    /* the form for new rows: sync_state 1 (synchronised tables), deleted_at left NULL */         \
    static CompanionT insert(CompanionT c);                                                       \
    /* every column present, NULLs included */                                                    \
    static CompanionT fromRow(const RowT& r);                                                     \
    /* the present columns only */                                                                \
    ::app::db::SqlColumns toColumns() const;                                                      \
    QString toString() const;                                                                     \
    bool operator==(const CompanionT&) const = default;                                           \
  };                                                                                              \
  struct TableT {                                                                                 \
    using Row = RowT;                                                                             \
    using Companion = CompanionT;                                                                 \
    static constexpr const char* entityName = sqlName;                                            \
    static constexpr const auto& columns = RowT::kColumns;                                        \
    static constexpr std::array primaryKey = std::to_array<const char*>({__VA_ARGS__});          \
    static const ::app::db::TableInfo& info();                                                    \
    /* Required columns that the insert form lacks; empty when it may be inserted. */             \
    static std::vector<const char*> validateIntegrity(const CompanionT& c, bool isInserting);    \
    /* Builds a row from a result row, reading "<prefix>.<column>" when a prefix is given. */     \
    static RowT map(const ::app::db::ResultRow& r, QStringView prefix = {});                      \
  };

// The definitions of a table's member functions, once per table in one source file.
#define APPDB_IMPLEMENT_TABLE(TableT)                                                             \
  ::app::db::SqlColumns TableT::Row::toColumns() const { return ::app::db::detail::rowToColumns(*this); } \
  vorlenta::json::Json TableT::Row::toJson() const { return ::app::db::detail::rowToJson(*this); }  \
  QString TableT::Row::toString() const { return ::app::db::detail::rowToString(*this); }         \
  TableT::Companion TableT::Companion::insert(TableT::Companion c) {                                    \
    return ::app::db::detail::makeInsertForm(c);                                                  \
  }                                                                                               \
  TableT::Companion TableT::Companion::fromRow(const TableT::Row& r) {                            \
    return ::app::db::detail::companionFromRow<TableT::Companion>(r);                             \
  }                                                                                               \
  ::app::db::SqlColumns TableT::Companion::toColumns() const {                                    \
    return ::app::db::detail::companionToColumns(*this);                                          \
  }                                                                                               \
  QString TableT::Companion::toString() const { return ::app::db::detail::companionToString(*this); } \
  const ::app::db::TableInfo& TableT::info() {                                                    \
    static const ::app::db::TableInfo i{TableT::entityName, TableT::columns, TableT::primaryKey}; \
    return i;                                                                                     \
  }                                                                                               \
  std::vector<const char*> TableT::validateIntegrity(const TableT::Companion& c, bool isInserting) { \
    return isInserting ? ::app::db::detail::missingRequired(c) : std::vector<const char*>{};      \
  }                                                                                               \
  TableT::Row TableT::map(const ::app::db::ResultRow& r, QStringView prefix) {                    \
    return ::app::db::detail::rowFromResult<TableT::Row>(r, prefix);                              \
  }

}  // namespace app::db
