// `readImagePng` of a 3840 x 2160 screenshot (about 6 MB as PNG, 8 MB of base64): the
// host's answer travels the messenger link and is decoded by the clipboard client. The
// counter gui_max_block_ms is the longest gap between ticks of a 1 ms timer on the GUI
// thread while the call runs.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>

#include "app/core/clipboard/clipboard_client.h"
#include "bench/support/qt_bench_main.h"
#include "bench/support/screenshot_png.h"
#include "bench/support/zoned_bench.h"
#include "common/channels/clipboard.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "common/futures.h"

namespace {

void BM_ReadClipboardPicture4K(benchmark::State& state) {
  const QByteArray png = heavyScreenshotPng();
  const std::string b64 = png.toBase64().toStdString();
  engine::MessengerLink link;
  engine::MethodChannel host(link.hostSide(), vorlenta::channels::clipboard::kChannel);
  host.setMethodCallHandler([&b64](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> r) {
    r->success(engine::EncodableValue(b64));
  });
  app::clipboard::ClipboardClient client(link.engineSide());
  double maxGap = 0;
  qint64 received = 0;
  for (auto _ : state) {
    QEventLoop loop;
    GuiGapMeter meter(maxGap);
    QFuture<std::optional<QByteArray>> f = client.readImagePng();
    f | vorlenta::futures::then(&loop, [&loop](const std::optional<QByteArray>&) { loop.quit(); });
    loop.exec();
    received = f.result() ? f.result()->size() : 0;
  }
  if (received != png.size()) state.SkipWithError("the picture did not arrive whole");
  state.counters["png_mb"] = double(png.size()) / 1048576.0;
  state.counters["gui_max_block_ms"] = maxGap;
}
BENCHMARK(BM_ReadClipboardPicture4K)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return runQtBenchmarks<QGuiApplication>(argc, argv); }
