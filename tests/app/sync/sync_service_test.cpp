// The sync service: one cycle at a time, forced cycles, side tasks, failures, the
// recomputation of fire times after every cycle, and the state the screens read.

#include "sync_test_env.h"

#include "app/core/account/usage_reporter.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/sync/sync_service.h"
#include "app/core/sync/sync_service_provider.h"
#include "app/main/module_sync_data.h"

#include <QTimer>

namespace synctest {
namespace {

using app::sync::SyncHooks;
using app::sync::SyncService;
using namespace vorlenta::futures;

class ServiceTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    dev = makeDevice(QStringLiteral("a"));
    hooks.reportSessionDelta = [this] {
      ++cycles;
      return settledFuture<void>([] {});
    };
    hooks.clientStats = [this] {
      ++stats;
      return settledFuture<void>([] {});
    };
    hooks.flushUsage = [this] { ++flushes; };
  }
  std::shared_ptr<SyncService> make() {
    auto s = std::make_shared<SyncService>(dev->engine, app::moduleSyncData(dev->db, &clock), hooks, &clock,
                                           [this](const QString& line) { console << line; });
    QObject::connect(s.get(), &SyncService::stateChanged, [this] { ++stateChanges; });
    return s;
  }
  std::unique_ptr<Device> dev;
  SyncHooks hooks;
  int cycles = 0, stats = 0, flushes = 0, stateChanges = 0;
  QStringList console;
};

TEST_F(ServiceTest, OneCycleAtATime) {
  auto s = make();
  auto first = s->sync();
  EXPECT_TRUE(s->busy());
  auto second = s->sync();  // same turn of the event loop
  ASSERT_TRUE(second.isFinished());
  EXPECT_FALSE(second.result());
  EXPECT_TRUE(await(first));
  EXPECT_EQ(cycles, 1);
  EXPECT_FALSE(s->busy());

  // forced while running: waits for the running cycle, then runs its own
  auto running = s->sync();
  auto forced = s->sync(true);
  EXPECT_TRUE(await(running));
  EXPECT_FALSE(forced.isFinished());
  EXPECT_TRUE(await(forced));
  EXPECT_EQ(cycles, 3);
  EXPECT_EQ(flushes, 3);
  EXPECT_TRUE(s->lastSuccessAt().has_value());
  EXPECT_TRUE(s->lastError().isEmpty());
  EXPECT_GE(stateChanges, 6);
}

// The app's side tasks go to the account services they were given: a task whose service
// is missing stays empty, and one that outlives its service (a cycle running on after
// the engine went) does nothing.
TEST_F(ServiceTest, AppSideTasksReachTheGivenReporterWhileItExists) {
  auto usage = std::make_unique<app::account::UsageReporter>(dev->prefs, clock);  // no client: nothing is sent
  const SyncHooks none = app::sync::appSyncHooks(dev->db, {});
  EXPECT_FALSE(none.reportSessionDelta || none.clientStats || none.flushUsage || none.refreshPublicConfig ||
               none.attachmentTypes);

  const SyncHooks h = app::sync::appSyncHooks(dev->db, {usage.get(), nullptr, nullptr});
  ASSERT_TRUE(h.reportSessionDelta && h.clientStats && h.flushUsage);
  EXPECT_FALSE(h.refreshPublicConfig || h.attachmentTypes);
  await(h.clientStats());
  ASSERT_FALSE(usage->events().empty());
  EXPECT_EQ(usage->events().back()["event_type"], "client_stats");

  usage.reset();
  await(h.clientStats());
  await(h.reportSessionDelta());
  h.flushUsage();
}

TEST_F(ServiceTest, SideTaskFailuresDoNotFailTheCycle) {
  hooks.refreshPublicConfig = [] { return settledFuture<void>([] { throw std::runtime_error("config down"); }); };
  auto never = makePromise<void>();  // an update prompt that never ends is not waited for
  hooks.updatePrompt = [never] { return never->future(); };
  hooks.attachmentTypes = [] { return settledFuture<void>([] { throw std::runtime_error("ignored"); }); };
  auto s = make();
  EXPECT_TRUE(await(s->sync()));
  EXPECT_EQ(stats, 0);  // skipped after the failure before it
  EXPECT_EQ(console.filter(QStringLiteral("[sync] 顺风车失败（不影响同步）: config down")).size(), 1);
  EXPECT_EQ(console.filter(QStringLiteral("ignored")).size(), 0);
  resolve(never);
}

// A push that fails ends the cycle with false; the fire times are still recomputed,
// busy is cleared and the usage flush is started.
TEST_F(ServiceTest, FailedCycleStillRecomputesFireTimes) {
  dev->exec(QStringLiteral("INSERT INTO tasks (id,title,category_id,repeat_type,created_at,updated_at,sync_state) "
                           "VALUES ('t','x','sys_default',1,1,1,1)"));
  dev->exec(QStringLiteral("INSERT INTO reminders (id,task_id,time,created_at) VALUES ('r','t','08:00',1)"));
  fakeapi::Fault down;
  down.status = 500;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push"), down);
  bool mediaPulled = false;
  hooks.pullMissingMedia = [&](int) {
    mediaPulled = true;
    return settledFuture<void>([] {});
  };
  auto s = make();
  EXPECT_FALSE(await(s->sync()));
  EXPECT_FALSE(s->busy());
  EXPECT_EQ(flushes, 1);
  EXPECT_FALSE(mediaPulled);
  EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all")), 0);
  EXPECT_EQ(dev->value<int64_t>(QStringLiteral("SELECT sync_state FROM tasks WHERE id='t'")), 1);
  EXPECT_TRUE(dev->value<int64_t>(QStringLiteral("SELECT next_fire_at FROM reminders WHERE id='r'")).has_value());
  EXPECT_FALSE(s->lastError().isEmpty());
  EXPECT_FALSE(s->lastSuccessAt().has_value());
  EXPECT_EQ(console.filter(QStringLiteral("[sync] 同步异常: ")).size(), 1);

  // pulled reminders get their fire times in the same cycle
  server.clearFaults();
  server.putRecord(kEmail, Json{{"entity_type", "task"}, {"entity_id", "pulled"}, {"updated_at", kT0}, {"deleted_at", nullptr},
                                {"entity_data", {{"title", "p"}, {"repeat_type", 1}, {"reminders", Json::array({Json{{"id", "pr"}, {"time", "09:00"}}})}}}});
  EXPECT_TRUE(await(s->sync()));
  EXPECT_TRUE(mediaPulled);
  EXPECT_TRUE(dev->value<int64_t>(QStringLiteral("SELECT next_fire_at FROM reminders WHERE id='pr'")).has_value());
}

// The login a cycle started with ends during its media step: no later step of the cycle
// reaches the server (nothing of this database goes to the login that follows). A
// token renewal meanwhile is the same login: the cycle runs to its end.
TEST_F(ServiceTest, ACycleStopsOnceItsLoginEnded) {
  struct Case {
    const char* name;
    std::function<void(Device&)> duringMedia;
    bool completes;
  };
  const Case cases[] = {
      {"logout", [](Device& d) { await(d.tokens.clear()); }, false},
      {"logout and the same account again", [this](Device& d) {
         await(d.tokens.clear());
         d.login(server);
       }, false},
      {"token renewal", [](Device& d) {
         EXPECT_TRUE(await(d.tokens.saveRenewal(*await(d.tokens.accessToken()), *await(d.tokens.refreshToken()),
                                                d.tokens.login())));
       }, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev->login(server);
    addTask(*dev, QStringLiteral("t%1").arg(++n), QStringLiteral("sys_default"), std::nullopt);
    server.clearJournal();
    bool mediaPulled = false;
    hooks.mediaSync = [&] {
      c.duringMedia(*dev);
      return settledFuture<void>([] {});
    };
    hooks.pullMissingMedia = [&](int) {
      mediaPulled = true;
      return settledFuture<void>([] {});
    };
    auto s = make();
    EXPECT_EQ(await(s->sync()), c.completes);
    EXPECT_EQ(mediaPulled, c.completes);
    EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push")) > 0, c.completes);
    EXPECT_EQ(dev->pending() == 0, c.completes);
  }
}

// The caller's time limit answers false but cancels nothing.
TEST_F(ServiceTest, TimeLimitOfTheCallerCancelsNothing) {
  fakeapi::Fault slow;
  slow.delayBeforeHeadersMs = 1500;
  slow.times = 1;
  server.setFault(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push"), slow);
  auto s = make();
  EXPECT_FALSE(await(s->syncWithin(100)));
  EXPECT_TRUE(s->busy());
  EXPECT_TRUE(testutil::waitUntil([&] { return !s->busy(); }, 10'000));
  EXPECT_TRUE(s->lastError().isEmpty());
  EXPECT_EQ(dev->pending(), 0);
}

}  // namespace
}  // namespace synctest

namespace synctest {
namespace {

// A provider's services over the device's client, tokens and preferences.
app::sync::SyncProviderDeps providerDeps(Device& dev, app::DatabaseManager& manager, const vorlenta::Clock& clock) {
  app::sync::SyncProviderDeps deps;
  deps.databases = &manager;
  deps.client = dev.client.get();
  deps.tokens = &dev.tokens;
  deps.prefs = &dev.prefs;
  deps.clock = &clock;
  return deps;
}

// The provider follows the database manager: a logout (or account switch) gives a new,
// idle service over the new database, while a cycle of the old one runs to its end.
TEST_F(ServiceTest, ProviderMakesANewServicePerDatabase) {
  app::DatabaseManager manager(dev->db);
  app::sync::SyncServiceProvider provider(providerDeps(*dev, manager, clock));
  auto first = provider.service();
  EXPECT_EQ(first, provider.service());
  EXPECT_EQ(first->engine()->database(), dev->db);
  int changes = 0;
  QObject::connect(&provider, &app::sync::SyncServiceProvider::serviceChanged, [&] { ++changes; });
  addTask(*dev, QStringLiteral("t"), QStringLiteral("sys_default"), std::nullopt);
  auto running = provider.syncInBackground();
  EXPECT_TRUE(first->busy());
  manager.closeForLogout();
  EXPECT_EQ(changes, 1);
  auto second = provider.service();
  EXPECT_NE(first, second);
  EXPECT_FALSE(second->busy());
  EXPECT_NE(second->engine()->database(), dev->db);
  await(running);  // the old cycle ends on its own objects (here: its database was closed)
  EXPECT_FALSE(first->busy());
}

// The client and tokens go with the provider's owner: a cycle of an earlier database
// that still runs then stops like the current one, instead of reaching them.
TEST_F(ServiceTest, ProviderStopsTheCyclesOfEarlierDatabasesWhenItGoes) {
  app::DatabaseManager manager(dev->db);
  auto provider = std::make_unique<app::sync::SyncServiceProvider>(providerDeps(*dev, manager, clock));
  auto first = provider->service();
  auto running = provider->syncInBackground();
  manager.closeForLogout();
  auto second = provider->service();
  ASSERT_NE(first, second);
  provider.reset();
  EXPECT_TRUE(first->engine()->isShutDown()) << "the earlier database's cycle";
  EXPECT_TRUE(second->engine()->isShutDown());
  await(running);
}

}  // namespace
}  // namespace synctest
