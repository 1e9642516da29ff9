// Speed of the media paths: AES-GCM of a 2 MiB file (in process and through the host
// channel), shrinking a 3840 x 2160 screenshot-like PNG to 2 MiB, and what saving a
// large data URI costs the calling thread.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "app/core/media/image_store.h"
#include "app/core/media/media_crypto.h"
#include "common/aes_gcm.h"
#include "common/channels/crypto.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "bench/support/qt_bench_main.h"

using app::media::ImageStore;
using app::media::MediaCrypto;

namespace {

const QByteArray kKey(32, 'k');

QByteArray payload2MiB() {
  QByteArray b(2 * 1024 * 1024, Qt::Uninitialized);
  QRandomGenerator rng(7);
  rng.fillRange(reinterpret_cast<quint32*>(b.data()), b.size() / 4);
  return b;
}

template <typename T>
T wait(QFuture<T> f) {
  while (!f.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return f.result();
}

void BM_EncryptInProcess2MiB(benchmark::State& state) {
  MediaCrypto crypto(nullptr, {}, [](const QString&) {});
  crypto.setKey(kKey);
  const QByteArray plain = payload2MiB();
  for (auto _ : state) benchmark::DoNotOptimize(wait(crypto.encryptAsync(plain)));
  state.SetBytesProcessed(state.iterations() * plain.size());
}
BENCHMARK(BM_EncryptInProcess2MiB)->Unit(benchmark::kMillisecond);

void BM_DecryptInProcess2MiB(benchmark::State& state) {
  MediaCrypto crypto(nullptr, {}, [](const QString&) {});
  crypto.setKey(kKey);
  const QByteArray file = wait(crypto.encryptAsync(payload2MiB()));
  for (auto _ : state) benchmark::DoNotOptimize(wait(crypto.decryptAsync(file)));
  state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_DecryptInProcess2MiB)->Unit(benchmark::kMillisecond);

// The host's handler as the host serves it, on the other side of a messenger pair.
struct HostChannel {
  engine::MessengerLink link;
  engine::MethodChannel channel{link.hostSide(), vorlenta::channels::crypto::kChannel};
  HostChannel() {
    channel.setMethodCallHandler([](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
      namespace c = vorlenta::crypto;
      namespace wire = vorlenta::channels::crypto;
      const auto* map = call.argumentsMap();
      const auto key = engine::GetBytesArg(map, wire::kArgKey);
      const auto nonce = engine::GetBytesArg(map, wire::kArgNonce);
      const auto data = engine::GetBytesArg(map, wire::kArgData);
      std::vector<uint8_t> out;
      if (call.method == wire::kEncryptGcm) {
        auto s = c::aesGcmEncrypt(key, nonce, data);
        out = std::move(s->ciphertext);
        out.insert(out.end(), s->tag.begin(), s->tag.end());
      } else {
        std::span<const uint8_t> all(data);
        out = *c::aesGcmDecrypt(key, nonce, all.first(data.size() - 16), all.last(16));
      }
      result->success(engine::EncodableValue(std::move(out)));
    });
  }
};

void BM_EncryptViaHost2MiB(benchmark::State& state) {
  HostChannel host;
  MediaCrypto crypto(&host.link.engineSide(), {}, [](const QString&) {});
  crypto.setKey(kKey);
  const QByteArray plain = payload2MiB();
  for (auto _ : state) benchmark::DoNotOptimize(wait(crypto.encryptAsync(plain)));
  state.SetBytesProcessed(state.iterations() * plain.size());
}
BENCHMARK(BM_EncryptViaHost2MiB)->Unit(benchmark::kMillisecond);

void BM_DecryptViaHost2MiB(benchmark::State& state) {
  HostChannel host;
  MediaCrypto crypto(&host.link.engineSide(), {}, [](const QString&) {});
  crypto.setKey(kKey);
  const QByteArray file = wait(crypto.encryptAsync(payload2MiB()));
  for (auto _ : state) benchmark::DoNotOptimize(wait(crypto.decryptAsync(file)));
  state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_DecryptViaHost2MiB)->Unit(benchmark::kMillisecond);

// A 3840 x 2160 picture with the mix of a desktop screenshot: flat panels, gradients,
// lines of small detail and a photo-like noisy region.
QByteArray screenshotPng() {
  QImage img(3840, 2160, QImage::Format_RGB32);
  img.fill(QColor(240, 240, 240));
  QRandomGenerator rng(11);
  {
    QPainter p(&img);
    QLinearGradient g(0, 0, 3840, 0);
    g.setColorAt(0, QColor(30, 60, 120));
    g.setColorAt(1, QColor(200, 120, 40));
    p.fillRect(0, 0, 3840, 300, g);
    for (int i = 0; i < 400; ++i) {
      p.fillRect(rng.bounded(3800), 300 + rng.bounded(1800), 20 + rng.bounded(300), 4 + rng.bounded(30),
                 QColor::fromRgb(rng.generate() | 0xff000000u));
    }
  }
  for (int y = 1200; y < 2160; ++y) {
    auto* line = reinterpret_cast<quint32*>(img.scanLine(y));
    for (int x = 1900; x < 3840; ++x) line[x] = (rng.generate() & 0x003f3f3fu) | 0xff806040u;
  }
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "png");
  return png;
}

void BM_ShrinkScreenshotToLimit(benchmark::State& state) {
  const QByteArray png = screenshotPng();
  qint64 out = 0;
  for (auto _ : state) {
    const QByteArray jpg = ImageStore::compressToLimit(png, ImageStore::kImageSizeLimit);
    out = jpg.size();
    benchmark::DoNotOptimize(jpg);
  }
  state.counters["png_bytes"] = static_cast<double>(png.size());
  state.counters["stored_bytes"] = static_cast<double>(out);
}
BENCHMARK(BM_ShrinkScreenshotToLimit)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole save as the editor runs it: shrinking on a worker, then encryption and the
// write on the GUI thread. Reports the longest time the GUI thread was busy in one go.
void BM_SaveScreenshotEncrypted(benchmark::State& state) {
  const QByteArray png = screenshotPng();
  QTemporaryDir dir;
  MediaCrypto crypto(nullptr, {}, [](const QString&) {});
  crypto.setKey(kKey);
  ImageStore store(crypto, [&] { return dir.path(); });
  qint64 longestStallUs = 0;
  for (auto _ : state) {
    QFuture<QString> f = store.saveBytes(png);
    QElapsedTimer t;
    while (!f.isFinished()) {
      t.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      longestStallUs = std::max<qint64>(longestStallUs, t.nsecsElapsed() / 1000);
    }
    benchmark::DoNotOptimize(f.result());
  }
  state.counters["gui_longest_busy_ms"] = static_cast<double>(longestStallUs) / 1000.0;
}
BENCHMARK(BM_SaveScreenshotEncrypted)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Saving a 6 MB data URI (4.5 MiB of content, never shrunk) without a key: how long
// the calling (GUI) thread is held by the call itself and, at most in one go, until the
// save is done. "DecodedOnCaller" is the way the call used to run, the base64 decoded
// on the calling thread before the content was handed on; "DecodedOnWorker" is
// saveBase64.
QString dataUri6MB() {
  QByteArray content(4608 * 1024, Qt::Uninitialized);
  QRandomGenerator rng(5);
  rng.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(content.toBase64());
}

// The decoding alone, the share of the call that moved to the worker.
void BM_DecodeDataUri6MB(benchmark::State& state) {
  const QString uri = dataUri6MB();
  for (auto _ : state) benchmark::DoNotOptimize(ImageStore::decodeBase64(uri));
}
BENCHMARK(BM_DecodeDataUri6MB)->Unit(benchmark::kMillisecond);

void saveDataUri(benchmark::State& state, bool decodeOnCaller) {
  const QString uri = dataUri6MB();
  QTemporaryDir dir;
  MediaCrypto crypto(nullptr, {}, [](const QString&) {});
  ImageStore store(crypto, [&] { return dir.path(); });
  double callMs = 0;
  qint64 longestBusyUs = 0;
  for (auto _ : state) {
    QElapsedTimer call;
    call.start();
    QFuture<QString> f = decodeOnCaller ? store.saveBytes(ImageStore::decodeBase64(uri), QStringLiteral("png"), 0)
                                        : store.saveBase64(uri, 0);
    callMs += double(call.nsecsElapsed()) / 1e6;
    QElapsedTimer t;
    while (!f.isFinished()) {
      t.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      longestBusyUs = std::max<qint64>(longestBusyUs, t.nsecsElapsed() / 1000);
    }
    benchmark::DoNotOptimize(f.result());
  }
  state.counters["call_ms"] = callMs / double(state.iterations());
  state.counters["gui_longest_busy_ms"] = static_cast<double>(longestBusyUs) / 1000.0;
}

void BM_SaveDataUri6MB_DecodedOnCaller(benchmark::State& state) { saveDataUri(state, true); }
BENCHMARK(BM_SaveDataUri6MB_DecodedOnCaller)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_SaveDataUri6MB_DecodedOnWorker(benchmark::State& state) { saveDataUri(state, false); }
BENCHMARK(BM_SaveDataUri6MB_DecodedOnWorker)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return runQtBenchmarks<QGuiApplication>(argc, argv);
}
