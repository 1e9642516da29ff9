// Record format: golden records per type, and a round trip of generated rows from one
// database into another.

#include "sync_test_env.h"

#include "app/core/database/tables.h"
#include "app/core/sync/sync_store.h"

namespace synctest {
namespace {

using app::sync::entityType;
using app::sync::SyncStore;

// Checks how local rows become sync records and how records become rows again, using in-memory
// databases without a server or an engine. The fixture opens a fresh seeded database for each test
// and runs its SQL and record building through runSync. One test compares the serialised records
// with fixed texts. The other drains the pending rows in several passes, applies the records to a
// second database and compares the two.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override { db = app::db::openInMemoryDatabase(); }
  void exec(const QString& sql, const SqlParams& p = {}) {
    db->runSync([&](Executor& x) { x.execute(sql, p); });
  }
  // Serialises one record to text, with the offset added to its outer updated_at. The type has to
  // be a known name because the lookup result is dereferenced unchecked; an id without a row gives
  // "none".
  std::string record(const char* type, const QString& id, int64_t offset) {
    return db->runSync([&](Executor& x) {
      const auto r = SyncStore(x).buildRecord(*entityType(std::string_view(type)), id, offset);
      return r ? vorlenta::json::dump(*r) : std::string("none");
    });
  }
  std::shared_ptr<app::db::AppDatabase> db;
};

// The comparison is on text, so key order, null against absent, and true against 1 all matter. A
// change to any of them changes what is sent to the server.
TEST_F(RecordTest, GoldenRecordsPerType) {
  // No column list here, so the values follow the table's column order, and a column added to the
  // schema breaks this insert. The same holds for the other inserts written this way.
  exec(QStringLiteral("INSERT INTO categories VALUES ('c1','工作',NULL,0,3,100,200,NULL,1)"));
  exec(QStringLiteral("INSERT INTO groups VALUES ('g1','c1','周报',2,101,201,NULL,0)"));
  // Sets prev_status to 0 and anchor_at to 999 on purpose: neither may show up in the record.
  // There is no details row for t1, so detail and attachments come out as "[]".
  exec(QStringLiteral("INSERT INTO tasks (id, task_type, title, icon, priority, category_id, group_id, repeat_type, "
                      "repeat_config, status, prev_status, is_pinned, shutdown_params, exec_path, exec_params, "
                      "alarm_sound, alarm_sound_repeat, completed_at, anchor_at, created_at, updated_at, deleted_at, "
                      "sync_state) VALUES ('t1',0,'写周报','📝',2,'c1','g1',1,'{}',1,0,1,NULL,NULL,NULL,'bell.mp3',3,"
                      "150,999,102,202,NULL,1)"));
  // Inserted in the order r2, r0, r1, so that output in sort order cannot come from insertion
  // order. The next_fire_at of 123 must not appear in the record.
  exec(QStringLiteral("INSERT INTO reminders (id, task_id, name, time, advance, next_fire_at, sort, created_at) VALUES "
                      "('r2','t1','b','09:00',5,123,2,1),('r0','t1','a','08:00',0,NULL,0,1),"
                      "('r1','t1','','08:30',10,NULL,1,1)"));
  // Names only the needed columns, so the record shows the schema defaults, such as priority 0 and
  // repeat_config "{}".
  exec(QStringLiteral("INSERT INTO tasks (id, title, category_id, created_at, updated_at, sync_state) VALUES "
                      "('t2','空','sys_default',1,2,1)"));
  exec(QStringLiteral("INSERT INTO doc_groups VALUES ('dg1',NULL,'doc_sys_default','资料',1,103,203,NULL,1)"));
  exec(QStringLiteral("INSERT INTO doc_groups VALUES ('dg2','dg1','doc_sys_default','子',2,104,204,NULL,1)"));
  exec(QStringLiteral("INSERT INTO documents VALUES ('d1','笔记',NULL,0,'doc_sys_default','dg2',0,2,105,205,300,1)"));
  // The detail is JSON kept as text. It travels as a string inside the record, so its quotes and
  // backslashes are escaped once more in the expected text.
  exec(QStringLiteral("INSERT INTO document_details VALUES ('d1','[{\"insert\":\"x\\n\"}]','[]',205)"));
  exec(QStringLiteral("INSERT INTO phrase_groups VALUES ('pg1','phrase_sys_default','常用',NULL,1,106,206,NULL,1)"));
  // A deleted phrase (deleted_at 400) whose record still carries its full data.
  exec(QStringLiteral("INSERT INTO phrases VALUES ('p1','pg1','phrase_sys_default','你好',NULL,0,4,170,NULL,1,0,0,"
                      "'__phrase_purge__',5,107,207,400,1)"));

  struct Case {
    const char* type;
    const char* id;
    int64_t offset;
    const char* golden;
  };
  // The offset moves only the outer updated_at: c1 with -30 gives 200 - 30 = 170 outside while
  // entity_data keeps 200. For p1 with 10 it is 207 + 10 = 217, and its deleted_at stays 400.
  const Case cases[] = {
      {"category", "c1", 0,
       R"({"entity_type":"category","entity_id":"c1","updated_at":200,"deleted_at":null,"entity_data":{"id":"c1","name":"工作","icon":null,"is_system":false,"sort":3,"created_at":100,"updated_at":200}})"},
      {"category", "c1", -30,
       R"({"entity_type":"category","entity_id":"c1","updated_at":170,"deleted_at":null,"entity_data":{"id":"c1","name":"工作","icon":null,"is_system":false,"sort":3,"created_at":100,"updated_at":200}})"},
      {"group", "g1", 0,
       R"({"entity_type":"group","entity_id":"g1","updated_at":201,"deleted_at":null,"entity_data":{"id":"g1","category_id":"c1","name":"周报","sort":2,"created_at":101,"updated_at":201}})"},
      // reminders sorted by sort; repeat_config as text; prev_status and anchor_at absent
      {"task", "t1", 0,
       R"({"entity_type":"task","entity_id":"t1","updated_at":202,"deleted_at":null,"entity_data":{"id":"t1","task_type":0,"title":"写周报","icon":"📝","priority":2,"category_id":"c1","group_id":"g1","repeat_type":1,"repeat_config":"{}","status":1,"is_pinned":true,"shutdown_params":null,"exec_path":null,"exec_params":null,"alarm_sound":"bell.mp3","alarm_sound_repeat":3,"completed_at":150,"created_at":102,"updated_at":202,"reminders":[{"id":"r0","name":"a","time":"08:00","advance":0,"sort":0,"created_at":1},{"id":"r1","name":"","time":"08:30","advance":10,"sort":1,"created_at":1},{"id":"r2","name":"b","time":"09:00","advance":5,"sort":2,"created_at":1}],"detail":"[]","attachments":"[]"}})"},
      {"task", "t2", 0,
       R"({"entity_type":"task","entity_id":"t2","updated_at":2,"deleted_at":null,"entity_data":{"id":"t2","task_type":0,"title":"空","icon":null,"priority":0,"category_id":"sys_default","group_id":null,"repeat_type":0,"repeat_config":"{}","status":0,"is_pinned":false,"shutdown_params":null,"exec_path":null,"exec_params":null,"alarm_sound":null,"alarm_sound_repeat":0,"completed_at":null,"created_at":1,"updated_at":2,"reminders":[],"detail":"[]","attachments":"[]"}})"},
      {"doc_group", "dg2", 0,
       R"({"entity_type":"doc_group","entity_id":"dg2","updated_at":204,"deleted_at":null,"entity_data":{"id":"dg2","parent_id":"dg1","category_id":"doc_sys_default","name":"子","sort":2,"created_at":104,"updated_at":204}})"},
      // a tombstone keeps its deleted_at whatever the offset
      {"document", "d1", -30,
       R"({"entity_type":"document","entity_id":"d1","updated_at":175,"deleted_at":300,"entity_data":{"id":"d1","title":"笔记","icon":null,"priority":0,"category_id":"doc_sys_default","group_id":"dg2","is_pinned":false,"status":2,"created_at":105,"updated_at":205,"detail":"[{\"insert\":\"x\\n\"}]","attachments":"[]"}})"},
      {"phrase_group", "pg1", 0,
       R"({"entity_type":"phrase_group","entity_id":"pg1","updated_at":206,"deleted_at":null,"entity_data":{"id":"pg1","category_id":"phrase_sys_default","name":"常用","icon":null,"sort":1,"created_at":106,"updated_at":206}})"},
      {"phrase", "p1", 10,
       R"({"entity_type":"phrase","entity_id":"p1","updated_at":217,"deleted_at":400,"entity_data":{"id":"p1","group_id":"pg1","category_id":"phrase_sys_default","content":"你好","image_file":null,"image_pos":0,"use_count":4,"last_used_at":170,"icon":null,"priority":1,"is_pinned":false,"status":0,"shortcut":"__phrase_purge__","sort":5,"created_at":107,"updated_at":207}})"},
      {"doc_category", "doc_sys_default", 0, nullptr},  // shape checked below
      {"task", "missing", 0, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.id);
    const std::string got = record(c.type, QString::fromLatin1(c.id), c.offset);
    if (c.golden) {
      EXPECT_EQ(got, std::string(c.golden));
    } else {
      // This row comes with the new database rather than from the inserts above, so only its type
      // and system flag are checked, not its full text.
      const Json j = Json::parse(got);
      EXPECT_EQ(j["entity_data"]["is_system"], Json(true));
      EXPECT_EQ(j["entity_type"], "doc_category");
    }
  }
}

// Build every row of a generated database A and apply the records into an empty
// database B: every synchronised column ends equal (and in step).
TEST_F(RecordTest, RoundTripIntoAnEmptyDatabase) {
  // Has the same seed rows as the first database, so applying the seed records meets rows that
  // already exist.
  auto other = app::db::openInMemoryDatabase();
  exec(QStringLiteral("INSERT INTO categories VALUES ('c1','工作','💼',0,3,100,200,NULL,1)"));
  exec(QStringLiteral("INSERT INTO groups VALUES ('g1','c1','周报',2,101,201,NULL,1)"));
  // The remainders mix the fields: t4 is in sys_default and g1, pinned, and completed at 54, while
  // t7 is in c1 and g1, open-ended in completed_at, and deleted at 500. Even tasks such as t2 pair
  // sys_default with a group of c1, and that mismatch has to be carried over unchanged.
  for (int i = 0; i < 20; ++i) {
    const QString id = QStringLiteral("t%1").arg(i);
    exec(QStringLiteral("INSERT INTO tasks (id, title, category_id, group_id, priority, status, is_pinned, "
                        "completed_at, created_at, updated_at, deleted_at, sync_state) VALUES (?,?,?,?,?,?,?,?,?,?,?,1)"),
         {id, QStringLiteral("标题%1").arg(i), i % 2 ? QStringLiteral("c1") : QStringLiteral("sys_default"),
          i % 3 ? app::db::SqlValue(QStringLiteral("g1")) : app::db::SqlValue(), int64_t(i % 3), int64_t(i % 3),
          i % 2 == 0, i % 4 ? app::db::SqlValue() : app::db::SqlValue(int64_t(50 + i)), int64_t(i), int64_t(100 + i),
          i == 7 ? app::db::SqlValue(int64_t(500)) : app::db::SqlValue()});
    // The tombstone t7 gets no reminder or details, so the comparison does not hinge on what
    // applying a deletion does to them.
    if (i != 7) {
      // One reminder per live task, for example t4-r at 07:04 with sort 4.
      exec(QStringLiteral("INSERT INTO reminders (id, task_id, time, sort, created_at) VALUES (?,?,?,?,1)"),
           {id + QStringLiteral("-r"), id, QStringLiteral("07:%1").arg(i, 2, 10, QLatin1Char('0')), int64_t(i)});
      exec(QStringLiteral("INSERT INTO task_details VALUES (?,?,?,?)"),
           {id, QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(i), QStringLiteral("[]"), int64_t(100 + i)});
    }
  }
  // Points at a category that does not exist; the reference has to survive the trip as it is.
  exec(QStringLiteral("INSERT INTO phrases (id, content, category_id, sort, created_at, updated_at, sync_state) VALUES "
                      "('p1','hi','nowhere',1,1,2,1)"));
  // three passes, as the push makes them: parents are held back while pending
  Json records = Json::array();
  // The chain c1, g1, task is three levels deep, and marking one level as synced releases the
  // next, hence three passes.
  for (int pass = 0; pass < 3; ++pass) {
    db->runSync([&](Executor& x) {
      for (const Json& r : SyncStore(x).collectPending(0)) {
        records.push_back(r);
        // A failed assertion here leaves only the lambda, not the test, so the count after the
        // loop also catches an incomplete drain.
        ASSERT_EQ(SyncStore(x).markSynced(r), app::sync::MarkOutcome::Marked);
      }
    });
  }
  // 30 records in all, with t7 among the 20 tasks: a row that is never released or is collected
  // twice changes the sum.
  ASSERT_EQ(records.size(), 7u + 1 + 1 + 20 + 1);  // seeds, c1, g1, tasks, phrase
  // The outer loop runs over the types, because the records were gathered pass by pass and are not
  // grouped by type.
  other->runSync([&](Executor& x) {
    // in type order, as the engine applies them
    for (const auto& t : app::sync::entityTypes())
      for (const Json& r : records)
        if (r["entity_type"] == t.name) SyncStore(x).applyRecord(r, false);
  });
  // Folds reminders and detail into the task's row, so one comparison covers three tables. Deleted
  // tasks are included, and with at most one reminder per task the order inside group_concat
  // cannot matter.
  const QString dump = QStringLiteral(
      "SELECT t.*, (SELECT group_concat(id||time||sort, ',') FROM reminders WHERE task_id = t.id) AS r, "
      "(SELECT detail FROM task_details WHERE task_id = t.id) AS d FROM tasks t ORDER BY id");
  // Turns rows into comparable text, leaving out sync_state, which is each database's own
  // bookkeeping, and prev_status and anchor_at, which records do not carry.
  auto strip = [](std::vector<app::db::ResultRow> rows) {
    QStringList out;
    for (const auto& r : rows) {
      QStringList cells;
      for (int i = 0; i < r.size(); ++i) {
        const QString name = r.columnNames().at(i);
        if (name == QLatin1String("sync_state") || name == QLatin1String("prev_status") ||
            name == QLatin1String("anchor_at"))
          continue;
        // The mark for NULL keeps it distinct from an empty string, which would otherwise look the
        // same once joined.
        cells << (r.at(i).isNull() ? QStringLiteral("∅") : r.at(i).toString());
      }
      out << cells.join(QLatin1Char('|'));
    }
    return out;
  };
  EXPECT_EQ(strip(db->runSync([&](Executor& x) { return x.select(dump); })),
            strip(other->runSync([&](Executor& x) { return x.select(dump); })));
  EXPECT_EQ(other->runSync([](Executor& x) { return x.selectValue<QString>(QStringLiteral("SELECT category_id FROM phrases")); }),
            QStringLiteral("nowhere"));
  // Applied tasks must not be pending, or the receiving device would push back what it has just
  // received.
  EXPECT_EQ(other->runSync([](Executor& x) { return x.count<app::db::TasksTable>(QStringLiteral("sync_state = 1")); }), 0);
}

}  // namespace
}  // namespace synctest
