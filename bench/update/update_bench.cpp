// Update packages: a 100 MB package downloaded over HTTPS from the local fake server
// (streamed into the part file, then verified and renamed), and the verification of it
// alone (SHA-256, then the package unpacked into a temporary folder with every entry's
// CRC checked, its contents looked at, and the folder removed).
//
// Counters: net_MBps = bytes / time until the last byte was on disk; peak_rss_MB = how
// far the process's peak resident memory rose above its level before the download (the
// package itself is held once by the server before the run starts).
#include <benchmark/benchmark.h>
#include <zip.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include "app/core/update/update_downloader.h"
#include "common/futures.h"
#include "common/package_check.h"
#include "fake_api_server.h"
#include "test_pki.h"
#include "support/qt_test_util.h"

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QByteArray noise(qsizetype n, quint32 seed) {
  QByteArray b(n, Qt::Uninitialized);
  quint32 x = seed * 2654435761u + 1;
  auto* p = reinterpret_cast<quint32*>(b.data());
  for (qsizetype i = 0; i < n / 4; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    p[i] = x;
  }
  return b;
}

// Text-like bytes that compress about 3:1 (a program more than media).
QByteArray program(qsizetype n) {
  QByteArray b;
  b.reserve(n);
  const QByteArray words[] = {"mov ", "call ", "ret\n", "push rbp\n", "lea rax, [rip+", "0x", "jmp ", "cmp "};
  quint32 x = 12345;
  while (b.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b += words[x % 8];
    b += QByteArray::number(x % 4096, 16);
  }
  b.resize(n);
  return b;
}

// kb: resident-memory figures of this process from /proc/self/status.
qint64 statusKb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}
void resetPeakRss() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

struct World {
  QTemporaryDir tmp;
  fakeapi::TestPki pki;
  std::unique_ptr<fakeapi::FakeApiServer> server;
  QString zipPath;
  QByteArray bytes;
  app::update::UpdateInfo info;
  bool ok = false;
  QThread serverThread;
  QObject serverContext;

  ~World() {
    if (serverThread.isRunning()) {
      QMetaObject::invokeMethod(&serverContext, [this] { server.reset(); }, Qt::BlockingQueuedConnection);
      serverThread.quit();
      serverThread.wait();
    }
  }

  World() {
    auto made = fakeapi::makeTestPki(tmp.filePath(QStringLiteral("pki")));
    if (!made) return;
    pki = *made;
    // ~100 MB on disk: a 24 MiB program (deflated), 92 MiB of already-compressed assets
    // (stored), version.txt.
    zipPath = tmp.filePath(QStringLiteral("package.zip"));
    const QByteArray version = "pkg_format=1\nversion=9.0.0\n";
    const QByteArray host = program(24 * kMiB);
    const QByteArray assets = noise(92 * kMiB, 3);
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    auto add = [&](const char* name, const QByteArray& data, bool store) {
      zip_source_t* src = zip_source_buffer(za, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
      const zip_int64_t i = zip_file_add(za, name, src, ZIP_FL_ENC_UTF_8);
      zip_set_file_compression(za, static_cast<zip_uint64_t>(i), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
    };
    add("version.txt", version, false);
    add("vorlenta", host, false);
    add("data/assets.bin", assets, true);
    if (zip_close(za) != 0) return;
    QFile f(zipPath);
    if (!f.open(QIODevice::ReadOnly)) return;
    bytes = f.readAll();

    // The server runs on a thread of its own, as a remote one would.
    serverThread.start();
    serverContext.moveToThread(&serverThread);
    bool listening = false;
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
          server = std::make_unique<fakeapi::FakeApiServer>();
          listening = server->listenTls(pki.serverCertificate, pki.serverKey);
          server->putPackage(QStringLiteral("/pkg/9.0.0.zip"), bytes);
        },
        Qt::BlockingQueuedConnection);
    if (!listening) return;
    info.version = QStringLiteral("9.0.0");
    info.url = server->baseUrl() + QStringLiteral("/pkg/9.0.0.zip");
    info.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    ok = true;
  }
};

std::unique_ptr<World>& worldSlot() {
  static std::unique_ptr<World> w;
  return w;
}
World& world() {
  if (!worldSlot()) worldSlot() = std::make_unique<World>();
  return *worldSlot();
}

void BM_DownloadPackage(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  app::update::DownloaderOptions o;
  o.dataRoot = w.tmp.filePath(QStringLiteral("root"));
  o.extraCaCertificates = {w.pki.caCertificate};
  double netSeconds = 0;
  qint64 peakGrowthKb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QDir(o.dataRoot).removeRecursively();
    testutil::drainEvents();
    const qint64 before = statusKb("VmRSS:");
    resetPeakRss();
    state.ResumeTiming();

    app::update::UpdateDownloader d(o);
    QElapsedTimer clock;
    clock.start();
    qint64 lastByteNs = 0;
    const qint64 total = w.bytes.size();
    auto f = d.download(w.info, [&](const app::update::DownloadProgress& p) {
      if (p.received == total && lastByteNs == 0) lastByteNs = clock.nsecsElapsed();
    });
    testutil::waitUntil([&] { return f.isFinished(); }, 120000);
    const auto r = vorlenta::futures::takeResult(f);
    if (!r.ok) {
      state.SkipWithError(r.error.toStdString().c_str());
      return;
    }
    netSeconds += static_cast<double>(lastByteNs) / 1e9;
    peakGrowthKb = std::max(peakGrowthKb, statusKb("VmHWM:") - before);
  }
  state.SetBytesProcessed(state.iterations() * w.bytes.size());
  state.counters["package_MB"] = static_cast<double>(w.bytes.size()) / kMiB;
  state.counters["net_MBps"] = static_cast<double>(state.iterations()) * w.bytes.size() / kMiB / netSeconds;
  state.counters["peak_rss_MB"] = static_cast<double>(peakGrowthKb) / 1024.0;
}
BENCHMARK(BM_DownloadPackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_VerifyPackage(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  QFile file(w.zipPath);
  qint64 stamp = QDateTime::currentMSecsSinceEpoch();
  for (auto _ : state) {
    // A new modification time each round: the check of an unchanged file is remembered.
    state.PauseTiming();
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(QDateTime::fromMSecsSinceEpoch(stamp += 1000), QFileDevice::FileModificationTime)) {
      state.SkipWithError("cannot touch the package");
      return;
    }
    file.close();
    state.ResumeTiming();
    if (!app::update::UpdateDownloader::verifyFile(w.zipPath, w.info)) {
      state.SkipWithError("verification failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * w.bytes.size());
}
BENCHMARK(BM_VerifyPackage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  worldSlot().reset();
  return 0;
}
