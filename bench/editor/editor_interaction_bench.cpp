// The editor while the user works in it: a keystroke until the changed lines are painted
// again, in a 1 MB document of 10,000 mixed paragraphs, and scrolling through a code block
// of 2,000 lines (frame, gutter and numbers painted every frame). Target: ≤ 16 ms each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTextBlock>

#include "app/core/richdoc/delta_writer.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "bench/editor/large_document.h"
#include "bench/support/qt_bench_main.h"

using namespace app::richdoc;
using app::widgets::editor::RichTextEditor;

namespace {

void BM_KeystrokeToRepaint(benchmark::State& state) {
  RichTextEditor editor(largeEditorDocument(), QString());
  editor.resize(800, 600);
  editor.show();
  QTextCursor caret(editor.document()->findBlockByNumber(editor.document()->blockCount() / 2));
  caret.movePosition(QTextCursor::EndOfBlock);
  editor.setTextCursor(caret);
  editor.ensureCursorVisible();
  QPixmap frame(editor.viewport()->size());
  editor.viewport()->render(&frame);
  QCoreApplication::processEvents();
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&editor, &release);
    QCoreApplication::processEvents();  // the change report and the editor's reactions
    editor.viewport()->render(&frame);  // the paint a repaint would do
  }
}
BENCHMARK(BM_KeystrokeToRepaint)->Unit(benchmark::kMillisecond)->Iterations(200);

QString codeBlockDocument(int lines) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("before")));
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += (i ? "\n" : "") + std::string("    value_") + std::to_string(i) + " = compute(value_" + std::to_string(i) +
            ", 42);  // step";
  }
  DocNode code = DocNode::paragraph(RichText(text), BlockType::code);
  code.codeTitle = "cpp";
  doc.nodes.push_back(std::move(code));
  doc.nodes.push_back(DocNode::paragraph(RichText("after")));
  return QString::fromStdString(documentToDeltaText(doc).value());
}

void BM_ScrollCodeBlock(benchmark::State& state) {
  RichTextEditor editor(codeBlockDocument(2'000), QString());
  editor.resize(800, 600);
  editor.show();
  QPixmap frame(editor.viewport()->size());
  editor.viewport()->render(&frame);
  QScrollBar* bar = editor.verticalScrollBar();
  int value = 0;
  for (auto _ : state) {
    value += 48;  // a wheel step
    if (value > bar->maximum()) value = 0;
    bar->setValue(value);
    editor.viewport()->render(&frame);
  }
  state.counters["frames"] = double(state.iterations());
}
BENCHMARK(BM_ScrollCodeBlock)->Unit(benchmark::kMillisecond)->Iterations(300);

// Typing inside a code block of 5,000 lines: the frame's margins are checked after each key.
void BM_KeystrokeInLargeCodeBlock(benchmark::State& state) {
  RichTextEditor editor(codeBlockDocument(5'000), QString());
  editor.resize(800, 600);
  editor.show();
  QTextCursor caret(editor.document()->findBlockByNumber(2'500));
  editor.setTextCursor(caret);
  editor.ensureCursorVisible();
  QPixmap frame(editor.viewport()->size());
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&editor, &press);
    QCoreApplication::processEvents();
    editor.viewport()->render(&frame);
  }
}
BENCHMARK(BM_KeystrokeInLargeCodeBlock)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return runQtBenchmarks<QApplication>(argc, argv);
}
