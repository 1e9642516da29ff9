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
#include "bench/support/qt_bench_main.h"

using namespace app::richdoc;
using app::widgets::editor::RichTextEditor;

namespace {

// About 1 MB: 10,000 paragraphs of ~100 bytes, mixing the block kinds and inline styles.
QString largeDocument() {
  RichDoc doc;
  TextStyle bold;
  bold.bold = true;
  TextStyle link;
  link.link = "https://example.com/some/page";
  const std::string words = "段落 text ";
  for (int i = 0; i < 10'000; ++i) {
    RichText text;
    text.append(words + std::to_string(i) + " ");
    if (i % 2 == 0) text.append("bold", bold);
    if (i % 8 == 0) text.append("a link", link);
    text.append(" end.");
    switch (i % 8) {
      case 0: doc.nodes.push_back(DocNode::paragraph(std::move(text), BlockType::header2)); break;
      case 1: doc.nodes.push_back(DocNode::listItem(ListKind::ordered, std::move(text), i % 3)); break;
      case 2: doc.nodes.push_back(DocNode::listItem(ListKind::bullet, std::move(text))); break;
      case 3: doc.nodes.push_back(DocNode::task(i % 2 == 0, std::move(text))); break;
      case 4: doc.nodes.push_back(DocNode::paragraph(std::move(text), BlockType::blockquote)); break;
      default: doc.nodes.push_back(DocNode::paragraph(std::move(text))); break;
    }
    if (i % 8 == 4) doc.nodes.push_back(DocNode::paragraph(RichText("between")));
  }
  doc.nodes.push_back(DocNode::paragraph());
  return QString::fromStdString(documentToDeltaText(doc).value());
}

const QString& documentText() {
  static const QString text = largeDocument();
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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return runQtBenchmarks<QApplication>(argc, argv);
}
