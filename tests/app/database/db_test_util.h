#pragma once
// Helpers for the database tests: raw SQLite access beside the layer, fixtures and a
// comparable description of a file's schema.

#include "app/core/database/app_database.h"
#include "app/core/database/open_database.h"
#include "app/core/database/tables.h"
#include "support/test_paths.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace dbtest {

// Runs SQL on a file through a connection of its own (plain unless a raw-key literal
// "x'…'" is given).
inline int rawExec(const QString& file, const std::string& sql, const std::string& keyLiteral = {},
                   std::string* error = nullptr) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK && !keyLiteral.empty()) rc = sqlite3_key_v2(db, "main", keyLiteral.data(), int(keyLiteral.size()));
  char* msg = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
  if (error && msg) *error = msg;
  sqlite3_free(msg);
  sqlite3_close_v2(db);
  return rc;
}

// A fixture's SQL; a line "-- include: <name>" stands for the text of that fixture file
// (fixtures that share their rows).
inline std::string readFixture(const char* name) {
  QFile f(testSourceDir() + QStringLiteral("/tests/app/database/fixtures/") + QString::fromLatin1(name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  std::string out;
  constexpr std::string_view kInclude = "-- include: ";
  for (const QByteArray& line : f.readAll().split('\n')) {
    const std::string text = line.trimmed().toStdString();
    out += text.rfind(kInclude, 0) == 0 ? readFixture(text.substr(kInclude.size()).c_str()) : line.toStdString();
    out += '\n';
  }
  return out;
}

// Schema of one table as SQLite reports it; column order is ignored, since upgraded
// tables have their added columns at the end.
struct TableShape {
  std::map<std::string, std::string> columns;  // name -> "TYPE|notnull|default|pk"
  std::set<std::string> foreignKeys;           // "from->table.to"
  int checks = 0;                              // number of CHECK clauses in the DDL
  bool operator==(const TableShape&) const = default;
};

inline std::map<std::string, TableShape> schemaOf(app::db::Executor& x) {
  std::map<std::string, TableShape> out;
  for (const auto& row : x.select(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table'"))) {
    const QString name = row.at(0).toString();
    TableShape& t = out[name.toStdString()];
    t.checks = int(row.at(1).toString().count(QStringLiteral("CHECK (")));
    for (const auto& c : x.select(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)"),
                                  {name})) {
      t.columns[c.at(0).toString().toStdString()] =
          (c.at(1).toString() + '|' + c.at(2).toString() + '|' + (c.at(3).isNull() ? QStringLiteral("<none>") : c.at(3).toString()) +
           '|' + c.at(4).toString())
              .toStdString();
    }
    for (const auto& f : x.select(QStringLiteral("SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?)"), {name}))
      t.foreignKeys.insert((f.at(0).toString() + "->" + f.at(1).toString() + '.' + f.at(2).toString()).toStdString());
  }
  return out;
}

inline app::db::OpenOptions fastOptions(const vorlenta::Clock* clock = nullptr) {
  app::db::OpenOptions o;
  o.clock = clock;
  o.busyTimeoutMs = 100;
  return o;
}

}  // namespace dbtest
