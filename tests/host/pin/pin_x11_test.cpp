// Pin windows on the X11 test display: placed where the cursor is, drawn pixel for
// pixel, dragged and zoomed with real pointer events (xdotool); the pin toolbar's
// window kept ready and placed for an edit, as the X server and its window manager
// have it.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <QTemporaryDir>

#include "engine/app_interface.h"
#include "host/pin/pin_toolbar_host.h"
#include "host/pin/pin_window.h"
#include "host/platform/compositor.h"
#include "host/pin/pinned_image_manager.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"
#include "support/x11_test_util.h"

using namespace host::pin;
using host::platform::PixelPoint;

namespace {

bool xdotool(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

TEST(PinX11, ShownAtTheCursorDraggedAndZoomed) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X11 display";
  QTemporaryDir dir;
  PinEnv env = defaultPinEnv();
  env.listPath = dir.path() + "/pins.json";
  env.folder = dir.path();
  PinnedImageManager m(env);

  ASSERT_TRUE(xdotool({"mousemove", "300", "200"}));
  ASSERT_TRUE(testutil::waitUntil([] { return QCursor::pos() == QPoint(300, 200); }));
  QImage content(200, 120, QImage::Format_RGB32);
  content.fill(QColor(30, 160, 90));
  QPainter(&content).fillRect(50, 30, 60, 40, QColor(230, 40, 40));
  Pin* p = m.CreateFromPng(encodePng(content), 200, 120);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(testutil::waitUntil([p] { return p->window->isVisible() && p->window->windowHandle()->isExposed(); }));
  const int margin = p->margin;
  EXPECT_EQ(p->rect.left, 300 - margin);
  EXPECT_EQ(p->rect.top, 200 - margin);
  const Qt::WindowFlags f = p->window->windowFlags();
  EXPECT_TRUE(f & Qt::FramelessWindowHint);
  EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);

  // The image's pixels are on the screen, unscaled.
  QImage shot;
  EXPECT_TRUE(testutil::waitUntil([&] {
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return shot.pixel(300 + 60, 200 + 40) == content.pixel(60, 40);
  }));
  EXPECT_EQ(shot.pixel(300 + 10, 200 + 10), content.pixel(10, 10));
  testutil::saveScreenScreenshot("pin_x11");

  // A drag by (+150, +100) moves the window by as much and schedules one save.
  ASSERT_TRUE(xdotool({"mousemove", "320", "220", "mousedown", "1"}));
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(xdotool({"mousemove", QString::number(320 + 30 * i), QString::number(220 + 20 * i)}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  EXPECT_TRUE(testutil::waitUntil([&] { return p->window->pos() == QPoint(300 - margin + 150, 200 - margin + 100); }));
  EXPECT_EQ(p->savedRect.left, 300 - margin + 150);
  EXPECT_TRUE(m.savePending());

  // The press made it the highlighted pin; a click on the desktop clears that.
  EXPECT_TRUE(p->active);
  ASSERT_TRUE(xdotool({"mousemove", "1500", "900", "click", "1"}));
  EXPECT_TRUE(testutil::waitUntil([&] { return !p->active; }));
  ASSERT_TRUE(xdotool({"mousemove", "470", "320"}));
  ASSERT_TRUE(testutil::waitUntil([] { return QCursor::pos() == QPoint(470, 320); }));

  // One wheel notch up zooms by 1.1 about the cursor.
  const QRect before = p->window->geometry();
  ASSERT_TRUE(xdotool({"click", "4"}));
  EXPECT_TRUE(testutil::waitUntil([&] { return std::abs(p->scale - 1.1) < 1e-9; }));
  EXPECT_TRUE(testutil::waitUntil([&] { return p->window->width() == int(std::lround(200 * 1.1)) + 2 * margin; }));
  EXPECT_LE(p->window->x(), before.x());

  // A double click closes the pin and keeps its file.
  const QString file = p->filePath;
  ASSERT_TRUE(xdotool({"mousemove", "480", "320", "click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(testutil::waitUntil([&] { return m.pins().empty(); }));
  EXPECT_TRUE(QFile::exists(file));
  QFile list(env.listPath);
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  EXPECT_EQ(list.readAll(), QByteArray("[\n\n]\n"));
}

// An app whose engines show nothing.
class SilentApp : public engine::AppLibrary {
 public:
  int abiVersion() const override { return engine::kAppAbiVersion; }
  bool hasEntrypoint(const std::string&) const override { return true; }
  std::unique_ptr<engine::AppInstance> start(const std::string&, engine::EngineContext&) override {
    return std::make_unique<engine::AppInstance>();
  }
};

// A window as the X server has it (xwininfo): viewable or not, and where.
struct XWindowState {
  bool viewable = false;
  QRect rect;
};

XWindowState xWindowState(WId id) {
  QProcess p;
  p.start("xwininfo", {"-id", QString::number(id)});
  EXPECT_TRUE(p.waitForFinished(30000));
  XWindowState s;
  int x = 0, y = 0, w = 0, h = 0;
  for (const QByteArray& raw : p.readAllStandardOutput().split('\n')) {
    const QByteArray line = raw.trimmed();
    const auto number = [&](const char* key, int* out) {
      if (line.startsWith(key)) *out = line.mid(qsizetype(qstrlen(key))).trimmed().toInt();
    };
    number("Absolute upper-left X:", &x);
    number("Absolute upper-left Y:", &y);
    number("Width:", &w);
    number("Height:", &h);
    if (line.startsWith("Map State:")) s.viewable = line.endsWith("IsViewable");
  }
  s.rect = QRect(x, y, w, h);
  return s;
}

// True when any part of the window can be seen on any monitor.
bool onAScreen(const XWindowState& s) {
  if (!s.viewable) return false;
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->geometry().intersects(s.rect)) return true;
  return false;
}

// Waits until the window manager has handled every request made so far: it handles
// them in order, and a window mapped now is shown only after them.
// The probe's frame is the window manager's and goes some time after the probe, and
// without a compositor its pixels stay on the screen until the window below draws
// again. So the probe shows, at both scales, fully on the screen (a window asked for
// off it is pulled back to a corner) and away from every place a pin is put or
// compared around.
constexpr QRect kProbePlace(40, 400, 40, 30);

void windowManagerCaughtUp() {
  QWidget probe;
  probe.setGeometry(kProbePlace);
  probe.show();
  ASSERT_TRUE(testutil::waitUntil([&] { return probe.windowHandle() && probe.windowHandle()->isExposed(); }));
}

// Under the display's window manager every pin shows where it was placed, with the
// image's top-left corner under the cursor (the margin's width left and above it) and
// the window kept inside the work area near the screen's edges; the window manager's
// own placement (a free spot, the middle of the screen) takes no part, and pins already
// on the screen do not push a new one aside. All in screen pixels: the same holds when
// the toolkit scales its coordinates (run again with QT_SCALE_FACTOR=2).
TEST(PinX11, TheWindowManagerShowsEachPinWherePlaced) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X11 display";
  QTemporaryDir dir;
  PinEnv env = defaultPinEnv();
  env.listPath = dir.path() + "/pins.json";
  env.folder = dir.path();
  PinnedImageManager m(env);
  QImage content(160, 90, QImage::Format_RGB32);
  content.fill(QColor(200, 120, 40));
  const QByteArray png = encodePng(content);
  QScreen* display = QGuiApplication::primaryScreen();
  const double ratio = display->devicePixelRatio();
  // Screen pixels of a rectangle of the toolkit's (one screen at the origin).
  const auto pixels = [ratio](const QRect& r) {
    return QRect(QPoint(int(std::lround(r.x() * ratio)), int(std::lround(r.y() * ratio))),
                 QSize(int(std::lround(r.width() * ratio)), int(std::lround(r.height() * ratio))));
  };
  const QRect screen = pixels(display->geometry());
  const QRect work = pixels(display->availableGeometry());
  // Where the toolkit places windows on even screen pixels only, the window may start a
  // pixel before the pin's place; the pin is drawn a pixel into it.
  const int slack = ratio == 1.0 ? 0 : 1;
  const QColor colour(200, 120, 40);
  const auto grabScreen = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
  // The bounding box of the pin's colour near `around`, in screen pixels.
  const auto shownAt = [&](const QImage& shot, const QRect& around) {
    QRect box;
    const QRect r = around.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (shot.pixelColor(x, y) == colour) box |= QRect(x, y, 1, 1);
    return box;
  };
  const bool compositing = host::platform::compositorRunning();
  // Without a compositor a pin is cut to its image: over a backdrop that is not black, a
  // row of its transparent margin left in the cut would show as a black line.
  QWidget backdrop(nullptr, Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  const QColor backdropColour(90, 140, 200);
  if (!compositing) {
    QPalette pal = backdrop.palette();
    pal.setColor(QPalette::Window, backdropColour);
    backdrop.setPalette(pal);
    backdrop.setAutoFillBackground(true);
    backdrop.setGeometry(display->geometry());
    backdrop.show();
    // Drawn across the whole screen, its corners included.
    ASSERT_TRUE(testutil::waitUntil([&] {
      const QImage shot = grabScreen();
      for (int y = 0; y < shot.height(); y += 8)
        for (int x = 0; x < shot.width(); x += 8)
          if (shot.pixelColor(x, y) != backdropColour) return false;
      return shot.pixelColor(shot.width() - 1, shot.height() - 1) == backdropColour;
    }));
  }
  const struct {
    const char* what;
    QPoint cursor;  // screen pixels
  } cases[] = {
      {"away from the edges", QPoint(300, 200)},
      {"the same place again", QPoint(300, 200)},
      {"near the middle", screen.center() + QPoint(-40, 30)},
      {"at the bottom-right corner", screen.bottomRight() - QPoint(3, 3)},
      {"at the top-left corner", screen.topLeft() + QPoint(2, 2)},
      {"at odd screen pixels", QPoint(1301, 203)},
      {"at an even x and an odd y", QPoint(1500, 757)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(xdotool({"mousemove", QString::number(c.cursor.x()), QString::number(c.cursor.y())}));
    ASSERT_TRUE(testutil::waitUntil([&] {
      const QPoint at = QCursor::pos();
      return std::abs(at.x() * ratio - c.cursor.x()) <= ratio && std::abs(at.y() * ratio - c.cursor.y()) <= ratio;
    }));
    const QImage before = grabScreen();
    ASSERT_EQ(before.size(), screen.size()) << "the screen is grabbed in screen pixels";
    Pin* p = m.CreateFromPng(png, content.width(), content.height());
    ASSERT_NE(p, nullptr);
    const int w = p->rect.right - p->rect.left, h = p->rect.bottom - p->rect.top;
    const QRect want(std::clamp(c.cursor.x() - p->margin, work.left(), work.right() + 1 - w),
                     std::clamp(c.cursor.y() - p->margin, work.top(), work.bottom() + 1 - h), w, h);
    EXPECT_EQ(QRect(p->rect.left, p->rect.top, w, h), want)
        << "placed at " << p->rect.left << "," << p->rect.top << ", wanted " << want.x() << "," << want.y();
    // The window manager's probe (its frame included) stays clear of the pin's place.
    ASSERT_FALSE(pixels(kProbePlace).adjusted(-40, -40, 40, 40).intersects(want.adjusted(-2, -2, 2, 2)));
    const WId id = p->window->winId();
    ASSERT_TRUE(testutil::waitUntil([&] { return xWindowState(id).viewable; }));
    windowManagerCaughtUp();
    const XWindowState s = xWindowState(id);
    // The window covers the place, starting at most a pixel before it.
    EXPECT_TRUE(s.rect.x() <= want.x() && s.rect.x() >= want.x() - slack && s.rect.y() <= want.y() &&
                s.rect.y() >= want.y() - slack)
        << "shown at " << s.rect.x() << "," << s.rect.y();
    EXPECT_TRUE(s.rect.right() >= want.right() && s.rect.right() <= want.right() + slack &&
                s.rect.bottom() >= want.bottom() && s.rect.bottom() <= want.bottom() + slack)
        << s.rect.width() << "x" << s.rect.height();
    // The image itself is exactly where it was placed, to the pixel.
    const QRect image(want.topLeft() + QPoint(p->margin, p->margin), content.size());
    QImage shot;
    QRect drawn;
    if (!testutil::waitUntil([&] { return (drawn = shownAt(shot = grabScreen(), want.adjusted(-4, -4, 4, 4))) == image; })) {
      // What shows there instead, whether the window is still mapped where it was, and
      // how the window manager stacks it against the backdrop.
      const XWindowState later = xWindowState(id);
      QByteArray stacking;
      EXPECT_TRUE(x11test::run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW"}, &stacking));
      ADD_FAILURE() << "drawn " << drawn.width() << "x" << drawn.height() << " at " << drawn.x() << "," << drawn.y()
                    << ", placed at " << image.x() << "," << image.y() << "; the image's middle shows "
                    << shot.pixelColor(image.center()).name().toStdString() << "; the window is "
                    << (later.viewable ? "viewable" : "not viewable") << " at " << later.rect.x() << "," << later.rect.y()
                    << " " << later.rect.width() << "x" << later.rect.height() << "; pin 0x" << std::hex << id
                    << ", backdrop 0x" << backdrop.winId() << std::dec << ", bottom to top:\n"
                    << stacking.toStdString();
      testutil::saveScreenshot(QStringLiteral("pin_x11_not_drawn"), QPixmap::fromImage(shot));
    }
    if (!compositing) {
      // Without a compositor the window is cut to the image: around it the screen is as
      // it was, without a line along any edge. What the window uncovered while the
      // window manager placed it is drawn again by the window below on a later turn.
      const QRect ring = want.adjusted(-2, -2, 2, 2).intersected(shot.rect());
      struct Change {
        int pixels = 0;
        QRect box;
      };
      auto changedAround = [&](const QImage& now) {
        Change c;
        for (int y = ring.top(); y <= ring.bottom(); ++y)
          for (int x = ring.left(); x <= ring.right(); ++x)
            if (!image.contains(x, y) && now.pixel(x, y) != before.pixel(x, y)) {
              ++c.pixels;
              c.box |= QRect(x, y, 1, 1);
            }
        return c;
      };
      Change change;
      QImage now;
      if (!testutil::waitUntil([&] { return (change = changedAround(now = grabScreen())).pixels == 0; })) {
        // Where and what: the box of the changed pixels, the colours of its first one,
        // and both pictures of the place.
        const QRect& box = change.box;
        ADD_FAILURE() << change.pixels << " pixels around the image changed, within " << box.width() << "x"
                      << box.height() << " at " << box.x() << "," << box.y() << " (image at " << image.x() << ","
                      << image.y() << " " << image.width() << "x" << image.height() << ", window " << s.rect.x() << ","
                      << s.rect.y() << " " << s.rect.width() << "x" << s.rect.height() << "); first: " << std::hex
                      << before.pixel(box.topLeft()) << " became " << now.pixel(box.topLeft()) << std::dec;
        testutil::saveScreenshot(QStringLiteral("pin_x11_ring_before"), QPixmap::fromImage(before.copy(ring)));
        testutil::saveScreenshot(QStringLiteral("pin_x11_ring_after"), QPixmap::fromImage(now.copy(ring)));
      }
    }
  }
  testutil::saveScreenScreenshot(ratio == 1.0 ? "pin_x11_placed" : "pin_x11_placed_scaled");
}

// A pin that the window manager moves (here asked by another client, as a screen that
// shrank has it done) keeps the new place: in "pins.json", for its edit, and when it
// comes back from the edit.
TEST(PinX11, APinMovedByTheWindowManagerKeepsItsNewPlace) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X11 display";
  if (QGuiApplication::primaryScreen()->devicePixelRatio() != 1.0) GTEST_SKIP() << "placed in screen pixels";
  QTemporaryDir dir;
  PinEnv env = defaultPinEnv();
  env.listPath = dir.path() + "/pins.json";
  env.folder = dir.path();
  PinnedImageManager m(env);
  ASSERT_TRUE(xdotool({"mousemove", "300", "200"}));
  ASSERT_TRUE(testutil::waitUntil([] { return QCursor::pos() == QPoint(300, 200); }));
  QImage content(120, 80, QImage::Format_RGB32);
  content.fill(QColor(40, 90, 200));
  Pin* p = m.CreateFromPng(encodePng(content), 120, 80);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(testutil::waitUntil([p] { return p->window->isVisible() && p->window->windowHandle()->isExposed(); }));
  const int w = p->rect.right - p->rect.left, h = p->rect.bottom - p->rect.top;

  ASSERT_TRUE(xdotool({"windowmove", "--sync", QString::number(p->window->winId()), "700", "500"}));
  const host::platform::PixelRect moved{700, 500, 700 + w, 500 + h};
  ASSERT_TRUE(testutil::waitUntil([&] { return p->rect == moved; }));
  EXPECT_EQ(p->savedRect, moved);
  ASSERT_TRUE(testutil::waitUntil([&] {
    QFile f(env.listPath);
    const std::vector<PinEntry> list = f.open(QIODevice::ReadOnly) ? parsePinList(f.readAll()) : std::vector<PinEntry>{};
    return list.size() == 1 && list[0].x == 700 && list[0].y == 500;
  }));

  host::platform::PixelRect openedAt;
  m.BeginPinEdit(p, [&](Pin*, const host::platform::PixelRect& r) {
    openedAt = r;
    return true;
  });
  EXPECT_EQ(openedAt, moved);
  m.EditResume(p);
  EXPECT_TRUE(testutil::waitUntil([&] { return p->window->isVisible() && p->window->pos() == QPoint(700, 500); }));
  EXPECT_EQ(p->rect, moved);
}

// The pin toolbar kept ready, after its pre-warm and after an edit, is on no monitor,
// also where the window manager pulls windows that lie off the screen partly back
// onto it; placed for an edit, it is shown where it was placed.
TEST(PinX11, TheToolbarKeptReadyIsOnNoScreen) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X11 display";
  SilentApp app;
  PinToolbarHost toolbar;
  toolbar.SetProject(&app, {});
  ASSERT_TRUE(toolbar.Prewarm());
  const WId id = toolbar.window()->winId();
  windowManagerCaughtUp();
  XWindowState s = xWindowState(id);
  EXPECT_FALSE(onAScreen(s)) << "pre-warmed: at " << s.rect.x() << "," << s.rect.y();

  toolbar.Open({200, 200, 600, 500}, 426, 34, 0, false);
  ASSERT_TRUE(testutil::waitUntil([&] { return onAScreen(xWindowState(id)); }));
  windowManagerCaughtUp();
  s = xWindowState(id);
  // Its row below the image, with the tip lane above it.
  EXPECT_TRUE(s.rect.contains(QRect(600 - 426, 500 + 10 - 34, 426, 34 + 34))) << s.rect.x() << "," << s.rect.y();

  toolbar.Hide();
  windowManagerCaughtUp();
  s = xWindowState(id);
  EXPECT_FALSE(onAScreen(s)) << "hidden: at " << s.rect.x() << "," << s.rect.y();
  toolbar.Shutdown();
}

}  // namespace
