// Opening a task in the compact task editor when its detail holds 20 pictures of just
// under 2 MiB each, kept encrypted in the image store: the figure is the longest stretch
// the GUI thread spends without returning to its event loop (target ≤ 50 ms), from
// creating the editor until its detail document is in; counters give the wall time of
// the whole open.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "app/core/database/open_database.h"
#include "app/core/media/delta_image_store.h"
#include "app/core/media/image_store.h"
#include "app/core/media/media_crypto.h"
#include "app/core/richdoc/delta_image.h"
#include "app/core/richdoc/delta_writer.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/editing/task_editor.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/media/editor_media.h"
#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "bench/support/qt_bench_main.h"
#include "common/futures.h"

using namespace app::richdoc;

namespace {

template <typename T>
T wait(QFuture<T> f) {
  while (!f.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if constexpr (!std::is_void_v<T>) return f.result();
}

// A PNG of noise, just under 2 MiB.
QByteArray noisePng() {
  QImage noise(960, 720, QImage::Format_RGB32);
  QRandomGenerator rng(3);
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) line[x] = rng.generate() | 0xFF000000;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  noise.save(&buffer, "PNG");
  return png;
}

// The database, the encrypted image store and a task whose stored detail names `count`
// distinct pictures in the store.
struct Fixture {
  explicit Fixture(int count) {
    crypto.setKey(QByteArray(32, '\x5a'));
    db = app::db::openInMemoryDatabase({});
    dao = std::make_shared<app::alarm::AlarmDao>(db);
    const QByteArray png = noisePng();
    RichDoc doc;
    for (int i = 0; i < count; ++i) {
      RichText t("image ");
      InlineImagePlaceholder img;
      QByteArray bytes = png;
      bytes.append(char(i));  // distinct pictures, the same header
      img.dataUri = "data:image/png;base64," + bytes.toBase64().toStdString();
      t.appendImage(img);
      doc.nodes.push_back(DocNode::paragraph(t));
    }
    const QString editorText = QString::fromStdString(documentToDeltaText(doc).value_or("[]"));
    const QString stored = wait(DeltaImage::encodeForStorage(editorText, {}, DeltaImage::kImageByteLimit, images));
    app::alarm::NewTask t;
    t.categoryId = QStringLiteral("sys_default");
    t.title = QStringLiteral("二十张图");
    task = wait(dao->addTask(t));
    wait(dao->saveDetail(task.id, stored, QStringLiteral("[]")));
    pngBytes = png.size();
  }

  QTemporaryDir folder;
  app::media::MediaCrypto crypto{nullptr, {}, [](const QString&) {}};
  app::media::ImageStore store{crypto, [path = folder.path()] { return path + QStringLiteral("/accounts/u1"); }};
  std::shared_ptr<app::media::ImageStoreDeltaImages> images = std::make_shared<app::media::ImageStoreDeltaImages>(store);
  std::shared_ptr<app::db::AppDatabase> db;
  std::shared_ptr<app::alarm::AlarmDao> dao;
  app::db::Task task;
  qint64 pngBytes = 0;
};

// Arg: the number of pictures (0: the same task with a detail of text only, for the cost
// of the editor itself).
void BM_OpenTaskWithEncryptedImages(benchmark::State& state) {
  const int count = int(state.range(0));
  static Fixture withImages(20);
  static Fixture textOnly(0);
  Fixture& fixture = count == 0 ? textOnly : withImages;
  double wallMs = 0;
  double worstMs = 0;
  for (auto _ : state) {
    QWidget window;
    window.resize(900, 800);
    window.show();
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    const auto mark = [&] {
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, now - last);
      last = now;
    };
    QTimer tick;  // fires at every turn of the event loop
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, mark);
    clock.start();
    tick.start();
    app::alarm::editing::TaskEditor::Services services;
    services.dao = fixture.dao;
    services.imageStore = fixture.images;
    auto* editor = new app::alarm::editing::TaskEditor(services, {.task = fixture.task}, /*compact=*/true, &window);
    editor->setGeometry(0, 0, 900, 800);
    editor->show();
    const auto opened = [&] {
      auto* frame = editor->detailFrame();
      return frame && !frame->editor()->isLoading() &&
             frame->editor()->toPlainText().count(QStringLiteral("image")) == count;
    };
    QElapsedTimer limit;
    limit.start();
    while (!opened() && limit.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    mark();
    tick.stop();
    wallMs += clock.nsecsElapsed() / 1e6;
    state.SetIterationTime(double(longest) / 1e9);
    worstMs = std::max(worstMs, longest / 1e6);
    if (!opened()) state.SkipWithError("detail not loaded");
    if (auto* frame = editor->detailFrame()) frame->media()->images()->waitForDecodes();
    delete editor;
    QCoreApplication::processEvents();
  }
  state.counters["open_wall_ms"] = wallMs / double(state.iterations());
  state.counters["longest_block_worst_ms"] = worstMs;
  state.counters["png_mb"] = double(fixture.pngBytes) / 1048576.0;
}
BENCHMARK(BM_OpenTaskWithEncryptedImages)->Arg(0)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return runQtBenchmarks<QApplication>(argc, argv);
}
