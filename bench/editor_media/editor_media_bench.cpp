// The editor's media: find in a 1 MB document (≤ 30 ms), replace 5,000 matches (≤ 1 s),
// the worker part of pasting a 3840 x 2160 screenshot (≤ 700 ms), and loading and laying
// out a document with 20 images of 2 MiB on the GUI thread (≤ 50 ms), and opening it from
// its text without holding up the GUI thread longer than 50 ms at a time.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>

#include "app/core/editor/media/image_metrics.h"
#include "app/core/media/image_store.h"
#include "app/core/richdoc/delta_writer.h"
#include "app/widgets/editor/media/editor_media.h"
#include "app/widgets/editor/media/find_replace.h"
#include "app/widgets/editor/media/image_paste.h"
#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "bench/editor/large_document.h"
#include "bench/support/qt_bench_main.h"
#include "bench/support/screenshot_png.h"
#include "common/futures.h"
#include "tests/support/png_bytes.h"

using namespace app::richdoc;
using namespace app::widgets::editor;

namespace {

void loadText(RichTextEditor& editor) {
  static const QString text = largeEditorDocument();
  editor.loadDelta(text);
}

void BM_FindInLargeDocument(benchmark::State& state) {
  RichTextEditor editor(QStringLiteral("[]"), QString());
  loadText(editor);
  DocumentFind find(&editor);
  for (auto _ : state) {
    find.setQuery(QStringLiteral("text 12"));
    benchmark::DoNotOptimize(find.matches().size());
  }
  state.counters["matches"] = double(find.matches().size());
}
BENCHMARK(BM_FindInLargeDocument)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ReplaceAll5000(benchmark::State& state) {
  RichTextEditor editor(QStringLiteral("[]"), QString());
  editor.resize(800, 600);
  for (auto _ : state) {
    state.PauseTiming();
    loadText(editor);
    DocumentFind find(&editor);
    state.ResumeTiming();
    find.setQuery(QStringLiteral("bold"));  // every second paragraph: 5,000
    find.setReplacement(QStringLiteral("BOLD"));
    find.replaceAll();
    benchmark::DoNotOptimize(find.matches().size());
  }
}
BENCHMARK(BM_ReplaceAll5000)->Unit(benchmark::kMillisecond)->Iterations(3);

QByteArray screenshotPng() {
  QImage image(3840, 2160, QImage::Format_RGB32);
  QPainter p(&image);
  QRandomGenerator rng(7);
  for (int y = 0; y < 2160; y += 40) {
    for (int x = 0; x < 3840; x += 60) p.fillRect(x, y, 60, 40, QColor::fromRgb(rng.generate() | 0xFF000000));
  }
  p.setPen(Qt::black);
  for (int y = 0; y < 2160; y += 18) p.drawText(10, y, QStringLiteral("screen text line %1").arg(y));
  p.end();
  return toPngBytes(image);
}

// The worker part of a pasted screenshot: encoding it as a data URI for the store.
void BM_PasteScreenshotEncode(benchmark::State& state) {
  const QByteArray png = screenshotPng();
  for (auto _ : state) benchmark::DoNotOptimize(imageDataUri(png, QStringLiteral("png")).size());
  state.counters["png_mb"] = double(png.size()) / 1048576.0;
}
BENCHMARK(BM_PasteScreenshotEncode)->Unit(benchmark::kMillisecond)->Iterations(3);

// Everything a pasted screenshot costs off the GUI thread: the data URI for the store,
// its decoding there, and the shrink to the 2 MiB limit (JPEG encodings of the decoded
// picture until one fits).
void BM_PasteScreenshotWorker(benchmark::State& state) {
  const QByteArray png = heavyScreenshotPng();
  qint64 stored = 0;
  for (auto _ : state) {
    const QString uri = imageDataUri(png, QStringLiteral("png"));
    const QByteArray bytes = app::media::ImageStore::decodeBase64(uri);
    stored = app::media::ImageStore::compressToLimit(bytes, ImagePaste::kImageByteLimit).size();
    benchmark::DoNotOptimize(stored);
  }
  state.counters["png_mb"] = double(png.size()) / 1048576.0;
  state.counters["stored_mb"] = double(stored) / 1048576.0;
}
BENCHMARK(BM_PasteScreenshotWorker)->Unit(benchmark::kMillisecond)->Iterations(3);

// Loading and laying out a detail with 20 images of just under 2 MiB each (the store's
// limit): the GUI thread copies each data URI once and reads only headers; the pictures
// decode on workers (not timed).
void BM_LayoutTwentyLargeImages(benchmark::State& state) {
  QImage noise(960, 720, QImage::Format_RGB32);
  QRandomGenerator rng(3);
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) line[x] = rng.generate() | 0xFF000000;
  }
  const QByteArray png = toPngBytes(noise);
  RichDoc doc;
  for (int i = 0; i < 20; ++i) {
    RichText t("image ");
    InlineImagePlaceholder img;
    // Distinct pictures: a changed trailing byte keeps the header and changes the URI.
    QByteArray bytes = png;
    bytes.append(char(i));
    img.dataUri = "data:image/png;base64," + bytes.toBase64().toStdString();
    t.appendImage(img);
    doc.nodes.push_back(DocNode::paragraph(t));
  }
  for (auto _ : state) {
    state.PauseTiming();
    RichTextEditor editor(QStringLiteral("[]"), QString());
    editor.resize(800, 600);
    auto* media = new EditorMedia(&editor);
    state.ResumeTiming();
    loadRichDoc(*editor.document(), doc);
    benchmark::DoNotOptimize(editor.document()->documentLayout()->documentSize());
    state.PauseTiming();
    media->images()->waitForDecodes();
    state.ResumeTiming();
  }
  state.counters["png_mb"] = double(png.size()) / 1048576.0;
}
BENCHMARK(BM_LayoutTwentyLargeImages)->Unit(benchmark::kMillisecond)->Iterations(3);

// The delta text of a detail with 20 distinct images of just under 2 MiB each.
QString twentyLargeImagesDelta() {
  QImage noise(960, 720, QImage::Format_RGB32);
  QRandomGenerator rng(3);
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) line[x] = rng.generate() | 0xFF000000;
  }
  const QByteArray png = toPngBytes(noise);
  RichDoc doc;
  for (int i = 0; i < 20; ++i) {
    RichText t("image ");
    InlineImagePlaceholder img;
    QByteArray bytes = png;
    bytes.append(char(i));
    img.dataUri = "data:image/png;base64," + bytes.toBase64().toStdString();
    t.appendImage(img);
    doc.nodes.push_back(DocNode::paragraph(t));
  }
  const QString delta = QString::fromStdString(documentToDeltaText(doc).value_or("[]"));
  return delta;
}

// The same detail opened from its delta text, as an owner does (loadDelta: JSON parse,
// reader and load, all on the GUI thread today).
void BM_LoadDeltaTwentyLargeImages(benchmark::State& state) {
  const QString delta = twentyLargeImagesDelta();
  for (auto _ : state) {
    state.PauseTiming();
    RichTextEditor editor(QStringLiteral("[]"), QString());
    editor.resize(800, 600);
    auto* media = new EditorMedia(&editor);
    state.ResumeTiming();
    editor.loadDelta(delta);
    benchmark::DoNotOptimize(editor.document()->documentLayout()->documentSize());
    state.PauseTiming();
    media->images()->waitForDecodes();
    state.ResumeTiming();
  }
  state.counters["delta_mb"] = double(delta.size()) / 1048576.0;
}
BENCHMARK(BM_LoadDeltaTwentyLargeImages)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same detail opened with loadDeltaAsync: the text is read on a worker and the
// document built on the GUI thread. The figure is the longest stretch the GUI thread
// spends without returning to its event loop (≤ 50 ms), from the call until the loaded
// document is laid out; counters give the wall time of the whole open.
void BM_OpenDeltaAsyncTwentyLargeImages(benchmark::State& state) {
  const QString delta = twentyLargeImagesDelta();
  double wallMs = 0;
  double worstMs = 0;
  for (auto _ : state) {
    RichTextEditor editor(QStringLiteral("[]"), QString());
    editor.resize(800, 600);
    auto* media = new EditorMedia(&editor);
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
    QEventLoop loop;
    bool opened = false;
    clock.start();
    tick.start();
    vorlenta::futures::whenDone(editor.loadDeltaAsync(delta), [&](QFuture<bool>) {
      // A paint would lay the new document out now.
      benchmark::DoNotOptimize(editor.document()->documentLayout()->documentSize());
      opened = true;
      loop.quit();
    });
    if (!opened) loop.exec();
    mark();
    tick.stop();
    wallMs += clock.nsecsElapsed() / 1e6;
    state.SetIterationTime(double(longest) / 1e9);
    worstMs = std::max(worstMs, longest / 1e6);
    if (editor.toPlainText().count(QStringLiteral("image")) != 20) state.SkipWithError("document not loaded");
    media->images()->waitForDecodes();
  }
  state.counters["open_wall_ms"] = wallMs / double(state.iterations());
  state.counters["longest_block_worst_ms"] = worstMs;
  state.counters["delta_mb"] = double(delta.size()) / 1048576.0;
}
BENCHMARK(BM_OpenDeltaAsyncTwentyLargeImages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return runQtBenchmarks<QApplication>(argc, argv);
}
