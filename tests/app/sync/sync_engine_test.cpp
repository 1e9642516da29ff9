// The row sync against the fake server: push order and marking, the cursor, clock
// skew, interrupted pushes, bad pulls, and two devices that converge.

#include "sync_test_env.h"

#include "app/core/sync/pull_inbox.h"
#include "app/core/sync/sync_service.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/phrase/data/phrase_store.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/logic/phrase_view.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <cstring>
#include <QTimer>

namespace synctest {
namespace {

using app::sync::SyncEngine;

// The entity ids of each push request, in order.
QList<QStringList> pushedIds(fakeapi::FakeApiServer& server) {
  QList<QStringList> out;
  for (const auto& r : server.requests(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push"))) {
    QStringList ids;
    const Json body = Json::parse(r.body.toStdString());
    for (const Json& e : body["entities"])
      ids << QString::fromStdString(e["entity_id"].get<std::string>());
    out << ids;
  }
  return out;
}

QStringList withoutSeeds(QStringList ids) {
  ids.removeIf([](const QString& id) { return id.contains(QLatin1String("sys_")); });
  return ids;
}

// A dump of the synchronised content of a device (sync_state and local-only columns left out).
QString content(Device& d) {
  QStringList out;
  for (const auto& t : app::sync::entityTypes()) {
    for (const auto& r : d.rows(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(QString::fromLatin1(t.table)))) {
      QStringList cells;
      for (int i = 0; i < r.size(); ++i) {
        const QString n = r.columnNames().at(i);
        if (n == QLatin1String("sync_state") || n == QLatin1String("prev_status") || n == QLatin1String("anchor_at"))
          continue;
        cells << (r.at(i).isNull() ? QStringLiteral("∅") : r.at(i).toString());
      }
      out << QString::fromLatin1(t.table) + QLatin1Char(':') + cells.join(QLatin1Char('|'));
    }
  }
  for (const auto& r : d.rows(QStringLiteral("SELECT id||task_id||time FROM reminders ORDER BY id")))
    out << r.at(0).toString();
  return out.join(QLatin1Char('\n'));
}

class EngineTest : public SyncTest {};

TEST_F(EngineTest, HoldBackOrderSendsParentsFirst) {
  auto a = makeDevice(QStringLiteral("a"));
  addCategory(*a, QStringLiteral("c"));
  addGroup(*a, QStringLiteral("g"), QStringLiteral("c"));
  addTask(*a, QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("g"));
  a->exec(QStringLiteral("INSERT INTO doc_categories (id,name,sort,created_at,updated_at,sync_state) VALUES ('dc','d',5,1,1,1)"));
  a->exec(QStringLiteral("INSERT INTO doc_groups (id,parent_id,category_id,name,sort,created_at,updated_at,sync_state) "
                         "VALUES ('dg1',NULL,'dc','outer',1,1,1,1),('dg2','dg1','dc','inner',2,1,1,1)"));
  a->exec(QStringLiteral("INSERT INTO documents (id,title,category_id,group_id,created_at,updated_at,sync_state) "
                         "VALUES ('doc','x','dc','dg2',1,1,1)"));
  a->exec(QStringLiteral("INSERT INTO phrase_categories (id,name,sort,created_at,updated_at,sync_state) VALUES ('pc','p',5,1,1,1)"));
  a->exec(QStringLiteral("INSERT INTO phrases (id,category_id,content,sort,created_at,updated_at,sync_state) VALUES ('p','pc','hi',1,1,1,1)"));
  await(a->engine->push());
  const auto pushes = pushedIds(server);
  ASSERT_EQ(pushes.size(), 3);
  EXPECT_EQ(withoutSeeds(pushes[0]), (QStringList{QStringLiteral("c"), QStringLiteral("dc"), QStringLiteral("pc"), QStringLiteral("p")}));
  EXPECT_EQ(pushes[1], (QStringList{QStringLiteral("g"), QStringLiteral("dg1"), QStringLiteral("dg2")}));  // the nested doc group rides with its parent
  EXPECT_EQ(pushes[2], (QStringList{QStringLiteral("t"), QStringLiteral("doc")}));
  EXPECT_EQ(a->pending(), 0);
  // nothing pending: no request
  server.clearJournal();
  await(a->engine->push());
  EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push")), 0);
}

TEST_F(EngineTest, RejectedAndOmittedResults) {
  auto a = makeDevice(QStringLiteral("a"));
  await(a->engine->push());  // the seeds
  addCategory(*a, QStringLiteral("c"));
  addGroup(*a, QStringLiteral("g"), QStringLiteral("c"));
  addTask(*a, QStringLiteral("t"), QStringLiteral("sys_default"), std::nullopt);
  server.setPushRejected({QStringLiteral("t")});
  server.setPushOmitted({QStringLiteral("c")});
  server.clearJournal();
  await(a->engine->push());
  // c is sent in every pass and its group waits; t (accepted:false) is marked and not sent again
  EXPECT_EQ(pushedIds(server), (QList<QStringList>{{QStringLiteral("c"), QStringLiteral("t")}, {QStringLiteral("c")}, {QStringLiteral("c")}}));
  EXPECT_EQ(a->value<int64_t>(QStringLiteral("SELECT sync_state FROM tasks WHERE id='t'")), 0);
  EXPECT_EQ(a->value<int64_t>(QStringLiteral("SELECT sync_state FROM categories WHERE id='c'")), 1);
  EXPECT_EQ(a->value<int64_t>(QStringLiteral("SELECT sync_state FROM groups WHERE id='g'")), 1);
}

// A user's edit that lands while the push answer is on its way (same second included)
// is not marked as sent.
TEST_F(EngineTest, EditBetweenCollectAndMarkStaysPending) {
  auto a = makeDevice(QStringLiteral("a"));
  await(a->engine->push());
  addTask(*a, QStringLiteral("t"), QStringLiteral("sys_default"), std::nullopt);
  // collected, then edited within the same second, then acknowledged: still pending
  Json records = await(a->engine->collectPending());
  a->exec(QStringLiteral("UPDATE tasks SET title='edited', sync_state=1 WHERE id='t'"));
  await(a->engine->pushBatch(records));
  EXPECT_EQ(a->value<int64_t>(QStringLiteral("SELECT sync_state FROM tasks WHERE id='t'")), 1);

  // the same while the answer is on its way: the next pass of the same push sends the edit
  a->exec(QStringLiteral("UPDATE tasks SET title='v1', sync_state=1 WHERE id='t'"));
  fakeapi::Fault slow;
  slow.delayBeforeHeadersMs = 1000;
  slow.times = 1;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push"), slow);
  server.clearJournal();
  auto f = a->engine->push();
  // the edit lands once the server has the request, while its answer is held back
  ASSERT_TRUE(testutil::waitUntil([&] { return server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push")) == 1; }));
  a->exec(QStringLiteral("UPDATE tasks SET title='v2', sync_state=1 WHERE id='t'"));
  ASSERT_FALSE(f.isFinished());
  await(f);
  EXPECT_EQ(pushedIds(server), (QList<QStringList>{{QStringLiteral("t")}, {QStringLiteral("t")}}));
  bool found = false;
  for (const Json& r : server.records(kEmail))
    if (r["entity_id"] == "t") found = r["entity_data"]["title"] == "v2";
  EXPECT_TRUE(found);
  EXPECT_EQ(a->pending(), 0);
}

TEST_F(EngineTest, CursorTable) {
  struct Decision {
    int64_t cursor, now, offset;
    bool full;
  };
  const Decision decisions[] = {
      {0, kT0, 0, true},
      {1'700'000'000, 1'702'851'200, 0, false},
      {1'700'000'000, 1'702'851'200, 1, true},
      {1'700'000'000, 1'702'851'201, -1, false},
      {1'700'000'000, 1'700'000'000 + 3600, -3600, false},
  };
  for (const auto& d : decisions)
    EXPECT_EQ(SyncEngine::needsFullReconcile(d.cursor, d.now, d.offset), d.full) << d.cursor << " " << d.now;

  auto a = makeDevice(QStringLiteral("a"));
  struct Move {
    int64_t old;
    Json records;
    int64_t expected;
  };
  const Json two = Json::array({Json{{"server_updated_at", 1'700'000'100}}, Json{{"server_updated_at", 1'700'000'050.7}}});
  const Move moves[] = {
      {1'700'000'000, two, 1'700'000'099},
      {1'700'000'099, two, 1'700'000'099},
      {1'700'000'200, two, 1'700'000'200},
      {1'700'000'000, Json::array(), 1'700'000'000},
      {1'700'000'000, Json::array({Json{{"entity_id", "x"}}, Json{{"server_updated_at", "soon"}}}), 1'700'000'000},
  };
  for (const auto& m : moves) {
    a->engine->setLastSyncAt(m.old);
    a->engine->advanceCursor(m.records, m.old);
    EXPECT_EQ(a->engine->lastSyncAt(), m.expected) << m.old;
  }
  // keys per user; none stored: ":0"
  const auto uid = server.user(kEmail)->id;
  EXPECT_EQ(a->engine->lastSyncKey(), QStringLiteral("vorlenta_last_sync_at:%1").arg(uid));
  await(a->tokens.clear());
  a->prefs.values.remove(QStringLiteral("vorlenta_user_id"));
  EXPECT_EQ(a->engine->lastSyncKey(), QStringLiteral("vorlenta_last_sync_at:0"));
}

// Device and server clocks apart by an hour or 40 days: the first cycle is a full
// reconcile (no cursor), every later one a pull; the offset follows the server.
TEST_F(EngineTest, ClockSkew) {
  const int64_t day = 86'400;
  for (const int64_t skew : {int64_t(3600), int64_t(-3600), 40 * day, -40 * day}) {
    SCOPED_TRACE(skew);
    clock.setMs(kT0 * 1000);
    serverClock.setMs((kT0 + skew) * 1000);
    auto a = makeDevice(QStringLiteral("skew%1").arg(skew));
    addTask(*a, QStringLiteral("t%1").arg(skew), QStringLiteral("sys_default"), std::nullopt);
    server.clearJournal();
    a->sync();
    EXPECT_EQ(a->engine->offset(), skew);
    EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all")), 1);
    clock.advanceMs(600'000);
    serverClock.advanceMs(600'000);
    a->sync();
    a->sync();
    EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all")), 1);
    EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull")), 2);
    EXPECT_EQ(a->pending(), 0);
    // the envelope carries the device time on the server's clock
    for (const Json& r : server.records(kEmail))
      if (r["entity_id"] == QStringLiteral("t%1").arg(skew).toStdString())
        EXPECT_EQ(r["updated_at"].get<int64_t>(), kT0 + skew);
  }
}

// R1: the server commits a push but the answer is lost; then a 500; then all is well.
TEST_F(EngineTest, InterruptedPushEndsWithOneCopyOfEachRow) {
  auto a = makeDevice(QStringLiteral("a"));
  for (int i = 0; i < 5; ++i) addTask(*a, QStringLiteral("t%1").arg(i), QStringLiteral("sys_default"), std::nullopt);
  fakeapi::Fault drop;
  drop.dropAfterCommit = true;
  drop.times = 3;  // the client silently repeats twice
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push"), drop);
  EXPECT_THROW(a->sync(), std::exception);
  EXPECT_GT(server.records(kEmail).size(), 0);
  EXPECT_GT(a->pending(), 0);
  server.clearFaults();
  fakeapi::Fault error;
  error.status = 500;
  error.times = 1;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push"), error);
  EXPECT_THROW(a->sync(), std::exception);
  a->sync();
  EXPECT_EQ(a->pending(), 0);
  QSet<QString> seen;
  for (const Json& r : server.records(kEmail)) {
    const QString id = QString::fromStdString(r["entity_id"].get<std::string>());
    EXPECT_FALSE(seen.contains(id)) << id.toStdString();
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 7 + 5);
  // content on the server equals the local rows
  auto b = makeDevice(QStringLiteral("b"));
  b->sync();
  EXPECT_EQ(content(*a), content(*b));
}

// R4: one malformed record among 100 does not stop the others nor the cursor.
TEST_F(EngineTest, PoisonRecordInPullIsSkippedAndTheCursorMoves) {
  auto a = makeDevice(QStringLiteral("a"));
  a->sync();
  serverClock.advanceMs(10'000);
  for (int i = 0; i < 100; ++i) {
    Json data{{"title", "t"}, {"category_id", "sys_default"}, {"sort", 1}};
    if (i == 42) data["priority"] = "high";
    server.putRecord(kEmail, Json{{"entity_type", "task"}, {"entity_id", QStringLiteral("p%1").arg(i).toStdString()},
                                  {"updated_at", kT0}, {"deleted_at", nullptr}, {"entity_data", data}});
  }
  const int64_t before = a->engine->lastSyncAt();
  a->sync();
  EXPECT_EQ(a->count(QStringLiteral("SELECT count(*) FROM tasks WHERE id LIKE 'p%'")), 99);
  EXPECT_EQ(a->engine->lastSyncAt(), kT0 + 10 - 1);
  EXPECT_GT(a->engine->lastSyncAt(), before);
  EXPECT_EQ(a->console.filter(QStringLiteral("id=p42")).size(), 1);
  // the next cycle is not stuck on it
  serverClock.advanceMs(5'000);
  a->sync();
  EXPECT_EQ(a->engine->lastSyncAt(), kT0 + 10 - 1);
}

// A database that fails under the pull (the disk fills up, or the file turns read only
// while the answer is on its way) is no bad record: the pull fails, nothing is reported
// as skipped and the cursor stays, so the next cycle fetches the same records again.
TEST_F(EngineTest, DatabaseErrorFailsThePullAndKeepsTheCursor) {
  struct Case {
    const char* name;
    const char* breakSql;  // run on the device's connection while the pull waits
    const char* mendSql;
  };
  const Case cases[] = {
      {"disk full", "PRAGMA max_page_count = %1", "PRAGMA max_page_count = 1073741823"},
      {"read only", "PRAGMA query_only = 1", "PRAGMA query_only = 0"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = makeDevice(QStringLiteral("dev%1").arg(round));
    a->sync();
    const int64_t cursor = a->engine->lastSyncAt();
    serverClock.advanceMs(10'000);
    const std::string title(300, 'x');
    for (int i = 0; i < 1000; ++i) {
      server.putRecord(kEmail, Json{{"entity_type", "task"},
                                    {"entity_id", QStringLiteral("r%1-%2").arg(round).arg(i).toStdString()},
                                    {"updated_at", kT0},
                                    {"deleted_at", nullptr},
                                    {"entity_data", {{"title", title}, {"category_id", "sys_default"}, {"detail", title}}}});
    }
    fakeapi::Fault slow;
    slow.delayBeforeHeadersMs = 300;
    slow.times = 1;
    server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull"), slow);
    server.clearJournal();
    auto f = a->engine->sync();
    ASSERT_TRUE(testutil::waitUntil([&] { return server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull")) == 1; }));
    const int64_t pages = a->value<int64_t>(QStringLiteral("PRAGMA page_count")).value_or(0);
    a->rows(QString::fromLatin1(c.breakSql).arg(pages));
    EXPECT_THROW(await(f), app::db::DbError);
    EXPECT_EQ(a->engine->lastSyncAt(), cursor);
    EXPECT_TRUE(a->console.filter(QStringLiteral("跳过无法应用的记录")).isEmpty()) << a->console.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(a->count(QStringLiteral("SELECT count(*) FROM tasks WHERE id LIKE 'r%1-%'").arg(round)), 1000);

    a->rows(QString::fromLatin1(c.mendSql));
    a->sync();
    EXPECT_EQ(a->count(QStringLiteral("SELECT count(*) FROM tasks WHERE id LIKE 'r%1-%'").arg(round)), 1000);
    EXPECT_EQ(a->engine->lastSyncAt(), kT0 + 10 * (round + 1) - 1);
    ++round;
  }
}

// A pull applied in several batches reaches the documents view once, at its end, with
// every pulled row, and the database announces the changed tables once.
TEST_F(EngineTest, PullAppliedInBatchesReloadsTheDocumentViewOnce) {
  auto a = makeDevice(QStringLiteral("a"));
  a->sync();
  serverClock.advanceMs(10'000);
  constexpr int kDocs = 3 * SyncEngine::kApplyChunk + 50;  // four batches of documents
  server.putRecord(kEmail, Json{{"entity_type", "doc_category"}, {"entity_id", "dc-pulled"}, {"updated_at", kT0},
                                {"deleted_at", nullptr}, {"entity_data", {{"name", "拉取的分类"}, {"sort", 5}}}});
  for (int i = 0; i < kDocs; ++i) {
    server.putRecord(kEmail, Json{{"entity_type", "document"},
                                  {"entity_id", "doc" + std::to_string(i)},
                                  {"updated_at", kT0},
                                  {"deleted_at", nullptr},
                                  {"entity_data", {{"title", "文档"}, {"category_id", "dc-pulled"}, {"detail", "[]"}}}});
  }
  app::docs::DocumentDao dao(a->db);
  QObject view;
  std::vector<size_t> docLoads;
  std::vector<QStringList> categoryLoads;
  QList<QStringList> announced;
  QObject::connect(a->db.get(), &app::db::AppDatabase::tablesChanged, &view,
                   [&](const QStringList& tables) { announced << tables; });
  auto docs = dao.watchDocuments(&view, [&](const std::vector<app::db::Document>& rows) { docLoads.push_back(rows.size()); });
  auto categories = dao.watchDocCategories(&view, [&](const std::vector<app::db::DocCategory>& rows) {
    QStringList ids;
    for (const auto& c : rows) ids << c.id;
    categoryLoads.push_back(ids);
  });
  ASSERT_TRUE(testutil::waitUntil([&] { return docLoads.size() == 1 && categoryLoads.size() == 1; }));

  a->sync();
  ASSERT_TRUE(testutil::waitUntil([&] { return docLoads.size() >= 2 && categoryLoads.size() >= 2; }));
  // A reload still on its way would arrive behind these round trips.
  for (int i = 0; i < 3; ++i) {
    a->rows(QStringLiteral("SELECT 1"));
    QCoreApplication::processEvents();
  }
  ASSERT_EQ(docLoads.size(), 2u);
  EXPECT_EQ(docLoads[1], docLoads[0] + size_t(kDocs));
  ASSERT_EQ(categoryLoads.size(), 2u);
  EXPECT_FALSE(categoryLoads[0].contains(QStringLiteral("dc-pulled")));
  EXPECT_TRUE(categoryLoads[1].contains(QStringLiteral("dc-pulled")));
  ASSERT_EQ(std::count_if(announced.begin(), announced.end(),
                          [](const QStringList& t) { return t.contains(QStringLiteral("documents")); }),
            1);
  EXPECT_TRUE(announced.back().contains(QStringLiteral("doc_categories")));

  // Changes made after the pull are announced again as usual.
  a->exec(QStringLiteral("UPDATE documents SET title = 'x' WHERE id = 'doc0'"));
  EXPECT_TRUE(testutil::waitUntil([&] { return docLoads.size() == 3; }));
}

// 100,000 records in one answer (no paging in the protocol) all arrive.
TEST_F(EngineTest, HundredThousandRecordsInOnePull) {
  for (int i = 0; i < 100'000; ++i) {
    server.putRecord(kEmail, Json{{"entity_type", "phrase"}, {"entity_id", "p" + std::to_string(i)}, {"updated_at", kT0},
                                  {"deleted_at", nullptr}, {"entity_data", {{"content", "x"}}}});
  }
  auto a = makeDevice(QStringLiteral("a"));
  a->sync(540000);
  EXPECT_EQ(a->count(QStringLiteral("SELECT count(*) FROM phrases")), 100'000);
  EXPECT_EQ(a->engine->lastSyncAt(), kT0 - 1);
  EXPECT_EQ(a->pending(), 0);
}

// Pull-all and pull answers are read as streams: answers many times the answer cap
// sync, a record of the wrong shape in the middle is skipped alone, and the cap still
// holds for every other answer.
TEST_F(EngineTest, StreamedAnswersBeyondTheCap) {
  auto a = makeDevice(QStringLiteral("a"));
  app::api::ApiClientOptions o = a->client->options();
  o.maxAnswerBytes = 64 * 1024;
  a->client = std::make_unique<app::api::ApiClient>(a->tokens, a->fingerprint, o);
  a->makeEngine();
  const std::string detail = "[{\"insert\":\"" + std::string(400, 'd') + "\\n\"}]";
  const auto put = [&](const QString& prefix, int n) {
    for (int i = 0; i < n; ++i) {
      Json data{{"title", "t"}, {"category_id", "c"}, {"detail", detail}};
      if (i == n / 2) data["priority"] = "high";
      server.putRecord(kEmail, Json{{"entity_type", i == n / 3 ? "widget" : "task"},
                                    {"entity_id", (prefix + QString::number(i)).toStdString()},
                                    {"updated_at", kT0},
                                    {"deleted_at", nullptr},
                                    {"entity_data", data}});
    }
  };
  put(QStringLiteral("f"), 3000);
  server.putRecord(kEmail, Json{{"entity_type", "category"}, {"entity_id", "c"}, {"updated_at", kT0},
                                {"deleted_at", nullptr}, {"entity_data", {{"name", "c"}, {"sort", 1}}}});
  a->sync();
  EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all")), 1);
  EXPECT_EQ(a->count(QStringLiteral("SELECT count(*) FROM tasks WHERE id LIKE 'f%' AND category_id = 'c'")), 2998);
  EXPECT_EQ(a->console.filter(QStringLiteral("id=f1500")).size(), 1);
  EXPECT_EQ(a->engine->lastSyncAt(), kT0 - 1);

  serverClock.advanceMs(10'000);
  put(QStringLiteral("p"), 3000);
  a->sync();
  EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull")), 1);
  EXPECT_EQ(a->count(QStringLiteral("SELECT count(*) FROM tasks WHERE id LIKE 'p%'")), 2998);
  EXPECT_EQ(a->engine->lastSyncAt(), kT0 + 10 - 1);
  EXPECT_EQ(a->pending(), 0);

  // any other answer past the cap is refused
  fakeapi::Fault big;
  big.status = 200;
  big.body = QByteArray("{\"x\":\"") + QByteArray(100 * 1024, 'x') + "\"}";
  server.setFault(QStringLiteral("GET"), QStringLiteral("/api/v1/user/profile"), big);
  EXPECT_THROW(await(a->client->profile()), app::api::ApiFormatError);
  // a single record past it is skipped alone (logged with its id); the pull succeeds
  serverClock.advanceMs(10'000);
  server.putRecord(kEmail, Json{{"entity_type", "task"}, {"entity_id", "huge"}, {"updated_at", kT0},
                                {"deleted_at", nullptr},
                                {"entity_data", {{"title", std::string(100 * 1024, 'h')}}}});
  a->sync();
  EXPECT_EQ(a->console.filter(QStringLiteral("跳过无法应用的记录 type=task id=huge")).size(), 1);
  EXPECT_EQ(a->count(QStringLiteral("SELECT count(*) FROM tasks WHERE id = 'huge'")), 0);
}

// A streamed pull-all whose middle holds a record that is not JSON and one that is not
// an object: each is logged and skipped alone, every other record is applied and the
// cursor moves.
TEST_F(EngineTest, MalformedRecordsInTheMiddleOfAStreamedPullAll) {
  QByteArray body = "{\"server_time\":" + QByteArray::number(kT0) + ",\"entities\":[";
  const auto task = [](int i) {
    return QByteArray::fromStdString(Json{{"entity_type", "task"},
                                          {"entity_id", "m" + std::to_string(i)},
                                          {"updated_at", kT0},
                                          {"deleted_at", nullptr},
                                          {"server_updated_at", kT0 - 5},
                                          {"entity_data", {{"title", "t ] } \" ["}, {"category_id", "sys_default"}}}}
                                         .dump());
  };
  for (int i = 0; i < 2000; ++i) body += task(i) + ',';
  body += R"({"entity_type":"task","entity_id":"broken","entity_data":{"title":},"x":[1,2]},)";
  body += "5,";
  for (int i = 2000; i < 4000; ++i) body += task(i) + (i + 1 < 4000 ? "," : "");
  body += "]}";
  server.setHandler(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all"), [body](const fakeapi::HttpRequest&) {
    fakeapi::HttpResponse r;
    r.setHeader("Content-Type", "application/json");
    r.body = body;
    return r;
  });
  auto a = makeDevice(QStringLiteral("a"));
  a->sync();
  EXPECT_EQ(a->count(QStringLiteral("SELECT count(*) FROM tasks WHERE id LIKE 'm%'")), 4000);
  EXPECT_EQ(a->count(QStringLiteral("SELECT count(*) FROM tasks WHERE id = 'broken'")), 0);
  EXPECT_EQ(a->console.filter(QStringLiteral("跳过无法应用的记录 (not JSON)")).size(), 1);
  EXPECT_EQ(a->console.filter(QStringLiteral("跳过无法应用的记录 (not an object)")).size(), 1);
  EXPECT_EQ(a->engine->lastSyncAt(), kT0 - 6);
}

// The process's resident memory in kB: "VmRSS:" now, "VmHWM:" its peak.
int64_t residentKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

// An answer of millions of elements that are not records (two bytes each on the wire):
// each is counted and skipped, the first few are described, the apply ends with the
// count, and nothing is kept per element, so memory stays flat; the record among them
// is applied and the cursor moves.
TEST_F(EngineTest, MillionsOfSkippedElementsKeepMemoryFlat) {
  constexpr int kElements = 5'000'000;
  QByteArray body = "{\"server_time\":" + QByteArray::number(kT0) + ",\"entities\":[";
  body.reserve(body.size() + 2 * kElements + 512);
  for (int i = 0; i < kElements; ++i) body += "0,";
  body += QByteArray::fromStdString(Json{{"entity_type", "phrase"},
                                         {"entity_id", "kept"},
                                         {"updated_at", kT0},
                                         {"deleted_at", nullptr},
                                         {"server_updated_at", kT0 - 5},
                                         {"entity_data", {{"content", "x"}}}}
                                        .dump()) +
          "]}";
  server.setHandler(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all"), [body](const fakeapi::HttpRequest&) {
    fakeapi::HttpResponse r;
    r.setHeader("Content-Type", "application/json");
    r.body = body;
    return r;
  });
  auto a = makeDevice(QStringLiteral("a"));
  const int64_t before = residentKb("VmRSS:");
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;  // the peak starts from now
  clear.close();
  a->sync();
  EXPECT_EQ(a->count(QStringLiteral("SELECT count(*) FROM phrases WHERE id = 'kept'")), 1);
  EXPECT_EQ(a->engine->lastSyncAt(), kT0 - 6);
  EXPECT_TRUE(testutil::waitUntil([&] {
    return a->console.filter(QStringLiteral("跳过无法应用的记录 (not an object)")).size() == SyncEngine::kLoggedSkips;
  }));
  EXPECT_EQ(a->console.filter(QStringLiteral("[sync] 共跳过 %1 条无法应用的记录").arg(kElements)).size(), 1)
      << a->console.mid(0, 40).join(QLatin1Char('\n')).toStdString();
  EXPECT_LE(a->console.size(), SyncEngine::kLoggedSkips + 10);
  // Kept per element, they took 24 bytes each (120 MB here) and more while the list grew.
  if (peakReset && before > 0) {
    const int64_t peakMb = (residentKb("VmHWM:") - before) / 1024;
    EXPECT_LT(peakMb, 40) << "the pull's peak rose by " << peakMb << " MB";
  }
}

// A record longer than the record bound and one nested too deeply, between sound ones:
// each is logged with its id and skipped, the others are applied and the cursor moves
// past all of them, in the incremental pull as in the full reconcile.
TEST_F(EngineTest, OversizedAndTooDeepRecordsAreSkipped) {
  auto a = makeDevice(QStringLiteral("a"));
  a->sync();
  const auto task = [&](const std::string& id, Json data) {
    data["category_id"] = "sys_default";
    server.putRecord(kEmail, Json{{"entity_type", "task"}, {"entity_id", id}, {"updated_at", kT0},
                                  {"deleted_at", nullptr}, {"entity_data", data}});
  };
  Json deep = Json::array();
  for (int i = 0; i < 300; ++i) deep = Json::array({deep});
  serverClock.advanceMs(10'000);
  task("v1", {{"title", "t"}});
  serverClock.advanceMs(10'000);
  task("big", {{"title", std::string(40 * 1000 * 1000, 'b')}});
  task("deep", {{"title", "t"}, {"tags", deep}});
  serverClock.advanceMs(10'000);
  task("v2", {{"title", "t"}});

  auto b = makeDevice(QStringLiteral("b"));
  for (Device* d : {a.get(), b.get()}) {
    SCOPED_TRACE(d == a.get() ? "pull" : "pull-all");
    d->sync();
    EXPECT_EQ(d->count(QStringLiteral("SELECT count(*) FROM tasks WHERE id IN ('v1', 'v2')")), 2);
    EXPECT_EQ(d->count(QStringLiteral("SELECT count(*) FROM tasks WHERE id IN ('big', 'deep')")), 0);
    EXPECT_EQ(d->console.filter(QStringLiteral("跳过无法应用的记录 type=task id=big")).size(), 1)
        << d->console.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(d->console.filter(QStringLiteral("跳过无法应用的记录 type=task id=deep: nested too deeply")).size(), 1);
    EXPECT_EQ(d->engine->lastSyncAt(), kT0 + 30 - 1);
  }
}

// A server that streams records without end: the pull ends within its whole-exchange
// bounds (length, time), or at once when the spool's disk runs low. The cycle ends as
// failed with the reason said, the spool is gone, the service is free again and the
// next manual sync, against a sound server, succeeds.
TEST_F(EngineTest, EndlessPullsEndWithinTheirBounds) {
  struct Case {
    const char* name;
    const char* path;  // the endpoint that streams without end
    int everyMs;       // one record per this many ms; 0: as fast as the client reads
    qint64 maxStreamBytes;
    int streamTimeoutMs;
    bool diskLow;
    const char* error;  // in the cycle's error
  };
  const app::api::ApiClientOptions defaults;
  const Case cases[] = {
      {"length", "/api/v1/sync/pull-all", 0, 4 * 1024 * 1024, defaults.streamTimeoutMs, false,
       "answer larger than 4194304 bytes"},
      {"time, a record now and then", "/api/v1/sync/pull", 20, defaults.maxStreamBytes, 1500, false, "连接服务器失败"},
      {"disk running low", "/api/v1/sync/pull-all", 0, defaults.maxStreamBytes, defaults.streamTimeoutMs, true,
       "too little free space"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = makeDevice(QStringLiteral("dev%1").arg(round));
    app::api::ApiClientOptions o = a->client->options();
    o.maxStreamBytes = c.maxStreamBytes;
    o.streamTimeoutMs = c.streamTimeoutMs;
    a->client = std::make_unique<app::api::ApiClient>(a->tokens, a->fingerprint, o);
    auto low = std::make_shared<bool>(c.diskLow);
    a->freeSpace = [low](const QString&) -> qint64 { return *low ? qint64(100) << 20 : qint64(100) << 30; };
    a->makeEngine();
    if (QString::fromLatin1(c.path).endsWith(QLatin1String("/pull"))) a->sync();  // the next one pulls

    fakeapi::Fault endless;
    endless.status = 200;
    endless.body = QByteArray::fromStdString(Json{{"entity_type", "phrase"}, {"entity_id", "e"}, {"updated_at", kT0},
                                                  {"deleted_at", nullptr}, {"server_updated_at", kT0},
                                                  {"entity_data", {{"content", "x"}}}}
                                                 .dump()) +
                   ',';
    endless.endlessChunked = true;
    endless.endlessPrefix = "{\"server_time\":" + QByteArray::number(kT0) + ",\"entities\":[";
    endless.endlessEveryMs = c.everyMs;
    server.setFault(QStringLiteral("GET"), QString::fromLatin1(c.path), endless);
    auto service = std::make_shared<app::sync::SyncService>(a->engine, nullptr, app::sync::SyncHooks{}, &clock,
                                                            [&a](const QString& line) { a->console << line; });
    EXPECT_FALSE(await(service->sync(), 120'000));
    EXPECT_FALSE(service->busy());
    EXPECT_TRUE(service->lastError().contains(QString::fromUtf8(c.error))) << service->lastError().toStdString();
    EXPECT_EQ(a->console.filter(QStringLiteral("[sync] 同步异常")).size(), 1);
    EXPECT_TRUE(testutil::waitUntil([&] {
      return QDir(dir.path()).entryList({QStringLiteral(".sync-inbox-*")}, QDir::Dirs | QDir::Hidden).isEmpty();
    }));

    server.clearFaults();
    *low = false;
    serverClock.advanceMs(10'000);
    server.putRecord(kEmail, Json{{"entity_type", "phrase"}, {"entity_id", "after" + std::to_string(round)},
                                  {"updated_at", kT0}, {"deleted_at", nullptr}, {"entity_data", {{"content", "x"}}}});
    EXPECT_TRUE(await(service->sync(), 120'000)) << service->lastError().toStdString();
    EXPECT_EQ(a->count(QStringLiteral("SELECT count(*) FROM phrases WHERE id = 'after%1'").arg(round)), 1);
    ++round;
  }
}

// Spool folders a crash left behind: those of the same database go as soon as its next
// pull starts, those of another database once they are a day old (a fresh one may be
// in use). Spool files are the user's alone.
TEST_F(EngineTest, LeftoverSpoolsAreRemoved) {
  auto a = makeDevice(QStringLiteral("a"));
  QDir folder(dir.path());
  ASSERT_TRUE(folder.mkpath(QStringLiteral(".sync-inbox-old/x")));
  ASSERT_TRUE(folder.mkpath(QStringLiteral(".sync-inbox-new")));
  const QString old = dir.filePath(QStringLiteral(".sync-inbox-old"));
  const utimbuf twoDaysAgo{std::time(nullptr) - 2 * 86'400, std::time(nullptr) - 2 * 86'400};
  ASSERT_EQ(::utime(old.toLocal8Bit().constData(), &twoDaysAgo), 0);
  // A pull of this database that never ended (its process was killed): its folder
  // stays, files and all.
  const auto spools = [&] { return folder.entryList({QStringLiteral(".sync-inbox-*")}, QDir::Dirs | QDir::Hidden); };
  const QStringList before = spools();
  app::sync::PullInboxOptions o;
  o.folder = dir.path();
  o.database = a->db->path();
  o.collectIds = true;
  auto crashed = std::make_unique<app::sync::PullInbox>(o);
  crashed->take(Json{{"entity_type", "phrase"}, {"entity_id", "p"}, {"entity_data", {{"content", "x"}}}}.dump());
  QStringList added = spools();
  for (const QString& d : before) added.removeAll(d);
  ASSERT_EQ(added.size(), 1);
  const QString leftover = dir.filePath(added.first());
  ASSERT_TRUE(testutil::waitUntil([&] { return !QFileInfo::exists(old); }));  // the day-old rule
  struct stat st {};
  ASSERT_EQ(::stat(leftover.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const QStringList files = QDir(leftover).entryList(QDir::Files);
  EXPECT_EQ(files.size(), 10) << files.join(QLatin1Char(' ')).toStdString();
  for (const QString& f : files) {
    ASSERT_EQ(::stat(QDir(leftover).filePath(f).toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString();
  }

  a->sync();
  EXPECT_TRUE(testutil::waitUntil([&] { return !QFileInfo::exists(leftover); }));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral(".sync-inbox-new"))));
  // the cycle's own spool is gone with it
  EXPECT_TRUE(testutil::waitUntil([&] { return spools() == QStringList{QStringLiteral(".sync-inbox-new")}; }))
      << spools().join(QLatin1Char(' ')).toStdString();
  crashed.reset();
}

// The clean-up of leftover spools runs on the worker pool and may start late, when the
// next pull of the same database has made its spool already: that spool stays whole.
TEST(PullInboxSpool, ALateCleanUpSparesTheSpoolOfALaterPull) {
  QTemporaryDir dir;
  app::sync::PullInboxOptions o;
  o.folder = dir.path();
  o.database = dir.filePath(QStringLiteral("a.db"));
  o.collectIds = true;
  // Every worker of the pool busy until released: the clean-ups wait in its queue.
  QThreadPool* pool = QThreadPool::globalInstance();
  const int workers = pool->maxThreadCount();
  QSemaphore started, release;
  for (int i = 0; i < workers; ++i) {
    pool->start([&] {
      started.release();
      release.acquire();
    });
  }
  started.acquire(workers);
  auto earlier = std::make_unique<app::sync::PullInbox>(o);
  earlier.reset();
  app::sync::PullInbox later(o);
  later.take(Json{{"entity_type", "phrase"}, {"entity_id", "p"}, {"entity_data", {{"content", "x"}}}}.dump());
  release.release(workers);
  pool->waitForDone();

  QStringList ids;
  EXPECT_NO_THROW(later.forEachServerId([&](const QString& id) { ids << id; }));
  EXPECT_EQ(ids, QStringList{QStringLiteral("p")});
  size_t phrase = 0;
  while (std::string_view(app::sync::entityTypes()[phrase].name) != "phrase") ++phrase;
  EXPECT_EQ(later.read(phrase, 10).size(), 1u);
}

// A batch read back from the spool ends by the size of its records' text as well as
// by their count, so large documents come a few at a time; every record comes once and
// in order.
TEST(PullInboxRead, BatchesEndByCountOrByTextSize) {
  struct Case {
    std::vector<int> contentSizes;
    size_t max;
    size_t maxBytes;
    std::vector<size_t> batches;
  };
  const std::vector<Case> cases = {
      {{10, 10, 10, 10, 10}, 2, SIZE_MAX, {2, 2, 1}},
      {{1000, 1000, 1000}, 10, 1500, {2, 1}},  // ends after the record that reaches the bound
      {{5000, 10, 10}, 10, 1000, {1, 2}},      // a record larger than the bound comes alone
  };
  size_t phrase = 0;
  while (std::string_view(app::sync::entityTypes()[phrase].name) != "phrase") ++phrase;
  for (const Case& c : cases) {
    QTemporaryDir dir;
    app::sync::PullInboxOptions o;
    o.folder = dir.path();
    app::sync::PullInbox inbox(o);
    for (size_t i = 0; i < c.contentSizes.size(); ++i) {
      inbox.take(Json{{"entity_type", "phrase"}, {"entity_id", "p" + std::to_string(i)},
                      {"entity_data", {{"content", std::string(size_t(c.contentSizes[i]), 'x')}}}}
                     .dump());
    }
    std::vector<size_t> batches;
    std::vector<std::string> ids;
    for (std::vector<Json> b; !(b = inbox.read(phrase, c.max, c.maxBytes)).empty();) {
      batches.push_back(b.size());
      for (const Json& r : b) ids.push_back(r.at("entity_id").get<std::string>());
    }
    EXPECT_EQ(batches, c.batches) << "max " << c.max << ", bytes " << c.maxBytes;
    ASSERT_EQ(ids.size(), c.contentSizes.size());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], "p" + std::to_string(i));
  }
}

// A taker slower than the connection: reading pauses while the backlog is high and
// resumes as it drains; every record arrives once, whole and in order.
TEST_F(EngineTest, SlowTakerPausesTheStream) {
  for (int i = 0; i < 4000; ++i) {
    server.putRecord(kEmail, Json{{"entity_type", "phrase"}, {"entity_id", QStringLiteral("s%1").arg(i, 5, 10, QLatin1Char('0')).toStdString()},
                                  {"updated_at", kT0}, {"deleted_at", nullptr},
                                  {"entity_data", {{"content", std::string(3000, 'c')}}}});
  }
  auto a = makeDevice(QStringLiteral("a"));
  auto ids = std::make_shared<std::vector<std::string>>();
  const Json rest = await(a->client->pullAllStreamed([ids](std::string&& record) {
    const auto r = vorlenta::json::parse(record);
    ids->push_back(r && r->is_object() ? r->value("entity_id", std::string()) : std::string());
    QThread::usleep(300);
  }), 60'000);
  ASSERT_EQ(ids->size(), 4000u);
  for (size_t i = 0; i < ids->size(); ++i) EXPECT_EQ((*ids)[i], QStringLiteral("s%1").arg(int(i), 5, 10, QLatin1Char('0')).toStdString());
  EXPECT_EQ(rest["server_time"], kT0);
  EXPECT_EQ(rest["entities"], Json::array());
}

// R2: failures of pull and pull-all end the run with nothing moved or tombstoned; a
// clean run afterwards converges.
TEST_F(EngineTest, FailingEndpointsLeaveCursorAndRows) {
  auto a = makeDevice(QStringLiteral("a"));
  auto b = makeDevice(QStringLiteral("b"));
  addTask(*a, QStringLiteral("t"), QStringLiteral("sys_default"), std::nullopt);
  a->sync();
  struct Case {
    const char* method;
    const char* path;
    fakeapi::Fault fault;
  };
  fakeapi::Fault e500;
  e500.status = 500;
  fakeapi::Fault html;
  html.status = 200;
  html.body = QByteArray("<html>oops</html>");
  html.contentType = "text/html";
  const Case cases[] = {{"GET", "/api/v1/sync/pull-all", e500}, {"GET", "/api/v1/sync/pull-all", html}};
  for (const Case& c : cases) {
    server.setFault(QString::fromLatin1(c.method), QString::fromLatin1(c.path), c.fault);
    EXPECT_THROW(b->sync(), std::exception);
    EXPECT_EQ(b->engine->lastSyncAt(), 0);
    EXPECT_EQ(b->count(QStringLiteral("SELECT count(*) FROM tasks")), 0);
    server.clearFaults();
  }
  b->sync();
  serverClock.advanceMs(5'000);
  a->exec(QStringLiteral("UPDATE tasks SET title='v2', updated_at=updated_at+1, sync_state=1"));
  a->sync();
  const int64_t cursor = b->engine->lastSyncAt();
  for (const Case& c : {Case{"GET", "/api/v1/sync/pull", e500}, Case{"GET", "/api/v1/sync/pull", html}}) {
    server.setFault(QString::fromLatin1(c.method), QString::fromLatin1(c.path), c.fault);
    EXPECT_THROW(b->sync(), std::exception);
    EXPECT_EQ(b->engine->lastSyncAt(), cursor);
    server.clearFaults();
  }
  b->sync();
  EXPECT_EQ(content(*a), content(*b));
}

// Two devices edit, delete and re-create the same rows and end equal.
TEST_F(EngineTest, TwoDevicesConverge) {
  auto a = makeDevice(QStringLiteral("a"));
  auto b = makeDevice(QStringLiteral("b"));
  addCategory(*a, QStringLiteral("c"));
  addGroup(*a, QStringLiteral("g"), QStringLiteral("c"));
  addTask(*a, QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("g"));
  a->exec(QStringLiteral("INSERT INTO reminders (id,task_id,time,sort,created_at) VALUES ('r','t','08:00',0,1)"));
  a->sync();
  b->sync();
  EXPECT_EQ(b->value<QString>(QStringLiteral("SELECT group_id FROM tasks WHERE id='t'")), QStringLiteral("g"));
  EXPECT_EQ(content(*a), content(*b));

  // both edit t; B sends first, A's later edit wins on the server, B takes it
  auto tick = [&] {
    clock.advanceMs(2'000);
    serverClock.advanceMs(2'000);
  };
  tick();
  b->exec(QStringLiteral("UPDATE tasks SET title='from B', updated_at=?, sync_state=1 WHERE id='t'"), {clock.nowSeconds()});
  tick();
  a->exec(QStringLiteral("UPDATE tasks SET title='from A', updated_at=?, sync_state=1 WHERE id='t'"), {clock.nowSeconds()});
  b->sync();
  a->sync();  // A's pending edit is not overwritten by B's pulled version
  b->sync();
  EXPECT_EQ(b->value<QString>(QStringLiteral("SELECT title FROM tasks WHERE id='t'")), QStringLiteral("from A"));
  EXPECT_EQ(content(*a), content(*b));

  // B deletes the group and its task; A receives the tombstones
  tick();
  b->exec(QStringLiteral("UPDATE tasks SET deleted_at=?, updated_at=?, sync_state=1 WHERE id='t'"),
          {clock.nowSeconds(), clock.nowSeconds()});
  b->exec(QStringLiteral("UPDATE groups SET deleted_at=?, updated_at=?, sync_state=1 WHERE id='g'"),
          {clock.nowSeconds(), clock.nowSeconds()});
  b->sync();
  a->sync();
  EXPECT_TRUE(a->value<int64_t>(QStringLiteral("SELECT deleted_at FROM tasks WHERE id='t'")).has_value());
  EXPECT_EQ(a->count(QStringLiteral("SELECT count(*) FROM reminders")), 0);
  EXPECT_EQ(content(*a), content(*b));

  // A re-creates the task under the same id; B gets it back
  tick();
  a->exec(QStringLiteral("UPDATE tasks SET deleted_at=NULL, group_id=NULL, title='again', updated_at=?, sync_state=1 "
                         "WHERE id='t'"),
          {clock.nowSeconds()});
  a->sync();
  b->sync();
  EXPECT_EQ(b->value<QString>(QStringLiteral("SELECT title FROM tasks WHERE id='t' AND deleted_at IS NULL")),
            QStringLiteral("again"));
  EXPECT_EQ(content(*a), content(*b));
  EXPECT_EQ(a->pending() + b->pending(), 0);
}

// The order a drag gives the recent phrases is kept in their last-use times, written like
// every other edit, so a sync carries it: the other device lists the dragged order.
TEST_F(EngineTest, RecentPhraseOrderReachesTheOtherDevice) {
  auto a = makeDevice(QStringLiteral("a"));
  auto b = makeDevice(QStringLiteral("b"));
  auto tick = [&] {
    clock.advanceMs(2'000);
    serverClock.advanceMs(2'000);
  };
  auto onDevice = [&](Device& d, auto fn) {
    const int64_t now = clock.nowSeconds();
    return d.db->runSync([&](Executor& x) {
      app::phrase::PhraseStore s(x, now);
      return fn(s);
    });
  };
  // The recent view sorted by hand: by last use, newest first.
  auto recentOrder = [&](Device& d) {
    app::phrase::PhraseFilterInput in;
    in.categories = onDevice(d, [](app::phrase::PhraseStore& s) { return s.liveCategories(); });
    in.phrases = onDevice(d, [](app::phrase::PhraseStore& s) { return s.livePhrases(); });
    in.selectedCategory = QString::fromLatin1(app::phrase::kVirtualRecent);
    in.sortBy = app::phrase::PhraseSortBy::manual;
    QStringList names;
    for (const auto& p : app::phrase::filteredPhrases(in)) names << p.content;
    return names;
  };
  QHash<QString, QString> ids;
  for (const char* name : {"ONE", "TWO", "THREE", "FOUR"}) {
    tick();
    const QString content = QString::fromLatin1(name);
    ids.insert(content, onDevice(*a, [&](app::phrase::PhraseStore& s) {
                 app::phrase::NewPhrase p;
                 p.content = content;
                 const QString id = s.insertPhrase(p).id;
                 s.incrementUseCount(id);
                 return id;
               }));
  }
  a->sync();
  b->sync();
  const QStringList used{"FOUR", "THREE", "TWO", "ONE"};
  ASSERT_EQ(recentOrder(*b), used);

  tick();
  const QStringList dragged{"TWO", "FOUR", "ONE", "THREE"};
  onDevice(*a, [&](app::phrase::PhraseStore& s) {
    QStringList order;
    for (const QString& name : dragged) order << ids.value(name);
    s.reorderRecentPhrases(order);
    return 0;
  });
  EXPECT_EQ(recentOrder(*a), dragged);
  tick();
  a->sync();
  b->sync();
  EXPECT_EQ(recentOrder(*b), dragged);
  EXPECT_EQ(a->pending() + b->pending(), 0);
}

// A logout while a run waits for its push answer ends the run as well, also when the
// same account logs in again before the answer: the run's login has ended.
TEST_F(EngineTest, LogoutStopsTheRun) {
  struct Case {
    const char* name;
    bool loginAgain;
  };
  const Case cases[] = {{"logout", false}, {"logout and the same account again", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = makeDevice(QStringLiteral("logout%1").arg(++n));
    addTask(*a, QStringLiteral("t%1").arg(n), QStringLiteral("sys_default"), std::nullopt);
    server.clearJournal();
    fakeapi::Fault held;
    held.hold = true;
    held.times = 1;
    server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push"), held);
    auto f = a->engine->sync();
    ASSERT_TRUE(testutil::waitUntil([&] { return server.heldCount() == 1; }));
    await(a->client->logout());
    if (c.loginAgain) a->login(server);
    server.releaseHeld();
    EXPECT_THROW(await(f), app::sync::SyncAbortedError);
    EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all")), 0);
    EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull")), 0);
    server.clearFaults();
  }
}

// R11: the login changes while a run waits for its push answer: the run stops, and
// nothing of the first account reaches the second one.
TEST_F(EngineTest, LoginChangeStopsTheRun) {
  server.addUser(QStringLiteral("other@example.com"), QStringLiteral("secret-2"));
  auto a = makeDevice(QStringLiteral("a"));
  addTask(*a, QStringLiteral("t"), QStringLiteral("sys_default"), std::nullopt);
  fakeapi::Fault slow;
  slow.delayBeforeHeadersMs = 1000;
  slow.times = 1;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push"), slow);
  auto f = a->engine->sync();
  ASSERT_TRUE(testutil::waitUntil([&] { return server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push")) == 1; }));
  a->login(server, QStringLiteral("other@example.com"));
  ASSERT_FALSE(f.isFinished());
  EXPECT_THROW(await(f), app::sync::SyncAbortedError);
  EXPECT_TRUE(server.records(QStringLiteral("other@example.com")).isEmpty());
  EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all")), 0);
}

// The server sends the doc groups of one answer in its own order (here: by id), which
// may put a child before its parent. Every row still gets its parent, for any order
// and depth, in a first full sync and in an incremental pull; and a later edit of a
// row pushes it with its parent, so no device loses the tree.
TEST_F(EngineTest, DocGroupTreesArriveWholeInAnyOrder) {
  struct Row {
    const char* id;
    const char* parent;  // nullptr: a root
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;  // in the server's order
  };
  const Case cases[] = {
      {"child before its parent", {{"a1", "a2"}, {"a2", nullptr}}},
      {"parent before its child", {{"b1", nullptr}, {"b2", "b1"}}},
      {"three levels, deepest first", {{"c1", "c2"}, {"c2", "c3"}, {"c3", nullptr}}},
      {"three levels, the root between", {{"d1", "d3"}, {"d2", nullptr}, {"d3", "d2"}}},
  };
  auto a = makeDevice(QStringLiteral("a"));
  a->sync();
  auto pulling = makeDevice(QStringLiteral("pulling"));
  pulling->sync();  // from now on it takes the incremental pull
  auto parents = [](Device& d, const Case& c) {
    QStringList out;
    for (const Row& r : c.rows) {
      out << QString::fromLatin1(r.id) + QLatin1Char('>') +
                 d.value<QString>(QStringLiteral("SELECT ifnull(parent_id,'-')||'/'||sync_state FROM doc_groups "
                                                 "WHERE id=?"),
                                  {QString::fromLatin1(r.id)})
                     .value_or(QStringLiteral("missing"));
    }
    return out.join(QLatin1Char(' '));
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made on A (parents first, as the references demand), then pushed.
    for (const Row& r : c.rows) {
      a->exec(QStringLiteral("INSERT INTO doc_groups (id,parent_id,category_id,name,sort,created_at,updated_at,"
                             "sync_state) VALUES (?,NULL,'doc_sys_default',?,1,?,?,1)"),
              {QString::fromLatin1(r.id), QString::fromLatin1(r.id), kT0, kT0});
    }
    for (const Row& r : c.rows) {
      if (r.parent)
        a->exec(QStringLiteral("UPDATE doc_groups SET parent_id=? WHERE id=?"),
                {QString::fromLatin1(r.parent), QString::fromLatin1(r.id)});
    }
    a->sync();
    const QString expected = parents(*a, c);

    auto fresh = makeDevice(QStringLiteral("fresh%1").arg(++n));
    fresh->sync();  // the first full sync
    EXPECT_EQ(parents(*fresh, c), expected) << "full sync";
    pulling->sync();
    EXPECT_EQ(parents(*pulling, c), expected) << "incremental pull";

    // The first row edited on the fresh device goes back with its parent.
    fresh->exec(QStringLiteral("UPDATE doc_groups SET name='renamed', updated_at=?, sync_state=1 WHERE id=?"),
                {kT0 + 100, QString::fromLatin1(c.rows.front().id)});
    fresh->sync();
    a->sync();
    pulling->sync();
    EXPECT_EQ(parents(*a, c), expected) << "after the edit, on the device that made the tree";
    EXPECT_EQ(parents(*pulling, c), expected) << "after the edit, on the pulling device";
    EXPECT_EQ(a->value<QString>(QStringLiteral("SELECT name FROM doc_groups WHERE id=?"),
                                {QString::fromLatin1(c.rows.front().id)}),
              QStringLiteral("renamed"));
  }
}

// R5: all access tokens expire before a run: one renewal, and the run succeeds.
TEST_F(EngineTest, ExpiredTokensAreRenewedOnce) {
  auto a = makeDevice(QStringLiteral("a"));
  addTask(*a, QStringLiteral("t"), QStringLiteral("sys_default"), std::nullopt);
  server.expireAllAccessTokens();
  a->sync();
  EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/refresh")), 1);
  EXPECT_EQ(a->pending(), 0);
}

}  // namespace
}  // namespace synctest
