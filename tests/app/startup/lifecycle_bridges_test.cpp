// The main engine's thin host clients over a messenger pair: the autostart client and
// the settings' switch over the one the start-up hands them, the quit request of the
// exit bridge, its `beforeExit` after the editors' pending saves, and the window
// manager's events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFuture>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "app/core/lifecycle/app_exit_bridge.h"
#include "app/core/database/open_database.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/foundation/pending_saves.h"
#include "common/futures.h"
#include "app/core/foundation/host_call.h"
#include "app/core/lifecycle/autostart.h"
#include "app/core/window/window_manager_client.h"
#include "app/main/app_services.h"
#include "app/main/main_settings.h"
#include "app/modules/settings/settings_services.h"
#include "app/update/update_test_env.h"
#include "common/channels/app_lifecycle.h"
#include "common/channels/autostart.h"
#include "support/fake_host.h"
#include "support/qt_test_util.h"

using testutil::waitUntil;
namespace wire = vorlenta::channels::autostart;

namespace {

using testutil::await;

// How the fake host answers.
enum class Reply { yes, no, null, error, none };

void answer(Reply reply, engine::MethodResult& result) {
  switch (reply) {
    case Reply::yes: result.success(true); break;
    case Reply::no: result.success(false); break;
    case Reply::null: result.success(); break;
    case Reply::error: result.error("failed", "entry folder not writable"); break;
    case Reply::none: result.notImplemented(); break;
  }
}

TEST(Autostart, AnswersOfTheHost) {
  struct Case {
    Reply reply;
    std::optional<bool> enabled;  // what isEnabledOrNull gives
    bool stored;                  // what setEnabled gives
  };
  const Case cases[] = {
      {Reply::yes, true, true}, {Reply::no, false, false},  {Reply::null, std::nullopt, false},
      {Reply::error, std::nullopt, false}, {Reply::none, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reply));
    engine::MessengerLink link;
    engine::MethodChannel host(link.hostSide(), wire::kChannel);
    std::vector<engine::MethodCall> calls;
    host.setMethodCallHandler([&](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
      calls.push_back(call);
      answer(c.reply, *result);
    });
    app::Autostart client(link.engineSide());

    EXPECT_EQ(await(client.isEnabledOrNull()), c.enabled);
    EXPECT_EQ(await(client.setEnabled(true)), c.stored);

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, wire::kGet);
    EXPECT_EQ(calls[1].method, wire::kSet);
    const auto* args = calls[1].argumentsMap();
    EXPECT_TRUE(engine::GetBoolArg(args, wire::kArgEnabled, false));
    EXPECT_EQ(engine::GetStringArg(args, wire::kArgExePath, ""), QCoreApplication::applicationFilePath().toStdString());
  }
}

// The settings' autostart switch goes through the client the engine's services hold:
// without one (though a client lives in the process) the state is unknown, a switch
// fails and nothing is asked; a client that went counts as none.
TEST(Autostart, TheSettingsSwitchUsesTheHandedClientOnly) {
  engine::MessengerLink link;
  engine::MethodChannel host(link.hostSide(), wire::kChannel);
  std::vector<std::string> calls;
  host.setMethodCallHandler([&](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    calls.push_back(call.method);
    result->success(true);
  });
  auto client = std::make_unique<app::Autostart>(link.engineSide());
  updatetest::MemoryPrefs prefs;

  app::AppServices without;
  const app::settings::SettingsServices none = app::topRightMenuServices(without, prefs, nullptr);
  ASSERT_TRUE(none.autostartState && none.setAutostart);
  EXPECT_EQ(await(none.autostartState()), std::nullopt);
  EXPECT_FALSE(await(none.setAutostart(true)));
  testutil::drainEvents();
  EXPECT_TRUE(calls.empty());

  app::AppServices with;
  with.autostart = client.get();
  const app::settings::SettingsServices handed = app::topRightMenuServices(with, prefs, nullptr);
  EXPECT_EQ(await(handed.autostartState()), true);
  EXPECT_TRUE(await(handed.setAutostart(true)));
  EXPECT_EQ(calls, (std::vector<std::string>{wire::kGet, wire::kSet}));

  client.reset();
  EXPECT_EQ(await(handed.autostartState()), std::nullopt);
  EXPECT_FALSE(await(handed.setAutostart(false)));
  testutil::drainEvents();
  EXPECT_EQ(calls.size(), 2u);
}

TEST(AppExitBridge, RequestQuitReachesTheHost) {
  engine::MessengerLink link;
  testhost::FakeLifecycleHost host(link.hostSide());
  app::AppExitBridge bridge(link.engineSide());
  bridge.requestQuit();
  EXPECT_TRUE(waitUntil([&] { return host.quitRequests == 1; }));
}

// The quit's pieces: the host's end of the lifecycle channel, the database manager with
// its database, and the app's exit bridge.
struct QuitRig {
  engine::MessengerLink link;
  testhost::FakeLifecycleHost host{link.hostSide()};
  app::DatabaseManager manager{app::db::openInMemoryDatabase()};
  std::shared_ptr<app::db::AppDatabase> db = manager.database();
  app::AppExitBridge bridge{link.engineSide()};
};

// `beforeExit` closes the database only once the open editors' pending saves have
// ended, however long they take: the host hears `exitBusy` before the saves start and
// again every kExitBusyReportMs while one is under way, so its wait for a word from
// the app never runs out; the answer comes once the save has ended, and the reports
// stop with it.
TEST(AppExitBridge, BeforeExitClosesTheDatabaseAfterThePendingSavesAndReportsBusyMeanwhile) {
  namespace lifecycle = vorlenta::channels::app_lifecycle;
  for (const bool saveEndsAtOnce : {true, false}) {
    SCOPED_TRACE(saveEndsAtOnce ? "a save that ends at once" : "a save longer than the host's wait for a word");
    QuitRig quit;
    testhost::FakeLifecycleHost& host = quit.host;
    const auto db = quit.db;
    auto save = vorlenta::futures::makePromise<void>();
    if (saveEndsAtOnce) vorlenta::futures::resolve(save);
    int flushes = 0;
    app::PendingSaves::Registration editor = app::PendingSaves::add([&flushes, save] {
      ++flushes;
      return save->future();
    });
    host.ask();
    ASSERT_TRUE(waitUntil([&] { return flushes == 1; }));
    if (!saveEndsAtOnce) {
      // Reports over more than the host's wait for a word, the save still under way.
      const int spanning = lifecycle::kBeforeExitWaitMs / lifecycle::kExitBusyReportMs + 2;
      ASSERT_TRUE(waitUntil([&] { return host.busyReports >= spanning; }, 60000));
      EXPECT_FALSE(db->isClosed()) << "closed before the save ended";
      EXPECT_TRUE(host.answers.empty());
      vorlenta::futures::resolve(save);
    }
    ASSERT_TRUE(waitUntil([&] { return host.answers.size() == 1; }));
    EXPECT_EQ(host.answers[0].value, engine::EncodableValue(true));
    EXPECT_TRUE(db->isClosed());
    EXPECT_GE(host.busyReports, 1) << "the host hears from the app before the saves start";
    const int reports = host.busyReports;
    waitUntil([] { return false; }, 2 * lifecycle::kExitBusyReportMs);  // time for more, were they still sent
    EXPECT_EQ(host.busyReports, reports) << "busy reports after the answer";
  }
}

// The last steps (the sweep of the pictures the open editors held) run once every save is
// in, and the database closes only after them and the writes they started.
TEST(AppExitBridge, TheLastStepsRunAfterTheSavesAndBeforeTheDatabaseCloses) {
  QuitRig quit;
  testhost::FakeLifecycleHost& host = quit.host;
  const auto db = quit.db;
  auto save = vorlenta::futures::makePromise<void>();
  app::PendingSaves::Registration editor = app::PendingSaves::add([save] {
    QTimer::singleShot(50, [save] { vorlenta::futures::resolve(save); });
    return save->future();
  });
  auto write = vorlenta::futures::makePromise<void>();
  bool lastRan = false;
  bool saveWasIn = false;
  app::PendingSaves::Registration last = app::PendingSaves::addLast([&] {
    lastRan = true;
    saveWasIn = save->future().isFinished();
    app::PendingSaves::track(write->future());  // a write the step starts
    return QtFuture::makeReadyFuture();
  });
  host.ask();
  ASSERT_TRUE(waitUntil([&] { return lastRan; }));
  EXPECT_TRUE(saveWasIn) << "the last step ran before the save was in";
  waitUntil([] { return false; }, 100);  // time to close, were the write not waited for
  EXPECT_FALSE(db->isClosed()) << "closed before the last step's write ended";
  EXPECT_TRUE(host.answers.empty());
  vorlenta::futures::resolve(write);
  ASSERT_TRUE(waitUntil([&] { return host.answers.size() == 1; }));
  EXPECT_TRUE(db->isClosed());
}

// The limit of flushAll ends a wait for a save that never ends (a hang), no earlier.
TEST(PendingSaves, TheLimitEndsTheWaitForASaveThatNeverEnds) {
  constexpr int kLimitMs = 300;
  auto save = vorlenta::futures::makePromise<void>();
  app::PendingSaves::Registration editor = app::PendingSaves::add([save] { return save->future(); });
  QElapsedTimer clock;
  clock.start();
  const QFuture<void> flushed = app::PendingSaves::flushAll(kLimitMs);
  ASSERT_TRUE(waitUntil([&] { return flushed.isFinished(); }));
  EXPECT_GE(clock.elapsed(), kLimitMs * 9 / 10);  // a coarse deadline may pass up to 5 % early
  vorlenta::futures::resolve(save);
}

// The limit counts the time in which the event loop turns: an edit that holds the GUI
// thread past it (a large paste laid in on a crowded machine) is still saved, and the
// wait still follows the save it brings.
TEST(PendingSaves, AnEditThatHoldsTheThreadPastTheLimitIsSavedWhole) {
  constexpr int kLimitMs = 600;  // well above one counted step (200 ms) and the save
  auto edit = vorlenta::futures::makePromise<void>();
  app::PendingSaves::trackEdit(edit->future());
  QTimer::singleShot(0, [edit] {
    QThread::msleep(2 * kLimitMs);
    vorlenta::futures::resolve(edit);
  });
  auto save = vorlenta::futures::makePromise<void>();
  bool editLandedFirst = false;
  app::PendingSaves::Registration editor = app::PendingSaves::add([&] {
    editLandedFirst = edit->future().isFinished();
    QTimer::singleShot(100, [save] { vorlenta::futures::resolve(save); });
    return save->future();
  });
  const QFuture<void> flushed = app::PendingSaves::flushAll(kLimitMs);
  ASSERT_TRUE(waitUntil([&] { return flushed.isFinished(); }));
  EXPECT_TRUE(editLandedFirst) << "the flush ran before the edit had landed";
  EXPECT_TRUE(save->future().isFinished()) << "the wait ended before the save";
}

// Records the events it gets; optionally removes another listener on close.
class Recorder : public app::window::WindowListener {
 public:
  void onWindowClose() override {
    events << "close";
    if (onClose) onClose();
  }
  void onWindowMaximize() override { events << "maximize"; }
  void onWindowUnmaximize() override { events << "unmaximize"; }
  void onWindowResize() override { events << "resize"; }
  QStringList events;
  std::function<void()> onClose;
};

TEST(WindowManagerClient, HostEventsReachTheListenersInOrder) {
  engine::MessengerLink link;
  testhost::FakeWindowManager host(link.hostSide());
  app::window::WindowManagerClient client(link.engineSide());
  Recorder first, second;
  client.addListener(&first);
  client.addListener(&first);  // once only
  client.addListener(&second);
  first.onClose = [&] { client.removeListener(&second); };

  for (const char* e : {testhost::wm::kEventMaximize, "noSuchEvent", testhost::wm::kEventUnmaximize,
                        testhost::wm::kEventClose, testhost::wm::kEventResize})
    host.sendEvent(e);
  ASSERT_TRUE(waitUntil([&] { return first.events.size() == 4; }));
  testutil::drainEvents();
  EXPECT_EQ(first.events, QStringList({"maximize", "unmaximize", "close", "resize"}));
  EXPECT_EQ(second.events, QStringList({"maximize", "unmaximize"})) << "removed by the first listener during close";

  // The window's state as the host reports it.
  EXPECT_FALSE(await(client.isMaximized()));
  await(client.maximize());
  EXPECT_TRUE(await(client.isMaximized()));
}

}  // namespace

// A call whose answer can no longer arrive (the messenger went, or the engine side
// closed while the host held the call) fails with noAnswer instead of ending
// cancelled, and a then/onFailed chain over it takes its failure path.
TEST(HostCall, AnAnswerThatCanNoLongerArriveFailsTheCall) {
  enum class Gone { messengerBeforeTheCall, engineSideWhileTheHostHoldsIt };
  for (const Gone gone : {Gone::messengerBeforeTheCall, Gone::engineSideWhileTheHostHoldsIt}) {
    SCOPED_TRACE(static_cast<int>(gone));
    auto link = std::make_unique<engine::MessengerLink>();
    engine::MethodChannel host(link->hostSide(), "test/host_call");
    std::vector<std::unique_ptr<engine::MethodResult>> held;
    host.setMethodCallHandler(
        [&](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> result) { held.push_back(std::move(result)); });
    engine::MethodChannel client(link->engineSide(), "test/host_call");

    if (gone == Gone::messengerBeforeTheCall) link.reset();
    QFuture<engine::EncodableValue> call = app::callHost(client, "ask");
    QFuture<int> chained = app::callHost(client, "ask")
                               | vorlenta::futures::then([](const engine::EncodableValue&) { return 1; })
                               | vorlenta::futures::onFailed([](const app::HostCallError& e) { return e.code == "noAnswer" ? 2 : 3; });
    if (gone == Gone::engineSideWhileTheHostHoldsIt) {
      ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
      link->closeEngineSide();
      for (auto& result : held) result->success(true);
      held.clear();
    }

    ASSERT_TRUE(waitUntil([&] { return call.isFinished() && chained.isFinished(); }));
    try {
      call.waitForFinished();
      ADD_FAILURE() << "the call did not fail";
    } catch (const app::HostCallError& e) {
      EXPECT_EQ(e.code, app::HostCallError::kNoAnswer);
    }
    ASSERT_EQ(chained.resultCount(), 1);
    EXPECT_EQ(chained.result(), 2);
  }
}
