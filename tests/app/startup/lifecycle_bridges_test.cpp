// The main engine's thin host clients over a messenger pair: the autostart client,
// the quit request of the exit bridge, and the window manager's events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFuture>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "app/core/lifecycle/app_exit_bridge.h"
#include "app/core/foundation/host_call.h"
#include "app/core/lifecycle/autostart.h"
#include "app/core/window/window_manager_client.h"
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

    EXPECT_EQ(await(app::Autostart::isEnabledOrNull()), c.enabled);
    EXPECT_EQ(await(app::Autostart::setEnabled(true)), c.stored);

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, wire::kGet);
    EXPECT_EQ(calls[1].method, wire::kSet);
    const auto* args = calls[1].argumentsMap();
    EXPECT_TRUE(engine::GetBoolArg(args, wire::kArgEnabled, false));
    EXPECT_EQ(engine::GetStringArg(args, wire::kArgExePath, ""), QCoreApplication::applicationFilePath().toStdString());
  }
}

TEST(Autostart, WithoutTheClientNothingIsAsked) {
  ASSERT_EQ(app::Autostart::instance(), nullptr);
  EXPECT_EQ(await(app::Autostart::isEnabledOrNull()), std::nullopt);
  EXPECT_FALSE(await(app::Autostart::setEnabled(true)));
}

TEST(AppExitBridge, RequestQuitReachesTheHostOnlyWhileTheBridgeLives) {
  engine::MessengerLink link;
  testhost::FakeLifecycleHost host(link.hostSide());
  {
    app::AppExitBridge bridge(link.engineSide());
    app::AppExitBridge::requestQuit();
    EXPECT_TRUE(waitUntil([&] { return host.quitRequests == 1; }));
  }
  app::AppExitBridge::requestQuit();
  testutil::drainEvents();
  EXPECT_EQ(host.quitRequests, 1);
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
                               .then([](const engine::EncodableValue&) { return 1; })
                               .onFailed([](const app::HostCallError& e) { return e.code == "noAnswer" ? 2 : 3; });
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
