// Pin windows on the X11 test display: placed where the cursor is, drawn pixel for
// pixel, dragged and zoomed with real pointer events (xdotool).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <QTemporaryDir>

#include "host/pin/pin_window.h"
#include "host/pin/pinned_image_manager.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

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

}  // namespace
