// SQLCipher itself, as the project compiles it: raw 32-byte keys given as x'hex'
// through sqlite3_key_v2, and the layer's keyed opening on top of it.

#include "db_test_util.h"

#include "app/core/database/open_database.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

using namespace app::db;

namespace {

const std::string kKey = "x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'";
const std::string kOtherKey = "x'ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'";

QByteArray keyBytes(uint8_t first) {
  QByteArray b(32, 0);
  for (int i = 0; i < 32; ++i) b[i] = char(i);
  b[0] = char(first);
  return b;
}

// Opens `file` with a raw key and answers the value of the first column of `sql`
// (or the error code as text).
std::string readWithKey(const QString& file, const std::string& key, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (!key.empty()) sqlite3_key_v2(db, "main", key.data(), int(key.size()));
  sqlite3_stmt* st = nullptr;
  std::string out;
  int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  else out = "error " + std::to_string(rc & 0xff);
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  return out;
}

}  // namespace

TEST(SqlCipher, RawKeyRoundTripWrongKeyAndVersion) {
  QTemporaryDir dir;
  const QString file = dir.filePath("keyed.db");
  ASSERT_EQ(dbtest::rawExec(file, "CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('secret text');", kKey), SQLITE_OK);

  // The file is encrypted: no plain header, and the text is not in it.
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray content = f.readAll();
  EXPECT_FALSE(content.startsWith("SQLite format 3"));
  EXPECT_FALSE(content.contains("secret text"));

  EXPECT_EQ(readWithKey(file, kKey, "SELECT v FROM t"), "secret text");
  EXPECT_EQ(readWithKey(file, kOtherKey, "SELECT v FROM t"), "error " + std::to_string(SQLITE_NOTADB));
  EXPECT_EQ(readWithKey(file, "", "SELECT v FROM t"), "error " + std::to_string(SQLITE_NOTADB));
  EXPECT_EQ(readWithKey(file, kKey, "PRAGMA cipher_version").rfind("4.5.5", 0), 0u);
}

TEST(SqlCipher, LayerOpensKeyedFilesAndRefusesWrongKeysAtFirstStatement) {
  QTemporaryDir dir;
  const QString file = dir.filePath("vorlenta.db");
  const auto key = DatabaseKey::fromBytes(keyBytes(0));
  ASSERT_TRUE(key);
  EXPECT_FALSE(DatabaseKey::fromBytes(QByteArray(31, 'a')));
  EXPECT_FALSE(DatabaseKey::fromBytes(QByteArray(33, 'a')));

  {
    auto db = openAppDatabaseAt(file, key, dbtest::fastOptions());
    db->runSync([](Executor& x) {
      x.insert(CategoriesCompanion::insert({.id = "c1", .name = "Work", .sort = 3, .createdAt = 1, .updatedAt = 1}));
    });
  }
  // The same key given by the raw API reads the layer's file: the key is the raw key.
  EXPECT_EQ(readWithKey(file, kKey, "SELECT name FROM categories WHERE id = 'c1'"), "Work");

  // Wrong key and no key: the database object is made, the first statement fails.
  for (const std::optional<DatabaseKey>& other : {DatabaseKey::fromBytes(keyBytes(0xff)), std::optional<DatabaseKey>()}) {
    auto db = openAppDatabaseAt(file, other, dbtest::fastOptions());
    try {
      db->runSync([](Executor& x) { x.count<CategoriesTable>(); });
      ADD_FAILURE() << "opened with the wrong key";
    } catch (const DbError& e) {
      EXPECT_EQ(e.kind(), DbError::Kind::NotADatabase);
      EXPECT_FALSE(e.message().contains("0102030405")) << "key material in an error";
    }
  }
}

TEST(SqlCipher, ExportsAPlainFileIntoAKeyedAttachment) {
  QTemporaryDir dir;
  const QString plain = dir.filePath("plain.db");
  const QString encrypted = dir.filePath("plain.db.enc-tmp");
  const auto key = DatabaseKey::fromBytes(keyBytes(0));
  {
    auto db = openAppDatabaseAt(plain, std::nullopt, dbtest::fastOptions());
    db->runSync([&](Executor& x) {
      x.insert(CategoriesCompanion::insert({.id = "c1", .name = "Work", .sort = 3, .createdAt = 1, .updatedAt = 1}));
      x.attachEncrypted(encrypted, QStringLiteral("encrypted"), *key);
      x.exec(QStringLiteral("SELECT sqlcipher_export('encrypted'); DETACH DATABASE encrypted;"));
    });
  }
  EXPECT_EQ(readWithKey(encrypted, kKey, "SELECT name FROM categories WHERE id = 'c1'"), "Work");
  // sqlcipher_export copies schema and rows but not user_version; the keyed opening
  // finds every table in place and records the version again.
  EXPECT_EQ(readWithKey(encrypted, kKey, "PRAGMA user_version"), "0");
  auto db = openAppDatabaseAt(encrypted, key, dbtest::fastOptions());
  db->runSync([](Executor& x) {
    EXPECT_EQ(x.selectValue<int64_t>(QStringLiteral("PRAGMA user_version")), 19);
    EXPECT_EQ(x.count<CategoriesTable>(), 6);
  });
}
