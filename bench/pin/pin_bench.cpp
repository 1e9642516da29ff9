/*
 * Measures the cost of dragging a pinned image, repainting it after a zoom and drawing its shadow.
 * The drag and repaint benchmarks share one pin, created once from a generated PNG, and each sets
 * its own zoom before timing because the other may have changed it. Monitor and cursor answers are
 * constants, so results do not depend on the real screen. The shadow benchmarks need no pin. main
 * creates the QApplication before any of them runs.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include "host/pin/pin_window.h"
#include "host/pin/pinned_image_manager.h"

using namespace host::pin;
using host::platform::MonitorRecord;
using host::platform::PixelPoint;

namespace {

// Each channel varies from pixel to pixel and wraps at 256, so there are no large flat areas: at
// x=100, y=50 the colour is (94, 250, 86).
QByteArray photoLikePng() {
  QImage img(1920, 1080, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) line[x] = qRgb((x * 3 + y) & 255, (y * 5) & 255, (x ^ y) & 255);
  }
  return encodePng(img);
}

// The folder is declared before the manager, so it is destroyed after it.
struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<PinnedImageManager> manager;
  Pin* pin = nullptr;
  Fixture() {
    PinEnv env;
    env.listPath = dir.path() + "/pins.json";
    env.folder = dir.path();
    env.now = [] { return QDateTime::currentDateTime(); };
    // A 4K monitor, so the pin starts at 1.0.
    env.monitorAtCursor = [] { return MonitorRecord{1, {0, 0, 3840, 2160}, {0, 0, 3840, 2160}, 96, true}; };
    env.monitorAt = [](PixelPoint) { return MonitorRecord{1, {0, 0, 3840, 2160}, {0, 0, 3840, 2160}, 96, true}; };
    env.cursor = [] { return PixelPoint{100, 100}; };
    manager = std::make_unique<PinnedImageManager>(env);
    pin = manager->CreateFromPng(photoLikePng(), 1920, 1080);
  }
};

// Built on the first call, which comes from inside a benchmark and so after the QApplication
// exists.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// 200 moves of one drag, as the window receives them.
void BM_PinDragMove(benchmark::State& state) {
  Fixture& f = fixture();
  f.manager->ZoomTo(f.pin, 1.0, {100, 100});
  for (auto _ : state) {
    f.manager->DragStart(f.pin, {500, 500});
    for (int i = 1; i <= 200; ++i) f.manager->DragMove(f.pin, {500 + i, 500 + i / 2});
    f.manager->DragEnd(f.pin);
  }
  // Counts moves, so the rate is per move while the reported time is per drag of 200.
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_PinDragMove)->Unit(benchmark::kMicrosecond);

// The window's pixels after a zoom to 0.5: the image scaled again, the shadow cached.
void BM_PinZoomRedraw(benchmark::State& state) {
  Fixture& f = fixture();
  f.manager->ZoomTo(f.pin, 0.5, {100, 100});
  const int W = f.pin->rect.right - f.pin->rect.left, H = f.pin->rect.bottom - f.pin->rect.top;
  QImage target(W, H, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    f.pin->scaledFor = 0;  // as after a change of scale
    QPainter p(&target);
    PinWindow::paintPin(*f.pin, p, W, H);
  }
}
BENCHMARK(BM_PinZoomRedraw)->Unit(benchmark::kMillisecond);

// The shadow of a 1948x1108 window (a 1920x1080 pin at 1.0): made anew, and taken
// from the cache and drawn.
void BM_ShadowCold(benchmark::State& state) {
  const ShadowKey key{1948, 1108, 14, 14, qRgba(0, 0, 0, 77)};
  for (auto _ : state) benchmark::DoNotOptimize(renderSoftShadow(key));
}
BENCHMARK(BM_ShadowCold)->Unit(benchmark::kMillisecond);

void BM_ShadowCached(benchmark::State& state) {
  const ShadowKey key{1948, 1108, 14, 14, qRgba(0, 0, 0, 77)};
  ShadowCache cache;
  // Fills the cache before timing, so the loop measures hits only.
  cache.get(key);
  QImage target(1948, 1108, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // Without clearing, the translucent shadow would build up from one pass to the next; the
    // clearing is part of the measured time.
    target.fill(Qt::transparent);
    QPainter p(&target);
    p.drawImage(0, 0, cache.get(key));
  }
}
BENCHMARK(BM_ShadowCached)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must precede the QApplication, which reads the variable when constructed; a platform already
  // set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
