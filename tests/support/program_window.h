#pragma once
// A run of the real program whose main window the walk drives, and the screen reads it
// checks: started with the test's own home and data folder, its main window awaited at
// its default size, ended as the session would when the run goes; a failed test leaves
// a picture of the screen for whoever reads the failure.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

#include "support/program_run.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace testprogram {

using PixelTest = std::function<bool(const QColor&)>;

// The number of screen pixels within `area` that pass the test.
inline int countPixels(const QRect& area, const PixelTest& test) {
  const QImage screen = grabScreen();
  const QRect r = area.intersected(screen.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += test(screen.pixelColor(x, y)) ? 1 : 0;
  return n;
}

class ProgramWindow {
 public:
  // `failedShot`: the name of the screen picture a failed test leaves; `windowSize`:
  // the main window's size the walk expects.
  ProgramWindow(const QString& root, const QString& data, QString failedShot, QSize windowSize)
      : failedShot_(std::move(failedShot)), size_(windowSize) {
    process_.setProcessEnvironment(environment(root, data));
    process_.start(hostExe(), {});
  }
  ~ProgramWindow() {
    if (::testing::Test::HasFailure()) testutil::saveScreenScreenshot(failedShot_);
    testprogram::stop(process_);
  }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  // Waits for the main window; false when it did not come, or not at its default size.
  bool waitForWindow() {
    if (!process_.waitForStarted(10000)) return false;
    if (!testutil::waitUntil([&] { return !(wid_ = mainWindow()).isEmpty(); }, 60000)) return false;
    testutil::waitUntil([&] { return windowGeometry(wid_).size() == size_; }, 20000);
    origin_ = windowGeometry(wid_).topLeft();
    return windowGeometry(wid_).size() == size_;
  }
  // Places of the main window on the screen.
  QPoint at(const QPoint& p) const { return origin_ + p; }
  QRect at(const QRect& r) const { return r.translated(origin_); }
  qint64 pid() const { return process_.processId(); }
  // Ends the program now (SIGTERM, as the session would).
  void stop() { testprogram::stop(process_); }

 protected:
  QProcess process_;
  QString wid_;
  QPoint origin_;

 private:
  QString failedShot_;
  QSize size_;
};

}  // namespace testprogram
