// The real program (dist/vorlenta with the app) under the test display: the
// screenshot hotkey opens the capture, a drag selects an area, the finishing
// copy puts a PNG of exactly that area on the clipboard.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include "support/program_run.h"
#include "support/qt_test_util.h"

namespace {

QByteArray run(const QString& exe, const QStringList& args, int timeoutMs = 60000) {
  QProcess p;
  p.start(exe, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(2000);
    return {};
  }
  return p.readAllStandardOutput();
}

QString xdotool(const QStringList& args) { return QString::fromUtf8(run(QStringLiteral("xdotool"), args)).trimmed(); }

// A visible window of the program, other than the main window (which a window
// manager may maximize), that covers the whole screen: the capture. Empty if none.
QString captureWindow(qint64 pid, const QSize& screen) {
  for (const QString& wid : xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n')) {
    if (wid.isEmpty() || xdotool({"getwindowname", wid}) == testprogram::kTitle) continue;
    QSize s;
    for (const QString& line : xdotool({"getwindowgeometry", "--shell", wid}).split('\n')) {
      const auto kv = line.split('=');
      if (kv.size() != 2) continue;
      if (kv[0] == "WIDTH")
        s.setWidth(kv[1].toInt());
      else if (kv[0] == "HEIGHT")
        s.setHeight(kv[1].toInt());
    }
    if (s == screen) return wid;
  }
  return {};
}

// The clipboard's PNG, as xclip reads it; null while there is none.
QImage clipboardPng() {
  const QByteArray png = run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "image/png"});
  if (!png.startsWith("\x89PNG")) return {};
  return QImage::fromData(png, "PNG");
}

// Presses the screenshot hotkey until the capture covers the screen (the hotkey is
// registered a little after the main window shows); the capture's window id, or empty.
QString openCapture(const QProcess& program, const QSize& screen) {
  QString wid;
  for (int attempt = 0; attempt < 8 && wid.isEmpty(); ++attempt) {
    xdotool({"key", "--clearmodifiers", "ctrl+1"});
    testutil::waitUntil([&] { return !(wid = captureWindow(program.processId(), screen)).isEmpty(); }, 5000);
  }
  return wid;
}

TEST(ScreenshotProgram, EscapeClosesAFreshCaptureWithoutAClick) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const QSize screen = QGuiApplication::primaryScreen()->size();
  QTemporaryDir tmp;
  QProcess program;
  program.setProcessEnvironment(testprogram::environment(tmp.path(), tmp.path() + "/data"));
  program.start(testprogram::hostExe(), {});
  ASSERT_TRUE(program.waitForStarted(30000));
  ASSERT_TRUE(testutil::waitUntil([] { return testprogram::windowVisible(); }, 30000)) << "no main window";

  const QString capture = openCapture(program, screen);
  ASSERT_FALSE(capture.isEmpty()) << "the hotkey never opened the capture";
  // No click, no focus request: the key goes through the X server (XTest) to whatever
  // has the keyboard, which the capture takes once it is mapped.
  testutil::waitUntil([&] { return xdotool({"getwindowfocus"}) == capture; }, 10000);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(testutil::waitUntil([&] { return captureWindow(program.processId(), screen).isEmpty(); }))
      << "Escape left the capture on screen";
  testprogram::stop(program);
}

TEST(ScreenshotProgram, HotkeyDragAndCopyPutTheSelectedAreaOnTheClipboard) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const QSize screen = QGuiApplication::primaryScreen()->size();
  ASSERT_GE(screen.width(), 800);
  ASSERT_GE(screen.height(), 600);
  QTemporaryDir tmp;
  QProcess program;
  program.setProcessEnvironment(testprogram::environment(tmp.path(), tmp.path() + "/data"));
  program.start(testprogram::hostExe(), {});
  ASSERT_TRUE(program.waitForStarted(30000));
  ASSERT_TRUE(testutil::waitUntil([] { return testprogram::windowVisible(); }, 30000)) << "no main window";

  const QString wid = openCapture(program, screen);
  ASSERT_FALSE(wid.isEmpty()) << "the hotkey never opened the capture";

  // A 400 × 300 drag from (300, 200).
  const QRect want(300, 200, 400, 300);
  xdotool({"mousemove", "--sync", QString::number(want.x()), QString::number(want.y())});
  xdotool({"mousedown", "1"});
  for (int i = 1; i <= 8; ++i)
    xdotool({"mousemove", "--sync", QString::number(want.x() + want.width() * i / 8),
             QString::number(want.y() + want.height() * i / 8)});
  xdotool({"mouseup", "1"});

  // Enter finishes with a copy; the window takes the key once it has the focus.
  QImage png;
  for (int attempt = 0; attempt < 8 && png.isNull(); ++attempt) {
    xdotool({"windowfocus", wid});
    xdotool({"key", "Return"});
    testutil::waitUntil([&] { return !(png = clipboardPng()).isNull(); }, 5000);
  }
  ASSERT_FALSE(png.isNull()) << "no PNG on the clipboard";
  EXPECT_EQ(png.size(), want.size());
  EXPECT_TRUE(testutil::waitUntil([&] { return captureWindow(program.processId(), screen).isEmpty(); }))
      << "the capture stayed on screen after the copy";
  testprogram::stop(program);
}

}  // namespace
