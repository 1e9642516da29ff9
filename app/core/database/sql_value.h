#pragma once
// Values and errors of the local database layer.
//
//   SqlValue   one SQL value (NULL, INTEGER, REAL, TEXT or BLOB); parameters are always
//              bound as SqlValues, never spliced into SQL text.
//   SqlParams  the positional parameters ("?") of one statement.
//   ResultRow  one row of a raw select: values plus the column names of the statement.
//   DbError    the one exception type of the layer. Its message never carries bound
//              values or key material, so it may be logged as it is.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace app::db {

class SqlValue {
 public:
  enum class Type { Null, Integer, Real, Text, Blob };

  SqlValue() = default;  // NULL
  SqlValue(std::nullptr_t) {}
  SqlValue(std::nullopt_t) {}
  SqlValue(bool b) : type_(Type::Integer), int_(b ? 1 : 0) {}
  SqlValue(int i) : type_(Type::Integer), int_(i) {}
  SqlValue(unsigned i) : type_(Type::Integer), int_(i) {}
  SqlValue(long i) : type_(Type::Integer), int_(i) {}
  SqlValue(long long i) : type_(Type::Integer), int_(i) {}
  SqlValue(double d) : type_(Type::Real), real_(d) {}
  SqlValue(const QString& s) : type_(Type::Text), text_(s) {}
  SqlValue(const char* utf8) : type_(Type::Text), text_(QString::fromUtf8(utf8)) {}
  // A BLOB. Text is always passed as QString.
  SqlValue(const QByteArray& blob) : type_(Type::Blob), blob_(blob) {}
  // A date-time is stored as whole seconds since the Unix epoch (fraction dropped).
  SqlValue(const QDateTime& t) : type_(Type::Integer), int_(t.toSecsSinceEpoch()) {}
  template <class T>
  SqlValue(const std::optional<T>& o) : SqlValue() {
    if (o) *this = SqlValue(*o);
  }

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }

  // Conversions follow SQLite's rules (text "12" reads as 12, NULL as 0 / empty).
  int64_t toInt64() const;
  double toDouble() const;
  QString toString() const;
  QByteArray toBlob() const;

  bool operator==(const SqlValue&) const = default;

 private:
  Type type_ = Type::Null;
  int64_t int_ = 0;
  double real_ = 0;
  QString text_;
  QByteArray blob_;
};

using SqlParams = std::vector<SqlValue>;

class ResultRow {
 public:
  ResultRow() = default;
  ResultRow(std::shared_ptr<const QStringList> names, std::vector<SqlValue> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  int size() const { return int(values_.size()); }
  const QStringList& columnNames() const;
  // -1 when the row has no column of that name.
  int indexOf(QStringView name) const;
  const SqlValue& at(int i) const { return values_.at(size_t(i)); }
  // The value of the named column; DbError(InvalidData) when there is none.
  const SqlValue& value(QStringView name) const;
  const std::vector<SqlValue>& values() const { return values_; }

 private:
  std::shared_ptr<const QStringList> names_;
  std::vector<SqlValue> values_;
};

class DbError : public std::runtime_error {
 public:
  enum class Kind {
    Sqlite,        // any other SQLite failure
    NotADatabase,  // SQLITE_NOTADB: not a database file, or a wrong key
    Corrupt,       // SQLITE_CORRUPT: a damaged file
    Busy,          // SQLITE_BUSY / SQLITE_LOCKED: another connection holds the file
    Constraint,    // a CHECK, NOT NULL, primary or foreign key refused the write
    CantOpen,      // the file could not be opened or created
    SchemaTooNew,  // the file's schema version is newer than this program's
    InvalidData,   // refused before any statement ran (missing required column, bad key ...)
    Closed,        // the database was closed
    Misuse,        // wrong use of the layer (for example a blocking call on the worker)
  };

  DbError(Kind kind, const QString& message, int sqliteCode = 0);

  Kind kind() const { return kind_; }
  // The extended SQLite result code, 0 when the error did not come from SQLite.
  int sqliteCode() const { return code_; }
  QString message() const { return QString::fromUtf8(what()); }
  // True for a file SQLite reports as not a database or as corrupt: the only files
  // the recovery open moves aside.
  bool isBrokenFile() const { return kind_ == Kind::NotADatabase || kind_ == Kind::Corrupt; }

 private:
  Kind kind_;
  int code_;
};

}  // namespace app::db
