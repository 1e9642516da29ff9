/*
 * Turns the column lists of the tables into SQL text and gives lookups over them. createSql joins
 * the column definitions with the primary key clause, passing table, column and key names through
 * quoteIdentifier. findTable searches the one list of tables by SQL name. The detail functions are
 * the non-template part of the row templates in schema.h, which call them for errors, JSON and
 * text.
 */
#include "app/core/database/schema.h"

#include "app/core/database/tables.h"

#include <QDateTime>

namespace app::db {

QString quoteIdentifier(QStringView name) {
  QString out;
  out.reserve(name.size() + 2);
  out += QLatin1Char('"');
  for (QChar ch : name) {
    // A quote inside the name is doubled, so a"b becomes "a""b" and does not end the identifier
    // early.
    if (ch == QLatin1Char('"')) out += QLatin1Char('"');
    out += ch;
  }
  out += QLatin1Char('"');
  return out;
}

QString quoteIdentifier(const char* name) { return quoteIdentifier(QString::fromLatin1(name)); }

QString ColumnInfo::definition() const {
  // Indexed by ColumnKind, so the order must follow that enum; Boolean and DateTime, the last two,
  // are both stored as INTEGER.
  static const char* types[] = {"TEXT", "INTEGER", "REAL", "INTEGER", "INTEGER"};
  const QString col = quoteIdentifier(QString::fromLatin1(name));
  QString d = col + QLatin1Char(' ') + QLatin1String(types[int(kind)]) +
              (nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
  // The default and the reference below are inserted verbatim, so they must already be valid SQL,
  // quotes included.
  if (defaultSql) d += QStringLiteral(" DEFAULT ") + QString::fromUtf8(defaultSql);
  if (kind == ColumnKind::Boolean) d += QStringLiteral(" CHECK (") + col + QStringLiteral(" IN (0, 1))");
  if (references) d += QStringLiteral(" REFERENCES ") + QString::fromUtf8(references);
  return d;
}

bool TableInfo::hasColumn(std::string_view c) const { return column(c) != nullptr; }

const ColumnInfo* TableInfo::column(std::string_view c) const {
  for (const ColumnInfo& info : columns)
    if (c == info.name) return &info;
  return nullptr;
}

QString TableInfo::createSql() const {
  QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoteIdentifier(QString::fromLatin1(name)) +
                QStringLiteral(" (");
  // The trailing comma is valid because the PRIMARY KEY clause follows the last column.
  for (const ColumnInfo& c : columns) sql += c.definition() + QStringLiteral(", ");
  sql += QStringLiteral("PRIMARY KEY (");
  for (size_t i = 0; i < primaryKey.size(); ++i) {
    if (i) sql += QStringLiteral(", ");
    sql += quoteIdentifier(QString::fromLatin1(primaryKey[i]));
  }
  sql += QStringLiteral("));");
  return sql;
}

void throwAbsentValue() {
  throw DbError(DbError::Kind::Misuse, QStringLiteral("value of an absent insert-form column read"));
}

namespace detail {

void throwNullInNotNull(const char* table, const ColumnInfo& c) {
  throw DbError(DbError::Kind::InvalidData,
                QStringLiteral("NULL in NOT NULL column %1.%2").arg(QLatin1String(table), QLatin1String(c.name)));
}

vorlenta::json::Json jsonOf(const QString& s) { return s.toStdString(); }
vorlenta::json::Json jsonOf(const QDateTime& t) { return int64_t(t.toMSecsSinceEpoch()); }
QString textOf(const QString& s) { return s; }
QString textOf(const QDateTime& t) { return t.toString(Qt::ISODate); }
// With 17 significant digits the text parses back to the same double.
QString textOf(double d) { return QString::number(d, 'g', 17); }

}  // namespace detail

const std::array<const TableInfo*, 16>& allSchemaEntities() {
  // The array size must equal the number of entries: a spare slot would be a null pointer, which
  // findTable dereferences. A table left out is unknown to findTable.
  static const std::array<const TableInfo*, 16> all{
      &CategoriesTable::info(),     &GroupsTable::info(),           &TasksTable::info(),
      &RemindersTable::info(),      &TaskDetailsTable::info(),      &MediaRefsTable::info(),
      &PendingDeletesTable::info(), &DocCategoriesTable::info(),    &DocGroupsTable::info(),
      &DocumentsTable::info(),      &DocumentDetailsTable::info(),  &PhraseCategoriesTable::info(),
      &PhraseGroupsTable::info(),   &PhrasesTable::info(),          &HomeCardsTable::info(),
      &HomeCardItemsTable::info()};
  return all;
}

const TableInfo* findTable(std::string_view name) {
  for (const TableInfo* t : allSchemaEntities())
    if (name == t->name) return t;
  return nullptr;
}

}  // namespace app::db
