// The real program under the test display: a capture is pinned, the pin shows the
// selected pixels and is written to the list; after a restart the pin is back at
// its place with the same picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "app/modules/screenshot/model/toolbar_placement.h"
#include "app/modules/screenshot/ui/tool_row.h"
#include "host/pin/pin_list.h"
#include "support/program_run.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace {

using testprogram::clickAt;
using testprogram::grabScreen;
using testprogram::programWindows;
using testprogram::xdotool;

// A visible window of the program with exactly this geometry; empty if none.
QString windowAt(qint64 pid, const QRect& want) {
  for (const QString& wid : programWindows(pid))
    if (testprogram::windowGeometry(wid) == want) return wid;
  return {};
}

// A visible window of the program just below `image` (top above its bottom edge, bottom
// below it, overlapping it sideways) that is lower than the picture; empty if none.
QString toolbarBelow(qint64 pid, const QRect& image) {
  for (const QString& wid : programWindows(pid)) {
    const QRect g = testprogram::windowGeometry(wid);
    if (g.top() > image.top() && g.top() <= image.bottom() && g.bottom() > image.bottom() + 10 &&
        g.bottom() < image.bottom() + 150 && g.height() < image.height() && g.left() <= image.right() &&
        g.right() >= image.left() && g.width() >= 200)
      return wid;
  }
  return {};
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The screen under `r` once it stopped changing (two reads 300 ms apart agree).
QImage settledScreen(const QRect& r) {
  QImage last = grabScreen().copy(r);
  for (int i = 0; i < 30; ++i) {
    QTest::qWait(300);
    QImage now = grabScreen().copy(r);
    if (now == last) return now;
    last = std::move(now);
  }
  return last;
}

// The share of pixels of `a` equal to those of `b` (same size).
double sameShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  qint64 same = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) same += x.pixel(c, r) == y.pixel(c, r);
  return double(same) / (double(x.width()) * x.height());
}

// A window of the test showing a picture no part of the program draws (every pixel's
// colour from its place), so the pixels found later can only come from the capture.
class Pattern : public QRasterWindow {
 public:
  explicit Pattern(const QRect& r) : image_(r.size(), QImage::Format_RGB32) {
    for (int y = 0; y < r.height(); ++y)
      for (int x = 0; x < r.width(); ++x) image_.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255));
    setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    setGeometry(r);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

 public:
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

// True when a window manager has taken the display (its EWMH check window is set).
bool windowManagerRunning() {
  QProcess p;
  p.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
  p.waitForFinished(60000);
  return p.readAllStandardOutput().contains("window id");
}

// Openbox for the test's duration when the display has no window manager (a bare
// xvfb-run): pins, the annotate window and the main window are stacked by it, as on a
// desktop. Does nothing when one runs already (scripts/test.sh starts one).
class WindowManager {
 public:
  WindowManager() {
    if (windowManagerRunning()) return;
    wm_.start(QStringLiteral("openbox"), {"--sm-disable"});
    if (!wm_.waitForStarted(60000)) return;
    testutil::waitUntil(windowManagerRunning, 60000);
  }
  ~WindowManager() { testprogram::stop(wm_); }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  QProcess wm_;
};

TEST(PinProgram, ACapturePinnedComesBackAfterARestart) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  WindowManager wm;
  ASSERT_TRUE(windowManagerRunning()) << "no window manager could be started";
  QScreen* screenInfo = QGuiApplication::primaryScreen();
  const QSize screen = screenInfo->size();
  ASSERT_GE(screen.width(), 1000);
  ASSERT_GE(screen.height(), 700);
  QTemporaryDir tmp;
  const QString listPath = tmp.path() + "/vorlenta/pins.json";
  const QString folder = tmp.path() + "/home/Pictures/Vorlenta";
  QProcess program;
  program.setProcessEnvironment(testprogram::environment(tmp.path(), tmp.path() + "/data"));
  program.start(testprogram::hostExe(), {});
  ASSERT_TRUE(program.waitForStarted(30000));
  ASSERT_TRUE(testutil::waitUntil([] { return testprogram::windowVisible(); }, 30000)) << "no main window";

  // The hotkey is registered a little after the window shows: press until the capture
  // covers the screen. The screen under the selection is the pattern, read once it is at
  // rest and before the first press: a press the program takes late maps the capture
  // while the walk has already gone on, and a read after it would see the dimmed screen.
  const QRect want(120, 140, 300, 200);
  const QRect fullScreen(QPoint(0, 0), screen);
  Pattern pattern(want);
  pattern.show();
  ASSERT_TRUE(testutil::waitUntil([&] { return sameShare(settledScreen(want), pattern.image()) > 0.99; }))
      << "the test's pattern is not on the screen";
  const QImage before = settledScreen(want);
  QString capture;
  for (int attempt = 0; attempt < 8 && capture.isEmpty(); ++attempt) {
    xdotool({"key", "--clearmodifiers", "ctrl+1"});
    testutil::waitUntil([&] { return !(capture = windowAt(program.processId(), fullScreen)).isEmpty(); }, 5000);
  }
  ASSERT_FALSE(capture.isEmpty()) << "the hotkey never opened the capture";
  pattern.hide();  // the capture froze it; from now on only the program can show it
  // The capture takes the mouse once it is drawn and at rest; on a busy machine that
  // comes well after the window is mapped. Drawn, it shows the frozen screen dimmed to a
  // little under half: the pattern at that share of its own brightness (with the pattern
  // hidden and the capture not yet drawn, the place shows what lies below instead).
  const auto dimmedPattern = [&](const QImage& now) {
    int bright = 0, dimmed = 0;
    for (int y = 0; y < before.height(); y += 3)
      for (int x = 0; x < before.width(); x += 3) {
        const int was = qGray(before.pixel(x, y));
        if (was < 80) continue;
        ++bright;
        const double share = qGray(now.pixel(x, y)) / double(was);
        dimmed += share > 0.3 && share < 0.6 ? 1 : 0;
      }
    return bright > 0 && dimmed > bright * 9 / 10;
  };
  EXPECT_TRUE(testutil::waitUntil([&] { return dimmedPattern(grabScreen().copy(want)); }))
      << "the capture never dimmed the screen";
  settledScreen(fullScreen);

  testprogram::dragAcross(want);
  settledScreen(fullScreen);  // the tool row is drawn under the selection

  // The pin button of the tool row under the selection.
  const app::screenshot::ToolbarPlacement bar = app::screenshot::toolbarRect(QSizeF(screen), QRectF(want));
  QPoint pinButton;
  for (const auto& item : app::screenshot::ToolRow::layoutItems(false))
    if (item.label == QString::fromUtf8("贴图")) pinButton = bar.rect.topLeft().toPoint() + item.box.center();
  ASSERT_FALSE(pinButton.isNull());
  std::vector<host::pin::PinEntry> saved;
  for (int attempt = 0; attempt < 6 && saved.empty(); ++attempt) {
    clickAt(pinButton);
    testutil::waitUntil([&] { return !(saved = host::pin::parsePinList(readAll(listPath))).empty(); }, 5000);
  }
  if (saved.empty()) testutil::saveScreenScreenshot("pin_program_no_pin");
  ASSERT_EQ(saved.size(), 1u) << "no pin was listed";
  const host::pin::PinEntry entry = saved[0];
  const QRect pinRect(int(entry.x), int(entry.y), int(entry.w), int(entry.h));
  // The picture and its margin on each side (14 at 96 dpi, more on a denser display).
  const int margin = (pinRect.width() - want.width()) / 2;
  EXPECT_GE(margin, 14);
  EXPECT_EQ(pinRect.size(), want.size() + QSize(2 * margin, 2 * margin));
  const QRect image = pinRect.adjusted(margin, margin, -margin, -margin);

  // The pin's file holds the selected pixels, and the pin window shows them.
  const QString pinFile = folder + "/" + QString::fromStdString(entry.file);
  const QByteArray pinBytes = readAll(pinFile);
  const QImage file(pinFile);
  ASSERT_FALSE(file.isNull());
  EXPECT_EQ(file.size(), want.size());
  EXPECT_GT(sameShare(file, before), 0.98);
  EXPECT_GT(sameShare(file, pattern.image()), 0.98);
  testutil::saveScreenshot("pin_program_before", QPixmap::fromImage(before));
  testutil::saveScreenshot("pin_program_file", QPixmap::fromImage(file));
  testutil::saveScreenScreenshot("pin_program_pinned");
  ASSERT_TRUE(testutil::waitUntil([&] { return !windowAt(program.processId(), pinRect).isEmpty(); }));
  EXPECT_TRUE(testutil::waitUntil([&] {
    return sameShare(grabScreen().copy(image), file) > 0.98;
  }, 60000));
  testprogram::stop(program);
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  const QByteArray list = readAll(listPath);

  // A new start shows the pin where it was, with the same picture, and keeps the list.
  QProcess again;
  again.setProcessEnvironment(testprogram::environment(tmp.path(), tmp.path() + "/data"));
  again.start(testprogram::hostExe(), {});
  ASSERT_TRUE(again.waitForStarted(30000));
  EXPECT_TRUE(testutil::waitUntil([&] { return !windowAt(again.processId(), pinRect).isEmpty(); }, 30000))
      << "the pin did not come back at " << pinRect.x() << "," << pinRect.y();
  EXPECT_TRUE(testutil::waitUntil([&] {
    return sameShare(grabScreen().copy(image), file) > 0.98;
  }, 60000));
  EXPECT_EQ(readAll(listPath), list);

  // Editing: "显示工具条" from the pin's menu opens the annotate window over the pin's
  // picture with the pin toolbar below it; Escape gives the pin back unchanged.
  QString editor;
  for (int attempt = 0; attempt < 4 && editor.isEmpty(); ++attempt) {
    clickAt(image.center(), 3);
    QTest::qWait(300);
    xdotool({"key", "Down", "Down", "Down", "Return"});
    testutil::waitUntil([&] { return !(editor = windowAt(again.processId(), image)).isEmpty(); }, 5000);
  }
  if (editor.isEmpty()) testutil::saveScreenScreenshot("pin_program_no_editor");
  ASSERT_FALSE(editor.isEmpty()) << "the annotate window did not open over the pin";
  EXPECT_TRUE(windowAt(again.processId(), pinRect).isEmpty());  // the pin is parked
  // The toolbar window (its row and the tip lane above it) under the picture's bottom
  // edge, overlapping it sideways; its exact place depends on the display's dpi.
  EXPECT_TRUE(testutil::waitUntil([&] { return !toolbarBelow(again.processId(), image).isEmpty(); }))
      << "no pin toolbar below the picture";
  // The annotate window shows the pin's picture where the pin showed it.
  EXPECT_TRUE(testutil::waitUntil([&] {
    return sameShare(grabScreen().copy(image), file) > 0.98;
  }, 60000)) << "the annotate window does not show the pin's picture";
  testutil::saveScreenScreenshot("pin_edit_mode");
  for (int attempt = 0; attempt < 4 && windowAt(again.processId(), pinRect).isEmpty(); ++attempt) {
    xdotool({"windowfocus", editor});
    testprogram::key("Escape");
    testutil::waitUntil([&] { return !windowAt(again.processId(), pinRect).isEmpty(); }, 5000);
  }
  EXPECT_FALSE(windowAt(again.processId(), pinRect).isEmpty()) << "the pin did not come back after the edit";
  EXPECT_EQ(readAll(pinFile), pinBytes);  // cancelled: the picture is unchanged
  testprogram::stop(again);
}

}  // namespace
