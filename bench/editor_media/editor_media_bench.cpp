// The editor's media: find in a 1 MB document (≤ 30 ms), replace 5,000 matches (≤ 1 s),
// the worker part of pasting a 3840 x 2160 screenshot (≤ 700 ms), and laying out a
// document with 20 images of 2 MiB (the GUI thread only reads headers; ≤ 50 ms).
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include "app/core/editor/media/image_metrics.h"
#include "app/widgets/editor/media/editor_media.h"
#include "app/widgets/editor/media/find_replace.h"
#include "app/widgets/editor/media/image_paste.h"
#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "bench/editor/large_document.h"
#include "bench/support/qt_bench_main.h"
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

// Laying out a detail with 20 images of about 2 MiB each: the GUI thread reads only
// headers; the pictures decode on workers.
void BM_LayoutTwentyLargeImages(benchmark::State& state) {
  QImage noise(1200, 900, QImage::Format_RGB32);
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
    RichTextEditor editor(QStringLiteral("[]"), QString());
    editor.resize(800, 600);
    auto* media = new EditorMedia(&editor);
    loadRichDoc(*editor.document(), doc);
    benchmark::DoNotOptimize(editor.document()->documentLayout()->documentSize());
    state.PauseTiming();
    media->images()->waitForDecodes();
    state.ResumeTiming();
  }
  state.counters["png_mb"] = double(png.size()) / 1048576.0;
}
BENCHMARK(BM_LayoutTwentyLargeImages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return runQtBenchmarks<QApplication>(argc, argv);
}
