// The monitor cache over a real X server: a private Xvfb of 3200x1080 split into two
// monitors with `xrandr --setmonitor` (A 1920x1080 at the origin, B 1280x1024 right
// of it, neither primary). Checks the records (handles, rectangles, work areas from
// _NET_WORKAREA, DPI from Xft.dpi or the screen size), the lookups at points and at
// the cursor, the primary record, and that a RandR screen change drops the cache.
//
// The test starts its own server (-displayfd) so that the monitors it sets up never
// reach another test's display, and runs the toolkit on it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/platform/display_info.h"
#include "host/platform/linux/x11_connection.h"
#include "host/platform/linux/x11_monitor_enumerator.h"
#include "support/private_xvfb.h"

using namespace host::platform;

namespace {

// Runs xrandr quietly; its exit code (-1 when it did not run).
int xrandr(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xrandr"), args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}

// The test's own connection, for what a window manager or the session would set.
class Session {
 public:
  Session() : c_(xcb_connect(nullptr, nullptr)) { root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  ~Session() { xcb_disconnect(c_); }

  void setWorkArea(const std::vector<uint32_t>& values) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, x11::atom(c_, "_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32,
                        uint32_t(values.size()), values.data());
    sync();
  }
  void setResources(const std::string& text) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        uint32_t(text.size()), text.data());
    sync();
  }
  void clear(xcb_atom_t property) {
    xcb_delete_property(c_, root_, property);
    sync();
  }
  void clearWorkArea() { clear(x11::atom(c_, "_NET_WORKAREA")); }
  void warpPointer(int x, int y) {
    xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, int16_t(x), int16_t(y));
    sync();
  }
  MonitorHandle handleOf(const char* name) { return x11::atom(c_, name); }

 private:
  void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_NONE;
};

class DisplayX11 : public testing::Test {
 protected:
  void SetUp() override {
    xrandr({"--delmonitor", "A"});
    xrandr({"--delmonitor", "B"});
    xrandr({"--delmonitor", "C"});
    ASSERT_EQ(xrandr({"--setmonitor", "A", "1920/508x1080/286+0+0", "screen"}), 0);
    ASSERT_EQ(xrandr({"--setmonitor", "B", "1280/338x1024/271+1920+0", "none"}), 0);
    session.clearWorkArea();
    session.clear(XCB_ATOM_RESOURCE_MANAGER);
    a = session.handleOf("A");
    b = session.handleOf("B");
  }

  Session session;
  std::shared_ptr<X11MonitorEnumerator> x11 = std::make_shared<X11MonitorEnumerator>();
  MonitorHandle a = 0, b = 0;
};

}  // namespace

TEST_F(DisplayX11, RecordsOfTheTwoMonitors) {
  ASSERT_TRUE(x11->connected());
  DisplayInfoCache cache(x11);
  // No window manager: the work area is the whole monitor. The screen is 3200 pixels
  // over Xvfb's 813 mm: 100 DPI.
  EXPECT_EQ(cache.GetMonitors(), (std::vector<MonitorRecord>{{a, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 100, false},
                                                             {b, {1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, 100, false}}));
  EXPECT_EQ(cache.VirtualScreenRect(), (PixelRect{0, 0, 3200, 1080}));
  EXPECT_EQ(cache.PrimaryMonitor().monitor, a);  // no primary flag: the first

  // A panel along the bottom of the desktop: each monitor keeps its share of the work
  // area. The session's DPI setting wins over the screen size.
  session.setWorkArea({0, 0, 3200, 1000});
  session.setResources("Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n");
  EXPECT_EQ(cache.GetMonitors()[0].dpi, 100u);  // cached until invalidated
  cache.Invalidate();
  const auto list = cache.GetMonitors();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].workArea, (PixelRect{0, 0, 1920, 1000}));
  EXPECT_EQ(list[1].workArea, (PixelRect{1920, 0, 3200, 1000}));
  EXPECT_EQ(list[0].dpi, 120u);
  EXPECT_EQ(cache.DpiForMonitor(b), 120u);
  EXPECT_EQ(cache.DpiForMonitor(12345), 120u);
  session.setResources("Xft.dpi:\t0\n");  // no usable setting: the screen size again, never 0
  cache.Invalidate();
  EXPECT_EQ(cache.GetMonitors()[1].dpi, 100u);

  // B made the primary monitor.
  xrandr({"--delmonitor", "B"});
  ASSERT_EQ(xrandr({"--setmonitor", "*B", "1280/338x1024/271+1920+0", "none"}), 0);
  cache.Invalidate();
  EXPECT_EQ(cache.PrimaryMonitor().monitor, b);
  EXPECT_TRUE(cache.PrimaryMonitor().primary);
}

TEST_F(DisplayX11, MonitorAtPointAndCursor) {
  DisplayInfoCache cache(x11);
  const struct {
    const char* name;
    PixelPoint point;
    char expected;  // 'A' or 'B'
  } cases[] = {
      {"inside A", {100, 100}, 'A'},
      {"last column of A", {1919, 1079}, 'A'},
      {"A's right edge is B's first column", {1920, 0}, 'B'},
      {"inside B", {3199, 1023}, 'B'},
      {"below B, off every monitor: nearest B", {2500, 1050}, 'B'},
      {"above and left of the screen: nearest A", {-50, -50}, 'A'},
      {"right of the screen: nearest B", {5000, 500}, 'B'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorRecord out;
    EXPECT_TRUE(cache.MonitorAtPoint(c.point, &out));
    EXPECT_EQ(out.monitor, c.expected == 'A' ? a : b);
  }

  // By rectangle alone (a system monitor the list does not hold), right and bottom
  // edges are excluded.
  const auto list = cache.GetMonitors();
  EXPECT_EQ(matchMonitor(list, 0, {1919, 0})->monitor, a);
  EXPECT_FALSE(matchMonitor(list, 0, {500, 1080}));
  EXPECT_FALSE(matchMonitor(list, 0, {3200, 10}));
  EXPECT_FALSE(matchMonitor(list, 0, {2500, 1024}));

  session.warpPointer(2500, 300);
  MonitorRecord out;
  EXPECT_TRUE(cache.MonitorAtCursor(&out));
  EXPECT_EQ(out.monitor, b);
  session.warpPointer(10, 1070);
  EXPECT_TRUE(cache.MonitorAtCursor(&out));
  EXPECT_EQ(out.monitor, a);
}

TEST_F(DisplayX11, ScreenChangeDropsTheCache) {
  DisplayInfoCache cache(x11);
  int changes = 0;
  auto watcher = watchDisplayChanges([&] {
    ++changes;
    cache.Invalidate();
  });
  ASSERT_TRUE(watcher);
  EXPECT_EQ(cache.GetMonitors().size(), 2u);

  // A monitor defined by hand sends no notification: the cache keeps its list.
  ASSERT_EQ(xrandr({"--setmonitor", "C", "200/53x200/53+2000+0", "none"}), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(cache.GetMonitors().size(), 2u);

  // The output switched off and on again: a screen change that the toolkit's
  // connection reports.
  xrandr({"--output", "screen", "--off"});
  xrandr({"--output", "screen", "--auto"});
  QElapsedTimer waited;
  waited.start();
  while (changes == 0 && waited.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  EXPECT_GT(changes, 0);
  EXPECT_EQ(cache.GetMonitors().size(), 3u);
}

TEST(DisplayX11Pure, XftDpiFromResources) {
  const struct {
    const char* text;
    unsigned expected;
  } cases[] = {
      {"Xft.dpi:\t96\n", 96},
      {"Xcursor.size:\t24\nXft.dpi:\t144\n", 144},
      {"Xft.dpi: 120.6", 121},
      {"Xft.dpi:\t0\n", 0},
      {"Xft.dpi:\t-96\n", 0},
      {"Xft.dpi:\tlarge\n", 0},
      {"Xft.dpi:\t96x\n", 0},
      {"XXft.dpi:\t96\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(xftDpiFromResources(c.text), c.expected) << c.text;
  EXPECT_EQ(dpiFromSize(3200, 813), 100u);
  EXPECT_EQ(dpiFromSize(3200, 0), 0u);
}

TEST(DisplayX11Pure, WorkAreaClippedToTheMonitor) {
  const PixelRect monitor{1920, 0, 3200, 1024};
  EXPECT_EQ(clipWorkArea(monitor, std::nullopt), monitor);
  EXPECT_EQ(clipWorkArea(monitor, PixelRect{0, 30, 3200, 1000}), (PixelRect{1920, 30, 3200, 1000}));
  EXPECT_EQ(clipWorkArea(monitor, PixelRect{0, 0, 1920, 1080}), monitor);  // misses the monitor
}

// Starts a private X server, runs the toolkit on it and the tests, then stops it.
int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "3200x1080x24"); }
