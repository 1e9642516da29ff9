// Upgrades from older schema versions (fixtures written as SQL scripts), seeds at
// every opening, and files this program must not upgrade.

#include "db_test_util.h"

#include "common/clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace app::db;

namespace {

constexpr int64_t kNowSeconds = 1'700'000'000;

class Upgrade : public ::testing::TestWithParam<const char*> {
 protected:
  std::shared_ptr<AppDatabase> openFixture(const char* fixture) {
    const QString file = dir.filePath("vorlenta.db");
    std::string error;
    EXPECT_EQ(dbtest::rawExec(file, dbtest::readFixture(fixture), {}, &error), SQLITE_OK) << error;
    return openAppDatabaseAt(file, std::nullopt, dbtest::fastOptions(&clock));
  }
  std::map<std::string, dbtest::TableShape> newSchema() {
    auto fresh = openInMemoryDatabase(dbtest::fastOptions(&clock));
    return fresh->runSync([](Executor& x) { return dbtest::schemaOf(x); });
  }
  QTemporaryDir dir;
  vorlenta::ManualClock clock{kNowSeconds * 1000};
};

TEST_P(Upgrade, YieldsTheSchemaOfANewFileAndKeepsTheRows) {
  auto db = openFixture(GetParam());
  const auto expected = newSchema();
  db->runSync([&](Executor& x) {
    EXPECT_EQ(x.selectValue<int64_t>(QStringLiteral("PRAGMA user_version")), 18);
    EXPECT_EQ(x.selectValue<int64_t>(QStringLiteral("PRAGMA foreign_keys")), 1);
    const auto upgraded = dbtest::schemaOf(x);
    ASSERT_EQ(upgraded.size(), 16u);
    for (const auto& [name, shape] : expected) {
      ASSERT_TRUE(upgraded.count(name)) << name;
      EXPECT_EQ(upgraded.at(name).columns, shape.columns) << name;
      EXPECT_EQ(upgraded.at(name).foreignKeys, shape.foreignKeys) << name;
      EXPECT_EQ(upgraded.at(name).checks, shape.checks) << name;
    }
    EXPECT_TRUE(x.select(QStringLiteral("PRAGMA foreign_key_check")).empty()) << "upgraded rows violate a reference";

    // Every fixture's rows survive, with the new columns at their defaults.
    const Task t1 = *x.selectRow<TasksTable>(QStringLiteral("\"id\" = ?"), {"t1"});
    EXPECT_EQ(t1.title, "Call");
    EXPECT_EQ(t1.groupId, "g1");
    EXPECT_EQ(t1.alarmSoundRepeat, 0);
    EXPECT_FALSE(t1.prevStatus);
    const Reminder r1 = *x.selectRow<RemindersTable>(QStringLiteral("\"id\" = ?"), {"r1"});
    EXPECT_EQ(r1.time, "08:30");
    EXPECT_EQ(r1.nextFireAt, 1000);
    EXPECT_FALSE(r1.snoozeAt);
    EXPECT_EQ(x.selectRow<TaskDetailsTable>(QStringLiteral("\"task_id\" = ?"), {"t1"})->attachments, "[]");
    // The seeds are there, and no column was left holding text where a number belongs.
    EXPECT_EQ(x.count<CategoriesTable>(QStringLiteral("\"is_system\" = 1")), 5);
    EXPECT_EQ(x.count<DocCategoriesTable>(QStringLiteral("\"id\" = 'doc_sys_default'")), 1);
    EXPECT_EQ(x.count<PhraseCategoriesTable>(QStringLiteral("\"id\" = 'phrase_sys_default'")), 1);
    EXPECT_EQ(x.count<TasksTable>(QStringLiteral("typeof(\"sync_state\") = 'text'")), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(FromEachOlderVersion, Upgrade,
                         ::testing::Values("v1.sql", "v4.sql", "v8.sql", "v13.sql", "v14.sql", "v15.sql"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('.')); });

using UpgradeSteps = Upgrade;

TEST_F(UpgradeSteps, Step14MovesFormerlyDeletedDocumentsAndPhrasesToTheTrash) {
  auto db = openFixture("v13.sql");
  db->runSync([](Executor& x) {
    const Document d1 = *x.selectRow<DocumentsTable>(QStringLiteral("\"id\" = ?"), {"d1"});
    const Document d2 = *x.selectRow<DocumentsTable>(QStringLiteral("\"id\" = ?"), {"d2"});
    EXPECT_EQ(d1.status, 0);
    EXPECT_EQ(d2.status, 2);
    EXPECT_FALSE(d2.deletedAt);
    EXPECT_EQ(d2.updatedAt, 150) << "the move itself is not a local change";
    const Phrase p2 = *x.selectRow<PhrasesTable>(QStringLiteral("\"id\" = ?"), {"p2"});
    EXPECT_EQ(p2.status, 2);
    EXPECT_FALSE(p2.deletedAt);
    EXPECT_EQ(x.selectRow<PhrasesTable>(QStringLiteral("\"id\" = ?"), {"p1"})->status, 0);
    EXPECT_EQ(x.selectRow<MediaRefsTable>(QStringLiteral("\"local_ref\" = ?"), {"m1"})->entityType, "task");
  });
}

TEST_F(UpgradeSteps, Step16AddsIconSizeToAnExistingBoardOnly) {
  auto db = openFixture("v15.sql");
  db->runSync([](Executor& x) {
    const HomeCard h = *x.selectRow<HomeCardsTable>(QStringLiteral("\"id\" = ?"), {"h1"});
    EXPECT_EQ(h.iconSize, "medium");
    EXPECT_EQ(h.x, 10.5);
    EXPECT_EQ(h.createdAt.toSecsSinceEpoch(), 100);
    // A version-14 file never had the step-14 update run again on a status it already had.
    EXPECT_EQ(x.selectRow<DocumentsTable>(QStringLiteral("\"id\" = ?"), {"d2"})->status, 0);
    EXPECT_TRUE(x.selectRow<DocumentsTable>(QStringLiteral("\"id\" = ?"), {"d2"})->deletedAt);
  });
}

TEST_F(UpgradeSteps, SeedsReviveTombstonesKeepRenamedNamesAndRepairTextSyncStates) {
  auto db = openFixture("v1.sql");
  db->runSync([](Executor& x) {
    const Category def = *x.selectRow<CategoriesTable>(QStringLiteral("\"id\" = ?"), {"sys_default"});
    EXPECT_EQ(def.name, "我的分类") << "a renamed system category keeps its name";
    EXPECT_EQ(def.icon, "X");
    EXPECT_EQ(def.sort, 1);
    EXPECT_EQ(def.updatedAt, 200) << "a live seed only gets its sort back";
    EXPECT_EQ(def.syncState, 0);

    const Category chime = *x.selectRow<CategoriesTable>(QStringLiteral("\"id\" = ?"), {"sys_chime"});
    EXPECT_FALSE(chime.deletedAt);
    EXPECT_EQ(chime.syncState, 1);
    EXPECT_EQ(chime.sort, 1);
    EXPECT_EQ(chime.icon, "Y");
    EXPECT_EQ(chime.updatedAt, 300);

    const Category exec = *x.selectRow<CategoriesTable>(QStringLiteral("\"id\" = ?"), {"sys_exec"});
    EXPECT_EQ(exec.createdAt, kNowSeconds);
    EXPECT_EQ(exec.syncState, 1);

    EXPECT_EQ(x.selectRow<TasksTable>(QStringLiteral("\"id\" = ?"), {"t1"})->syncState, 1) << "a text sync_state repaired";
    EXPECT_EQ(x.selectRow<TasksTable>(QStringLiteral("\"id\" = ?"), {"t2"})->syncState, 0) << "integer 0 untouched";
    // Tombstone the seed again: the next opening brings it back.
    x.update(CategoriesCompanion{.deletedAt = int64_t{5}, .syncState = int64_t{0}}, QStringLiteral("\"id\" = ?"),
             {"sys_birthday"});
  });
  db.reset();
  db = openAppDatabaseAt(dir.filePath("vorlenta.db"), std::nullopt, dbtest::fastOptions(&clock));
  const Category birthday = db->runSync(
      [](Executor& x) { return *x.selectRow<CategoriesTable>(QStringLiteral("\"id\" = ?"), {"sys_birthday"}); });
  EXPECT_FALSE(birthday.deletedAt);
  EXPECT_EQ(birthday.syncState, 1);
  EXPECT_EQ(birthday.sort, 2);
}

TEST_F(UpgradeSteps, AFileFromANewerProgramIsRefusedAndLeftAlone) {
  const QString file = dir.filePath("vorlenta.db");
  ASSERT_EQ(dbtest::rawExec(file, "CREATE TABLE future(x); PRAGMA user_version = 19;"), SQLITE_OK);
  auto db = openAppDatabaseAt(file, std::nullopt, dbtest::fastOptions(&clock));
  try {
    db->runSync([](Executor& x) { x.count<TasksTable>(); });
    ADD_FAILURE() << "newer schema opened";
  } catch (const DbError& e) {
    EXPECT_EQ(e.kind(), DbError::Kind::SchemaTooNew);
  }
  db.reset();
  // Read it with a plain connection: still version 19, no table added.
  sqlite3* h = nullptr;
  sqlite3_open(file.toUtf8().constData(), &h);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_master)", -1,
                     &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 19);
  EXPECT_EQ(sqlite3_column_int(st, 1), 1);
  sqlite3_finalize(st);
  sqlite3_close(h);
}

}  // namespace
