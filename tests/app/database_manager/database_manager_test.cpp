#include <gtest/gtest.h>

#include "app/core/database_manager/database_manager.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/security/db_key_store.h"
#include "db_test_util.h"

using app::AppPaths;
using app::AppPathsScope;
using app::DatabaseManager;

namespace {

class DatabaseManagerTest : public ::testing::Test {
 protected:
  DatabaseManagerTest() {
    qputenv("VRLNT_DATA_DIR", tmp.path().toUtf8());
    AppPathsScope::installHooks([](const std::optional<QString>& u) { AppPaths::setAccountScope(u); },
                                [] { return AppPaths::accountScope(); });
    AppPaths::setAccountScope(std::nullopt);
  }
  ~DatabaseManagerTest() override {
    AppPaths::setAccountScope(std::nullopt);
    log.expectNoKey();
  }
  QString accountFile(const QString& uuid) const { return tmp.path() + "/accounts/" + uuid + "/vorlenta.db"; }

  QTemporaryDir tmp;
  dbtest::LogWatch log;
};

TEST_F(DatabaseManagerTest, StartsWithTheStartUpDatabaseAndIgnoresASwitchToTheSameScope) {
  AppPaths::setAccountScope(QString("u-1"));
  auto startup = DatabaseManager::openScopeDatabase(std::nullopt);
  DatabaseManager m(startup);
  int changed = 0;
  QObject::connect(&m, &DatabaseManager::databaseChanged, [&] { ++changed; });
  EXPECT_EQ(m.database(), startup);
  EXPECT_EQ(m.currentScope(), QString("u-1"));
  EXPECT_EQ(DatabaseManager::live(), &m);

  m.switchAccount(QString("u-1"), dbtest::kDek);
  EXPECT_EQ(m.database(), startup);
  EXPECT_FALSE(startup->isClosed());
  EXPECT_EQ(changed, 0);
}

TEST_F(DatabaseManagerTest, SwitchOpensTheAccountEncryptedAndTheFileHoldsNoPlaintext) {
  DatabaseManager m;
  auto guest = m.database();
  EXPECT_EQ(guest->path(), tmp.path() + "/guest/vorlenta.db");
  int changed = 0;
  QObject::connect(&m, &DatabaseManager::databaseChanged, [&] { ++changed; });

  m.switchAccount(QString("u-2"), dbtest::kDek);
  EXPECT_TRUE(guest->isClosed());
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(AppPathsScope::current(), QString("u-2"));
  auto db = m.database();
  EXPECT_EQ(db->path(), accountFile("u-2"));
  EXPECT_TRUE(db->isKeyed());
  dbtest::writeMarker(*db);

  m.shutdown();
  db->close().waitForFinished();
  EXPECT_TRUE(app::DbKeyStore::isEncryptedFile(accountFile("u-2")));
  EXPECT_FALSE(dbtest::bytesOf(accountFile("u-2")).contains(dbtest::kMarker.toUtf8()));
  EXPECT_EQ(dbtest::markerIn(accountFile("u-2"), true), dbtest::kMarker);
}

TEST_F(DatabaseManagerTest, EmptyUuidSwitchesToTheGuest) {
  DatabaseManager m;
  m.switchAccount(QString("u-3"), dbtest::kDek);
  m.switchAccount(QString(""));
  EXPECT_EQ(m.currentScope(), std::nullopt);
  EXPECT_EQ(AppPathsScope::current(), std::nullopt);
  EXPECT_EQ(m.database()->path(), tmp.path() + "/guest/vorlenta.db");
}

TEST_F(DatabaseManagerTest, AccountFileStillPlainOpensPlainInsteadOfUnreadable) {
  dbtest::makeDatabase(accountFile("u-4"), false);
  DatabaseManager m;
  m.switchAccount(QString("u-4"), dbtest::kDek);
  EXPECT_FALSE(m.database()->isKeyed());
  EXPECT_EQ(dbtest::readMarkerRow(*m.database()), dbtest::kMarker);
}

TEST_F(DatabaseManagerTest, LogoutFallsBackToAnEmptyInMemoryDatabaseWithSeeds) {
  DatabaseManager m;
  m.switchAccount(QString("u-5"), dbtest::kDek);
  auto account = m.database();
  dbtest::writeMarker(*account);
  int changed = 0;
  QObject::connect(&m, &DatabaseManager::databaseChanged, [&] { ++changed; });

  m.closeForLogout();
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(account->isClosed());
  EXPECT_EQ(AppPathsScope::current(), std::nullopt);
  auto mem = m.database();
  EXPECT_TRUE(mem->isInMemory());
  const auto counts = mem->runSync([](app::db::Executor& x) {
    return std::pair(x.selectValue<int64_t>("SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT "
                                            "LIKE 'sqlite_%'").value_or(0),
                     x.selectValue<int64_t>("SELECT count(*) FROM categories").value_or(0));
  });
  EXPECT_EQ(counts.first, 16);
  EXPECT_EQ(counts.second, 5);
  EXPECT_NE(dbtest::readMarkerRow(*mem), dbtest::kMarker);
}

TEST_F(DatabaseManagerTest, ShutdownActsOnce) {
  DatabaseManager m;
  auto db = m.database();
  DatabaseManager::shutdownCurrent();
  EXPECT_TRUE(m.isShutDown());
  EXPECT_TRUE(db->isClosed());
  m.shutdown();  // a second time: nothing happens
  EXPECT_EQ(m.database(), db);
}

}  // namespace
