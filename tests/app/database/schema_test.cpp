// A new database file: the sixteen tables, the seeds, foreign keys, checks, insert
// forms with their defaults, and whole-row writes.

#include "db_test_util.h"

#include "app/core/database/migration.h"
#include "common/clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace app::db;

namespace {

// Opens a database in a new file for each case and checks what the layer made of it and how it
// takes writes. Statements go through runSync, which hands the case an executor; insert and update
// forms may leave columns out, while the row types stand for whole rows, and much of what is
// checked lies in that difference. An error thrown inside runSync reaches the caller as a DbError
// whose kind tells a refusal by SQLite from one by the layer. The last case needs no database and
// looks at the row types alone.
class NewDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    db = openAppDatabaseAt(dir.filePath("vorlenta.db"), std::nullopt, dbtest::fastOptions(&clock));
  }
  QTemporaryDir dir;
  vorlenta::ManualClock clock{1'700'000'000'123};
  // Declared last and so destroyed first, while the clock its options point to and the folder of
  // its file still exist.
  std::shared_ptr<AppDatabase> db;
};

TEST_F(NewDatabase, HasSixteenTablesTheSeedsAndForeignKeysOn) {
  db->runSync([&](Executor& x) {
    const auto tables = x.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"));
    ASSERT_EQ(tables.size(), 16u);
    for (size_t i = 0; i < tables.size(); ++i)
      EXPECT_EQ(tables[i].at(0).toString(), QLatin1String(allSchemaEntities()[i]->name)) << "creation order";
    EXPECT_EQ(x.selectValue<int64_t>(QStringLiteral("PRAGMA user_version")), 19);
    EXPECT_EQ(x.selectValue<int64_t>(QStringLiteral("PRAGMA foreign_keys")), 1);
    EXPECT_EQ(x.count<CategoriesTable>(), 5);
    EXPECT_EQ(x.count<DocCategoriesTable>(), 1);
    EXPECT_EQ(x.count<PhraseCategoriesTable>(), 1);
    const auto chime = x.selectRow<CategoriesTable>(QStringLiteral("\"id\" = ?"), {"sys_chime"});
    ASSERT_TRUE(chime);
    // The clock stands at 1'700'000'000'123 ms and the seed holds 1'700'000'000: its times are
    // kept in whole seconds, the .123 is dropped.
    EXPECT_EQ(*chime, (Category{.id = "sys_chime", .name = "整点报时", .icon = "🕛", .isSystem = true, .sort = 1,
                                .createdAt = 1'700'000'000, .updatedAt = 1'700'000'000, .deletedAt = std::nullopt,
                                .syncState = 1}));
    const auto phrase = x.selectRow<PhraseCategoriesTable>(QStringLiteral("\"id\" = ?"), {"phrase_sys_default"});
    ASSERT_TRUE(phrase && phrase->icon);
    // Compared as code points, because U+FE0F is an invisible variation selector whose loss would
    // not show in a string literal. U+1F5C2 takes two QString units; toUcs4 joins them to one
    // value.
    EXPECT_EQ(phrase->icon->toUcs4(), (QList<uint>{0x1F5C2, 0xFE0F}));
  });
}

TEST_F(NewDatabase, CreatesTablesWithTheDeclaredShape) {
  // The whole text is compared, so column order, defaults and checks are fixed along with the
  // names. An altered table needs an upgrade step as well: IF NOT EXISTS leaves the table of an
  // existing file as it is.
  EXPECT_EQ(TasksTable::info().createSql(),
            "CREATE TABLE IF NOT EXISTS \"tasks\" (\"id\" TEXT NOT NULL, \"task_type\" INTEGER NOT NULL DEFAULT 0, "
            "\"title\" TEXT NOT NULL, \"icon\" TEXT NULL, \"priority\" INTEGER NOT NULL DEFAULT 0, "
            "\"category_id\" TEXT NOT NULL REFERENCES categories (id), \"group_id\" TEXT NULL REFERENCES \"groups\" (id), "
            "\"repeat_type\" INTEGER NOT NULL DEFAULT 0, \"repeat_config\" TEXT NOT NULL DEFAULT '{}', "
            "\"status\" INTEGER NOT NULL DEFAULT 0, \"prev_status\" INTEGER NULL, "
            "\"is_pinned\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_pinned\" IN (0, 1)), \"shutdown_params\" TEXT NULL, "
            "\"exec_path\" TEXT NULL, \"exec_params\" TEXT NULL, \"alarm_sound\" TEXT NULL, "
            "\"alarm_sound_repeat\" INTEGER NOT NULL DEFAULT 0, \"completed_at\" INTEGER NULL, \"anchor_at\" INTEGER NULL, "
            "\"created_at\" INTEGER NOT NULL, \"updated_at\" INTEGER NOT NULL, \"deleted_at\" INTEGER NULL, "
            "\"sync_state\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"id\"));");
  EXPECT_TRUE(HomeCardItemsTable::info().createSql().endsWith("PRIMARY KEY (\"card_id\", \"item_key\"));"));
  // The references of the schema, as SQLite reads them back.
  db->runSync([](Executor& x) {
    std::set<std::string> all;
    for (const auto& [table, shape] : dbtest::schemaOf(x))
      for (const auto& fk : shape.foreignKeys) all.insert(table + "." + fk);
    // Equality of sets, so a surplus reference fails as a lost one does. An entry joins the table
    // to what schemaOf gives: "reminders" and "task_id->tasks.id" make
    // "reminders.task_id->tasks.id".
    EXPECT_EQ(all, (std::set<std::string>{
                       "doc_groups.category_id->doc_categories.id", "doc_groups.parent_id->doc_groups.id",
                       "document_details.doc_id->documents.id", "documents.category_id->doc_categories.id",
                       "documents.group_id->doc_groups.id", "groups.category_id->categories.id",
                       "phrase_groups.category_id->phrase_categories.id", "phrases.group_id->phrase_groups.id",
                       "reminders.task_id->tasks.id", "task_details.task_id->tasks.id",
                       "tasks.category_id->categories.id", "tasks.group_id->groups.id"}));
  });
}

TEST_F(NewDatabase, ChecksAndForeignKeysRefuseBadRows) {
  // The two deletes at the end of the list need these rows: r1 refers to t1, and t1 to the seeded
  // sys_default.
  db->runSync([](Executor& x) {
    x.insert(TasksCompanion::insert({.id = "t1", .title = "A", .categoryId = "sys_default", .createdAt = 1, .updatedAt = 1}));
    x.insert(RemindersCompanion::insert({.id = "r1", .taskId = "t1", .time = "08:00", .createdAt = 1}));
  });
  struct Case {
    const char* what;
    QString sql;
  };
  const Case refused[] = {
      {"boolean 2", "UPDATE tasks SET is_pinned = 2 WHERE id = 't1'"},
      {"home card sort_desc 5", "INSERT INTO home_cards (id, source, sort_desc, x, y, w, h, created_at, updated_at) "
                                "VALUES ('h', 'doc', 5, 0, 0, 1, 1, 1, 1)"},
      {"task of a missing category", "INSERT INTO tasks (id, title, category_id, created_at, updated_at) "
                                     "VALUES ('t2', 'B', 'nope', 1, 1)"},
      {"reminder of a missing task", "INSERT INTO reminders (id, task_id, time, created_at) VALUES ('r2', 'nope', '09:00', 1)"},
      {"detail of a missing document", "INSERT INTO document_details (doc_id, updated_at) VALUES ('nope', 1)"},
      {"group under a missing parent", "INSERT INTO doc_groups (id, parent_id, category_id, name, sort, created_at, updated_at) "
                                       "VALUES ('g', 'nope', 'doc_sys_default', 'G', 1, 1, 1)"},
      {"deleting a task a reminder names", "DELETE FROM tasks WHERE id = 't1'"},
      {"deleting a category a task names", "DELETE FROM categories WHERE id = 'sys_default'"},
  };
  for (const Case& c : refused) {
    try {
      db->runSync([&](Executor& x) { x.execute(c.sql); });
      ADD_FAILURE() << "accepted: " << c.what;
    } catch (const DbError& e) {
      // Failed checks and failed references both arrive as this kind; the error is caught by hand
      // because EXPECT_THROW would look at its type alone.
      EXPECT_EQ(e.kind(), DbError::Kind::Constraint) << c.what << ": " << e.what();
    }
  }
  // A phrase's category is not a reference.
  EXPECT_NO_THROW(db->runSync([](Executor& x) {
    x.insert(PhrasesCompanion::insert({.id = "p", .categoryId = "missing", .content = "hi", .sort = 1, .createdAt = 1, .updatedAt = 1}));
  }));
}

TEST_F(NewDatabase, InsertFormsFillDefaultsAndRefuseMissingRequiredColumns) {
  db->runSync([](Executor& x) {
    // insertReturning hands back the row as stored, so the defaults filled in can be seen.
    // sync_state is 1 although the table declares DEFAULT 0: the insert form sets it, not the
    // column default.
    const Task t = x.insertReturning(
        TasksCompanion::insert({.id = "t1", .title = "A", .categoryId = "sys_default", .createdAt = 5, .updatedAt = 6}));
    EXPECT_EQ(t, (Task{.id = "t1", .taskType = 0, .title = "A", .priority = 0, .categoryId = "sys_default",
                       .repeatType = 0, .repeatConfig = "{}", .status = 0, .isPinned = false, .alarmSoundRepeat = 0,
                       .createdAt = 5, .updatedAt = 6, .syncState = 1}));
    // The category is left out: unlike a task's, it is not a required column.
    const Phrase p = x.insertReturning(
        PhrasesCompanion::insert({.id = "p1", .content = "hi", .sort = 1, .createdAt = 1, .updatedAt = 1}));
    EXPECT_EQ(p.imagePos, 0);
    EXPECT_EQ(p.useCount, 0);
    EXPECT_FALSE(p.lastUsedAt);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.syncState, 1);
    const HomeCard h = x.insertReturning(HomeCardsCompanion::insert(
        {.id = "h1", .source = "doc", .x = 1, .y = 2, .w = 3, .h = 4,
         .createdAt = QDateTime::fromSecsSinceEpoch(10), .updatedAt = QDateTime::fromSecsSinceEpoch(10)}));
    EXPECT_EQ(h.title, "");
    EXPECT_EQ(h.sortBy, "");
    EXPECT_TRUE(h.sortDesc);
    EXPECT_EQ(h.limitCount, 10);
    EXPECT_EQ(h.iconSize, "medium");
    EXPECT_EQ(h.zOrder, 0);
    EXPECT_FALSE(h.deletedAt);
    // d1 names no task, and that is accepted: media_refs has no foreign key.
    const MediaRef m = x.insertReturning(MediaRefsCompanion::insert({.localRef = "m", .kind = "image", .taskId = "d1", .createdAt = 1}));
    EXPECT_EQ(m.entityType, "task");
    EXPECT_EQ(m.size, 0);
    EXPECT_FALSE(m.serverRef);
    // task_details does refer to tasks, so this insert depends on t1 from above.
    const TaskDetail d = x.insertReturning(TaskDetailsCompanion::insert({.taskId = "t1", .updatedAt = 1}));
    EXPECT_EQ(d.detail, "[]");
    EXPECT_EQ(d.attachments, "[]");
    const Reminder r = x.insertReturning(RemindersCompanion::insert({.id = "r", .taskId = "t1", .time = "07:05", .createdAt = 1}));
    EXPECT_EQ(r.name, "");
  });

  // Refused before any statement runs: nothing is written.
  const int64_t before = db->runSync([](Executor& x) { return x.count<CategoriesTable>(); });
  try {
    db->runSync([](Executor& x) {
      x.insert(CategoriesCompanion::insert({.id = "c", .name = "No sort", .createdAt = 1, .updatedAt = 1}));
    });
    ADD_FAILURE() << "category without sort accepted";
  } catch (const DbError& e) {
    // InvalidData and not Constraint: the layer itself finds the form incomplete, before SQLite
    // could object to the missing value.
    EXPECT_EQ(e.kind(), DbError::Kind::InvalidData);
    EXPECT_TRUE(e.message().contains("sort")) << e.what();
  }
  EXPECT_EQ(db->runSync([](Executor& x) { return x.count<CategoriesTable>(); }), before);
  EXPECT_THROW(db->runSync([](Executor& x) { x.insert(RemindersCompanion::insert({.id = "r", .taskId = "t1", .createdAt = 1})); }),
               DbError);
}

TEST_F(NewDatabase, WholeRowWritesClearColumnsAndFormsLeaveAbsentOnesAlone) {
  db->runSync([](Executor& x) {
    x.insert(DocumentsCompanion::insert({.id = "d1", .title = "T", .icon = "📄", .categoryId = "doc_sys_default",
                                         .createdAt = 1, .updatedAt = 1}));
    // Read before the update below, so this copy keeps the title "T" and the icon; the later
    // upsert writes from it and not from the stored row.
    Document row = *x.selectRow<DocumentsTable>(QStringLiteral("\"id\" = ?"), {"d1"});

    // An insert form without icon changes the title only.
    EXPECT_EQ(x.update(DocumentsCompanion{.title = "T2"}, QStringLiteral("\"id\" = ?"), {"d1"}), 1);
    // A column the form does not name is left out of the update, which is not the same as setting
    // it to NULL.
    EXPECT_EQ(x.selectRow<DocumentsTable>(QStringLiteral("\"id\" = ?"), {"d1"})->icon, "📄");

    // A whole row with icon NULL clears it (upsert and replace alike).
    row.icon = std::nullopt;
    row.title = "T3";
    // A row type has no state for a column left out, so an empty optional is written as NULL.
    x.upsertRow(row);
    auto stored = x.selectRow<DocumentsTable>(QStringLiteral("\"id\" = ?"), {"d1"});
    EXPECT_EQ(stored->title, "T3");
    EXPECT_FALSE(stored->icon);

    // Insert-or-ignore keeps the first row; upsert with named columns touches only those.
    EXPECT_TRUE(x.insert(PendingDeletesCompanion{.serverRef = "s1", .kind = "image"}, InsertMode::OrIgnore));
    // False tells that the row was not inserted: s1 is already there, and its kind stays as first
    // written.
    EXPECT_FALSE(x.insert(PendingDeletesCompanion{.serverRef = "s1", .kind = "attachment"}, InsertMode::OrIgnore));
    EXPECT_EQ(x.selectRow<PendingDeletesTable>(QStringLiteral("\"server_ref\" = ?"), {"s1"})->kind, "image");

    const auto t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'900);  // .900 is dropped
    x.upsert(HomeCardItemsCompanion{.cardId = "h1", .itemKey = "/a", .x = 1.0, .y = 2.0, .sortOrder = int64_t{0}, .updatedAt = t0},
             {"x", "y", "updated_at"});
    // The same card and item key again, so the existing row is updated, in the three named
    // columns: x goes from 1 to 5, while the sort order 9 offered here is not taken and stays 0.
    x.upsert(HomeCardItemsCompanion{.cardId = "h1", .itemKey = "/a", .x = 5.0, .y = 6.0, .sortOrder = int64_t{9}, .updatedAt = t0},
             {"x", "y", "updated_at"});
    const auto items = x.selectRows<HomeCardItemsTable>();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].x, 5.0);
    EXPECT_EQ(items[0].sortOrder, 0);
    EXPECT_EQ(items[0].updatedAt.toMSecsSinceEpoch(), 1'700'000'000'000);
  });
}

TEST(RowTypes, JsonTextFormEqualityAndHash) {
  const Task a{.id = "t", .title = "A", .categoryId = "c", .createdAt = 1, .updatedAt = 2};
  Task b = a;
  EXPECT_EQ(a, b);
  // Equal rows must hash alike to work as keys in QHash or QSet. The reverse is not checked for b,
  // since different rows may share a hash.
  EXPECT_EQ(qHash(a), qHash(b));
  b.groupId = "g";
  EXPECT_NE(a, b);

  const auto json = a.toJson();
  EXPECT_TRUE(json.contains("categoryId"));
  EXPECT_FALSE(json.contains("category_id"));
  EXPECT_TRUE(json["groupId"].is_null());
  EXPECT_TRUE(json["isPinned"].is_boolean());
  const HomeCardItem item{.cardId = "h", .itemKey = "k", .updatedAt = QDateTime::fromSecsSinceEpoch(3)};
  // Time values go into the JSON as milliseconds, 3 s as 3000, though the database keeps whole
  // seconds.
  EXPECT_EQ(item.toJson()["updatedAt"], 3000);
  const Category category{.id = "c", .name = "N"};
  EXPECT_TRUE(category.toString().startsWith("Category(id: c, name: N, icon: null, isSystem: false"));
  // Here "absent" marks a column the form does not write, as distinct from the null of an unset
  // value in a row.
  EXPECT_TRUE(PendingDeletesCompanion{.serverRef = "s"}.toString() ==
              "PendingDeletesCompanion(serverRef: s, kind: absent, rowid: absent)");
}

}  // namespace
