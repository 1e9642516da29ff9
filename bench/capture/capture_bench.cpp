// Screenshot capture at 7680x2160 (two 4K monitors): from BeginCapture to the
// `showCapture` call encoded as the engine's message, 20 single runs (p50 and p95 over
// the repetitions). The counter extra_peak_x_canvas is the rise of the process's peak
// resident memory during composition (grab and canvas, before the message is encoded)
// over the canvas size, 1.0 being the canvas itself.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "engine/standard_codec.h"
#include "host/capture/capture_canvas.h"
#include "host/capture/capture_session.h"
#include "host/platform/display_info.h"

using namespace host;

namespace {

long peakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_HotkeyToShowCapture(benchmark::State& state) {
  std::unique_ptr<platform::ScreenGrabber> grabber = platform::createScreenGrabber();
  if (!grabber) {
    state.SkipWithError("no X11 display");
    return;
  }
  size_t bytes = 0;
  long composedPeak = 0;
  capture::CaptureSession session(
      vorlenta::Clock::system(),
      {[] { return true; }, [] { return platform::DisplayInfoCache::Instance().VirtualScreenRect(); },
       [] { return platform::DisplayInfoCache::Instance().GetMonitors(true); }, [&] { return grabber.get(); },
       [&](engine::EncodableMap&& args) {
         composedPeak = peakKb();
         const engine::Bytes message = engine::StandardMethodCodec::encodeMethodCall(
             engine::MethodCall{"showCapture", engine::EncodableValue(std::move(args))});
         bytes = message.size();
         benchmark::DoNotOptimize(message.data());
         return true;
       },
       {}});
  double extra = 0;
  for (auto _ : state) {
    resetPeak();
    const long before = peakKb();
    const auto t0 = std::chrono::steady_clock::now();
    session.BeginCapture();
    const auto t1 = std::chrono::steady_clock::now();
    session.End();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    extra = double(composedPeak - before) * 1024.0 / (7680.0 * 2160.0 * 4.0);
  }
  state.counters["message_bytes"] = double(bytes);
  state.counters["extra_peak_x_canvas"] = extra;
}

double p95(const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s[std::min(s.size() - 1, size_t(std::ceil(0.95 * double(s.size()))) - 1)];
}

}  // namespace

BENCHMARK(BM_HotkeyToShowCapture)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("p95", p95)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QProcess::execute("xrandr", {"--setmonitor", "A", "3840/600x2160/340+0+0", "screen"});
  QProcess::execute("xrandr", {"--setmonitor", "B", "3840/600x2160/340+3840+0", "none"});
  platform::DisplayInfoCache::Instance().Invalidate();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
