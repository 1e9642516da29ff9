// Upgrades from older schema versions (fixtures written as SQL scripts) that keep every
// value of every row, seeds at every opening, and files this program must not upgrade.

#include "db_test_util.h"

#include "common/clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace app::db;

namespace {

// Writes a fixture script into a database file through a plain SQLite connection, opens that file
// through the layer so that its upgrade and seeding run, and checks what came out. The
// parameterised cases compare the result as a whole, with the schema of a fresh in-memory database
// or with the rows as they were before; the step cases look at single rows whose values show what
// a step or the seeding did. They share one fixture class. Before a plain connection reads the
// file again, the layer's database is let go.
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
  // Held by address in the open options, so it has to outlive the database; the tests keep the
  // database in a local variable, which goes before the fixture's members. Seconds times 1000,
  // because the clock counts milliseconds.
  vorlenta::ManualClock clock{kNowSeconds * 1000};
};

TEST_P(Upgrade, YieldsTheSchemaOfANewFileAndKeepsTheRows) {
  auto db = openFixture(GetParam());
  const auto expected = newSchema();
  db->runSync([&](Executor& x) {
    // The version is 19 whatever the fixture started from. A further schema step has to raise this
    // number, and the 20 that stands for a newer program's file below.
    EXPECT_EQ(x.selectValue<int64_t>(QStringLiteral("PRAGMA user_version")), 19);
    // SQLite keeps this setting per connection and not in the file, so it has to be asked on the
    // layer's own connection.
    EXPECT_EQ(x.selectValue<int64_t>(QStringLiteral("PRAGMA foreign_keys")), 1);
    const auto upgraded = dbtest::schemaOf(x);
    // The loop below looks only for expected tables; the count catches a surplus one, such as a
    // helper table left behind by a rebuild, which would make 17.
    ASSERT_EQ(upgraded.size(), 16u);
    for (const auto& [name, shape] : expected) {
      ASSERT_TRUE(upgraded.count(name)) << name;
      EXPECT_EQ(upgraded.at(name).columns, shape.columns) << name;
      EXPECT_EQ(upgraded.at(name).foreignKeys, shape.foreignKeys) << name;
      EXPECT_EQ(upgraded.at(name).checks, shape.checks) << name;
    }
    // Enforcement covers rows as they are written and does not look at rows already there, so a
    // reference broken while it was off shows in this full scan.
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
    if (const auto m1 = x.selectRow<MediaRefsTable>(QStringLiteral("\"local_ref\" = ?"), {"m1"}))
      EXPECT_FALSE(m1->releasedAt) << "no release recorded";
    // The seeds are there, and no column was left holding text where a number belongs.
    EXPECT_EQ(x.count<CategoriesTable>(QStringLiteral("\"is_system\" = 1")), 5);
    EXPECT_EQ(x.count<DocCategoriesTable>(QStringLiteral("\"id\" = 'doc_sys_default'")), 1);
    EXPECT_EQ(x.count<PhraseCategoriesTable>(QStringLiteral("\"id\" = 'phrase_sys_default'")), 1);
    // An INTEGER column in SQLite still accepts text that does not convert to a number, so the
    // declared type proves nothing and the stored class is asked.
    EXPECT_EQ(x.count<TasksTable>(QStringLiteral("typeof(\"sync_state\") = 'text'")), 0);
  });
}

// GoogleTest allows only letters, digits and underscores in these names, so the part from the dot
// on is cut: "v13.sql" becomes "v13".
std::string fixtureName(const ::testing::TestParamInfo<const char*>& info) {
  return std::string(info.param).substr(0, std::string(info.param).find('.'));
}

INSTANTIATE_TEST_SUITE_P(FromEachOlderVersion, Upgrade,
                         ::testing::Values("v1.sql", "v4.sql", "v8.sql", "v13.sql", "v14.sql", "v15.sql", "v16.sql",
                                           "v17.sql", "v18.sql"),
                         fixtureName);

// Every row of every table of a file, read with a plain connection: table → rows in
// rowid order, each a map column → value with its storage class ("integer 5",
// "real 10.5", "text abc", "null").
using Row = std::map<std::string, std::string>;
// Collects the table names first and then reads table by table, reusing one statement handle that
// is finalized in between. Rowid order makes row i of one snapshot comparable with row i of
// another, and reading around the layer shows values before any conversion to row types.
std::map<std::string, std::vector<Row>> everyRow(const QString& file) {
  std::map<std::string, std::vector<Row>> out;
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (const std::string& table : tables) {
    std::vector<Row>& rows = out[table];
    const std::string sql = "SELECT * FROM " + app::db::quoteIdentifier(table.c_str()).toStdString() + " ORDER BY rowid";
    EXPECT_EQ(sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        // Indexed by SQLite's type codes, 1 for integer to 5 for null, so entry 0 is a filler.
        // With the class in front, a number 5 that turned into the text 5 differs: "integer 5"
        // against "text 5".
        static const char* kinds[] = {"", "integer ", "real ", "text ", "blob ", "null"};
        row[sqlite3_column_name(st, i)] = kinds[sqlite3_column_type(st, i)] + std::string(text ? text : "");
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(h);
  return out;
}

// Files of versions 16, 17 and 18 (the versions existing databases have), with rows in
// every table and rows with a value in every column: each row comes through the upgrade
// with each of its values as it was, and the columns the upgrade adds hold their default.
using UpgradeKeepsEveryValue = Upgrade;

TEST_P(UpgradeKeepsEveryValue, OfEveryRowOfEveryTable) {
  // openFixture is not used here, because the rows have to be read between running the script and
  // the layer's first opening.
  const QString file = dir.filePath("vorlenta.db");
  std::string error;
  ASSERT_EQ(dbtest::rawExec(file, dbtest::readFixture(GetParam()), {}, &error), SQLITE_OK) << error;
  const auto before = everyRow(file);
  ASSERT_EQ(before.size(), 16u);
  // A table without rows would pass the comparison below without having tested anything.
  for (const auto& [table, rows] : before) EXPECT_FALSE(rows.empty()) << table << " has no row in the fixture";

  auto db = openAppDatabaseAt(file, std::nullopt, dbtest::fastOptions(&clock));
  EXPECT_EQ(db->runSync([](Executor& x) { return x.selectValue<int64_t>(QStringLiteral("PRAGMA user_version")); }), 19);
  // Closing runs asynchronously; waiting for it makes sure the plain connection reads a file the
  // layer has finished with.
  db->close().waitForFinished();
  db.reset();

  const auto after = everyRow(file);
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [table, rows] : before) {
    ASSERT_TRUE(after.count(table)) << table;
    const std::vector<Row>& upgraded = after.at(table);
    // Fatal on a difference, since the loop uses the index of the old rows on the new ones.
    ASSERT_EQ(upgraded.size(), rows.size()) << table;
    for (size_t i = 0; i < rows.size(); ++i) {
      for (const auto& [column, value] : rows[i])
        EXPECT_EQ(upgraded[i].count(column) ? upgraded[i].at(column) : "<gone>", value)
            << table << " row " << i << " column " << column;
      // The other direction: columns that exist only after the upgrade. A step that adds another
      // one must be entered in the condition below, and its default too if that is not null.
      for (const auto& [column, value] : upgraded[i]) {
        if (rows[i].count(column)) continue;
        const std::string added = table + "." + column;
        EXPECT_TRUE(added == "reminders.snooze_at" || added == "media_refs.released_at")
            << added << " is not a column the upgrade adds";
        EXPECT_EQ(value, "null") << table << " row " << i << " column " << column;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FromTheVersionsBeforeTheLast, UpgradeKeepsEveryValue, ::testing::Values("v16.sql", "v17.sql", "v18.sql"),
                         fixtureName);

using UpgradeSteps = Upgrade;

// TEST_F works on the parameterised class as long as the body does not call GetParam, which has no
// value here. d1 is the live counterpart that must stay at status 0.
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
    // Status 0 with a deletion time is what step 14 would have turned into status 2 without one,
    // so both values staying shows the step was passed over.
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

    // The revived seed loses its deletion time and gets sync state 1, but keeps its own icon, and
    // its update time stays at 300 and is not set to the clock's time.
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
  // The file is at version 19 by now, so no upgrade step runs; what revives the seed is the
  // seeding done at opening. The tombstone wrote sync state 0, and the revival sets it to 1.
  db = openAppDatabaseAt(dir.filePath("vorlenta.db"), std::nullopt, dbtest::fastOptions(&clock));
  const Category birthday = db->runSync(
      [](Executor& x) { return *x.selectRow<CategoriesTable>(QStringLiteral("\"id\" = ?"), {"sys_birthday"}); });
  EXPECT_FALSE(birthday.deletedAt);
  EXPECT_EQ(birthday.syncState, 1);
  EXPECT_EQ(birthday.sort, 2);
}

TEST_F(UpgradeSteps, AFileFromANewerProgramIsRefusedAndLeftAlone) {
  const QString file = dir.filePath("vorlenta.db");
  ASSERT_EQ(dbtest::rawExec(file, "CREATE TABLE future(x); PRAGMA user_version = 20;"), SQLITE_OK);
  // Opening does not throw by itself; the refusal comes out of the first statement, hence the try
  // block around runSync alone.
  auto db = openAppDatabaseAt(file, std::nullopt, dbtest::fastOptions(&clock));
  try {
    db->runSync([](Executor& x) { x.count<TasksTable>(); });
    ADD_FAILURE() << "newer schema opened";
  } catch (const DbError& e) {
    EXPECT_EQ(e.kind(), DbError::Kind::SchemaTooNew);
  }
  db.reset();
  // Read it with a plain connection: still version 20, no table added.
  sqlite3* h = nullptr;
  sqlite3_open(file.toUtf8().constData(), &h);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_master)", -1,
                     &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 20);
  EXPECT_EQ(sqlite3_column_int(st, 1), 1);
  sqlite3_finalize(st);
  sqlite3_close(h);
}

}  // namespace
