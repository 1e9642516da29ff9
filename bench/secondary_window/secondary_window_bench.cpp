// Secondary windows: `open` of a reminder window, sent by the main engine on
// "vorlenta/reminder_main", until the window's engine view has painted its first
// frame (warm: windows opened before in this process; cold: the first one of the
// process, measured before the other benchmarks run), and the resident memory each
// open reminder window costs, measured with five open.
//
// Runs on the platform of QT_QPA_PLATFORM (offscreen when neither it nor DISPLAY is
// set); under xvfb-run it measures real X11 windows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <functional>
#include <memory>

#include "common/channels/secondary_window.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "host/secondary_window_host.h"

namespace {

namespace wire = vorlenta::channels::secondary_window;

// Notes when any engine view has painted.
class PaintWatch : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint) return false;
    if (auto* view = qobject_cast<engine::EngineView*>(o))
      if (dynamic_cast<host::SecondaryNativeWindow*>(view->window())) painted = true;
    return false;
  }
  bool painted = false;
};

struct Fixture {
  engine::AppLibrary* library = nullptr;
  std::unique_ptr<engine::Engine> main;
  std::unique_ptr<host::SecondaryWindowHost> host;
  std::unique_ptr<engine::MethodChannel> app;  // the main engine's side of the channel
  PaintWatch watch;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

bool setUp() {
  Fixture& f = fixture();
  QString path = qEnvironmentVariable("VL_BENCH_APP_LIBRARY");
  if (path.isEmpty()) path = QStringLiteral(VORLENTA_FAKE_APP_LIBRARY);
  QString error;
  f.library = engine::AppLoader::load(path, &error);
  if (!f.library) {
    std::fprintf(stderr, "%s\n", error.toUtf8().constData());
    return false;
  }
  f.main = engine::Engine::create(*f.library, engine::kEntryMain, {}, &error);
  if (!f.main) return false;
  f.host = std::make_unique<host::SecondaryWindowHost>(host::platform::createWorkAreaSource());
  f.host->RegisterMainChannel(f.main->hostMessenger(), f.library, {});
  f.app = std::make_unique<engine::MethodChannel>(f.main->messenger(), wire::kMainChannel);
  qApp->installEventFilter(&f.watch);
  return true;
}

void spin(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Sends `open` as the main engine does and waits for the first paint; the window id.
int64_t openToFirstPaint() {
  Fixture& f = fixture();
  f.watch.painted = false;
  int64_t id = -1;
  f.app->invokeMethod(wire::kOpen, engine::EncodableMap{{"taskId", "t"}, {"title", "喝水"}},
                      std::make_unique<engine::CallbackMethodResult>(
                          [&id](const engine::EncodableValue* v) { id = v ? v->longValue(0) : 0; }, nullptr, nullptr));
  spin([&] { return f.watch.painted && id >= 0; });
  return id;
}

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double coldMs = -1;

void BM_OpenReminderWindowCold(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(coldMs / 1000.0);
}
BENCHMARK(BM_OpenReminderWindowCold)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_OpenReminderWindowWarm(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    const int64_t id = openToFirstPaint();
    state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    if (id <= 0) state.SkipWithError("open failed");
    f.host->Close(id);
    settle();
  }
}
BENCHMARK(BM_OpenReminderWindowWarm)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

long residentBytes() {
  QFile f("/proc/self/statm");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toLong() * 4096L : 0;
}

void BM_MemoryPerReminderWindow(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    settle();
    const long before = residentBytes();
    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(openToFirstPaint());
    settle();
    const long after = residentBytes();
    state.counters["MB_per_window"] = static_cast<double>(after - before) / 5.0 / (1024.0 * 1024.0);
    state.counters["MB_before"] = static_cast<double>(before) / (1024.0 * 1024.0);
    f.host->CloseAll();
    settle();
  }
}
BENCHMARK(BM_MemoryPerReminderWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (!setUp()) return 1;
  // Cold: the first reminder window of the process.
  QElapsedTimer t;
  t.start();
  const int64_t id = openToFirstPaint();
  coldMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
  fixture().host->Close(id);
  settle();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixture().host.reset();
  fixture().app.reset();
  fixture().main.reset();
  return 0;
}
