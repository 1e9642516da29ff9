// The main window wires the secondary-window host: the main engine opens windows on
// "vorlenta/reminder_main", and the quit sequence closes them all, also while an
// update window is closing itself from its own handler.
#include <gtest/gtest.h>

#include <QPointer>

#include "common/channels/app_lifecycle.h"
#include "common/channels/secondary_window.h"
#include "host/host_main_window.h"
#include "host/secondary_window_host.h"
#include "host_test_util.h"

using namespace host;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wire = vorlenta::channels::secondary_window;
namespace lifecycle = vorlenta::channels::app_lifecycle;

TEST(SecondaryWindowWiring, QuitClosesEveryWindow) {
  ASSERT_NE(hosttest::fakeLibrary(), nullptr);
  HostProject project;
  project.library = hosttest::fakeLibrary();
  project.listenForQuitRequests = false;
  auto window = std::make_unique<HostMainWindow>(std::move(project));
  bool destroyRequested = false;
  QObject::connect(window.get(), &HostMainWindow::destroyRequested, [&] { destroyRequested = true; });
  ASSERT_TRUE(window->create("栖木工作台", QPoint(10, 10), QSize(1280, 720)));
  engine::Engine& main = *window->mainEngine();

  const auto open = [&](EncodableMap data) {
    const EncodableValue answer = hosttest::appCalls(main, wire::kMainChannel, wire::kOpen, std::move(data));
    const EncodableValue* id = engine::FindArg(answer.getIf<EncodableMap>(), "value");
    return id ? id->longValue(0) : 0;
  };
  ASSERT_NE(window->secondaryWindows(), nullptr);
  SecondaryWindowHost& host = *window->secondaryWindows();
  const int64_t reminder = open({});
  const int64_t update = open({{"kind", "update"}});
  ASSERT_GT(reminder, 0);
  ASSERT_GT(update, 0);
  QPointer<QWidget> reminderWindow = host.window(reminder)->nativeWindow();
  QPointer<QWidget> updateWindow = host.window(update)->nativeWindow();

  hosttest::invoke(main.hostMessenger(), "test/echo", "lifecycleMode", "answer");
  // The update window quits itself while the app asks the host to quit.
  engine::MethodChannel toUpdate(host.window(update)->engine()->hostMessenger(), "test/echo");
  toUpdate.invokeMethod("call", EncodableMap{{"channel", wire::windowChannel(true, update)}, {"method", wire::kQuit}});
  EXPECT_EQ(hosttest::appCalls(main, lifecycle::kChannel, lifecycle::kQuit), hosttest::success(EncodableValue()));
  ASSERT_TRUE(testutil::waitUntil([&] { return destroyRequested; }));
  window.reset();  // as the host's run does once the loop has ended

  EXPECT_TRUE(reminderWindow.isNull());
  EXPECT_TRUE(updateWindow.isNull());
  testutil::drainEvents(10);
}
