/*
 * Converts a SQL value to the type the caller asks for and finds result columns by name. NULL and
 * unparsable text convert to zero or an empty result without an error, whereas asking for an
 * unknown column throws DbError.
 */
#include "app/core/database/sql_value.h"

#include <cmath>

namespace app::db {

int64_t SqlValue::toInt64() const {
  switch (type()) {
    case Type::Null: return 0;
    case Type::Integer: return int_;
    case Type::Real: {
      const double d = real_;
      // The fraction is cut toward zero, so 2.9 gives 2; NaN and infinity give 0.
      return std::isfinite(d) ? int64_t(d) : 0;
    }
    case Type::Text: {
      const QString s = text_.trimmed();
      bool ok = false;
      // The integer parse comes first because a double loses digits beyond 2^53; "3.7" fails it
      // and reaches 3 through the double.
      const qlonglong i = s.toLongLong(&ok);
      if (ok) return i;
      const double d = s.toDouble(&ok);
      return ok && std::isfinite(d) ? int64_t(d) : 0;
    }
    // Bytes get the integer parse alone, so a blob "3.7" gives 0.
    case Type::Blob: return QString::fromUtf8(blob_).trimmed().toLongLong();
  }
  return 0;
}

double SqlValue::toDouble() const {
  switch (type()) {
    case Type::Null: return 0;
    case Type::Integer: return double(int_);
    case Type::Real: return real_;
    case Type::Text: return text_.trimmed().toDouble();
    case Type::Blob: return QString::fromUtf8(blob_).trimmed().toDouble();
  }
  return 0;
}

QString SqlValue::toString() const {
  switch (type()) {
    case Type::Null: return {};
    case Type::Integer: return QString::number(int_);
    case Type::Real: return QString::number(real_, 'g', 17);
    case Type::Text: return text_;
    case Type::Blob: return QString::fromUtf8(blob_);
  }
  return {};
}

QByteArray SqlValue::toBlob() const {
  if (type_ == Type::Blob) return blob_;
  if (isNull()) return {};
  return toString().toUtf8();
}

const QStringList& ResultRow::columnNames() const {
  static const QStringList empty;
  return names_ ? *names_ : empty;
}

int ResultRow::indexOf(QStringView name) const {
  if (!names_) return -1;
  // The match is case-sensitive and the first of two equal names wins, so joined tables need
  // distinct column names.
  for (int i = 0; i < names_->size(); ++i)
    if (names_->at(i) == name) return i;
  return -1;
}

const SqlValue& ResultRow::value(QStringView name) const {
  const int i = indexOf(name);
  if (i < 0 || i >= size())
    throw DbError(DbError::Kind::InvalidData, QStringLiteral("no column %1 in the result").arg(name));
  return values_[size_t(i)];
}

DbError::DbError(Kind kind, const QString& message, int sqliteCode)
    : std::runtime_error(message.toStdString()), kind_(kind), code_(sqliteCode) {}

}  // namespace app::db
