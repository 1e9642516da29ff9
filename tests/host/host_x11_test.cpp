// The main window on a real X server with a window manager: window-manager events
// reaching the app, and the tray (with a real tray host, trayer, and without one).
#include <gtest/gtest.h>

#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include "common/channels/window_manager.h"
#include "host/host_main_window.h"
#include "host/tray_icon.h"
#include "host_test_util.h"
#include "support/screenshot.h"

using namespace host;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wm = vorlenta::channels::window_manager;

namespace {

void xdotool(const QStringList& args) { hosttest::runTool("xdotool", args); }

void clickAt(QPoint global, int button) {
  xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())});
  xdotool({"click", QString::number(button)});
}

class X11Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X11 test display";
    ASSERT_NE(hosttest::fakeLibrary(), nullptr);
  }
  void TearDown() override {
    window_.reset();
    stopTray();
  }

  // A tray host of our own (XEmbed system tray), stopped by the test.
  bool startTray() {
    if (QStandardPaths::findExecutable("trayer").isEmpty()) return false;
    tray_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                           "--SetDockType", "true", "--expand", "false"});
    if (!tray_.waitForStarted(60000)) return false;
    return testutil::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 60000);
  }
  void stopTray() {
    if (tray_.state() == QProcess::NotRunning) return;
    tray_.kill();
    tray_.waitForFinished(60000);
    testutil::waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 60000);
  }

  HostMainWindow& create(std::vector<std::string> args = {}) {
    window_ = std::make_unique<HostMainWindow>(hosttest::fakeProject(std::move(args)));
    EXPECT_TRUE(hosttest::createMainWindow(*window_));
    return *window_;
  }
  EncodableValue wmCall(const std::string& method, EncodableValue args = {}) {
    return hosttest::appCalls(*window_->mainEngine(), wm::kChannel, method, std::move(args));
  }
  bool appSawEvent(const char* name, size_t from) {
    const EncodableValue v = hosttest::invoke(window_->mainEngine()->hostMessenger(), "test/echo", "events");
    const auto* list = v.getIf<EncodableList>();
    return list && list->size() > from && std::find(list->begin() + from, list->end(), EncodableValue(name)) != list->end();
  }
  size_t eventCount() {
    const EncodableValue v = hosttest::invoke(window_->mainEngine()->hostMessenger(), "test/echo", "events");
    return v.is<EncodableList>() ? v.getIf<EncodableList>()->size() : 0;
  }

  std::unique_ptr<HostMainWindow> window_;
  QProcess tray_;
};

}  // namespace

TEST_F(X11Window, MaximiseAndUnmaximiseEventsReachTheApp) {
  HostMainWindow& w = create();
  ASSERT_TRUE(testutil::waitUntil([&] { return w.isVisible() && w.isMaximized(); })) << "maximised at the first frame";
  ASSERT_TRUE(testutil::waitUntil([&] { return appSawEvent(wm::kEventMaximize, 0); }));

  size_t from = eventCount();
  EXPECT_EQ(wmCall(wm::kUnmaximize), hosttest::success(EncodableValue()));
  EXPECT_TRUE(testutil::waitUntil([&] { return appSawEvent(wm::kEventUnmaximize, from); }));
  // The window's state follows the window manager's answer, which can come after the event.
  EXPECT_TRUE(testutil::waitUntil([&] { return wmCall(wm::kIsMaximized) == hosttest::success(false); }));
  const QSize full = w.screen()->availableGeometry().size();
  EXPECT_TRUE(testutil::waitUntil([&] { return w.width() < full.width() - 100; })) << "the window manager restored it";

  from = eventCount();
  EXPECT_EQ(wmCall(wm::kMaximize), hosttest::success(EncodableValue()));
  EXPECT_TRUE(testutil::waitUntil([&] { return appSawEvent(wm::kEventMaximize, from); }));
  EXPECT_TRUE(testutil::waitUntil([&] { return appSawEvent(wm::kEventResize, from); }));
  EXPECT_TRUE(testutil::waitUntil([&] { return wmCall(wm::kIsMaximized) == hosttest::success(true); }));

  from = eventCount();
  EXPECT_EQ(wmCall(wm::kMinimize), hosttest::success(EncodableValue()));
  EXPECT_TRUE(testutil::waitUntil([&] { return appSawEvent(wm::kEventMinimize, from); }));
  EXPECT_EQ(wmCall(wm::kRestore), hosttest::success(EncodableValue()));
  EXPECT_TRUE(testutil::waitUntil([&] { return appSawEvent(wm::kEventRestore, from); }));
}

TEST_F(X11Window, AutostartStaysInTheTrayUntilItsMenuShowsTheWindow) {
  if (!startTray()) GTEST_SKIP() << "trayer is not available";
  HostMainWindow& w = create({"--autostart"});
  ASSERT_TRUE(testutil::waitUntil([&] { return w.suppressShow(); }));
  TrayIcon& tray = *w.trayIcon();
  ASSERT_TRUE(testutil::waitUntil([&] { return tray.isShown() && tray.icon()->geometry().isValid(); }));

  // The app's own request leaves the window in the tray.
  EXPECT_EQ(wmCall(wm::kShow), hosttest::success(EncodableValue()));
  EXPECT_EQ(wmCall(wm::kFocus), hosttest::success(EncodableValue()));
  testutil::waitUntil([] { return false; }, 300);
  EXPECT_FALSE(w.isVisible());

  // A right click on the icon opens the two-entry menu at the pointer.
  int menus = 0;
  QObject::connect(&tray, &TrayIcon::menuShown, [&] { ++menus; });
  clickAt(tray.icon()->geometry().center(), 3);
  ASSERT_TRUE(testutil::waitUntil([&] { return tray.menu()->isVisible(); }));
  EXPECT_EQ(menus, 1);
  testutil::waitUntil([] { return false; }, 200);  // drawn
  EXPECT_FALSE(testutil::saveScreenScreenshot("host_tray_menu").isEmpty());
  const QRect area = tray.menu()->geometry().united(tray.icon()->geometry()).adjusted(-16, -8, 16, 16);
  const QPixmap detail = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  testutil::saveScreenshot("host_tray_menu_detail", detail.scaled(detail.size() * 3));

  QAction* show = tray.menu()->actions().value(0);
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->text(), "显示主界面");
  clickAt(tray.menu()->mapToGlobal(tray.menu()->actionGeometry(show).center()), 1);
  ASSERT_TRUE(testutil::waitUntil([&] { return w.isVisible(); }));
  EXPECT_FALSE(w.suppressShow());

  // From then on the app shows and hides the window normally.
  EXPECT_EQ(wmCall(wm::kHide), hosttest::success(EncodableValue()));
  EXPECT_TRUE(testutil::waitUntil([&] { return !w.isVisible(); }));
  EXPECT_EQ(wmCall(wm::kShow), hosttest::success(EncodableValue()));
  EXPECT_TRUE(testutil::waitUntil([&] { return w.isVisible(); }));

  // A left click on the icon while the window is hidden shows it again.
  EXPECT_EQ(wmCall(wm::kHide), hosttest::success(EncodableValue()));
  ASSERT_TRUE(testutil::waitUntil([&] { return !w.isVisible(); }));
  clickAt(tray.icon()->geometry().center(), 1);
  EXPECT_TRUE(testutil::waitUntil([&] { return w.isVisible(); }));
}

TEST_F(X11Window, WithoutATrayTheProgramStartsAndCanBeShown) {
  HostMainWindow& w = create({"--autostart"});
  ASSERT_TRUE(testutil::waitUntil([&] { return w.suppressShow(); }));
  testutil::drainEvents();
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.trayIcon()->isShown());
  // Nothing to show it from in the notification area: a show request (a second
  // start wakes the app, which asks for the window) is honoured.
  EXPECT_EQ(wmCall(wm::kShow), hosttest::success(EncodableValue()));
  EXPECT_TRUE(testutil::waitUntil([&] { return w.isVisible(); }));

  // The app's "×" (its `hide`) minimises the window: with no tray to bring it back
  // from, it stays reachable.
  EXPECT_EQ(wmCall(wm::kHide), hosttest::success(EncodableValue()));
  EXPECT_TRUE(testutil::waitUntil([&] { return w.isMinimized(); }));
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(wmCall(wm::kRestore), hosttest::success(EncodableValue()));
  EXPECT_TRUE(testutil::waitUntil([&] { return w.isVisible() && !w.isMinimized(); }));

  // A tray host that starts later gets the icon, and from then on "×" hides the
  // window into it; after the tray host restarts, the icon is back.
  if (!startTray()) GTEST_SKIP() << "trayer is not available: the later tray was not tried";
  EXPECT_TRUE(testutil::waitUntil([&] { return w.trayIcon()->isShown() && w.trayIcon()->icon()->geometry().isValid(); }));
  EXPECT_EQ(wmCall(wm::kHide), hosttest::success(EncodableValue()));
  EXPECT_TRUE(testutil::waitUntil([&] { return !w.isVisible(); }));
  EXPECT_FALSE(w.isMinimized());
  stopTray();
  EXPECT_FALSE(w.trayIcon()->isShown());
  ASSERT_TRUE(startTray());
  EXPECT_TRUE(testutil::waitUntil([&] { return w.trayIcon()->isShown() && w.trayIcon()->icon()->geometry().isValid(); }));
}
