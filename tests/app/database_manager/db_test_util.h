#pragma once
// Shared pieces of the database-manager tests: a private environment, a plain or
// keyed database file holding a recognisable row, and a watcher of the log lines.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <mutex>
#include <sqlite3.h>

#include "app/core/database/open_database.h"
#include "app/core/database_manager/db_encrypt_migrator.h"
#include "app/core/security/secret_log.h"

namespace dbtest {

// 32 key bytes as the server's key text, and the same key as a database key.
inline const QString kDek = QStringLiteral("7f3a9c0e11d24b6a8e5f00c1d2e3f4a5b6c7d8e9fa0b1c2d3e4f5a6b7c8d9e0f");
// Text that must never be found in an encrypted file.
inline const QString kMarker = QStringLiteral("秘密备忘-PLAINTEXT-MARKER-1234");

inline app::db::DatabaseKey dbKey() { return *app::databaseKeyFromText(kDek); }

inline QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the marker into a real row (the name of the seeded phrase category).
inline void writeMarker(app::db::AppDatabase& db) {
  db.runSync([](app::db::Executor& x) {
    x.execute(QStringLiteral("UPDATE phrase_categories SET name = ? WHERE id = 'phrase_sys_default'"), {kMarker});
  });
}

inline QString readMarkerRow(app::db::AppDatabase& db) {
  return db.runSync([](app::db::Executor& x) {
    return x.selectValue<QString>(QStringLiteral("SELECT name FROM phrase_categories WHERE id = 'phrase_sys_default'"))
        .value_or(QString());
  });
}

// Creates `file` (plain, or keyed with kDek) holding the marker row, and closes it.
inline void makeDatabase(const QString& file, bool keyed) {
  QDir().mkpath(QFileInfo(file).path());
  auto db = app::db::openAppDatabaseAt(file, keyed ? std::optional(dbKey()) : std::nullopt);
  writeMarker(*db);
  db->close().waitForFinished();
}

// The marker row read back through a fresh connection ("" when it cannot be read).
inline QString markerIn(const QString& file, bool keyed) {
  auto db = app::db::openAppDatabaseAt(file, keyed ? std::optional(dbKey()) : std::nullopt);
  QString out;
  try {
    out = readMarkerRow(*db);
  } catch (const std::exception&) {
  }
  db->close().waitForFinished();
  return out;
}

// PRAGMA user_version of a file as stored, read without the app's open (which would
// upgrade it); -1 when the file cannot be read with that key.
inline int64_t storedUserVersion(const QString& file, bool keyed) {
  sqlite3* h = nullptr;
  int64_t out = -1;
  if (sqlite3_open_v2(QFile::encodeName(file).constData(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    bool ok = true;
    if (keyed) {
      std::array<char, app::db::DatabaseKey::kLiteralSize> literal;
      dbKey().writeRawKeyLiteral(literal);
      ok = sqlite3_key_v2(h, "main", literal.data(), int(literal.size())) == SQLITE_OK;
    }
    sqlite3_stmt* st = nullptr;
    if (ok && sqlite3_prepare_v2(h, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      out = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(h);
  return out;
}

class LogWatch {
 public:
  LogWatch() {
    app::seclog::setObserver([this](const QString& l) {
      std::lock_guard<std::mutex> lock(m_);
      lines_ << l;
    });
  }
  ~LogWatch() { app::seclog::setObserver({}); }
  QStringList lines() const {
    std::lock_guard<std::mutex> lock(m_);
    return lines_;
  }
  bool has(const QString& start) const {
    for (const QString& l : lines())
      if (l.startsWith(start)) return true;
    return false;
  }
  // No line holds the key in any form.
  void expectNoKey() const {
    const QString b64 = QString::fromLatin1(QByteArray::fromHex(kDek.toLatin1()).toBase64());
    for (const QString& l : lines()) {
      EXPECT_FALSE(l.contains(kDek, Qt::CaseInsensitive)) << l.toStdString();
      EXPECT_FALSE(l.contains(b64)) << l.toStdString();
    }
  }

 private:
  mutable std::mutex m_;
  QStringList lines_;
};

}  // namespace dbtest
