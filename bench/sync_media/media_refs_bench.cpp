// Memory of a cycle's media passes over a large account: n live documents whose details
// (about 9 KB of text each) name no media, as after pulling them from the server. The
// download pass (pullMissingMedia) and the orphan clean-up (gcOrphanMediaRefs) each walk
// every live detail. Counters: "peak_mb_above_idle" (the process's peak resident memory
// during both passes over its resident memory before them), "rss_after_mb_above_idle"
// (resident memory over the idle one once the passes ended and freed heap went back)
// and "documents".

#include "app/api/api_test_env.h"
#include "app/core/database/open_database.h"
#include "app/core/media/attachment_store.h"
#include "app/core/media/image_store.h"
#include "app/core/media/media_crypto.h"
#include "app/core/sync/media_sync.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDetailChars = 9000;

qint64 residentKb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
  }
  return 0;
}

void settle() {
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  QThreadPool::globalInstance()->waitForDone();
}

void BM_MediaPassesOverLargeAccount(benchmark::State& state) {
  const int documents = int(state.range(0));
  QTemporaryDir dir;
  auto db = app::db::openAppDatabaseAt(dir.filePath(QStringLiteral("large.db")), std::nullopt);
  db->runSync([&](app::db::Executor& x) {
    x.transaction([&] {
      for (int i = 0; i < documents; ++i) {
        const QString id = QStringLiteral("doc-%1").arg(i);
        QString text(kDetailChars, QChar(u'a' + i % 26));
        text.replace(0, id.size(), id);
        x.execute(QStringLiteral("INSERT INTO documents (id, title, category_id, created_at, updated_at, sync_state) "
                                 "VALUES (?, 't', 'doc_sys_default', 1, 1, 0)"),
                  {id});
        x.execute(QStringLiteral("INSERT INTO document_details (doc_id, detail, attachments, updated_at) "
                                 "VALUES (?, ?, '[]', 1)"),
                  {id, QStringLiteral("[{\"insert\":\"") + text + QStringLiteral("\\n\"}]")});
      }
    });
  });
  const QString scope = dir.filePath(QStringLiteral("scope"));
  app::media::MediaCrypto crypto;
  app::media::ImageStore images{crypto, [scope] { return scope; }};
  app::media::AttachmentStore attachments{crypto, [scope] { return scope; }};
  app::sync::MediaSyncDeps d;
  d.db = db;
  d.images = &images;
  d.attachments = &attachments;
  d.console = [](const QString&) {};
  d.debugLog = [](const QString&) {};
  auto media = std::make_shared<app::sync::MediaSyncService>(d);

  double peakMb = 0;
  double afterMb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    settle();
    const qint64 idleKb = residentKb("VmRSS:");
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");  // resets the peak to the current size
    clear.close();
    state.ResumeTiming();
    apitest::await(media->pullMissingMedia(50), 600'000);
    apitest::await(media->gcOrphanMediaRefs(), 600'000);
    state.PauseTiming();
    peakMb = std::max(peakMb, double(residentKb("VmHWM:") - idleKb) / 1024.0);
    settle();
    afterMb = std::max(afterMb, double(residentKb("VmRSS:") - idleKb) / 1024.0);
    state.ResumeTiming();
  }
  state.counters["peak_mb_above_idle"] = peakMb;
  state.counters["rss_after_mb_above_idle"] = afterMb;
  state.counters["documents"] = documents;
}

}  // namespace

BENCHMARK(BM_MediaPassesOverLargeAccount)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(1);
