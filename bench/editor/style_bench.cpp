// Style commands and the toolbar's caret following on the 1 MB document: a style over
// the whole document (one undo step), a heading change in the middle, and what the row
// reads for every caret move (level, size, colours).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>

#include "app/widgets/editor/editor_colors.h"
#include "app/widgets/editor/paragraph_style_commands.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/editor/text_style_commands.h"
#include "bench/editor/large_document.h"
#include "bench/support/qt_bench_main.h"

using namespace app::widgets::editor;

namespace {

const QString& documentText() {
  // Built on the first call and then shared; the benchmarks make that call before their timed
  // loops.
  static const QString text = largeEditorDocument();
  return text;
}

void BM_ItalicOverTheWholeDocument(benchmark::State& state) {
  RichTextEditor editor(documentText(), QString());
  editor.resize(800, 600);
  for (auto _ : state) {
    // Nothing resets the editor between passes, so each toggle starts from the formatting the
    // previous one left.
    editor.selectAll();
    toggleInlineStyle(editor, InlineStyle::italic);
  }
}
BENCHMARK(BM_ItalicOverTheWholeDocument)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_HeadingInTheMiddle(benchmark::State& state) {
  RichTextEditor editor(documentText(), QString());
  editor.resize(800, 600);
  // Looked up once, outside the timing; reusing the handle relies on applyHeader keeping this
  // block in the document.
  const QTextBlock middle = editor.document()->findBlockByNumber(editor.document()->blockCount() / 2);
  int level = 1;
  for (auto _ : state) {
    applyHeader(*editor.document(), middle, level, false);
    // Cycles 1 to 6 and back (6 % 6 + 1 = 1), so no pass asks for the level the previous one
    // applied.
    level = level % 6 + 1;
  }
}
BENCHMARK(BM_HeadingInTheMiddle)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_ToolbarStateForACaretMove(benchmark::State& state) {
  RichTextEditor editor(documentText(), QString());
  QTextCursor caret(editor.document());
  // The caret stays here for the whole run, so the figure covers the three reads and not the move
  // itself.
  caret.setPosition(editor.document()->characterCount() / 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(headerLevelOf(caret.block()));
    benchmark::DoNotOptimize(fontSizeAt(caret));
    benchmark::DoNotOptimize(colorsAt(caret));
  }
}
BENCHMARK(BM_ToolbarStateForACaretMove)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Must run before the QApplication is constructed, which reads the variable; a value already set
  // by the caller wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return runQtBenchmarks<QApplication>(argc, argv);
}
