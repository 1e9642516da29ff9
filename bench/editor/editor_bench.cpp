// The editor with a large document: loading a stored text into it and serialising it
// again. Targets for a 1 MB document of 10,000 mixed paragraphs: load ≤ 250 ms,
// serialise ≤ 40 ms.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextCursor>

#include "app/core/richdoc/delta_writer.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "bench/editor/large_document.h"
#include "bench/support/qt_bench_main.h"

using namespace app::richdoc;
using app::widgets::editor::RichTextEditor;

namespace {

const QString& documentText() {
  static const QString text = largeEditorDocument();
  return text;
}

void BM_LoadIntoEditor(benchmark::State& state) {
  const QString& text = documentText();
  RichTextEditor editor(QStringLiteral("[]"), QString());
  editor.resize(800, 600);
  for (auto _ : state) {
    editor.loadDelta(text);
    benchmark::DoNotOptimize(editor.document()->blockCount());
  }
  state.counters["bytes"] = double(text.toUtf8().size());
}
BENCHMARK(BM_LoadIntoEditor)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadAndLayOut(benchmark::State& state) {
  const QString& text = documentText();
  RichTextEditor editor(QStringLiteral("[]"), QString());
  editor.resize(800, 600);
  for (auto _ : state) {
    editor.loadDelta(text);
    benchmark::DoNotOptimize(editor.document()->documentLayout()->documentSize());
  }
}
BENCHMARK(BM_LoadAndLayOut)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SerialiseAfterEdit(benchmark::State& state) {
  RichTextEditor editor(documentText(), QString());
  for (auto _ : state) {
    state.PauseTiming();
    QTextCursor(editor.document()).insertText(QStringLiteral("x"));  // the document changed
    state.ResumeTiming();
    benchmark::DoNotOptimize(editor.currentDeltaJson());
  }
}
BENCHMARK(BM_SerialiseAfterEdit)->Unit(benchmark::kMillisecond)->Iterations(10);

// The two halves of serialising: reading the RichDoc out of the QTextDocument, and writing it.
void BM_ReadRichDocOut(benchmark::State& state) {
  RichTextEditor editor(documentText(), QString());
  for (auto _ : state) benchmark::DoNotOptimize(app::widgets::editor::richDocFrom(*editor.document()));
}
BENCHMARK(BM_ReadRichDocOut)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WriteDeltaText(benchmark::State& state) {
  RichTextEditor editor(documentText(), QString());
  const RichDoc doc = app::widgets::editor::richDocFrom(*editor.document());
  for (auto _ : state) benchmark::DoNotOptimize(documentToDeltaText(doc));
}
BENCHMARK(BM_WriteDeltaText)->Unit(benchmark::kMillisecond)->Iterations(10);

// A list nested one level deeper per item, as only a foreign or synced text holds one:
// opening it in each numeral style (0 western, 2 multi-level). Target: as fast in the
// multi-level style as in the western one, growing linearly with the items.
QString deepListDocument(int items, ListNumeralStyle style) {
  RichDoc doc;
  for (int i = 0; i < items; ++i) {
    doc.nodes.push_back(DocNode::listItem(ListKind::ordered, RichText("item " + std::to_string(i)), i, style));
  }
  doc.nodes.push_back(DocNode::paragraph());
  return QString::fromStdString(documentToDeltaText(doc).value());
}

void BM_OpenDeepList(benchmark::State& state) {
  const QString text = deepListDocument(int(state.range(0)), static_cast<ListNumeralStyle>(state.range(1)));
  RichTextEditor editor(QStringLiteral("[]"), QString());
  editor.resize(800, 600);
  for (auto _ : state) {
    editor.loadDelta(text);
    benchmark::DoNotOptimize(editor.document()->blockCount());
  }
}
BENCHMARK(BM_OpenDeepList)
    ->ArgsProduct({{1'500, 6'000}, {int(ListNumeralStyle::western), int(ListNumeralStyle::multiLevel)}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return runQtBenchmarks<QApplication>(argc, argv);
}
