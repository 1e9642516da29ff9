// The host's application object: an exception escaping an event handler goes to the
// engines' handlers and the loop runs on.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <QTimer>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "host/host_application.h"
#include "support/crash_trace_listener.h"
#include "support/qt_test_util.h"

using namespace engine;

namespace {
AppLibrary* fakeLibrary() {
  QString err;
  return AppLoader::load(testBinaryDir() + "/fake_dist/data/libapp.so", &err);
}
}  // namespace

TEST(HostApplication, UncaughtExceptionGoesToTheMainEngineAndTheLoopRunsOn) {
  AppLibrary* lib = fakeLibrary();
  ASSERT_NE(lib, nullptr);
  auto popup = Engine::create(*lib, kEntryReminderWindow, {}, nullptr);
  auto main = Engine::create(*lib, kEntryMain, {}, nullptr);
  ASSERT_TRUE(main && popup);
  bool popupAsked = false;
  popup->setUncaughtErrorHandler([&](const std::string&) {
    popupAsked = true;
    return false;
  });

  MethodChannel ch(main->hostMessenger(), "test/echo");
  bool ready = false;
  ch.invokeMethod("catchErrors", {}, std::make_unique<CallbackMethodResult>([&](const EncodableValue*) { ready = true; }, nullptr, nullptr));
  ASSERT_TRUE(testutil::waitUntil([&] { return ready; }));

  ch.invokeMethod("throw");
  bool later = false;
  QTimer::singleShot(50, [&] { later = true; });
  ASSERT_TRUE(testutil::waitUntil([&] { return later; })) << "the event loop must run on";
  EXPECT_FALSE(popupAsked) << "the main engine's handler is asked first and took it";

  // Without a handler that takes it, nothing claims the error.
  main.reset();
  EXPECT_FALSE(dispatchUncaughtError("x"));
  EXPECT_TRUE(popupAsked);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testenv::traceCrashes();
  // Test discovery runs this program without the test's environment: with no display
  // either, the offscreen platform keeps it from aborting.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  host::HostApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
