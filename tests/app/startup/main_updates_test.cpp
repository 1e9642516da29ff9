// The update window's buttons in the main engine: "update" when the updater cannot be
// started keeps the program and reopens the window in its "failed" form; "update"
// without a package and "openMainAndDownload" bring up the main window with the
// check-update dialog.
#include <gtest/gtest.h>

#include "app/core/lifecycle/app_exit_bridge.h"
#include "app/core/update/update_checker.h"
#include "app/core/update/update_state.h"
#include "app/core/window/window_manager_client.h"
#include "app/main/main_updates.h"
#include "app/modules/update/check_update_dialog.h"
#include "app/update/update_test_env.h"
#include "common/channels/secondary_window.h"
#include "support/fake_host.h"

namespace app {
namespace {

namespace wire = vorlenta::channels::secondary_window;

// Wires a MainUpdates to fake host services over one in-process MessengerLink: the fakes and the
// secondary-window channel sit on the host side, the bridge and window clients on the engine side.
// A test stores an UpdateState or leaves the prefs untouched, calls a window handler, then reads
// what reached the host from `opened`, `windowManager` and `lifecycle`.
struct Fixture {
  Fixture()
      : lifecycle(link.hostSide()),
        windowManager(link.hostSide()),
        exitBridge(link.engineSide()),
        windows(link.engineSide()),
        secondary(link.hostSide(), wire::kMainChannel),
        checker(prefs) {
    secondary.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      if (call.method == wire::kOpen) {
        opened << QString::fromStdString(engine::GetStringArg(call.argumentsMap(), "mode", ""));
        // The size is taken after the append, so the first window gets id 1, the second id 2.
        return r->success(engine::EncodableValue(int64_t(opened.size())));
      }
      r->success(engine::EncodableValue(false));
    });
    mainWindow.resize(800, 600);
    mainWindow.show();
    updates = std::make_unique<MainUpdates>(
        link.engineSide(), prefs, checker, &windows, [this]() -> QWidget* { return withMain ? &mainWindow : nullptr; },
        [this] { exitBridge.requestQuit(); });
  }

  // Declared first because the members below are built on its two sides; it is also destroyed
  // after them.
  engine::MessengerLink link;
  testhost::FakeLifecycleHost lifecycle;
  testhost::FakeWindowManager windowManager;
  AppExitBridge exitBridge;
  window::WindowManagerClient windows;
  engine::MethodChannel secondary;
  updatetest::MemoryPrefs prefs;
  update::UpdateChecker checker;
  QWidget mainWindow;
  // Read each time MainUpdates asks for the main window, so a change after construction still
  // takes effect.
  bool withMain = true;
  QStringList opened;
  // Declared last so it is destroyed first: its callbacks capture the fixture and use `mainWindow`
  // and `exitBridge`.
  std::unique_ptr<MainUpdates> updates;
};

TEST(MainUpdates, UpdaterThatDoesNotStartKeepsTheProgramAndSaysSo) {
  Fixture f;
  update::UpdateState s;
  s.latest = "1.0.2";
  s.ready = true;
  s.pkgPath = "/nonexistent/updates/1.0.2/pkg.zip";
  s.pkgSha256 = QString(64, 'a');
  // The save must finish before the handler runs, or the handler could find no package recorded.
  updatetest::await(s.save(f.prefs));
  f.updates->windowHandlers().executeUpdate();  // no updater beside this test program
  ASSERT_TRUE(testutil::waitUntil([&] { return !f.opened.isEmpty(); }));
  EXPECT_EQ(f.opened, QStringList{"failed"});
  // Lets a quit request still in the queue arrive; without this the zero below could pass too
  // early.
  testutil::drainEvents();
  EXPECT_EQ(f.lifecycle.quitRequests, 0) << "the program does not disappear";
}

TEST(MainUpdates, WithoutAPackageTheMainWindowOpensWithTheDownloadDialog) {
  Fixture f;
  f.updates->windowHandlers().executeUpdate();
  // findChild searches the main window's descendants, so the dialog must be parented under it to
  // be found.
  ASSERT_TRUE(testutil::waitUntil([&] { return f.mainWindow.findChild<update::CheckUpdateDialog*>() != nullptr; }));
  EXPECT_TRUE(f.windowManager.methods().contains("show"));
  EXPECT_TRUE(f.windowManager.methods().contains("focus"));
  EXPECT_EQ(f.lifecycle.quitRequests, 0);
}

}  // namespace
}  // namespace app
