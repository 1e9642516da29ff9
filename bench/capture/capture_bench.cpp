// A press of the screenshot hotkey to the first painted capture overlay, seen from the
// X server: the bench runs its own Xvfb (7680x2160 split into two 4K monitors by
// default; --screen=1920x1080 for one full-HD monitor), the real app library of the
// build (dist/data/libapp.so) in the annotate window host, and a second connection
// that reads a few screen pixels until they show the dimmed frame. Each repetition is
// one press: BeginCapture (what the hotkey runs), the wait for the painted overlay,
// then the window is hidden again and the screen must come back. The counter
// unpainted_shows counts presses in which the window was seen before its first frame.
//
// --reference="COMMAND ARGS" times another program instead: the press starts the
// command, the overlay counts as painted when every sampled pixel shows the root
// darkened, and Escape (xdotool) closes it. CAPTURE_BENCH_KEEP=1 keeps the data folder with the logs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "host/capture/capture_hosts.h"
#include "host/platform/display_info.h"
#include "tests/support/xvfb_server.h"

using namespace host;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int width = 7680;
  int height = 2160;
  std::string reference;
};
Options options;

// The root's colour: bright enough that the overlay's dim (black at 140 of 255) is far
// from it and from the window's grey.
constexpr uint32_t kRootRgb = 0xC8D2DC;

uint32_t dimmed(uint32_t rgb) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t c = (rgb >> shift) & 0xFF;
    out |= uint32_t(std::lround(c * (255.0 - 140.0) / 255.0)) << shift;
  }
  return out;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// Another program's overlay counts as painted where the root shows through darkened by
// some overlay: the root's colour scaled by one factor between 5 % and 95 % (not an
// unpainted black or grey window).
bool shadeOfRoot(uint32_t p) {
  const double k = double(p & 0xFF) / double(kRootRgb & 0xFF);
  if (k < 0.05 || k > 0.95) return false;
  for (int shift = 8; shift <= 16; shift += 8)
    if (std::abs(double((p >> shift) & 0xFF) - k * double((kRootRgb >> shift) & 0xFF)) > 3) return false;
  return true;
}

// Reads single pixels of the root window on a connection of its own.
class PixelProbe {
 public:
  PixelProbe() {
    c_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~PixelProbe() { xcb_disconnect(c_); }
  uint32_t at(int x, int y) {
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
    if (!r) return 0xFFFFFFFF;
    uint32_t v = 0;
    if (xcb_get_image_data_length(r) >= 4) std::memcpy(&v, xcb_get_image_data(r), 4);
    std::free(r);
    return v & 0xFFFFFF;
  }
  void warpPointer(int x, int y) {
    xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, int16_t(x), int16_t(y));
    xcb_flush(c_);
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
};

std::vector<std::pair<int, int>> samplePoints() {
  const int w = options.width, h = options.height;
  // Away from the pointer's window in the top-left corner; on every monitor.
  return {{w / 4, h / 2}, {w * 3 / 4, h / 2}, {w - 20, h - 20}, {w / 2 + 7, h / 3}};
}

// Polls the sampled pixels on its own thread until `done` holds for all of them; the
// time it first did, or none after `timeoutMs`. `odd`, when given, is set when a pixel
// on the way was `oddPixel`.
std::optional<Clock::time_point> waitForScreen(PixelProbe& probe, const std::function<bool(uint32_t)>& done,
                                               int timeoutMs, bool* odd = nullptr,
                                               const std::function<bool(uint32_t)>& oddPixel = nullptr) {
  std::atomic<bool> finished{false};
  std::optional<Clock::time_point> when;
  const auto points = samplePoints();
  QEventLoop loop;
  std::thread poller([&] {
    const auto limit = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < limit) {
      bool all = true;
      for (const auto& [x, y] : points) {
        const uint32_t pixel = probe.at(x, y);
        if (odd && oddPixel && oddPixel(pixel)) *odd = true;
        if (!done(pixel)) {
          all = false;
          break;
        }
      }
      if (all) {
        when = Clock::now();
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    finished = true;
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  if (!finished) loop.exec();
  poller.join();
  return when;
}

void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// What every repetition shares: the pointer's window, the probe, and the annotate
// window with its engine, made once and warmed up like at the program's start.
struct Rig {
  PixelProbe probe;
  QWidget target{nullptr, Qt::FramelessWindowHint};
  std::unique_ptr<CaptureHosts> capture;
  AnnotateWindowHost* annotate = nullptr;
  std::string error;

  Rig() {
    // The pointer rests over a small window: that window is the overlay's candidate, so
    // everything around it is dimmed whether or not a motion arrives.
    target.setGeometry(0, 0, 200, 200);
    target.show();
    settle(200);
    probe.warpPointer(100, 100);
    if (!options.reference.empty()) return;
    QString why;
    engine::AppLibrary* library = engine::AppLoader::load(QStringLiteral(VORLENTA_DIST_DIR "/data/libapp.so"), &why);
    if (!library) {
      error = "app library: " + why.toStdString();
      return;
    }
    const engine::EngineProject project{QStringLiteral(VORLENTA_DIST_DIR "/data/assets"), {}};
    capture = std::make_unique<CaptureHosts>(library, project, pin::PinEnv{});
    annotate = &capture->annotate();
    if (!annotate->EnsureEngine()) {
      error = "no annotate engine";
      annotate = nullptr;
      return;
    }
    settle(1000);  // the start-up warm-up
  }
};
std::unique_ptr<Rig> rig;

void BM_PressToPaintedOverlay(benchmark::State& state) {
  if (!rig) rig = std::make_unique<Rig>();
  if (!rig->error.empty()) {
    state.SkipWithError(rig->error.c_str());
    return;
  }
  AnnotateWindowHost* annotate = rig->annotate;
  PixelProbe& probe = rig->probe;
  const auto restored = [](uint32_t p) { return near(p, kRootRgb, 0); };
  const auto painted = annotate ? std::function<bool(uint32_t)>([](uint32_t p) { return near(p, dimmed(kRootRgb), 2); })
                                : std::function<bool(uint32_t)>(shadeOfRoot);
  int unpaintedShows = 0;
  for (auto _ : state) {
    if (!waitForScreen(probe, restored, 5000)) {
      state.SkipWithError("the screen did not come back after the last press");
      return;
    }
    QProcess reference;
    const auto t0 = Clock::now();
    if (annotate) {
      annotate->BeginCapture();
    } else {
      QStringList args = QProcess::splitCommand(QString::fromStdString(options.reference));
      const QString program = args.takeFirst();
      reference.start(program, args);
    }
    // A pixel that is neither the screen nor the dimmed frame: the window showed
    // before its first frame was painted.
    bool unpainted = false;
    const std::optional<Clock::time_point> t1 =
        waitForScreen(probe, painted, 10000, annotate ? &unpainted : nullptr,
                      [&](uint32_t p) { return !restored(p) && !painted(p); });
    unpaintedShows += unpainted ? 1 : 0;
    if (!t1) {
      state.SkipWithError("no painted overlay within 10 s");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(*t1 - t0).count());
    if (annotate) {
      annotate->Hide();
    } else {
      QProcess::execute("xdotool", {"key", "Escape"});
      if (!reference.waitForFinished(3000)) reference.kill();
    }
    settle(100);
  }
  state.counters["unpainted_shows"] = unpaintedShows;
}

double p95(const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s[std::min(s.size() - 1, size_t(std::ceil(0.95 * double(s.size()))) - 1)];
}

BENCHMARK(BM_PressToPaintedOverlay)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("p95", p95)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--screen=", 9) == 0) {
      std::sscanf(argv[i] + 9, "%dx%d", &options.width, &options.height);
    } else if (std::strncmp(argv[i], "--reference=", 12) == 0) {
      options.reference = argv[i] + 12;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = int(rest.size());
  const pid_t server =
      testutil::startPrivateXvfb((std::to_string(options.width) + "x" + std::to_string(options.height) + "x24").c_str());
  if (server < 0) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 2;
  }
  QTemporaryDir home;
  home.setAutoRemove(qEnvironmentVariableIsEmpty("CAPTURE_BENCH_KEEP"));
  for (const char* name : {"HOME", "LOCALAPPDATA", "VRLNT_DATA_DIR"}) setenv(name, qPrintable(home.path()), 1);
  setenv("XDG_CONFIG_HOME", qPrintable(home.path() + "/config"), 1);
  setenv("XDG_DATA_HOME", qPrintable(home.path() + "/share"), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  if (!home.autoRemove()) std::fprintf(stderr, "data and logs: %s\n", qPrintable(home.path()));
  {
    QApplication app(restCount, rest.data());
    char color[16];
    std::snprintf(color, sizeof color, "#%06X", kRootRgb);
    QProcess::execute("xsetroot", {"-solid", color});
    if (options.width == 7680 && options.height == 2160) {
      QProcess::execute("xrandr", {"--setmonitor", "A", "3840/600x2160/340+0+0", "screen"});
      QProcess::execute("xrandr", {"--setmonitor", "B", "3840/600x2160/340+3840+0", "none"});
    }
    platform::DisplayInfoCache::Instance().Invalidate();
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rig.reset();
  }
  testutil::stopPrivateXvfb(server);
  return 0;
}
