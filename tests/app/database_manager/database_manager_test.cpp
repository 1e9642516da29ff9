/*
 * Runs a database manager against real files below a temporary folder and checks which database it
 * hands out as the account scope changes. The data folder comes from an environment variable and
 * the scope is process-wide, so both must be set before a manager or a start-up database is made.
 * From there the tests switch accounts, log out or shut down, and compare the scope, the database
 * object and the count of databaseChanged signals. A marker row tells an existing database from a
 * new one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/core/database_manager/database_manager.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/security/db_key_store.h"
#include "db_test_util.h"

using app::AppPaths;
using app::DatabaseManager;

namespace {

class DatabaseManagerTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so tmp.path() is valid here. Tests make their
  // manager in the test body, after the variable is set, and so never touch the real data folder.
  DatabaseManagerTest() {
    qputenv("VRLNT_DATA_DIR", tmp.path().toUtf8());
    AppPaths::setAccountScope(std::nullopt);
  }
  // Runs after the test body's locals are gone, so log lines written while a manager is destroyed
  // are searched for the key as well.
  ~DatabaseManagerTest() override {
    AppPaths::setAccountScope(std::nullopt);
    log.expectNoKey();
  }
  // Spells the layout out instead of asking AppPaths, so a changed folder scheme fails the tests:
  // "u-2" gives accounts/u-2/vorlenta.db below tmp.
  QString accountFile(const QString& uuid) const { return tmp.path() + "/accounts/" + uuid + "/vorlenta.db"; }

  QTemporaryDir tmp;
  dbtest::LogWatch log;
};

TEST_F(DatabaseManagerTest, StartsWithTheStartUpDatabaseAndIgnoresASwitchToTheSameScope) {
  // openScopeDatabase is given a key but no scope, so the scope has to be in place before the
  // call.
  AppPaths::setAccountScope(QString("u-1"));
  auto startup = DatabaseManager::openScopeDatabase(std::nullopt);
  DatabaseManager m(startup);
  int changed = 0;
  QObject::connect(&m, &DatabaseManager::databaseChanged, [&] { ++changed; });
  EXPECT_EQ(m.database(), startup);
  EXPECT_EQ(m.currentScope(), QString("u-1"));
  EXPECT_EQ(DatabaseManager::live(), &m);

  // The start-up database was opened without a key and one is passed now; the equal scope alone
  // decides that nothing is reopened.
  m.switchAccount(QString("u-1"), dbtest::kDek);
  EXPECT_EQ(m.database(), startup);
  EXPECT_FALSE(startup->isClosed());
  EXPECT_EQ(changed, 0);
}

TEST_F(DatabaseManagerTest, SwitchOpensTheAccountEncryptedAndTheFileHoldsNoPlaintext) {
  DatabaseManager m;
  // This reference keeps the old object alive after the switch, so that its closed state can still
  // be asked.
  auto guest = m.database();
  EXPECT_EQ(guest->path(), tmp.path() + "/guest/vorlenta.db");
  int changed = 0;
  QObject::connect(&m, &DatabaseManager::databaseChanged, [&] { ++changed; });

  m.switchAccount(QString("u-2"), dbtest::kDek);
  EXPECT_TRUE(guest->isClosed());
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(AppPaths::accountScope(), QString("u-2"));
  auto db = m.database();
  EXPECT_EQ(db->path(), accountFile("u-2"));
  EXPECT_TRUE(db->isKeyed());
  dbtest::writeMarker(*db);

  m.shutdown();
  // Waiting for the close ensures that the worker is done with the file before its bytes are read.
  db->close().waitForFinished();
  EXPECT_TRUE(app::DbKeyStore::isEncryptedFile(accountFile("u-2")));
  EXPECT_FALSE(dbtest::bytesOf(accountFile("u-2")).contains(dbtest::kMarker.toUtf8()));
  // The byte search above would also pass if the marker had never been written; reading it back
  // with the key rules that out.
  EXPECT_EQ(dbtest::markerIn(accountFile("u-2"), true), dbtest::kMarker);
}

TEST_F(DatabaseManagerTest, EmptyUuidSwitchesToTheGuest) {
  DatabaseManager m;
  m.switchAccount(QString("u-3"), dbtest::kDek);
  // An empty string is still a set optional, yet it has to end up as no scope at all, not as an
  // account with an empty name.
  m.switchAccount(QString(""));
  EXPECT_EQ(m.currentScope(), std::nullopt);
  EXPECT_EQ(AppPaths::accountScope(), std::nullopt);
  EXPECT_EQ(m.database()->path(), tmp.path() + "/guest/vorlenta.db");
}

TEST_F(DatabaseManagerTest, AccountFileStillPlainOpensPlainInsteadOfUnreadable) {
  dbtest::makeDatabase(accountFile("u-4"), false);
  DatabaseManager m;
  m.switchAccount(QString("u-4"), dbtest::kDek);
  EXPECT_FALSE(m.database()->isKeyed());
  // Finding the marker shows that the existing file was opened, not a new plain one put in its
  // place.
  EXPECT_EQ(dbtest::readMarkerRow(*m.database()), dbtest::kMarker);
}

// The start-up database is opened lazily. At its first open a broken file opened
// without a key is moved aside (with its companions) and a new database made, as the
// guest-data merge does; a file that may be encrypted and merely lacks its key is
// never touched.
TEST_F(DatabaseManagerTest, BrokenStartUpFileIsRebuiltButAnEncryptedOneWithoutItsKeyIsKept) {
  const auto writeFile = [](const QString& f, const QByteArray& data) {
    QDir().mkpath(QFileInfo(f).path());
    QFile out(f);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(data);
  };
  const auto truncatedDatabase = [](const QString& f) {  // the header announces pages that are gone
    dbtest::makeDatabase(f, false);
    auto db = app::db::openAppDatabaseAt(f, std::nullopt);
    db->transaction([](app::db::Executor& x) {
      x.exec(QStringLiteral("CREATE TABLE filler(v);"));
      for (int i = 0; i < 300; ++i)
        x.execute(QStringLiteral("INSERT INTO filler VALUES (?)"), {QString(100, 'a')});
    }).waitForFinished();
    // The cut needs a closed database, since an open connection could still write pages back.
    db->close().waitForFinished();
    // With SQLite's default page size of 4096, these 4608 bytes are the first page and an eighth
    // of the second: the plain header survives while later pages are missing.
    QFile::resize(f, 4096 + 512);
  };
  struct Case {
    const char* what;
    std::optional<QString> uuid;  // none: guest
    std::function<void(const QString&)> make;
    bool rebuilt;
  };
  // The same 8192 bytes of 'x' are rebuilt for the guest but kept for an account, because without
  // a plain header an account's file may be encrypted. An account's corrupt file is rebuilt only
  // when its header shows that it is plain.
  const Case cases[] = {
      {"guest: not a database", std::nullopt, [&](const QString& f) { writeFile(f, QByteArray(8192, 'x')); }, true},
      {"guest: corrupt", std::nullopt, truncatedDatabase, true},
      {"account without key: plain but corrupt", QString("u-6"), truncatedDatabase, true},
      {"account without key: encrypted", QString("u-7"), [](const QString& f) { dbtest::makeDatabase(f, true); },
       false},
      {"account without key: no plain header", QString("u-8"),
       [&](const QString& f) { writeFile(f, QByteArray(8192, 'x')); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppPaths::setAccountScope(c.uuid);
    // The guest cases share one folder, so a copy set aside by the first would be counted in the
    // second.
    QDir(*AppPaths::dataDir()).removeRecursively();
    const QString folder = *AppPaths::dataDirSync();
    const QString file = folder + "/vorlenta.db";
    c.make(file);
    const QByteArray before = dbtest::bytesOf(file);

    DatabaseManager m(DatabaseManager::openScopeDatabase(std::nullopt));
    // The first call is also the first query, and so the moment when the file is really opened
    // and, if need be, replaced.
    const auto tables = [&] {
      return m.database()->runSync([](app::db::Executor& x) {
        return x.selectValue<int64_t>("SELECT count(*) FROM sqlite_master WHERE type='table'").value_or(0);
      });
    };
    // Must be listed before tables() is called; the check of this list follows at the end of the
    // loop body.
    const QStringList kept = QDir(folder).entryList({"vorlenta.db.locked-*"}, QDir::Files);
    if (c.rebuilt) {
      EXPECT_EQ(tables(), 16) << "every query works on the new database";
      const QStringList keptNow = QDir(folder).entryList({"vorlenta.db.locked-*"}, QDir::Files);
      ASSERT_EQ(keptNow.size(), 1) << keptNow.join(", ").toStdString();
      EXPECT_EQ(dbtest::bytesOf(folder + "/" + keptNow.first()), before) << "kept, not deleted";
    } else {
      EXPECT_THROW(tables(), app::db::DbError);
      EXPECT_THROW(tables(), app::db::DbError) << "a later query leaves it alone too";
      EXPECT_TRUE(QDir(folder).entryList({"vorlenta.db.locked-*"}, QDir::Files).isEmpty());
      EXPECT_EQ(dbtest::bytesOf(file), before);
    }
    EXPECT_TRUE(kept.isEmpty()) << "nothing moves before the first query";
    m.shutdown();
    m.database()->close().waitForFinished();
  }
  // The u-8 case cleared only its own account's folder, so this file is still there to be read.
  EXPECT_EQ(dbtest::markerIn(accountFile("u-7"), true), dbtest::kMarker) << "the encrypted file is intact";
}

TEST_F(DatabaseManagerTest, LogoutFallsBackToAnEmptyInMemoryDatabaseWithSeeds) {
  DatabaseManager m;
  m.switchAccount(QString("u-5"), dbtest::kDek);
  auto account = m.database();
  dbtest::writeMarker(*account);
  int changed = 0;
  QObject::connect(&m, &DatabaseManager::databaseChanged, [&] { ++changed; });

  // The account reference taken above allows the check that logout closes the old database and
  // does not merely drop it.
  m.closeForLogout();
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(account->isClosed());
  EXPECT_EQ(AppPaths::accountScope(), std::nullopt);
  auto mem = m.database();
  EXPECT_TRUE(mem->isInMemory());
  const auto counts = mem->runSync([](app::db::Executor& x) {
    return std::pair(x.selectValue<int64_t>("SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT "
                                            "LIKE 'sqlite_%'").value_or(0),
                     x.selectValue<int64_t>("SELECT count(*) FROM categories").value_or(0));
  });
  EXPECT_EQ(counts.first, 16);
  // The five categories are the seeds of a new database; with the missing marker they show that
  // nothing of the account was carried over.
  EXPECT_EQ(counts.second, 5);
  EXPECT_NE(dbtest::readMarkerRow(*mem), dbtest::kMarker);
}

TEST_F(DatabaseManagerTest, ShutdownActsOnce) {
  DatabaseManager m;
  auto db = m.database();
  // The static call gets no manager and has to find the live one, m. Afterwards database() still
  // returns the same object, now closed, instead of opening another.
  DatabaseManager::shutdownCurrent();
  EXPECT_TRUE(m.isShutDown());
  EXPECT_TRUE(db->isClosed());
  m.shutdown();  // a second time: nothing happens
  EXPECT_EQ(m.database(), db);
}

}  // namespace
