// Start-up of the main window.
//
// BM_ProgramStartToFirstPaint starts the real program (dist/vorlenta with its app
// library) in a home and data folder of its own and measures, per start, the time from
// starting the process to the program's line "[startup] first frame painted" on its
// standard output (VRLNT_STARTUP_PROBE=1): the main window's first frame has been
// painted and handed to the display. The program then idles for five seconds (the
// capture engines are pre-warmed in that time) and its resident memory is read from
// /proc (counter idle_rss_mb).
//
// BM_ProgramStartToHomeFrame measures, from outside, the time until the home frame is
// on the display: the window's pixels show the title bar's surface and the selected
// first navigation tile in the accent colour (its counter idle_rss_mb after two
// seconds).
//
// In both the first start is not counted, so the figures are warm (files cached, data
// folder present). They need an X display with a window manager (xvfb-run + openbox);
// without DISPLAY they are skipped.
//
// BM_HomeFrameFirstPaint builds the gate with the home page over the program's page
// registry inside this process and measures the time until the home page has painted
// (the UI's share of the start).
#include "tests/support/test_paths.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/core/gate/app_gate_controller.h"
#include "app/main/main_pages.h"
#include "app/widgets/frame/home_nav_index.h"
#include "app/widgets/frame/home_page.h"
#include "app/widgets/gate/app_gate.h"
#include "app/widgets/theme/app_theme.h"
#include "bench/support/qt_bench_main.h"

namespace {

const QString kTitle = QStringLiteral("栖木工作台");

bool near(QRgb c, QColor want, int tolerance = 40) {
  return std::abs(qRed(c) - want.red()) <= tolerance && std::abs(qGreen(c) - want.green()) <= tolerance &&
         std::abs(qBlue(c) - want.blue()) <= tolerance;
}

// The home frame is on screen: surface-coloured title bar and the accent-coloured
// icon of the selected first tile (light or dark theme).
bool isHomeFrame(const QImage& img) {
  if (img.width() < 70 || img.height() < 80) return false;
  for (auto b : {app::widgets::Brightness::light, app::widgets::Brightness::dark}) {
    const auto& t = app::widgets::AppTheme::of(b);
    if (!near(img.pixel(60, 4), t.palette.surface, 6)) continue;
    for (int y = 50; y < 76; ++y)
      for (int x = 30; x < 62; ++x)
        if (near(img.pixel(x, y), t.palette.secondary)) return true;
  }
  return false;
}

QString findWindow() {
  QProcess p;
  p.start(QStringLiteral("xdotool"),
          {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), "^" + kTitle + "$"});
  p.waitForFinished(2000);
  return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
}

double rssMb(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

struct StartResult {
  bool ok = false;
  double ms = 0;
  double idleRssMb = 0;
  QString error;
};

// The program in a home and data folder under `root`; with `probe`, it prints the
// first-paint line on its standard output.
void prepare(QProcess& p, const QString& root, bool probe) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", root + "/home");
  env.insert("XDG_CONFIG_HOME", root + "/home/.config");
  env.insert("XDG_DATA_HOME", root + "/home/.local/share");
  env.insert("LOCALAPPDATA", root);
  env.insert("VRLNT_DATA_DIR", root + "/data");
  env.remove("QT_QPA_PLATFORM");
  if (probe)
    env.insert("VRLNT_STARTUP_PROBE", "1");
  else
    env.remove("VRLNT_STARTUP_PROBE");
  p.setProcessEnvironment(env);
  p.setProgram(testBinaryDir() + "/dist/vorlenta");
  if (!probe) p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
}

void stop(QProcess& p) {
  if (p.state() == QProcess::Running && p.processId() > 0) ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

// After a start: the error when it did not reach its mark (`missing` while the program
// still runs), else the resident memory after `idleMs` of idling; then the program ends.
void finish(QProcess& p, StartResult& r, const char* missing, int idleMs) {
  if (!r.ok)
    r.error = p.state() == QProcess::Running ? QString::fromLatin1(missing)
                                              : QStringLiteral("the program ended (another instance running?)");
  if (r.ok) {
    QThread::msleep(static_cast<unsigned long>(idleMs));
    r.idleRssMb = rssMb(p.processId());
  }
  stop(p);
}

StartResult startToFirstPaint(const QString& root) {
  StartResult r;
  QProcess p;
  prepare(p, root, true);
  QElapsedTimer clock;
  clock.start();
  p.start();
  QByteArray out;
  while (clock.elapsed() < 15000 && !r.ok) {
    if (!p.waitForReadyRead(100)) {
      if (p.state() != QProcess::Running) break;
      continue;
    }
    out += p.readAllStandardOutput();
    if (out.contains("[startup] first frame painted")) {
      r.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      r.ok = true;
    }
  }
  finish(p, r, "no first-paint line within 15 s", 5000);
  return r;
}

StartResult startToHomeFrame(const QString& root) {
  StartResult r;
  QProcess p;
  prepare(p, root, false);
  QElapsedTimer clock;
  clock.start();
  p.start();
  if (!p.waitForStarted(5000)) {
    r.error = QStringLiteral("cannot start dist/vorlenta");
    return r;
  }
  QString wid;
  QScreen* screen = QGuiApplication::primaryScreen();
  while (clock.elapsed() < 15000 && p.state() == QProcess::Running) {
    if (wid.isEmpty()) wid = findWindow();
    if (!wid.isEmpty()) {
      const QImage img = screen->grabWindow(wid.toULongLong(), 0, 0, 120, 100).toImage();
      if (isHomeFrame(img)) {
        r.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        r.ok = true;
        break;
      }
    }
    QThread::msleep(2);
  }
  finish(p, r, "no home frame within 15 s", 2000);
  return r;
}

// Warm starts of the program, each measured by `start`: the time per iteration, the
// median and the mean idle resident memory.
void programStarts(benchmark::State& state, StartResult (*start)(const QString&)) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb")) {
    state.SkipWithError("needs an X display (xvfb-run)");
    return;
  }
  QTemporaryDir root;
  const StartResult warmup = start(root.path());
  if (!warmup.ok) {
    state.SkipWithError(warmup.error.toStdString().c_str());
    return;
  }
  double rssSum = 0;
  int runs = 0;
  std::vector<double> times;
  for (auto _ : state) {
    const StartResult r = start(root.path());
    if (!r.ok) {
      state.SkipWithError(r.error.toStdString().c_str());
      return;
    }
    state.SetIterationTime(r.ms / 1000.0);
    times.push_back(r.ms);
    rssSum += r.idleRssMb;
    ++runs;
  }
  if (runs) state.counters["idle_rss_mb"] = rssSum / runs;
  if (!times.empty()) {
    // One slow start on a busy machine moves the mean; the median is the figure to quote.
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
  }
}
void BM_ProgramStartToFirstPaint(benchmark::State& state) { programStarts(state, startToFirstPaint); }
BENCHMARK(BM_ProgramStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_ProgramStartToHomeFrame(benchmark::State& state) { programStarts(state, startToHomeFrame); }
BENCHMARK(BM_ProgramStartToHomeFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

class PaintWatch : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && o->objectName() == QLatin1String("HomePage")) painted = true;
    return false;
  }
  bool painted = false;
};

void BM_HomeFrameFirstPaint(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    PaintWatch watch;
    app::frame::HomeNavIndex nav;
    auto* home = new app::frame::HomePage(nav, app::mainPages({}), nullptr);
    home->installEventFilter(&watch);
    app::widgets::AppGate gate(home, app::gate::GateHooks{});
    gate.resize(1366, 768);
    gate.show();
    while (!watch.painted && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    if (!watch.painted) {
      state.SkipWithError("the home page never painted");
      return;
    }
  }
}
BENCHMARK(BM_HomeFrameFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  return runQtBenchmarks<QApplication>(argc, argv);
}
