// Apply: the gate (pending vs live vs deletion), parent fallbacks, conversions, and
// records that cannot be applied.

#include "sync_test_env.h"

namespace synctest {
namespace {

// Builds one record in the shape a pull delivers. The envelope's updated_at is fixed at 1, so a
// test that cares about the row's time puts updated_at into data, as the "older/5" case does.
// deletedAt is a Json rather than a number: the default nullptr becomes JSON null, a live record,
// and a test can also pass a value of the wrong type.
Json rec(const char* type, const char* id, Json data, Json deletedAt = nullptr) {
  return Json{{"entity_type", type}, {"entity_id", id}, {"updated_at", 1}, {"deleted_at", deletedAt},
              {"entity_data", std::move(data)}, {"server_updated_at", kT0}};
}

// Feeds hand-made records straight to applyEntities on a single device, so each test decides both
// the local rows and the exact list, with no pull in between.
class ApplyTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    dev = makeDevice(QStringLiteral("a"), false);
  }
  // Waits for the apply to end and returns its report, whose written, skipped and poisoned counts
  // the tests compare. skip is the flag the gate table calls skipIfLocalTombstone.
  app::sync::ApplyReport apply(Json list, bool skip = false) {
    return await(dev->engine->applyEntities(std::move(list), skip));
  }
  // A missing value comes back as an empty optional, which is unequal to every string, so a
  // comparison with expected text fails when the row is not there.
  std::optional<QString> text(const QString& sql, const SqlParams& p = {}) { return dev->value<QString>(sql, p); }
  std::unique_ptr<Device> dev;
};

// Each case applies a single record to a known local state and reads the outcome back as one
// string.
TEST_F(ApplyTest, GateTable) {
  struct Case {
    const char* name;
    const char* setup;   // local row before the apply (SQL), or nullptr
    Json record;
    // True in a single case, the full reconcile: there a local tombstone stays (x/3), while the
    // same record with false brings the row back (back/live).
    bool skipIfLocalTombstone;
    // Several columns are joined with ||, which gives NULL as soon as one operand is NULL. Columns
    // that may be NULL therefore go through ifnull; without it the whole answer would read as "∅".
    const char* check;   // SQL answering one text
    const char* expect;  // its value; "∅" for no row / NULL
  };
  // What decides is the local sync_state, not the times: a row with 1 (pending) keeps its content,
  // while one with 0 takes the record even though 5 is older than 999. For a deletion of an id not
  // held here the entity type matters: phrases and phrase groups get no row, tasks and groups get
  // a tombstone. System categories are spared whether the local row or the record marks them as
  // system.
  const Case cases[] = {
      {"pending row ignores a live record",
       "INSERT INTO tasks (id,title,category_id,created_at,updated_at,sync_state) VALUES ('t','local','sys_default',1,9,1)",
       rec("task", "t", {{"title", "server"}, {"category_id", "sys_default"}}), false,
       "SELECT title||'/'||sync_state FROM tasks WHERE id='t'", "local/1"},
      {"pending row ignores a deletion",
       "INSERT INTO tasks (id,title,category_id,created_at,updated_at,sync_state) VALUES ('t','local','sys_default',1,9,1)",
       rec("task", "t", {{"title", "server"}}, 50), false,
       "SELECT title||'/'||ifnull(deleted_at,'live') FROM tasks WHERE id='t'", "local/live"},
      {"older record still replaces a row in step",
       "INSERT INTO tasks (id,title,category_id,created_at,updated_at,sync_state) VALUES ('t','newer','sys_default',1,999,0)",
       rec("task", "t", {{"title", "older"}, {"category_id", "sys_default"}, {"updated_at", 5}}), false,
       "SELECT title||'/'||updated_at FROM tasks WHERE id='t'", "older/5"},
      {"incremental pull revives a pushed tombstone",
       "INSERT INTO tasks (id,title,category_id,created_at,updated_at,deleted_at,sync_state) VALUES ('t','x','sys_default',1,2,3,0)",
       rec("task", "t", {{"title", "back"}}), false,
       "SELECT title||'/'||ifnull(deleted_at,'live') FROM tasks WHERE id='t'", "back/live"},
      {"full reconcile leaves a local tombstone",
       "INSERT INTO tasks (id,title,category_id,created_at,updated_at,deleted_at,sync_state) VALUES ('t','x','sys_default',1,2,3,0)",
       rec("task", "t", {{"title", "back"}}), true,
       "SELECT title||'/'||ifnull(deleted_at,'live') FROM tasks WHERE id='t'", "x/3"},
      {"unknown phrase deletion writes nothing", nullptr, rec("phrase", "p", {{"content", "c"}}, 50), false,
       "SELECT id FROM phrases WHERE id='p'", "∅"},
      {"unknown phrase group deletion writes nothing", nullptr, rec("phrase_group", "pg", {{"name", "g"}}, 50), false,
       "SELECT id FROM phrase_groups WHERE id='pg'", "∅"},
      {"unknown task deletion inserts a tombstone", nullptr, rec("task", "t", {{"title", "gone"}, {"status", 2}}, 50),
       false, "SELECT title||'/'||deleted_at||'/'||status||'/'||sync_state FROM tasks WHERE id='t'", "gone/50/2/0"},
      {"unknown group deletion inserts a tombstone", nullptr, rec("group", "g", {{"name", "gone"}}, 50), false,
       "SELECT category_id||'/'||deleted_at FROM groups WHERE id='g'", "sys_default/50"},
      {"deletion of sys_default writes nothing", nullptr,
       rec("category", "sys_default", {{"name", "renamed"}, {"sort", 99}}, 50), false,
       "SELECT name||'/'||sort||'/'||ifnull(deleted_at,'live') FROM categories WHERE id='sys_default'",
       "默认分类/1/live"},
      {"deletion of a category that is system in the record writes nothing", nullptr,
       rec("doc_category", "dc", {{"name", "x"}, {"is_system", true}}, 50), false,
       "SELECT id FROM doc_categories WHERE id='dc'", "∅"},
      {"live record of a local system category keeps it system",
       "INSERT INTO phrase_categories (id,name,is_system,sort,created_at,updated_at,sync_state) VALUES ('pc','s',1,1,1,1,0)",
       rec("phrase_category", "pc", {{"name", "n"}, {"is_system", false}}), false,
       "SELECT name||'/'||is_system FROM phrase_categories WHERE id='pc'", "n/1"},
      {"deleted document is stored with status 0", nullptr,
       rec("document", "d", {{"title", "t"}, {"status", 2}}, 50), false,
       "SELECT status||'/'||deleted_at FROM documents WHERE id='d'", "0/50"},
      {"deleted task keeps its status", nullptr, rec("task", "t", {{"title", "t"}, {"status", 1}}, 50), false,
       "SELECT status FROM tasks WHERE id='t'", "1"},
      {"3.7 in a whole-number column is stored as 3", nullptr,
       rec("group", "g", {{"category_id", "sys_default"}, {"name", "n"}, {"sort", 3.7}}), false,
       "SELECT sort FROM groups WHERE id='g'", "3"},
      {"missing fields take their defaults", nullptr, rec("task", "t", nullptr), false,
       "SELECT quote(title)||'/'||repeat_config||'/'||category_id||'/'||(SELECT detail FROM task_details WHERE task_id='t')"
       " FROM tasks WHERE id='t'",
       "''/{}/sys_default/[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the ids t and g, so their rows must go before each round. Rows that point at
    // others go first: details and reminders before tasks, tasks before groups. Categories stay,
    // because sys_default is the parent the cases rely on.
    dev->exec(QStringLiteral("DELETE FROM task_details"));
    dev->exec(QStringLiteral("DELETE FROM reminders"));
    dev->exec(QStringLiteral("DELETE FROM tasks"));
    dev->exec(QStringLiteral("DELETE FROM groups"));
    // Removes just the row a case inserts and leaves the other phrase categories in place.
    dev->exec(QStringLiteral("DELETE FROM phrase_categories WHERE id='pc'"));
    if (c.setup) dev->exec(QString::fromUtf8(c.setup));
    const auto report = apply(Json::array({c.record}), c.skipIfLocalTombstone);
    // A record the gate turns away is not a bad record: the count stays 0 also in the cases where
    // nothing is written.
    EXPECT_EQ(report.poisoned, 0);
    EXPECT_EQ(text(QString::fromUtf8(c.check)).value_or(QStringLiteral("∅")), QString::fromUtf8(c.expect));
  }
}

// Covers how a reference to a parent is resolved: found in the same list, not held here, empty, or
// pointing at the row itself.
TEST_F(ApplyTest, ParentReferences) {
  // a group and its task in one list: the group is written first, whatever the order
  apply(Json::array({rec("task", "t1", {{"title", "a"}, {"category_id", "c9"}, {"group_id", "g1"}}),
                     rec("group", "g1", {{"category_id", "c9"}, {"name", "g"}}),
                     rec("category", "c9", {{"name", "c"}})}));
  // The list runs child to parent (task, group, category). Written in that order, t1 would have
  // found neither parent and ended like t2 below, as sys_default with no group.
  EXPECT_EQ(text(QStringLiteral("SELECT category_id||'/'||group_id FROM tasks WHERE id='t1'")), QStringLiteral("c9/g1"));
  // parents not held here: category falls back, group is dropped; an empty group id is none
  apply(Json::array({rec("task", "t2", {{"title", "b"}, {"category_id", "nope"}, {"group_id", "nope"}}),
                     rec("task", "t3", {{"title", "c"}, {"category_id", ""}, {"group_id", ""}}),
                     rec("phrase", "p1", {{"content", "x"}, {"category_id", "nowhere"}, {"group_id", "nope"}})}));
  EXPECT_EQ(text(QStringLiteral("SELECT category_id||'/'||ifnull(group_id,'∅') FROM tasks WHERE id='t2'")),
            QStringLiteral("sys_default/∅"));
  // Empty strings end the same way as unknown ids; they are not stored as they come.
  EXPECT_EQ(text(QStringLiteral("SELECT category_id||'/'||ifnull(group_id,'∅') FROM tasks WHERE id='t3'")),
            QStringLiteral("sys_default/∅"));
  // Phrases differ from tasks here: the unknown category "nowhere" is kept as it came, and only
  // the unknown group is dropped.
  EXPECT_EQ(text(QStringLiteral("SELECT category_id||'/'||ifnull(group_id,'∅') FROM phrases WHERE id='p1'")),
            QStringLiteral("nowhere/∅"));
  // a doc group that names itself: no parent at the first insert, kept on the update
  const Json self = rec("doc_group", "dg", {{"parent_id", "dg"}, {"name", "n"}});
  apply(Json::array({self}));
  // The record carries no category_id, so the second half also shows the default category of doc
  // groups.
  EXPECT_EQ(text(QStringLiteral("SELECT ifnull(parent_id,'∅')||'/'||category_id FROM doc_groups WHERE id='dg'")),
            QStringLiteral("∅/doc_sys_default"));
  // The same record gives another result now because dg exists by this time, so looking up its
  // parent succeeds.
  apply(Json::array({self}));
  EXPECT_EQ(text(QStringLiteral("SELECT parent_id FROM doc_groups WHERE id='dg'")), QStringLiteral("dg"));
}

// Doc groups whose parent comes later in the same list get it once the list is in;
// what the list does not settle stays as the plain lookup leaves it.
TEST_F(ApplyTest, DocGroupParentsLaterInTheList) {
  // The id doubles as the name. A nullptr parent becomes JSON null, which makes the row a root.
  const auto dg = [](const char* id, Json parent) {
    return rec("doc_group", id, {{"parent_id", std::move(parent)}, {"name", id}});
  };
  struct Case {
    const char* name;
    Json list;
    const char* expect;  // "id>parent" of the list's rows, by id; "-" for none
  };
  // In the d case the first record of d1 waits for d2, but the later one names d9. Although d2
  // does arrive, the earlier wait must not be honoured, so d1 stays a root. In the e case e1 is
  // written while e2 is still absent, then e2 finds e1 and takes it as parent; giving e1 its late
  // parent e2 would close the circle, so e1 is left without one.
  const Case cases[] = {
      {"child first", Json::array({dg("a1", "a2"), dg("a2", nullptr)}), "a1>a2 a2>-"},
      {"three levels, deepest first", Json::array({dg("b1", "b2"), dg("b2", "b3"), dg("b3", nullptr)}),
       "b1>b2 b2>b3 b3>-"},
      {"a parent that never comes", Json::array({dg("c1", "nowhere")}), "c1>-"},
      {"the last of two records of a row wins", Json::array({dg("d1", "d2"), dg("d2", nullptr), dg("d1", "d9")}),
       "d1>- d2>-"},
      {"two rows naming each other: no loop", Json::array({dg("e1", "e2"), dg("e2", "e1")}), "e1>- e2>e1"},
      {"a row naming itself, first insert", Json::array({dg("f1", "f1")}), "f1>-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check below lists the whole table, so rows of an earlier case or from the device's own
    // set-up would show up in the result.
    dev->exec(QStringLiteral("DELETE FROM doc_groups"));
    const auto report = apply(c.list);
    EXPECT_EQ(report.poisoned, 0);
    QStringList got;
    // A row left with a sync_state other than 0 gets the suffix "(pending)", which no expected
    // string contains. So the test also fails if filling in a late parent marks the row for a
    // push.
    for (const auto& r : dev->rows(QStringLiteral("SELECT id||'>'||ifnull(parent_id,'-')||CASE sync_state WHEN 0 THEN '' "
                                                  "ELSE '(pending)' END FROM doc_groups ORDER BY id")))
      got << r.at(0).toString();
    EXPECT_EQ(got.join(QLatin1Char(' ')), QString::fromLatin1(c.expect));
  }
}

// The late parent is given only to the row as the apply left it: a row changed here
// meanwhile (pending), or one that has a parent by now, is left alone, and so is a
// link that would make a row its own ancestor.
TEST_F(ApplyTest, SettlingALateParentSparesWhatChanged) {
  struct Case {
    const char* name;
    const char* child;  // VALUES of (id, parent_id, sync_state)
    const char* parent;
    bool settled;
  };
  const Case cases[] = {
      {"in step, no parent yet", "('c', NULL, 0)", "('p', NULL, 0)", true},
      {"edited meanwhile", "('c', NULL, 1)", "('p', NULL, 0)", false},
      {"has a parent by now", "('c', 'q', 0)", "('p', NULL, 0)", false},
      {"the parent is the row's own child", "('c', NULL, 0)", "('p', 'c', 0)", false},
      {"the parent is gone", "('c', NULL, 0)", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev->exec(QStringLiteral("DELETE FROM doc_groups"));
    // Takes only the three columns that matter as VALUES text. SQLite names the columns of a bare
    // VALUES list column1, column2 and so on, which lets the SELECT add fixed values for the rest.
    const auto insert = [&](const char* values) {
      dev->exec(QStringLiteral("INSERT INTO doc_groups (id,parent_id,sync_state,category_id,name,sort,created_at,"
                               "updated_at) SELECT column1, column2, column3, 'doc_sys_default', 'n', 1, 1, 1 FROM "
                               "(VALUES %1)")
                    .arg(QString::fromLatin1(values)));
    };
    // q is present in every case, since the child that already has a parent refers to it.
    dev->exec(QStringLiteral("INSERT INTO doc_groups (id,category_id,name,sort,created_at,updated_at) VALUES "
                             "('q','doc_sys_default','q',1,1,1)"));
    // The child goes in before the parent because in one case p names c as its own parent.
    insert(c.child);
    if (c.parent) insert(c.parent);
    const auto before = dev->value<QString>(QStringLiteral("SELECT ifnull(parent_id,'-') FROM doc_groups WHERE id='c'"));
    // Calls the settling step by itself, so that the state between the apply and this step can be
    // arranged by hand. With p already under c, linking c to p would give c>p>c, and the call must
    // answer false.
    const bool settled = dev->db->runSync([](Executor& x) {
      return app::sync::SyncStore(x).settleParentWait("doc_groups", "parent_id", QStringLiteral("c"), QStringLiteral("p"));
    });
    EXPECT_EQ(settled, c.settled);
    // A refusal must leave the row as it was: "-" where it had no parent, and still "q" where it
    // had one.
    EXPECT_EQ(dev->value<QString>(QStringLiteral("SELECT ifnull(parent_id,'-') FROM doc_groups WHERE id='c'")),
              c.settled ? QStringLiteral("p") : *before);
  }
}

// Follows one task through repeated applies to show when its reminders and detail are rewritten,
// what local state survives that, and what a deletion removes. The steps build on each other's
// rows, so their order matters.
TEST_F(ApplyTest, TaskDependents) {
  // The second reminder has neither an id nor a time, and attachments are left out, so defaults
  // are needed for them.
  const Json live = rec("task", "t",
                        {{"title", "a"},
                         {"reminders", Json::array({Json{{"id", "r1"}, {"time", "08:00"}, {"sort", 1}},
                                                    Json{{"name", "无 id"}, {"sort", 0}}})},
                         {"detail", "[{\"insert\":\"d\\n\"}]"},
                         {"updated_at", 77}});
  apply(Json::array({live}));
  // The apply itself sets no fire times; both new reminders start with NULL.
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM reminders WHERE task_id='t' AND next_fire_at IS NULL")), 2);
  EXPECT_EQ(text(QStringLiteral("SELECT time FROM reminders WHERE name='无 id'")), QStringLiteral("00:00"));
  // The detail row's 77 comes from entity_data, not from the envelope, whose updated_at is 1.
  EXPECT_EQ(text(QStringLiteral("SELECT detail||attachments||updated_at FROM task_details WHERE task_id='t'")),
            QStringLiteral("[{\"insert\":\"d\\n\"}][]77"));
  // the same record again (the cursor re-asks its last second): nothing is rewritten,
  // so a reminder keeps its fire time; but a reminder without an id is a change
  Json withIds = live;
  withIds["entity_data"]["reminders"][1]["id"] = "r0";
  apply(Json::array({withIds}));
  // 5 is a marker for a fire time set on this device. A rewrite that lost local state would turn
  // it back into NULL.
  dev->exec(QStringLiteral("UPDATE reminders SET next_fire_at = 5"));
  EXPECT_EQ(apply(Json::array({withIds})).written, 0);
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM reminders WHERE next_fire_at = 5")), 2);
  dev->exec(QStringLiteral("UPDATE reminders SET snooze_at = 7 WHERE id = 'r1'"));
  // This list again has the reminder without an id, which cannot be matched to a stored one, so
  // the task counts as changed and is written.
  EXPECT_EQ(apply(Json::array({live})).written, 1);
  // a reminder the rewrite keeps keeps its local fire state (an early fire given, a
  // snooze); a new one has none
  EXPECT_EQ(text(QStringLiteral("SELECT next_fire_at||'/'||snooze_at FROM reminders WHERE id='r1'")),
            QStringLiteral("5/7"));
  // The one row is the reminder that came without an id. The 5 that r0 held is not passed on to
  // it, although name and sort are the same.
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM reminders WHERE next_fire_at IS NULL AND snooze_at IS NULL")),
            1);
  // one whose record changes when it fires (its time, its lead, the task's rule) starts
  // afresh: the recompute after the pull places the edited fire
  Json retimed = live;
  // Only the time differs from the previous apply, 08:00 against 08:30, and that is enough to
  // clear both the 5 and the 7 of r1.
  retimed["entity_data"]["reminders"][0]["time"] = "08:30";
  EXPECT_EQ(apply(Json::array({retimed})).written, 1);
  EXPECT_EQ(text(QStringLiteral("SELECT ifnull(next_fire_at,'-')||'/'||ifnull(snooze_at,'-') FROM reminders WHERE id='r1'")),
            QStringLiteral("-/-"));
  // again with an empty list: the reminders go, applying twice gives the same rows
  Json again = live;
  again["entity_data"]["reminders"] = Json::array();
  apply(Json::array({again, again}));
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM reminders")), 0);
  // The deletion leaves the task row as a tombstone with deleted_at 60, while its detail row is
  // removed.
  apply(Json::array({rec("task", "t", {{"title", "a"}}, 60)}));
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM task_details")), 0);
  EXPECT_EQ(text(QStringLiteral("SELECT deleted_at FROM tasks WHERE id='t'")), QStringLiteral("60"));
}

// Records that cannot be applied are logged and skipped; the good ones around them are
// applied, and nothing of a bad record stays half-written.
TEST_F(ApplyTest, BadRecordsAreSkippedOneByOne) {
  // This reminder belongs to another task, so the record further down that brings the same
  // reminder id collides with it.
  dev->exec(QStringLiteral("INSERT INTO tasks (id,title,category_id,created_at,updated_at) VALUES ('owner','o','sys_default',1,1)"));
  dev->exec(QStringLiteral("INSERT INTO reminders (id,task_id,time,created_at) VALUES ('taken','owner','07:00',1)"));
  Json list = Json::array();
  list.push_back(rec("group", "good1", {{"category_id", "sys_default"}, {"name", "ok"}}));
  // Text is refused in a number column, unlike 3.7 in the gate table, which is cut to 3.
  list.push_back(rec("group", "bad-sort", {{"name", "x"}, {"sort", "abc"}}));
  // The flag is given as the number 1 instead of a JSON boolean, and no conversion is made.
  list.push_back(rec("task", "bad-flag", {{"title", "x"}, {"is_pinned", 1}}));
  Json noId = rec("task", "x", {{"title", "x"}});
  noId.erase("entity_id");
  list.push_back(noId);
  Json numId = rec("task", "x", {{"title", "x"}});
  numId["entity_id"] = 42;
  list.push_back(numId);
  // Text in place of the data object is an error, whereas null data is accepted and filled with
  // defaults, as the gate table shows.
  list.push_back(rec("task", "bad-data", "text"));
  list.push_back(rec("task", "bad-deleted", {{"title", "x"}}, "yesterday"));
  list.push_back(rec("task", "bad-reminders", {{"title", "x"}, {"reminders", "none"}}));
  // The task's own fields are fine and only its reminder fails, so this checks that the task is
  // not kept without it.
  list.push_back(rec("task", "stolen-reminder",
                     {{"title", "x"}, {"reminders", Json::array({Json{{"id", "taken"}, {"time", "09:00"}}})}}));
  list.push_back(5);
  list.push_back(rec("widget", "w", {{"name", "x"}}));
  // Comes last and names the group from the start of the list, so it shows that the failures in
  // between cost neither the group nor the link to it.
  list.push_back(rec("task", "good2", {{"title", "ok"}, {"group_id", "good1"}}));
  const auto report = apply(list);
  // The twelve entries add up as 2 written, 9 poisoned and 1 skipped. The bare 5 and the two
  // records without a usable id count as poisoned.
  EXPECT_EQ(report.written, 2);
  EXPECT_EQ(report.poisoned, 9);
  EXPECT_EQ(report.skipped, 1);  // the unknown type
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM tasks WHERE id IN ('bad-flag','bad-data','bad-deleted',"
                                      "'bad-reminders','stolen-reminder')")),
            0);
  EXPECT_EQ(text(QStringLiteral("SELECT task_id FROM reminders WHERE id='taken'")), QStringLiteral("owner"));
  EXPECT_EQ(text(QStringLiteral("SELECT group_id FROM tasks WHERE id='good2'")), QStringLiteral("good1"));
  // One line for each poisoned record. The unknown type is not among them, since it counts as
  // skipped.
  EXPECT_EQ(dev->console.filter(QStringLiteral("[sync] 跳过无法应用的记录")).size(), 9);
  EXPECT_TRUE(dev->console.join(QLatin1Char('\n')).contains(QStringLiteral("id=bad-sort")));
}

}  // namespace
}  // namespace synctest
