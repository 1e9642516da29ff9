// Usage events: the buffer, batches, failures, restarts and the run bookkeeping.
#include <QTemporaryDir>

#include "account_test_env.h"
#include "app/core/account/usage_reporter.h"
#include "app/core/api/app_token_backends.h"
#include "app/core/database/open_database.h"
#include "app/core/foundation/shared_preferences.h"

namespace accounttest {
namespace {

using app::account::UsageReporter;

class UsageReporterTest : public HttpsApiTest {
 protected:
  void SetUp() override {
    HttpsApiTest::SetUp();
    reporter = std::make_unique<UsageReporter>(prefs, clock, client.get());
  }

  // The event ids of every batch the server received, in order.
  QList<QStringList> receivedBatches() {
    QList<QStringList> out;
    for (const Json& payload : server.statsPayloads()) {
      QStringList ids;
      for (const Json& e : payload["events"]) ids << QString::fromStdString(e["event_id"].get<std::string>());
      out << ids;
    }
    return out;
  }
  static QStringList idsOf(const std::vector<Json>& events) {
    QStringList ids;
    for (const Json& e : events) ids << QString::fromStdString(e["event_id"].get<std::string>());
    return ids;
  }
  void reportMany(int n) {
    for (int i = 0; i < n; ++i) reporter->report(QStringLiteral("task_create"));
  }
  // Answers the statistics route: the n-th call (from 1) with `status(n)`.
  void answerStats(std::function<int(int)> status) {
    statsStatus = std::move(status);
    statsCalls = 0;
    if (handlerSet) return;
    handlerSet = true;
    server.setHandler(QStringLiteral("POST"), QStringLiteral("/api/v1/stats/events"), [this](const fakeapi::HttpRequest& req) {
      fakeapi::HttpResponse r;
      r.setHeader("Content-Type", "application/json");
      r.status = statsStatus(++statsCalls);
      if (r.status == 200) sent << *vorlenta::json::parse(req.body.toStdString());
      r.body = r.status == 200 ? "{}" : R"({"error":"injected failure"})";
      return r;
    });
  }

  std::unique_ptr<UsageReporter> reporter;
  QList<Json> sent;
  std::function<int(int)> statsStatus;
  int statsCalls = 0;
  bool handlerSet = false;
};

TEST_F(UsageReporterTest, EventShapeAndBatchesOf50) {
  clock.setMs(1'700'000'123'000);
  reportMany(120);
  const Json& e = reporter->events().front();
  std::vector<std::string> members;
  for (auto it = e.begin(); it != e.end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"event_id", "event_type", "event_data", "client_version", "os_platform",
                                               "created_at"}));
  EXPECT_EQ(e["os_platform"], "linux");
  EXPECT_EQ(e["created_at"], 1'700'000'123);
  EXPECT_TRUE(e["event_data"].is_null());
  EXPECT_EQ(e["event_id"].get<std::string>().size(), 36u);

  await(reporter->flush());
  const auto batches = receivedBatches();
  ASSERT_EQ(batches.size(), 3);
  EXPECT_EQ(batches[0].size(), 50);
  EXPECT_EQ(batches[1].size(), 50);
  EXPECT_EQ(batches[2].size(), 20);
  EXPECT_TRUE(reporter->events().empty());
  EXPECT_EQ(prefs.getString(QStringLiteral("vorlenta_usage_buffer")), QStringLiteral("[]"));
  EXPECT_EQ(server.statsPayloads()[0]["device_id"].is_string(), true);
}

TEST_F(UsageReporterTest, TheBufferKeepsTheNewest500) {
  reportMany(500);
  const QString oldest = idsOf(reporter->events()).first();
  const QString second = idsOf(reporter->events()).at(1);
  reporter->report(QStringLiteral("doc_create"));
  ASSERT_EQ(reporter->events().size(), 500u);
  EXPECT_FALSE(idsOf(reporter->events()).contains(oldest));
  EXPECT_EQ(idsOf(reporter->events()).first(), second);
  EXPECT_EQ(reporter->events().back()["event_type"], "doc_create");
}

// A failed batch keeps its events, in memory and in the preferences, and a restarted
// reporter over the same preference file sends them.
TEST_F(UsageReporterTest, EventsSurviveAFailedFlushAndARestart) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("shared_preferences.json"));
  QStringList expectedLeft;
  {
    auto store = app::SharedPreferences::load(file);
    app::api::SharedPreferencesBackend backend(*store);
    UsageReporter r(backend, clock, client.get());
    for (int i = 0; i < 120; ++i) r.report(QStringLiteral("phrase_create"));
    expectedLeft = idsOf(r.events()).mid(50);
    answerStats([](int n) { return n == 1 ? 200 : 500; });
    await(r.flush());
    EXPECT_EQ(idsOf(r.events()), expectedLeft);
    EXPECT_FALSE(r.flushing());
    store->waitForPendingWrites();
  }
  auto store = app::SharedPreferences::load(file);
  app::api::SharedPreferencesBackend backend(*store);
  UsageReporter restarted(backend, clock, client.get());
  sent.clear();
  answerStats([](int) { return 200; });
  await(restarted.flush());
  QStringList delivered;
  for (const Json& payload : sent)
    for (const Json& e : payload["events"]) delivered << QString::fromStdString(e["event_id"].get<std::string>());
  EXPECT_EQ(delivered, expectedLeft);
  EXPECT_TRUE(restarted.events().empty());
}

// A stored buffer whose events lack an id (or share one) is sent once and then leaves
// the buffer; each event goes out with an id of its own, as its first member.
TEST_F(UsageReporterTest, StoredEventsWithoutOwnIdsAreSentOnce) {
  const Json stored = Json::array({
      Json{{"event_type", "install"}, {"event_data", nullptr}, {"created_at", 1}},
      Json{{"event_type", "login"}, {"event_data", nullptr}, {"created_at", 2}},
      Json{{"event_id", "same"}, {"event_type", "doc_create"}, {"created_at", 3}},
      Json{{"event_id", "same"}, {"event_type", "phrase_create"}, {"created_at", 4}},
      Json{{"event_id", 7}, {"event_type", "task_create"}, {"created_at", 5}},
      Json{{"event_id", ""}, {"event_type", "group_create"}, {"created_at", 6}},
  });
  prefs.setString(QStringLiteral("vorlenta_usage_buffer"), QString::fromStdString(stored.dump()));
  // The server accepts three batches at most: a flush that sends the same events again
  // and again is stopped there instead of running on for ever.
  answerStats([](int n) { return n <= 3 ? 200 : 500; });
  await(reporter->flush());
  ASSERT_EQ(sent.size(), 1);
  const Json& events = sent[0]["events"];
  ASSERT_EQ(events.size(), stored.size());
  QSet<QString> ids;
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].begin().key(), "event_id");
    ASSERT_TRUE(events[i]["event_id"].is_string());
    ids.insert(QString::fromStdString(events[i]["event_id"].get<std::string>()));
    EXPECT_EQ(events[i]["created_at"], int(i) + 1);  // order and content kept
  }
  EXPECT_EQ(ids.size(), int(stored.size()));
  EXPECT_TRUE(ids.contains(QStringLiteral("same")));
  EXPECT_TRUE(reporter->events().empty());
  EXPECT_EQ(prefs.getString(QStringLiteral("vorlenta_usage_buffer")), QStringLiteral("[]"));
  await(reporter->flush());
  EXPECT_EQ(statsCalls, 1);
}

// Events recorded while a batch is on its way (pushing the oldest, in-flight ones out
// of the full buffer) are never taken for sent ones.
TEST_F(UsageReporterTest, ReportsDuringAFlushAreNotLost) {
  reportMany(500);
  const QStringList before = idsOf(reporter->events());
  fakeapi::Fault slow;
  slow.delayBeforeHeadersMs = 300;
  slow.times = 1;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/stats/events"), slow);
  answerStats([](int n) { return n == 1 ? 200 : 500; });

  QFuture<void> f = reporter->flush();
  EXPECT_TRUE(reporter->flushing());
  EXPECT_TRUE(reporter->flush().isFinished());  // single flight
  for (int i = 0; i < 10; ++i) reporter->report(QStringLiteral("group_create"));
  const QStringList added = idsOf(reporter->events()).mid(490);
  await(f);

  const QStringList left = idsOf(reporter->events());
  // Sent: the first 50; dropped unsent: none but the 10 oldest (which were in flight).
  QStringList expected = before.mid(50) + added;
  EXPECT_EQ(left, expected);
}

TEST_F(UsageReporterTest, RunStartAndExit) {
  // A run that ended without its exit bookkeeping left its start behind.
  (void)prefs.setInt(QStringLiteral("vorlenta_session_start"), 1'699'999'000);
  clock.setMs(1'700'000'000'000);
  await(reporter->onAppStart());
  EXPECT_EQ(prefs.getInt(QStringLiteral("vorlenta_session_start")), 1'700'000'000);
  EXPECT_EQ(prefs.getBool(QStringLiteral("vorlenta_installed")), true);
  ASSERT_EQ(server.statsPayloads().size(), 1);
  const Json events = server.statsPayloads()[0]["events"];
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event_type"], "install");  // and no duration of the stale run

  clock.advanceMs(90'000);
  await(reporter->onAppClose());
  EXPECT_FALSE(prefs.values.contains(QStringLiteral("vorlenta_session_start")));
  // The exit waits at most 300 ms for its flush; the upload itself goes on.
  ASSERT_TRUE(testutil::waitUntil([&] { return server.statsPayloads().size() == 2; }));
  EXPECT_EQ(server.statsPayloads()[1]["events"][0]["event_type"], "app_duration");
  EXPECT_EQ(server.statsPayloads()[1]["events"][0]["event_data"], (Json{{"seconds", 90}}));
  await(reporter->onAppClose());  // once per run
  EXPECT_EQ(server.statsPayloads().size(), 2);

  // The next run: no second "install".
  UsageReporter next(prefs, clock, client.get());
  await(next.onAppStart());
  EXPECT_EQ(server.statsPayloads().size(), 2);
  EXPECT_TRUE(next.events().empty());

  // The clock turned back records nothing.
  clock.advanceMs(-5'000);
  next.reportSessionDelta();
  EXPECT_TRUE(next.events().empty());
}

TEST_F(UsageReporterTest, ClientStatsAndLocalCounts) {
  reporter->reportClientStats({});
  EXPECT_TRUE(reporter->events().empty());
  reporter->reportClientStats({{QStringLiteral("doc"), 3}});
  ASSERT_EQ(reporter->events().size(), 1u);
  EXPECT_EQ(reporter->events()[0]["event_data"], (Json{{"alarm", 0}, {"doc", 3}, {"phrase", 0}}));

  auto db = app::db::openInMemoryDatabase();
  db->runSync([](app::db::Executor& x) {
    x.exec(QStringLiteral(
        "INSERT INTO tasks (id, title, category_id, created_at, updated_at) VALUES ('t1', 'a', 'sys_default', 1, 1);"
        "INSERT INTO tasks (id, title, category_id, created_at, updated_at, deleted_at) VALUES ('t2', 'b', 'sys_default', 1, 1, 5);"
        "INSERT INTO phrases (id, content, sort, created_at, updated_at) VALUES ('p1', 'x', 0, 1, 1);"));
  });
  const auto counts = await(app::account::localDataCounts(db));
  EXPECT_EQ(counts.value(QStringLiteral("alarm")), 1);
  EXPECT_EQ(counts.value(QStringLiteral("doc")), 0);
  EXPECT_EQ(counts.value(QStringLiteral("phrase")), 1);
  db->close().waitForFinished();
  const auto closed = await(app::account::localDataCounts(db));  // a failing count gives 0
  EXPECT_EQ(closed.value(QStringLiteral("alarm")), 0);
}

}  // namespace
}  // namespace accounttest
