// Media sync against the in-process fake server on loopback: the upload of 200 images
// of 2 MiB (one cycle's upload pass, content rewrite included) and their download into
// an empty device, plain and with a media key. bytes_per_second is the throughput;
// "peak_rss_mb" the process's high-water mark of resident memory after the run. The
// fake server lives in this process and keeps every file it holds (400 MiB for the
// downloads, and each upload run adds its own files and journal), so the downloads run
// first: their peak minus the server's 400 MiB is what the client needed.

#include "app/core/media/attachment_store.h"
#include "app/core/media/image_store.h"
#include "app/core/media/media_crypto.h"
#include "app/core/sync/chunked_upload.h"
#include "app/core/sync/media_sync.h"
#include "bench/support/fake_server_client.h"
#include "bench/support/qt_bench_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

namespace {

using app::api::Json;

const QString kEmail = QStringLiteral("media-bench@example.com");
constexpr int kImages = 200;
// Size of the whole file, signature and marker included; the throughput figures rely on each image
// having exactly this length.
constexpr qint64 kImageBytes = 2 * 1024 * 1024;

// Only the PNG signature is real; the rest is a marker and filler. Series 3, image 27 gives 8
// signature bytes, the 5 bytes "3-27-" and 2,097,139 times 'b' (27 % 26 = 1), 2,097,152 in all.
// The marker keeps images apart whose filler letter is the same, such as 0 and 26.
QByteArray imageBytes(int series, int i) {
  QByteArray b("\x89PNG\r\n\x1a\n", 8);
  b += QByteArray::number(series) + '-' + QByteArray::number(i) + '-';
  b.append(QByteArray(kImageBytes - b.size(), char('a' + i % 26)));
  return b;
}

// The fake server runs on a thread of its own.
struct World {
  // The caller is blocked while the lambda runs on the server's thread, so server and refs are
  // complete when the constructor returns.
  World() {
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    QMetaObject::invokeMethod(
        &context,
        [this] {
          server = std::make_unique<fakeapi::FakeApiServer>();
          server->listen();
          server->addUser(kEmail, QStringLiteral("secret-1"));
          server->setAttachmentTypes(Json::array({Json{{"ext", "png"}}}));
          // Series -1 is used by no upload benchmark (they count up from 1 and from 100001), so
          // uploaded bytes never match a file put here.
          for (int i = 0; i < kImages; ++i) refs << server->putBlob(kEmail, imageBytes(-1, i), QStringLiteral("image.png"));
        },
        Qt::BlockingQueuedConnection);
  }
  ~World() {
    // Destroyed on its own thread and before quit(), because the call needs that thread's event
    // loop to run it.
    QMetaObject::invokeMethod(server.get(), [this] { server.reset(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
  }
  QThread thread;
  std::unique_ptr<fakeapi::FakeApiServer> server;
  QStringList refs;  // the images on the server, for the downloads
  QTemporaryDir dir;
};

World& world() {
  static World w;
  return w;
}

int counter = 0;

struct Device : FakeServerClient {
  // The counter is raised once and the name passed on, so that the database file and the media
  // folder belong together: dev-1.db and dev-1.
  explicit Device(bool withKey) : Device(withKey, QStringLiteral("dev-%1").arg(++counter)) {}
  Device(bool withKey, const QString& name)
      : FakeServerClient(world().server->baseUrl(), world().dir.filePath(name + QStringLiteral(".db"))),
        scope(world().dir.filePath(name)) {
    fakeapi::FakeApiServer::Tokens t;
    // The server is used on its own thread. The call blocks, so t is filled before the next line
    // reads it.
    QMetaObject::invokeMethod(world().server.get(), [&] { t = world().server->issueTokens(kEmail); },
                              Qt::BlockingQueuedConnection);
    apitest::await(tokens.save(t.access, t.refresh, 1, QStringLiteral("u")));
    // Set before any image is saved or fetched, so the device works with the key from its first
    // file on.
    if (withKey) crypto.setKey(QByteArray(32, '\x33'));
    app::sync::MediaSyncDeps d;
    d.db = db;
    d.client = client.get();
    d.images = &images;
    d.attachments = &attachments;
    d.console = [](const QString&) {};
    d.debugLog = [](const QString&) {};
    media = std::make_shared<app::sync::MediaSyncService>(d);
    db->runSync([](app::db::Executor& x) {
      // The single task that owns every image of the benchmarks; setDetail() and the media_refs
      // rows refer to it as 't1'.
      x.execute(QStringLiteral("INSERT INTO tasks (id, title, category_id, created_at, updated_at, sync_state) "
                               "VALUES ('t1', 't', 'sys_default', 1, 1, 0)"));
    });
  }
  void setDetail(const QStringList& refs) {
    QString ops;
    // Each image operation ends in a comma and the closing newline operation has none, so the
    // array is valid JSON even for an empty list. References are inserted unescaped and must not
    // contain quotes or backslashes.
    for (const QString& r : refs) ops += QStringLiteral("{\"insert\":{\"vorlenta_image\":\"%1\"}},").arg(r);
    const QString detail = QStringLiteral("[") + ops + QStringLiteral("{\"insert\":\"\\n\"}]");
    db->runSync([&](app::db::Executor& x) {
      x.execute(QStringLiteral("INSERT OR REPLACE INTO task_details (task_id, detail, attachments, updated_at) "
                               "VALUES ('t1', ?, '[]', 1)"),
                {detail});
    });
  }

  QString scope;
  // Order matters from here on: the stores take crypto, and media holds pointers to the stores, so
  // crypto is built first and media released first.
  app::media::MediaCrypto crypto;
  // Reads scope through this at each call, so a Device must stay where it was built; the
  // benchmarks keep it behind a unique_ptr.
  app::media::ImageStore images{crypto, [this] { return scope; }};
  app::media::AttachmentStore attachments{crypto, [this] { return scope; }};
  std::shared_ptr<app::sync::MediaSyncService> media;
};

double peakRssMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    // A line such as "VmHWM: 819200 kB" gives 800. Without that file or field the result is 0.
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  }
  return 0;
}

void BM_Upload200Images(benchmark::State& state) {
  // Keeps counting across rounds and across both arguments. The server holds on to earlier
  // uploads, so a repeated series would offer it bytes it already has.
  static int series = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto d = std::make_unique<Device>(state.range(0) != 0);
    QStringList refs;
    ++series;
    for (int i = 0; i < kImages; ++i) refs << apitest::await(d->images.saveBytes(imageBytes(series, i), {}, 0));
    d->setDetail(refs);
    d->db->runSync([&](app::db::Executor& x) {
      // server_ref is left out here; the check after the pass counts the rows in which it has been
      // filled.
      for (const QString& r : refs)
        x.execute(QStringLiteral("INSERT INTO media_refs (local_ref, kind, task_id, entity_type, size, created_at) "
                                 "VALUES (?, 'image', 't1', 'task', 0, 1)"),
                  {r});
    });
    state.ResumeTiming();
    apitest::await(d->media->mediaSync(), 600'000);
    state.PauseTiming();
    const auto up = d->db->runSync([](app::db::Executor& x) {
      return x.selectValue<int64_t>(QStringLiteral("SELECT count(*) FROM media_refs WHERE server_ref IS NOT NULL"));
    });
    if (up.value_or(0) != kImages) state.SkipWithError("not every image was uploaded");
    d.reset();
    state.ResumeTiming();
  }
  // Three rounds make 600 images, 1,258,291,200 bytes.
  state.SetBytesProcessed(state.iterations() * kImages * kImageBytes);
  state.counters["peak_rss_mb"] = peakRssMb();
}

void BM_Download200Images(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto d = std::make_unique<Device>(state.range(0) != 0);
    // The server's own references go into the detail, so the task names 200 images this new device
    // does not have.
    d->setDetail(world().refs);
    state.ResumeTiming();
    apitest::await(d->media->pullMissingMedia(kImages), 600'000);
    state.PauseTiming();
    // The database is new and no media_refs row was inserted by hand, so the rows counted here
    // come from the download.
    const auto got = d->db->runSync([](app::db::Executor& x) {
      return x.selectValue<int64_t>(QStringLiteral("SELECT count(*) FROM media_refs"));
    });
    if (got.value_or(0) != kImages) state.SkipWithError("not every image arrived");
    d.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kImages * kImageBytes);
  // Nothing resets the high-water mark, so the run with a key reports at least the peak of the
  // plain run before it.
  state.counters["peak_rss_mb"] = peakRssMb();
}

// One image's exchange alone (hash, init, one chunk, complete), for comparison with
// the whole pass.
void BM_OneChunkedUpload(benchmark::State& state) {
  static auto d = std::make_unique<Device>(false);
  static int series = 100000;
  for (auto _ : state) {
    state.PauseTiming();
    // New bytes for each round, made while the clock is paused. They go to the upload directly,
    // without the image store or a media_refs row.
    const QByteArray bytes = imageBytes(++series, 0);
    state.ResumeTiming();
    apitest::await(app::sync::ChunkedUpload::upload(*d->client, bytes, QStringLiteral("image.png")), 60'000);
  }
  state.SetBytesProcessed(state.iterations() * kImageBytes);
}

}  // namespace

// Real time is measured because the calling thread spends part of each run waiting for the
// server's thread, which its own CPU time would not show.
BENCHMARK(BM_OneChunkedUpload)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_Download200Images)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload200Images)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) { return runQtBenchmarks<QCoreApplication>(argc, argv); }
