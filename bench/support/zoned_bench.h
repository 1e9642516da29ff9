#pragma once
// Pieces of the reminder benchmarks: a main that runs the benchmarks with home, data
// and config folders of their own in a fixed time zone, and a meter of the GUI
// thread's longest gap between two 1-ms timer expiries.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <type_traits>

// `App` is QCoreApplication, QGuiApplication or QApplication; a GUI application with
// neither a platform nor a display set runs offscreen.
template <typename App>
int runZonedBenchmarks(int argc, char** argv, const char* zone) {
  QTemporaryDir home;
  const QByteArray root = QFile::encodeName(home.path());
  setenv("HOME", root.constData(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
  setenv("VRLNT_DATA_DIR", (root + "/vorlenta").constData(), 1);
  setenv("TZ", zone, 1);
  tzset();
  if constexpr (!std::is_same_v<App, QCoreApplication>) {
    if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  App app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// While it lives, raises `worstMs` to the longest gap (ms) the GUI thread's event loop
// leaves between two expiries of a precise 1-ms timer.
class GuiGapMeter {
 public:
  explicit GuiGapMeter(double& worstMs) {
    gap_.start();
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(1);
    QObject::connect(&ticker_, &QTimer::timeout, [this, &worstMs] {
      worstMs = std::max(worstMs, gap_.nsecsElapsed() / 1e6);
      gap_.restart();
    });
    ticker_.start();
  }

 private:
  QElapsedTimer gap_;
  QTimer ticker_;
};
