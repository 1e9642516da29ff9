// The last sync before a logout, as the start-up wires it for the account screens: the
// cycle of a logged-out account is shut down once the logout replaced its database, so
// it never works for a later login; a logout the user called off leaves the service as
// it was.
#include "app/sync/sync_test_env.h"

#include "app/core/database_manager/database_manager.h"
#include "app/core/sync/sync_service_provider.h"
#include "app/main/main_account.h"
#include "support/qt_test_util.h"

namespace synctest {
namespace {

class FinalSyncTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    dev = makeDevice(QStringLiteral("a"));
    manager = std::make_unique<app::DatabaseManager>(dev->db);
    app::sync::SyncProviderDeps deps;
    deps.databases = manager.get();
    deps.client = dev->client.get();
    deps.tokens = &dev->tokens;
    deps.prefs = &dev->prefs;
    deps.clock = &clock;
    // The cycle's first side task waits for the test; the next one is counted.
    deps.hooks = [this](std::shared_ptr<app::db::AppDatabase>) {
      app::sync::SyncHooks h;
      h.reportSessionDelta = [this] {
        held = vorlenta::futures::makePromise<void>();
        return held->future();
      };
      h.refreshPublicConfig = [this] {
        ++laterSteps;
        return vorlenta::futures::settledFuture<void>([] {});
      };
      return h;
    };
    provider = std::make_unique<app::sync::SyncServiceProvider>(deps);
  }
  std::unique_ptr<Device> dev;
  std::unique_ptr<app::DatabaseManager> manager;
  std::unique_ptr<app::sync::SyncServiceProvider> provider;
  vorlenta::futures::PromisePtr<void> held;
  int laterSteps = 0;
};

TEST_F(FinalSyncTest, CalledOffLogoutLeavesTheServiceUsable) {
  auto final = app::finalSyncBeforeLogout(*provider, 60'000);
  ASSERT_TRUE(testutil::waitUntil([&] { return held != nullptr; }));
  vorlenta::futures::resolve(held);
  EXPECT_TRUE(await(final.done));
  held.reset();
  final.stop();
  addTask(*dev, QStringLiteral("t1"), QStringLiteral("sys_default"), std::nullopt);
  auto next = provider->syncInBackground();
  ASSERT_TRUE(testutil::waitUntil([&] { return held != nullptr; }));
  vorlenta::futures::resolve(held);
  EXPECT_TRUE(await(next));
  EXPECT_EQ(dev->pending(), 0);
}

TEST_F(FinalSyncTest, CycleOfTheLoggedOutAccountTakesNoFurtherStep) {
  auto final = app::finalSyncBeforeLogout(*provider, 60'000);
  ASSERT_TRUE(testutil::waitUntil([&] { return held != nullptr; }));
  manager->closeForLogout();  // what the logout does
  final.stop();
  vorlenta::futures::resolve(held);  // the step under way ends after the logout
  EXPECT_FALSE(await(final.done));
  EXPECT_EQ(laterSteps, 0) << "the logged-out account's cycle went on";
}

}  // namespace
}  // namespace synctest
