// Opening the scope database: recovery of broken files, files that must not be
// touched, and the in-memory fallback.

#include "db_test_util.h"

#include "common/clock.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

#include "support/file_modes.h"

using namespace app::db;

namespace {

constexpr qint64 kNowMs = 1'700'000'000'123;

QByteArray fileContent(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

int64_t tableCount(AppDatabase& db) {
  return db.runSync([](Executor& x) {
    return x.selectValue<int64_t>(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'")).value_or(0);
  });
}

class Recovery : public ::testing::Test {
 protected:
  QString scope() const { return dir.filePath("guest"); }
  QString file() const { return dir.filePath("guest/vorlenta.db"); }
  std::shared_ptr<AppDatabase> recover() { return openAppDatabase(scope(), dbtest::fastOptions(&clock)).result(); }
  QTemporaryDir dir;
  vorlenta::ManualClock clock{kNowMs};
};

// A file SQLite reports as not a database or as corrupt moves aside with its
// companions; a new, upgraded database takes its place.
TEST_F(Recovery, BrokenFilesAreKeptAsideWithTheirCompanionsAndReplaced) {
  struct Case {
    const char* what;
    std::function<void(const QString&)> make;
  };
  const Case cases[] = {
      {"text file", [](const QString& f) { writeFile(f, QByteArray(8192, 'x')); }},
      {"encrypted file opened plain",
       [](const QString& f) {
         dbtest::rawExec(f, "CREATE TABLE t(v); INSERT INTO t VALUES (1);",
                         "x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'");
       }},
      {"truncated database",
       [](const QString& f) {
         auto db = openAppDatabaseAt(f, std::nullopt, dbtest::fastOptions());
         db->runSync([](Executor& x) {
           x.transaction([&] {
             for (int i = 0; i < 300; ++i)
               x.insert(TasksCompanion::insert({.id = QString::number(i), .title = QString(100, 'a'),
                                                .categoryId = "sys_default", .createdAt = 1, .updatedAt = 1}));
           });
         });
         db.reset();
         QFile::resize(f, 4096 + 512);  // the header announces pages that are gone
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(scope()).removeRecursively();
    QDir().mkpath(scope());
    c.make(file());
    const QByteArray original = fileContent(file());
    writeFile(file() + "-wal", "old wal");
    writeFile(file() + "-shm", "old shm");

    auto db = recover();
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->isInMemory());
    EXPECT_EQ(tableCount(*db), 16);

    const QString kept = file() + ".locked-" + QString::number(kNowMs);
    EXPECT_EQ(fileContent(kept), original);
    // SQLite may already have dropped companions it could not use; whatever is left
    // moved with the file, and nothing of the old file stays next to the new one.
    EXPECT_NE(fileContent(file() + "-wal"), "old wal");
    EXPECT_NE(fileContent(file() + "-shm"), "old shm");
    db->close().waitForFinished();
  }
}

// Busy, locked or too new: the file is never moved; the result is an in-memory
// database and the file is as it was.
TEST_F(Recovery, LockedAndNewerFilesAreNeverMoved) {
  QDir().mkpath(scope());
  {
    ASSERT_EQ(dbtest::rawExec(file(), "CREATE TABLE t(v); INSERT INTO t VALUES (1);"), SQLITE_OK);
    sqlite3* holder = nullptr;
    sqlite3_open(file().toUtf8().constData(), &holder);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);", nullptr, nullptr, nullptr), SQLITE_OK);
    auto db = recover();
    EXPECT_TRUE(db->isInMemory());
    EXPECT_EQ(tableCount(*db), 16);
    sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(QDir(scope()).entryList({"*.locked-*"}, QDir::Files).isEmpty());
  }
  {
    ASSERT_EQ(dbtest::rawExec(file(), "PRAGMA user_version = 20;"), SQLITE_OK);
    const QByteArray before = fileContent(file());
    auto db = recover();
    EXPECT_TRUE(db->isInMemory());
    EXPECT_EQ(fileContent(file()), before);
    EXPECT_TRUE(QDir(scope()).entryList({"*.locked-*"}, QDir::Files).isEmpty());
  }
}

TEST(Quarantine, MovesTheFileWithItsCompanionsUnderOneName) {
  QTemporaryDir dir;
  const QString file = dir.filePath("vorlenta.db");
  writeFile(file, "main");
  writeFile(file + "-wal", "wal");
  writeFile(file + "-journal", "journal");
  QString error;
  const QString kept = quarantineDatabaseFile(file, 42, &error);
  EXPECT_EQ(kept, file + ".locked-42");
  EXPECT_EQ(fileContent(kept), "main");
  EXPECT_EQ(fileContent(kept + "-wal"), "wal");
  EXPECT_EQ(fileContent(kept + "-journal"), "journal");
  EXPECT_FALSE(QFile::exists(kept + "-shm"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);

  // A name already taken is not overwritten; a missing file is an error.
  writeFile(file, "second");
  EXPECT_EQ(quarantineDatabaseFile(file, 42, &error), file + ".locked-43");
  EXPECT_TRUE(quarantineDatabaseFile(dir.filePath("absent.db"), 42, &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(Recovery, AHealthyFileIsOpenedAsItIs) {
  {
    auto db = openAppDatabaseSync(scope(), std::nullopt, dbtest::fastOptions(&clock));
    db->runSync([](Executor& x) {
      x.insert(CategoriesCompanion::insert({.id = "c1", .name = "Work", .sort = 3, .createdAt = 1, .updatedAt = 1}));
    });
  }
  auto db = recover();
  EXPECT_FALSE(db->isInMemory());
  EXPECT_EQ(db->runSync([](Executor& x) { return x.count<CategoriesTable>(QStringLiteral("\"id\" = 'c1'")); }), 1);
  EXPECT_TRUE(QDir(scope()).entryList({"*.locked-*"}, QDir::Files).isEmpty());
}

TEST(OpenSync, NoDataFolderGivesAnInMemoryDatabaseWithTablesAndSeeds) {
  auto db = openAppDatabaseSync(QString(), std::nullopt, dbtest::fastOptions());
  EXPECT_TRUE(db->isInMemory());
  EXPECT_EQ(tableCount(*db), 16);
  EXPECT_EQ(db->runSync([](Executor& x) { return x.count<CategoriesTable>(); }), 5);
}

TEST(OpenSync, CreatesTheScopeFolderAndReportsOpenErrorsAtTheFirstStatement) {
  QTemporaryDir dir;
  const QString scope = dir.filePath("accounts/u1");
  auto db = openAppDatabaseSync(scope, std::nullopt, dbtest::fastOptions());
  EXPECT_EQ(db->path(), QDir(scope).filePath("vorlenta.db"));
  EXPECT_EQ(tableCount(*db), 16);

  // A directory in the file's place: the object is made, the statement fails, and the
  // next statement tries again.
  const QString blocked = dir.filePath("blocked");
  QDir().mkpath(blocked + "/vorlenta.db");
  auto bad = openAppDatabaseSync(blocked, std::nullopt, dbtest::fastOptions());
  EXPECT_THROW(tableCount(*bad), DbError);
  QDir(blocked + "/vorlenta.db").removeRecursively();
  EXPECT_EQ(tableCount(*bad), 16);
}

// The database file and its companions are the user's alone from creation on,
// whatever the umask, plain or keyed (SQLite gives companions their file's mode).
TEST(OpenSync, DatabaseFileAndCompanionsArePrivateWhateverTheUmask) {
  testutil::ScopedUmask umask(0);
  QTemporaryDir dir;
  for (const bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "keyed" : "plain");
    const QString scope = dir.filePath(keyed ? "accounts/u1" : "guest");
    const auto key = keyed ? DatabaseKey::fromBytes(QByteArray(32, '\x5a')) : std::nullopt;
    auto db = openAppDatabaseSync(scope, key, dbtest::fastOptions());
    const QString file = db->path();
    std::map<std::string, int> modes;
    db->runSync([&](Executor& x) {
      x.transaction([&] {
        x.exec(QStringLiteral("CREATE TABLE probe(v); INSERT INTO probe VALUES (1);"));
        modes["-journal"] = testutil::modeOf(file + "-journal");
      });
      x.select(QStringLiteral("PRAGMA journal_mode = WAL"));
      x.exec(QStringLiteral("INSERT INTO probe VALUES (2);"));
      modes["-wal"] = testutil::modeOf(file + "-wal");
      modes["-shm"] = testutil::modeOf(file + "-shm");
    });
    EXPECT_EQ(testutil::modeOf(scope), 0700);
    EXPECT_EQ(testutil::modeOf(file), 0600);
    for (const auto& [suffix, mode] : modes) EXPECT_EQ(mode, 0600) << suffix;
    db->close().waitForFinished();
  }
}

}  // namespace
