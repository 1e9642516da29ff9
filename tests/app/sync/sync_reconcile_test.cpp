// Reconcile: the cycle counter, manifest answers, confirmed deletions, the full
// reconcile with an empty server list, and the tombstone clean-up.

#include "sync_test_env.h"

#include "app/core/sync/sync_store.h"

namespace synctest {
namespace {

using app::sync::SyncStore;
using fakeapi::HttpRequest;
using fakeapi::HttpResponse;

// Exercises the sync engine's reconcile steps on one simulated device talking to a fake server.
// The fixture first runs a full sync, so each test starts with the seed rows on the server and a
// cursor set. A test then writes rows straight into the local database with a chosen sync_state (0
// in step, 1 pending), replaces some server routes with canned answers, awaits one engine step,
// and reads back rows, the request journal and the console. Handlers must be installed before the
// step they are meant to answer.
HttpResponse json(const Json& body) {
  HttpResponse r;
  r.status = 200;
  r.setHeader("Content-Type", "application/json");
  r.body = QByteArray::fromStdString(body.dump());
  return r;
}

class ReconcileTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    dev = makeDevice(QStringLiteral("a"));
    dev->sync();  // seeds on the server, cursor set
  }
  // A row this device holds as in step with the server, though the server never saw it.
  void inStepTask(const QString& id) {
    // addTask leaves the row pending (sync_state 1), which would shield it from deletion, so the
    // update below puts it in step without a push.
    addTask(*dev, id, QStringLiteral("sys_default"), std::nullopt);
    dev->exec(QStringLiteral("UPDATE tasks SET sync_state = 0 WHERE id = ?"), {id});
  }
  std::optional<QString> state(const QString& table, const QString& id) {
    // Gives "live/1" for a pending row or the deletion second and "/0" for a settled tombstone.
    // The ifnull is needed because joining a NULL deleted_at would make the whole text NULL in
    // SQLite.
    return dev->value<QString>(QStringLiteral("SELECT ifnull(deleted_at,'live')||'/'||sync_state FROM %1 WHERE id=?")
                                   .arg(table),
                               {id});
  }
  // Counts from the last clearJournal, so a loop over cases has to clear the journal before each
  // one.
  int manifests() { return server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/manifest")); }
  std::unique_ptr<Device> dev;
};

// The counter lives in the device's preferences and goes up by one per call. When it would reach
// the configured number it is reset to 0 and one manifest request goes out.
TEST_F(ReconcileTest, CycleCounter) {
  struct Case {
    int64_t n;        // configured reconcile_every_n
    int64_t stored;   // counter before
    int64_t after;    // counter after
    int manifests;
  };
  // With 72 configured, 70 becomes 71 silently, while 71 + 1 reaches 72, so the counter returns to
  // 0 and a manifest is sent. A configured 0 gives the same result at 71, and -5 just counts 3 on
  // to 4, so a negative setting does not trigger a reconcile on every cycle. With 1, a single call
  // is enough.
  const Case cases[] = {{72, 0, 1, 0}, {72, 70, 71, 0}, {72, 71, 0, 1}, {0, 71, 0, 1}, {-5, 3, 4, 0}, {1, 0, 0, 1}};
  for (const Case& c : cases) {
    // Packs both inputs into one number for the failure message: 72 and 70 show as 72070.
    SCOPED_TRACE(c.n * 1000 + c.stored);
    server.clearJournal();
    dev->reconcileEveryN = c.n;
    // Written anew for each case, so the result does not depend on what the previous case left
    // behind.
    dev->prefs.setInt(dev->engine->syncCountKey(), c.stored);
    await(dev->engine->maybeLightweightReconcile());
    EXPECT_EQ(dev->prefs.getInt(dev->engine->syncCountKey()), c.after);
    EXPECT_EQ(manifests(), c.manifests);
  }
}

// Checks which requests follow from a manifest answer: one confirm-delete per entity type, then at
// most one pull-all. The answers also leave out some of the three lists, which has to count as
// empty.
TEST_F(ReconcileTest, ManifestAnswers) {
  // rows the server has, so a full reconcile that follows finds nothing to confirm
  addTask(*dev, QStringLiteral("t1"), QStringLiteral("sys_default"), std::nullopt);
  addTask(*dev, QStringLiteral("t2"), QStringLiteral("sys_default"), std::nullopt);
  // Inserted as pending (last value 1) so that the push below takes it to the server along with
  // the two tasks.
  dev->exec(QStringLiteral("INSERT INTO phrases (id,content,sort,created_at,updated_at,sync_state) VALUES ('p1','x',1,1,1,1)"));
  await(dev->engine->push());
  struct Case {
    const char* name;
    Json answer;
    QStringList confirms;  // "type:id,id" per confirm-delete request
    int pullAlls;
  };
  const Json empty = Json::array();
  // Nothing listed means no further request, and an outdated row alone needs a pull-all but no
  // confirmation. In the grouped case t1 and t2 share one request although p1 stands between them,
  // and the entry with an empty type is dropped. When only such an entry is left, not even the
  // pull-all is made.
  const Case cases[] = {
      {"all empty", Json{{"missing_on_server", empty}, {"missing_on_client", empty}, {"outdated", empty}}, {}, 0},
      {"only outdated",
       Json{{"missing_on_server", empty}, {"outdated", Json::array({Json{{"entity_type", "task"}, {"entity_id", "x"}}})}},
       {},
       1},
      {"grouped by type",
       Json{{"missing_on_server", Json::array({Json{{"entity_type", "task"}, {"entity_id", "t1"}},
                                               Json{{"entity_type", "phrase"}, {"entity_id", "p1"}},
                                               Json{{"entity_type", "task"}, {"entity_id", "t2"}},
                                               Json{{"entity_type", ""}, {"entity_id", "z"}}})}},
       {QStringLiteral("task:t1,t2"), QStringLiteral("phrase:p1")},
       1},
      {"only entries without a type", Json{{"missing_on_server", Json::array({Json{{"entity_id", "z"}}})}}, {}, 0},
  };
  // (the fake server takes the first handler set for a route: one handler, changing answers)
  Json answer;
  // The handler holds a reference to the local answer and reads it at request time, so assigning a
  // new value in the loop is enough. The variable has to outlive the last manifest request.
  server.setHandler(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/manifest"),
                    [&answer](const HttpRequest&) { return json(answer); });
  // keep for everything: nothing is tombstoned here, only the requests count
  server.setHandler(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/confirm-delete"), [](const HttpRequest& r) {
    const Json b = Json::parse(r.body.toStdString());
    return json(Json{{"to_delete", Json::array()}, {"unknown", Json::array()}, {"keep", b["entity_ids"]}});
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer = c.answer;
    server.clearJournal();
    // Called directly rather than through the cycle counter, so each case reconciles at once.
    await(dev->engine->lightweightReconcile());
    QStringList confirms;
    // Rebuilds the compact form from the request bodies, for example "task:t1,t2". The comparison
    // is strict about the order of the requests and of the ids inside them.
    for (const auto& r : server.requests(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/confirm-delete"))) {
      const Json b = Json::parse(r.body.toStdString());
      QStringList ids;
      for (const Json& id : b["entity_ids"]) ids << QString::fromStdString(id.get<std::string>());
      confirms << QString::fromStdString(b["entity_type"].get<std::string>()) + QLatin1Char(':') + ids.join(QLatin1Char(','));
    }
    EXPECT_EQ(confirms, c.confirms);
    EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all")), c.pullAlls);
  }
}

// to_delete a, unknown b, keep c; plus a pending row and an id that was not asked:
// only a and b become tombstones.
TEST_F(ReconcileTest, ConfirmedDeletionTombstonesOnlyAskedRowsInStep) {
  for (const char* id : {"a", "b", "c", "extra"}) inStepTask(QString::fromLatin1(id));
  // Stays at sync_state 1, so it holds a local change that the server has not seen yet.
  addTask(*dev, QStringLiteral("pending"), QStringLiteral("sys_default"), std::nullopt);
  // Starts with status 2, so that the reset to 0 on deletion can be seen below.
  dev->exec(QStringLiteral("INSERT INTO documents (id,title,category_id,status,created_at,updated_at,sync_state) "
                           "VALUES ('d','x','doc_sys_default',2,1,1,0)"));
  bool broken = false;
  server.setHandler(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/confirm-delete"), [&broken](const HttpRequest& r) {
    const Json b = Json::parse(r.body.toStdString());
    // A successful response of the wrong shape: to_delete is a string, not an array. Row e must
    // survive although the string names it.
    if (broken) return json(Json{{"to_delete", "e"}});
    // Leaves out to_delete and keep, so a missing list has to read as empty.
    if (b["entity_type"] == "document") return json(Json{{"unknown", Json::array({"d"})}});
    // Names two rows that must survive: "pending" was asked about but is not in step, and "extra"
    // is in step but was never asked about.
    return json(Json{{"to_delete", Json::array({"a", "pending", "extra"})},
                     {"unknown", Json::array({"b"})},
                     {"keep", Json::array({"c"})}});
  });
  // Moves the clock on, so the expected deletion time differs from the time the rows were made.
  clock.advanceMs(5'000);
  await(dev->engine->confirmAndTombstone(QStringLiteral("task"), {"a", "b", "c", "pending"}));
  await(dev->engine->confirmAndTombstone(QStringLiteral("document"), {"d"}));
  const QString now = QString::number(clock.nowSeconds());
  // The tombstone carries the device clock's second and sync_state 0, so the deletion is not
  // queued for a push back to the server.
  EXPECT_EQ(state(QStringLiteral("tasks"), QStringLiteral("a")), now + QStringLiteral("/0"));
  EXPECT_EQ(state(QStringLiteral("tasks"), QStringLiteral("b")), now + QStringLiteral("/0"));
  EXPECT_EQ(state(QStringLiteral("tasks"), QStringLiteral("c")), QStringLiteral("live/0"));
  EXPECT_EQ(state(QStringLiteral("tasks"), QStringLiteral("pending")), QStringLiteral("live/1"));
  EXPECT_EQ(state(QStringLiteral("tasks"), QStringLiteral("extra")), QStringLiteral("live/0"));
  EXPECT_EQ(dev->value<int64_t>(QStringLiteral("SELECT status FROM documents WHERE id='d'")), 0);
  EXPECT_EQ(dev->console.filter(QStringLiteral("(1 条, type=task)")).size(), 1);

  // a failing confirmation deletes nothing and is printed
  inStepTask(QStringLiteral("e"));
  broken = true;
  await(dev->engine->confirmAndTombstone(QStringLiteral("task"), {"e"}));
  EXPECT_EQ(state(QStringLiteral("tasks"), QStringLiteral("e")), QStringLiteral("live/0"));
  EXPECT_EQ(dev->console.filter(QStringLiteral("[reconcile] 二次确认失败，本轮跳过删除: ")).size(), 1);
}

// A pull-all without records: only rows the server confirms become tombstones, pending
// rows are left to the push, and system categories are sent again.
TEST_F(ReconcileTest, FullReconcileWithAnEmptyServerList) {
  // After the sync below, this row is known to the server but will be absent from the pull-all
  // answer, as if the list were incomplete.
  addTask(*dev, QStringLiteral("kept"), QStringLiteral("sys_default"), std::nullopt);
  dev->sync();  // on the server
  inStepTask(QStringLiteral("local-only"));
  addTask(*dev, QStringLiteral("pending"), QStringLiteral("sys_default"), std::nullopt);
  // Replaces the list only. Confirm-delete still goes to the fake server's own logic, which knows
  // "kept" but not "local-only".
  server.setHandler(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all"),
                    [this](const HttpRequest&) { return json(Json{{"server_time", server.serverTime()}, {"entities", Json::array()}}); });
  await(dev->engine->fullReconcile());
  EXPECT_EQ(state(QStringLiteral("tasks"), QStringLiteral("kept")), QStringLiteral("live/0"));
  // Compares only the first four characters, since any deletion time will do here.
  EXPECT_NE(state(QStringLiteral("tasks"), QStringLiteral("local-only"))->left(4), QStringLiteral("live"));
  EXPECT_EQ(state(QStringLiteral("tasks"), QStringLiteral("pending")), QStringLiteral("live/1"));
  // The system category is missing from the list too, yet it is not deleted; it turns pending so
  // that the next push sends it.
  EXPECT_EQ(state(QStringLiteral("categories"), QStringLiteral("sys_default")), QStringLiteral("live/1"));
  EXPECT_EQ(dev->console.filter(QStringLiteral("可能存在拉取不全")).size(), 1);  // "kept" was kept
}

TEST_F(ReconcileTest, TombstoneCleanUp) {
  const int64_t now = clock.nowSeconds();
  // One second past the limit, hence removable; the next value sits exactly on the limit and must
  // stay.
  const int64_t old = now - SyncStore::kTombstoneMaxAgeSeconds - 1;
  const int64_t edge = now - SyncStore::kTombstoneMaxAgeSeconds;
  auto put = [&](const char* sql, SqlParams p) { dev->exec(QString::fromUtf8(sql), p); };
  // a same-second chain category → group → task, with details and reminders
  put("INSERT INTO categories (id,name,sort,created_at,updated_at,deleted_at,sync_state) VALUES ('oc','x',9,1,1,?,0)", {old});
  // Category, group and task share one deleted_at, so age cannot tell which has to be removed
  // first.
  put("INSERT INTO groups (id,category_id,name,sort,created_at,updated_at,deleted_at,sync_state) VALUES ('og','oc','x',1,1,1,?,0)", {old});
  put("INSERT INTO tasks (id,title,category_id,group_id,created_at,updated_at,deleted_at,sync_state) VALUES ('ot','x','oc','og',1,1,?,0)", {old});
  put("INSERT INTO reminders (id,task_id,time,created_at) VALUES ('or','ot','08:00',1)", {});
  put("INSERT INTO task_details (task_id,detail,attachments,updated_at) VALUES ('ot','[]','[]',1)", {});
  // exactly at the limit; never acknowledged; a young task still naming an old category
  put("INSERT INTO tasks (id,title,category_id,created_at,updated_at,deleted_at,sync_state) VALUES ('edge','x','sys_default',1,1,?,0)", {edge});
  // Old enough, but still pending: removing it would lose a deletion the server has not been told
  // about.
  put("INSERT INTO tasks (id,title,category_id,created_at,updated_at,deleted_at,sync_state) VALUES ('unsent','x','sys_default',1,1,?,1)", {old});
  put("INSERT INTO categories (id,name,sort,created_at,updated_at,deleted_at,sync_state) VALUES ('oc2','x',9,1,1,?,0)", {old});
  // Deleted just now and still pointing at oc2, which keeps that old category in place as well.
  put("INSERT INTO tasks (id,title,category_id,created_at,updated_at,deleted_at,sync_state) VALUES ('young','x','oc2',1,1,?,0)", {now});
  // Goes in the clean-up although its task stays: a tombstoned task keeps no reminders.
  put("INSERT INTO reminders (id,task_id,time,created_at) VALUES ('yr','young','08:00',1)", {});
  // A system category stays even as an old tombstone in step.
  put("UPDATE categories SET deleted_at=?, sync_state=0 WHERE id='sys_chime'", {old});
  // nested doc groups and a document, all old
  put("INSERT INTO doc_groups (id,parent_id,category_id,name,sort,created_at,updated_at,deleted_at,sync_state) VALUES "
      "('dg1',NULL,'doc_sys_default','x',1,1,1,?,0)", {old});
  // Document od lies in dg2 and dg2 in dg1, and a single run has to clear the whole nest.
  put("INSERT INTO doc_groups (id,parent_id,category_id,name,sort,created_at,updated_at,deleted_at,sync_state) VALUES "
      "('dg2','dg1','doc_sys_default','x',1,1,1,?,0)", {old});
  put("INSERT INTO documents (id,title,category_id,group_id,created_at,updated_at,deleted_at,sync_state) VALUES "
      "('od','x','doc_sys_default','dg2',1,1,?,0)", {old});
  put("INSERT INTO document_details (doc_id,detail,attachments,updated_at) VALUES ('od','[]','[]',1)", {});

  await(dev->engine->gcLocalTombstones());
  auto has = [&](const char* table, const char* id) {
    return dev->count(QStringLiteral("SELECT count(*) FROM %1 WHERE id=?").arg(QString::fromLatin1(table)),
                      {QString::fromLatin1(id)}) == 1;
  };
  EXPECT_FALSE(has("categories", "oc"));
  EXPECT_FALSE(has("groups", "og"));
  EXPECT_FALSE(has("tasks", "ot"));
  EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM reminders WHERE task_id IN ('ot','young')")), 0);
  EXPECT_TRUE(has("tasks", "edge"));
  EXPECT_TRUE(has("tasks", "unsent"));
  EXPECT_TRUE(has("tasks", "young"));
  EXPECT_TRUE(has("categories", "oc2"));
  EXPECT_TRUE(has("categories", "sys_chime"));
  EXPECT_FALSE(has("documents", "od"));
  EXPECT_FALSE(has("doc_groups", "dg1"));
  EXPECT_FALSE(has("doc_groups", "dg2"));
}

}  // namespace
}  // namespace synctest
