/*
 * Converts plain database files into encrypted ones and checks that the user's rows survive
 * success, failure and interruption. A conversion exports into a temporary encrypted file, checks
 * that copy, moves the plain file aside as a backup and puts the copy in its place. A callback at
 * the steps in between lets a test damage the copy or stop the run. At a start, recovery comes
 * first, then the conversion, then the opening; the backup may go only after the encrypted file
 * has proved itself. The marker row shows where the data is at each point.
 */
#include <gtest/gtest.h>

#include "app/core/database_manager/db_encrypt_migrator.h"
#include "app/core/security/db_key_store.h"
#include "db_test_util.h"
#include "support/file_modes.h"

using app::DbEncryptMigrator;
using app::DbKeyStore;
using Step = app::DbEncryptMigrator::Step;

namespace {

class DbEncryptMigratorTest : public ::testing::Test {
 protected:
  DbEncryptMigratorTest() : file(tmp.path() + "/accounts/u-1/vorlenta.db") {}
  // Covers the failing runs too: their error messages must not contain the key either.
  ~DbEncryptMigratorTest() override { log.expectNoKey(); }

  QString tmpFile() const { return DbEncryptMigrator::encTmpPath(file); }
  QString bakFile() const { return DbEncryptMigrator::plainBakPath(file); }
  static bool exists(const QString& p) { return QFileInfo::exists(p); }

  // Has to stay declared above file: members are initialised in order of declaration, and the
  // initialiser of file calls tmp.path().
  QTemporaryDir tmp;
  QString file;
  dbtest::LogWatch log;
};

TEST_F(DbEncryptMigratorTest, ConvertsAPlainFileAndLeavesNoPlaintextInIt) {
  dbtest::makeDatabase(file, false);
  ASSERT_TRUE(dbtest::bytesOf(file).contains(dbtest::kMarker.toUtf8()));  // the grep below can see it
  // Stale bytes that are no database sit where the copy is to be written. They must neither stop
  // the conversion nor end up in its result.
  QFile leftover(tmpFile());
  ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  leftover.write("leftover of an interrupted run");
  leftover.close();

  // This variant returns a future, and result() blocks until the conversion is over;
  // upgradeIfPlainNow returns the answer directly.
  EXPECT_TRUE(DbEncryptMigrator::upgradeIfPlain(file, dbtest::kDek).result());

  EXPECT_TRUE(DbKeyStore::isEncryptedFile(file));
  EXPECT_FALSE(dbtest::bytesOf(file).contains(dbtest::kMarker.toUtf8()));
  // The copy carries the schema version, so its next open runs no upgrade steps.
  EXPECT_EQ(dbtest::storedUserVersion(file, true), dbtest::storedUserVersion(bakFile(), false));
  // Equal versions alone prove little: sqlcipher_export leaves user_version at 0, and two zeros
  // would compare equal.
  EXPECT_GT(dbtest::storedUserVersion(file, true), 0);
  EXPECT_EQ(dbtest::markerIn(file, true), dbtest::kMarker);
  EXPECT_EQ(dbtest::markerIn(bakFile(), false), dbtest::kMarker);
  // SQLite finds the write-ahead log by the database's name, so one left by the plain file would
  // be taken for the encrypted file's own.
  for (const QString& gone : {tmpFile(), file + "-wal", file + "-shm"}) EXPECT_FALSE(exists(gone)) << gone.toStdString();
  EXPECT_TRUE(log.has("[dbenc] 明文库已升级为加密库（备份: " + bakFile() + "）"));

  DbEncryptMigrator::cleanupPlainBak(file, dbtest::kDek);
  EXPECT_FALSE(exists(bakFile()));
  EXPECT_TRUE(log.has("[dbenc] 已清理明文备份（加密库已验证可用）: " + bakFile()));
}

TEST_F(DbEncryptMigratorTest, NothingToDoTouchesNothing) {
  // No key and an empty key are separate cases, because an optional that holds an empty string
  // still counts as set.
  const struct {
    const char* name;
    bool makeFile;
    bool keyed;
    std::optional<QString> dek;
  } cases[] = {
      {"already encrypted", true, true, dbtest::kDek},
      {"no key", true, false, std::nullopt},
      {"empty key", true, false, QString()},
      {"no file", false, false, dbtest::kDek},
  };
  for (const auto& c : cases) {
    QDir(tmp.path()).removeRecursively();
    if (c.makeFile) dbtest::makeDatabase(file, c.keyed);
    const QByteArray before = dbtest::bytesOf(file);
    EXPECT_FALSE(DbEncryptMigrator::upgradeIfPlainNow(file, c.dek)) << c.name;
    EXPECT_EQ(dbtest::bytesOf(file), before) << c.name;
    EXPECT_FALSE(exists(tmpFile()) || exists(bakFile())) << c.name;
  }
}

TEST_F(DbEncryptMigratorTest, FailuresLeaveThePlainFileAsTheDatabase) {
  const struct {
    const char* name;
    QString dek;
    std::function<void(const QString& tmpPath)> sabotage;  // at the Exported step
    bool blockTmp;  // a folder where the temporary file goes: the disk refuses it
    QString logged;
  } cases[] = {
      {"core table missing from the copy", dbtest::kDek,
       [](const QString& t) {
         // Drops one core table from the finished copy, so the check finds 2 of 3 and the message
         // ends in 2/3. Foreign keys are turned off because DROP TABLE would otherwise delete the
         // rows first and could fail on references to them.
         auto db = app::db::openAppDatabaseAt(t, dbtest::dbKey());
         db->runSync([](app::db::Executor& x) { x.exec("PRAGMA foreign_keys = OFF; DROP TABLE phrases;"); });
         // The copy has to be closed before the callback returns, as the migrator goes on to check
         // that same file.
         db->close().waitForFinished();
       },
       false, "[dbenc] 升级失败（源库未动）: 导出校验失败：核心表缺失（2/3）"},
      {"temporary file refused", dbtest::kDek, {}, true, "[dbenc] 升级失败（源库未动）: "},
      {"key of 31 bytes", QString::fromLatin1(QByteArray(31, 'k').toBase64()), {}, false,
       "[dbenc] 升级失败（源库未动）: DEK 长度应为 32 字节，实际 31"},
  };
  for (const auto& c : cases) {
    QDir(tmp.path()).removeRecursively();
    dbtest::makeDatabase(file, false);
    // The folder is not empty, so it can neither be opened as a file nor be removed by a plain
    // delete.
    if (c.blockTmp) QDir().mkpath(tmpFile() + "/x");
    const bool converted = DbEncryptMigrator::upgradeIfPlainNow(file, c.dek, [&](Step s) {
      if (s == Step::Exported && c.sabotage) c.sabotage(tmpFile());
      // Returning true lets the run continue, so the damage has to be noticed by the migrator's
      // own check. The sabotage function is tested first because calling an empty std::function
      // throws.
      return true;
    });
    EXPECT_FALSE(converted) << c.name;
    EXPECT_FALSE(DbKeyStore::isEncryptedFile(file)) << c.name;
    EXPECT_EQ(dbtest::markerIn(file, false), dbtest::kMarker) << c.name;
    EXPECT_FALSE(exists(bakFile())) << c.name;
    // In the blocked case the path still exists as the folder made by the test itself.
    if (!c.blockTmp) EXPECT_FALSE(exists(tmpFile())) << c.name;
    EXPECT_TRUE(log.has(c.logged)) << c.name;
  }
}

TEST_F(DbEncryptMigratorTest, CrashBetweenTheMovesRecoversWithOrWithoutTheKey) {
  // After PlainMovedAside no file has the database's name, only the backup and the copy exist.
  // With the key the start must end encrypted; without it the plain backup has to come back. After
  // Checked the plain file is still in place and is simply converted.
  const struct {
    const char* name;
    Step crashAfter;
    std::optional<QString> dekAtNextStart;
    bool encryptedAfter;
  } cases[] = {
      {"plain moved aside, key known", Step::PlainMovedAside, dbtest::kDek, true},
      {"plain moved aside, key not known", Step::PlainMovedAside, std::nullopt, false},
      {"copy checked, nothing moved yet", Step::Checked, dbtest::kDek, true},
  };
  for (const auto& c : cases) {
    QDir(tmp.path()).removeRecursively();
    dbtest::makeDatabase(file, false);
    // A false answer ends the run on the spot and leaves the files as they are, like a crash. For
    // Checked, the Exported step still gets true and the next one false.
    EXPECT_FALSE(DbEncryptMigrator::upgradeIfPlainNow(file, dbtest::kDek, [&](Step s) { return s != c.crashAfter; }))
        << c.name;

    // The next start: recovery, the conversion, then the opening.
    DbEncryptMigrator::recoverInterruptedUpgrade(file, c.dekAtNextStart);
    // The result is left unchecked: without a key the answer is false, and with one it depends on
    // how far recovery already got.
    DbEncryptMigrator::upgradeIfPlainNow(file, c.dekAtNextStart);
    ASSERT_TRUE(exists(file)) << c.name;
    EXPECT_EQ(DbKeyStore::isEncryptedFile(file), c.encryptedAfter) << c.name;
    EXPECT_EQ(dbtest::markerIn(file, c.encryptedAfter), dbtest::kMarker) << c.name;
    // The plain copy survives until the encrypted file has proved itself.
    if (c.encryptedAfter) EXPECT_EQ(dbtest::markerIn(bakFile(), false), dbtest::kMarker) << c.name;
  }
}

TEST_F(DbEncryptMigratorTest, BackupIsKeptUnlessTheEncryptedFileOpensWithItsKey) {
  const QString otherKey = QString(64, QLatin1Char('a'));
  const struct {
    const char* name;
    std::function<void()> damage;
    std::optional<QString> dek;
  } cases[] = {
      {"damaged file", [this] {
         QFile f(file);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         // ReadWrite does not truncate, so only the first 4096 bytes are replaced. They include
         // the salt at the start of a SQLCipher file, so even the right key no longer opens it.
         f.write(QByteArray(4096, '\x55'));
       }, dbtest::kDek},
      {"another key", [] {}, otherKey},
      {"no key", [] {}, std::nullopt},
  };
  for (const auto& c : cases) {
    QDir(tmp.path()).removeRecursively();
    dbtest::makeDatabase(file, false);
    ASSERT_TRUE(DbEncryptMigrator::upgradeIfPlainNow(file, dbtest::kDek)) << c.name;
    c.damage();
    DbEncryptMigrator::cleanupPlainBak(file, c.dek);
    // Reads the marker instead of only looking for the file, so a backup that was emptied or
    // damaged would fail as well.
    EXPECT_EQ(dbtest::markerIn(bakFile(), false), dbtest::kMarker) << c.name;
    EXPECT_FALSE(log.has("[dbenc] 已清理明文备份")) << c.name;
  }
}

TEST_F(DbEncryptMigratorTest, BackupIsKeptWhenTheEncryptedFileIsAFreshEmptyDatabase) {
  // The converted file went missing and a new, empty encrypted database took its place:
  // the backup is the only copy of the user's rows.
  dbtest::makeDatabase(file, false);
  {
    // Gives the backup a user's row that the fresh database made further down does not have.
    auto db = app::db::openAppDatabaseAt(file, std::nullopt);
    db->runSync([](app::db::Executor& x) {
      x.execute(QStringLiteral("INSERT INTO phrases (id, content, sort, created_at, updated_at) VALUES ('p1', '常用语', 0, 1, 1)"));
    });
    db->close().waitForFinished();
  }
  ASSERT_TRUE(DbEncryptMigrator::upgradeIfPlainNow(file, dbtest::kDek));
  // The companions go as well, since a log left behind could be applied to the new file of the
  // same name.
  for (const QString& f : {file, file + "-wal", file + "-shm", file + "-journal"}) QFile::remove(f);
  {
    auto fresh = app::db::openAppDatabaseAt(file, dbtest::dbKey());
    (void)dbtest::readMarkerRow(*fresh);  // the file is made at the first query
    fresh->close().waitForFinished();
  }
  // Confirms the setup: the file is encrypted and was made with the right key, so only its missing
  // rows can be the reason to keep the backup.
  ASSERT_TRUE(DbKeyStore::isEncryptedFile(file));
  DbEncryptMigrator::cleanupPlainBak(file, dbtest::kDek);
  EXPECT_EQ(dbtest::markerIn(bakFile(), false), dbtest::kMarker);
  EXPECT_FALSE(log.has("[dbenc] 已清理明文备份"));
}

// The encrypted file and the plain backup are the user's alone whatever the umask,
// also when an older version left the plain file readable by others.
TEST_F(DbEncryptMigratorTest, EncryptedFileAndPlainBackupArePrivate) {
  // With a umask of 0 nothing is masked out, so 0600 can come only from the code under test.
  testutil::ScopedUmask umask(0);
  dbtest::makeDatabase(file, false);
  // 0644 lets group and others read. The backup is this very file moved aside, so its mode must be
  // tightened and not just kept.
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
  ASSERT_TRUE(DbEncryptMigrator::upgradeIfPlainNow(file, dbtest::kDek));
  EXPECT_EQ(testutil::modeOf(file), 0600);
  EXPECT_EQ(testutil::modeOf(bakFile()), 0600);
  EXPECT_EQ(dbtest::markerIn(file, true), dbtest::kMarker);
}

// The state of the file decides, not the key alone: SQLCipher given a key for a plain file fails
// with SQLITE_NOTADB, so such a file has to be opened without one.
TEST_F(DbEncryptMigratorTest, StillPlainFileOpensPlain) {
  dbtest::makeDatabase(file, false);
  EXPECT_FALSE(DbEncryptMigrator::openKeyFor(file, dbtest::kDek));
  QFile::remove(file);
  EXPECT_TRUE(DbEncryptMigrator::openKeyFor(file, dbtest::kDek));  // a new file is made encrypted
  EXPECT_FALSE(DbEncryptMigrator::openKeyFor(file, std::nullopt));
}

}  // namespace
