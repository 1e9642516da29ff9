/*
 * Brings a database file to the current table layout and then puts its built-in category rows in
 * order. migrate() compares the stored user_version with kSchemaVersion and either creates every
 * table or walks the upgrade list through applyStep(), all in one transaction. beforeOpen() runs
 * next, because it reads and writes tables which must already have their final columns. It
 * switches on foreign keys, repairs task rows and passes each seed to seedInto(), which decides by
 * the state of the stored row.
 */
#include "app/core/database/migration.h"

#include "app/core/database/tables.h"

namespace app::db {

namespace {

struct AddColumn {
  const TableInfo* table;
  const char* column;
};

// What one version adds. applyStep() works through it in a fixed order: creates, then columns,
// then statements, so a statement may use the tables and columns of its own step.
struct Step {
  int version;
  std::vector<AddColumn> columns;
  std::vector<const TableInfo*> creates;
  std::vector<const char*> statements;
};

// Ascending by version, since migrate() runs the list front to back. A new step also needs
// kSchemaVersion raised to its number: a file already at that constant returns early and would
// never reach the step. Version 17 has nothing to change and only takes up its number.
const std::vector<Step>& upgradeSteps() {
  static const std::vector<Step> steps{
      {2, {{&TasksTable::info(), "anchor_at"}}, {}, {}},
      {3, {{&RemindersTable::info(), "name"}}, {}, {}},
      {4, {{&TasksTable::info(), "alarm_sound"}, {&TasksTable::info(), "alarm_sound_repeat"}}, {}, {}},
      {5,
       {{&TaskDetailsTable::info(), "attachments"}},
       {&MediaRefsTable::info(), &PendingDeletesTable::info()},
       {}},
      {6, {{&TasksTable::info(), "exec_params"}}, {}, {}},
      {7, {{&TasksTable::info(), "prev_status"}}, {}, {}},
      {8, {{&MediaRefsTable::info(), "fail_reason"}}, {}, {}},
      {9,
       {{&MediaRefsTable::info(), "entity_type"}},
       {&DocCategoriesTable::info(), &DocumentsTable::info(), &DocumentDetailsTable::info()},
       {}},
      {10, {{&DocumentsTable::info(), "group_id"}}, {&DocGroupsTable::info()}, {}},
      {11, {{&DocumentsTable::info(), "is_pinned"}}, {}, {}},
      {12, {}, {&PhraseCategoriesTable::info(), &PhraseGroupsTable::info(), &PhrasesTable::info()}, {}},
      {13, {{&PhrasesTable::info(), "category_id"}}, {}, {}},
      {14,
       {{&DocumentsTable::info(), "status"}, {&PhrasesTable::info(), "status"}},
       {},
       {"UPDATE documents SET status = 2, deleted_at = NULL WHERE deleted_at IS NOT NULL",
        "UPDATE phrases SET status = 2, deleted_at = NULL WHERE deleted_at IS NOT NULL"}},
      {15, {}, {&HomeCardsTable::info(), &HomeCardItemsTable::info()}, {}},
      {16, {{&HomeCardsTable::info(), "icon_size"}}, {}, {}},
      {17, {}, {}, {}},
      {18, {{&RemindersTable::info(), "snooze_at"}}, {}, {}},
      {19, {{&MediaRefsTable::info(), "released_at"}}, {}, {}},
  };
  return steps;
}

bool columnExists(Executor& x, const TableInfo& t, const char* column) {
  bool found = false;
  x.forEachRow(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {QString::fromLatin1(t.name)},
               [&](const StatementRow& r) { found = found || r.text(0) == QLatin1String(column); });
  return found;
}

void applyStep(Executor& x, const Step& step) {
  // A table created in this run already has its final columns; a column step only adds
  // what an existing table lacks. Tables are created before the column steps of the
  // same version, so a column of a table created here is never added twice.
  for (const TableInfo* t : step.creates) x.exec(t->createSql());
  for (const AddColumn& a : step.columns) {
    // Example: a file at version 8 gets the documents table in step 9, already with group_id, so
    // step 10 skips that column; a file at version 9 lacks it and gets it here.
    if (columnExists(x, *a.table, a.column)) continue;
    // The definition comes from the current table description, so the step must name a column
    // found there. SQLite adds a NOT NULL column only with a non-null default, and never a PRIMARY
    // KEY or UNIQUE one.
    x.exec(QStringLiteral("ALTER TABLE ") + quoteIdentifier(QString::fromLatin1(a.table->name)) +
           QStringLiteral(" ADD COLUMN ") + a.table->column(a.column)->definition() + QLatin1Char(';'));
  }
  for (const char* sql : step.statements) x.execute(QString::fromUtf8(sql));
}

// The lookup is by id alone, so a row with a deletion mark is found too and is revived instead of
// colliding with a second insert. `now` is used only for a fresh row; the two updates leave its
// times alone.
template <class T>
void seedInto(Executor& x, const SeedRow& seed, int64_t now) {
  using C = typename T::Companion;
  const QString id = QString::fromUtf8(seed.id);
  const std::optional<typename T::Row> row = x.template selectRow<T>(QStringLiteral("\"id\" = ?"), {id});
  if (!row) {
    x.insert(C::insert(C{.id = id,
                         .name = QString::fromUtf8(seed.name),
                         .icon = QString::fromUtf8(seed.icon),
                         .isSystem = true,
                         .sort = seed.sort,
                         .createdAt = now,
                         .updatedAt = now}));
  } else if (!row->deletedAt) {
    // Writes only on a difference, so an ordinary start changes no live row.
    if (row->sort != seed.sort) x.update(C{.sort = seed.sort}, QStringLiteral("\"id\" = ?"), {id});
  } else {
    x.update(C{.sort = seed.sort, .deletedAt = std::nullopt, .syncState = int64_t{1}},
             QStringLiteral("\"id\" = ?"), {id});
  }
}

}  // namespace

const std::vector<SeedRow>& seedRows() {
  static const std::vector<SeedRow> rows{
      {"categories", "sys_default", "默认分类", "\xF0\x9F\x93\x81", 1},           // 📁
      {"categories", "sys_chime", "整点报时", "\xF0\x9F\x95\x9B", 1},             // 🕛
      {"categories", "sys_birthday", "生日管家", "\xF0\x9F\x8E\x82", 2},          // 🎂
      {"categories", "sys_shutdown", "定时关机", "\xE2\x8F\xBB", 3},              // ⏻
      {"categories", "sys_exec", "定时执行", "\xE2\x8C\x98", 4},                  // ⌘
      {"doc_categories", "doc_sys_default", "默认分类", "\xF0\x9F\x93\x81", 1},   // 📁
      {"phrase_categories", "phrase_sys_default", "默认分类",
       "\xF0\x9F\x97\x82\xEF\xB8\x8F", 1},  // U+1F5C2 U+FE0F
  };
  return rows;
}

void migrate(Executor& x) {
  const int64_t version = x.selectValue<int64_t>(QStringLiteral("PRAGMA user_version")).value_or(0);
  if (version > kSchemaVersion)
    throw DbError(DbError::Kind::SchemaTooNew,
                  QStringLiteral("the database has schema version %1; this program knows up to %2")
                      .arg(version)
                      .arg(kSchemaVersion));
  // Leaves before a transaction is begun, so an up-to-date file is not written to here.
  if (version == kSchemaVersion) return;
  x.transaction([&] {
    if (version == 0) {
      for (const TableInfo* t : allSchemaEntities()) x.exec(t->createSql());
    } else {
      for (const Step& step : upgradeSteps())
        if (version < step.version) applyStep(x, step);
    }
    // SQLite keeps user_version in the file itself and rolls it back with the transaction. A
    // failed step therefore leaves the old number with the old tables, and the next open starts
    // again from there.
    x.exec(QStringLiteral("PRAGMA user_version = %1;").arg(kSchemaVersion));
  });
}

void beforeOpen(Executor& x, int64_t nowSeconds) {
  if (x.inTransaction())
    throw DbError(DbError::Kind::Misuse, QStringLiteral("foreign keys can only be switched on outside a transaction"));
  x.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
  x.transaction([&] {
    x.execute(QStringLiteral("UPDATE tasks SET sync_state = 1 WHERE typeof(sync_state) = 'text'"));
    for (const SeedRow& seed : seedRows()) {
      // As a string_view the name is compared by its characters, not by pointer. The last branch
      // takes every other name, so seeds for a further table need a branch of their own.
      const std::string_view table = seed.table;
      if (table == CategoriesTable::entityName) seedInto<CategoriesTable>(x, seed, nowSeconds);
      else if (table == DocCategoriesTable::entityName) seedInto<DocCategoriesTable>(x, seed, nowSeconds);
      else seedInto<PhraseCategoriesTable>(x, seed, nowSeconds);
    }
  });
}

}  // namespace app::db
