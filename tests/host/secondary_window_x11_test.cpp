// Secondary windows on a real X server with a window manager: a reminder window
// opens above the other windows, becomes the active window although another window
// of the program had the focus, and takes the keyboard in its view; floating off
// takes it out of the above layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include "common/channels/secondary_window.h"
#include "host/platform/compositor.h"
#include "host/secondary_window_host.h"
#include "host_test_util.h"
#include "support/screenshot.h"

using namespace host;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wire = vorlenta::channels::secondary_window;

namespace {

QString xprop(const QStringList& args) { return hosttest::runTool("xprop", args); }

bool hasAbove(WId id) { return xprop({"-id", QString::number(id), "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE"); }

// The window ids (hex) in the window manager's stacking order, bottom to top.
QStringList stacking() {
  const QString out = xprop({"-root", "_NET_CLIENT_LIST_STACKING"});
  const int hash = out.indexOf('#');
  if (hash < 0) return {};
  QStringList ids = out.mid(hash + 1).split(',', Qt::SkipEmptyParts);
  for (QString& s : ids) s = QString::number(s.trimmed().toULongLong(nullptr, 16));
  return ids;
}

class KeyCatcher : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) ++presses;
    return false;
  }
  int presses = 0;
};

class X11SecondaryWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X11 test display";
    ASSERT_NE(hosttest::fakeLibrary(), nullptr);
    main_ = engine::Engine::create(*hosttest::fakeLibrary(), engine::kEntryMain, {}, nullptr);
    ASSERT_NE(main_, nullptr);
    host_ = std::make_unique<SecondaryWindowHost>(platform::createWorkAreaSource());
    host_->RegisterMainChannel(main_->hostMessenger(), hosttest::fakeLibrary(), {});
  }
  void TearDown() override {
    host_.reset();
    main_.reset();
    other_.reset();
    testutil::drainEvents();
  }

  int64_t open(EncodableMap data = {}) {
    const EncodableValue answer = hosttest::appCalls(*main_, wire::kMainChannel, wire::kOpen, std::move(data));
    const EncodableValue* id = engine::FindArg(answer.getIf<EncodableMap>(), "value");
    return id && id->is<int64_t>() ? *id->getIf<int64_t>() : 0;
  }

  std::unique_ptr<engine::Engine> main_;
  std::unique_ptr<SecondaryWindowHost> host_;
  std::unique_ptr<QWidget> other_;
};

TEST_F(X11SecondaryWindows, ReminderWindowOpensOnTopActiveWithFocusInItsView) {
  // Another window of the program is active first.
  other_ = std::make_unique<QWidget>();
  other_->setWindowTitle("other");
  other_->setGeometry(100, 100, 900, 700);
  other_->show();
  other_->activateWindow();
  ASSERT_TRUE(testutil::waitUntil([&] { return other_->isActiveWindow(); }));

  const int64_t id = open({{"title", "喝水"}});
  ASSERT_GT(id, 0);
  SecondaryNativeWindow* w = host_->window(id)->nativeWindow();
  QWidget* view = host_->window(id)->engine()->engineView();
  ASSERT_TRUE(testutil::waitUntil([&] { return w->isActiveWindow(); })) << "in the foreground";
  EXPECT_TRUE(testutil::waitUntil([&] { return QApplication::focusWidget() == view; }));
  EXPECT_FALSE(other_->isActiveWindow());

  // Centred in the work area, 600 x 600.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(w->frameGeometry().size(), QSize(600, 600)) << "no window-manager frame";
  EXPECT_LE(std::abs(w->geometry().center().x() - area.center().x()), 1) << "centred";
  EXPECT_LE(std::abs(w->geometry().center().y() - area.center().y()), 1) << "centred";

  // The X server and the window manager agree: above layer, active, top of the stack.
  const WId xid = w->winId();
  EXPECT_TRUE(testutil::waitUntil([&] { return hasAbove(xid); }));
  EXPECT_TRUE(testutil::waitUntil([&] { return xprop({"-root", "_NET_ACTIVE_WINDOW"}).contains(QString::number(xid, 16)); }));
  EXPECT_TRUE(testutil::waitUntil([&] { return stacking().value(stacking().size() - 1) == QString::number(xid); }));

  // A key typed on the keyboard arrives in the view.
  KeyCatcher keys;
  view->installEventFilter(&keys);
  QProcess::execute("xdotool", {"key", "a"});
  EXPECT_TRUE(testutil::waitUntil([&] { return keys.presses > 0; }));
  view->removeEventFilter(&keys);
  testutil::saveScreenScreenshot("secondary_reminder_window");

  // Floating off leaves the above layer without hiding the window; on again restores it.
  EXPECT_EQ(hosttest::appCalls(*main_, wire::kMainChannel, wire::kSetFloating,
                               EncodableMap{{"windowId", int32_t(id)}, {"floating", false}}),
            hosttest::success(EncodableValue()));
  EXPECT_TRUE(testutil::waitUntil([&] { return !hasAbove(xid); }));
  EXPECT_TRUE(w->isVisible());
  hosttest::appCalls(*main_, wire::kMainChannel, wire::kSetFloating, EncodableMap{{"windowId", int32_t(id)}});
  EXPECT_TRUE(testutil::waitUntil([&] { return hasAbove(xid); }));
}

// Without a compositing manager (the test display has none) the pop-up's window is cut
// to its rounded corners: outside them the screen shows the desktop as it was, not a
// square of the window's fill.
TEST_F(X11SecondaryWindows, WithoutACompositorTheDesktopShowsOutsideTheReminderWindowsCorners) {
  if (platform::compositorRunning()) GTEST_SKIP() << "the display has a compositing manager";
  host_->setCompositing(&platform::compositorRunning);
  const auto grabScreen = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
  const QImage before = grabScreen();
  const int64_t id = open({{"title", "喝水"}});
  ASSERT_GT(id, 0);
  SecondaryNativeWindow* w = host_->window(id)->nativeWindow();
  ASSERT_TRUE(testutil::waitUntil([&] { return w->isVisible() && w->windowHandle()->isExposed(); }));
  QRect g;  // unscaled: screen pixels
  QPoint inside;
  // Drawn where the window is: most of a row across it differs from the desktop there.
  const auto drawn = [&](const QImage& shot) {
    g = w->geometry();
    inside = g.center();
    int changed = 0;
    for (int x = g.left(); x <= g.right(); ++x) changed += shot.pixel(x, inside.y()) != before.pixel(x, inside.y()) ? 1 : 0;
    return changed > g.width() / 2;
  };
  QImage shot;
  const bool shown = testutil::waitUntil([&] { return drawn(shot = grabScreen()); });
  if (!shown) testutil::saveScreenScreenshot("secondary_reminder_window_corners_failed");
  ASSERT_TRUE(shown) << "the window was not drawn at " << g.x() << "," << g.y();
  // Each corner pixel, and the next one along the diagonal, is the desktop's.
  const int r = wire::kReminderCornerRadius;
  const struct { QPoint at; QPoint inward; } corners[] = {
      {g.topLeft(), {1, 1}}, {g.topRight(), {-1, 1}}, {g.bottomLeft(), {1, -1}}, {g.bottomRight(), {-1, -1}}};
  for (const auto& c : corners) {
    for (const QPoint p : {c.at, c.at + c.inward})
      EXPECT_EQ(shot.pixel(p), before.pixel(p)) << "corner pixel " << p.x() << "," << p.y();
    const QPoint in = c.at + c.inward * r;
    EXPECT_EQ(shot.pixel(in), shot.pixel(inside)) << "the window at " << in.x() << "," << in.y();
  }
  testutil::saveScreenScreenshot("secondary_reminder_window_corners");
}

TEST_F(X11SecondaryWindows, SystemCloseOfAReminderWindowReportsComplete) {
  const int64_t id = open();
  ASSERT_GT(id, 0);
  SecondaryNativeWindow* w = host_->window(id)->nativeWindow();
  ASSERT_TRUE(testutil::waitUntil([&] { return w->isActiveWindow(); }));
  // The window manager's close request (WM_DELETE_WINDOW) on Alt+F4.
  QProcess::execute("xdotool", {"key", "alt+F4"});
  const auto received = [&] {
    const EncodableValue v = hosttest::invoke(main_->hostMessenger(), "test/echo", "reminderMainCalls");
    return v.is<engine::EncodableList>() ? *v.getIf<engine::EncodableList>() : engine::EncodableList{};
  };
  ASSERT_TRUE(testutil::waitUntil([&] { return !received().empty(); }));
  EXPECT_EQ(received().front(),
            EncodableValue(EncodableMap{{"method", "action"},
                                        {"args", EncodableMap{{"action", "complete"}, {"windowId", id}}}}));
  EXPECT_TRUE(host_->IsOpen(id));
  EXPECT_TRUE(w->isVisible());
}

TEST_F(X11SecondaryWindows, StartDraggingMovesTheWindowWithTheMouse) {
  const int64_t id = open({{"kind", "update"}, {"height", 200}});
  ASSERT_GT(id, 0);
  SecondaryWindow* record = host_->window(id);
  SecondaryNativeWindow* w = record->nativeWindow();
  ASSERT_TRUE(testutil::waitUntil([&] { return w->isActiveWindow(); }));
  const QPoint start = w->geometry().topLeft();
  const QPoint grip = w->geometry().center();
  QProcess::execute("xdotool", {"mousemove", QString::number(grip.x()), QString::number(grip.y())});
  testutil::waitUntil([&] { return QCursor::pos() == grip; }, 2000);  // the pointer is over the window
  QProcess::execute("xdotool", {"mousedown", "1"});
  // The move starts from a press the window has seen; a test display that delivered the
  // synthetic press elsewhere cannot show the move.
  if (!testutil::waitUntil([] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); })) {
    QProcess::execute("xdotool", {"mouseup", "1"});
    GTEST_SKIP() << "the synthetic press did not reach the window";
  }
  // The window app asks for the move while the button is down (its title bar's press).
  const EncodableValue answer = hosttest::invoke(
      record->engine()->hostMessenger(), "test/echo", "call",
      EncodableMap{{"channel", wire::windowChannel(true, id)}, {"method", wire::kStartDragging}});
  EXPECT_EQ(answer, hosttest::success(EncodableValue()));
  for (int step = 1; step <= 10; ++step) {
    QProcess::execute("xdotool", {"mousemove", QString::number(grip.x() - 30 * step), QString::number(grip.y() - 20 * step)});
    testutil::waitUntil([] { return false; }, 20);
  }
  QProcess::execute("xdotool", {"mouseup", "1"});
  EXPECT_TRUE(testutil::waitUntil([&] { return w->geometry().topLeft() == start - QPoint(300, 200); }))
      << "at " << w->geometry().x() << "," << w->geometry().y() << " from " << start.x() << "," << start.y();
}

}  // namespace
