// A large plain-text paste into a document, from the paste command until the pasted
// text is in, its looks settled and the view painted again: the editor against the
// toolkit's own floor, a bare text edit taking the same text from the same clipboard.
// Texts of 1 MB and 6 MB (lines of ~80 characters). Target: the editor within 1.5x of
// the floor.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFuture>
#include <QPixmap>
#include <QTextEdit>

#include <memory>

#include "app/widgets/editor/rich_text_editor.h"
#include "bench/support/qt_bench_main.h"

using app::widgets::editor::RichTextEditor;

namespace {

QString pasteText(qsizetype bytes) {
  QString text;
  text.reserve(bytes + 100);
  for (int line = 1; text.size() < bytes; ++line)
    text += QStringLiteral("line %1 of the large paste: the quick brown fox jumps over the lazy dog\n")
                .arg(line, 6, 10, QLatin1Char('0'));
  return text;
}

const QString& textOf(int megabytes) {
  static const QString one = pasteText(1 << 20);
  static const QString six = pasteText(6 << 20);
  return megabytes == 1 ? one : six;
}

// A document of one line with the caret at its end, shown.
template <typename Edit>
void prepare(Edit& edit) {
  edit.resize(800, 600);
  edit.show();
  QTextCursor caret = edit.textCursor();
  caret.insertText(QStringLiteral("LARGE "));
  edit.setTextCursor(caret);
  QCoreApplication::processEvents();
}

void finish(QTextEdit& edit) {
  // What the paste left for the event loop (the editor's settling of the pasted lines),
  // then the frame a repaint draws.
  QCoreApplication::processEvents();
  QPixmap frame(edit.viewport()->size());
  edit.viewport()->render(&frame);
}

void BM_PasteBareTextEdit(benchmark::State& state) {
  const QString& text = textOf(int(state.range(0)));
  QGuiApplication::clipboard()->setText(text);
  for (auto _ : state) {
    auto edit = std::make_unique<QTextEdit>();
    edit->setAcceptRichText(false);
    prepare(*edit);
    QElapsedTimer clock;
    clock.start();
    edit->paste();
    finish(*edit);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    if (edit->document()->characterCount() < text.size()) state.SkipWithError("the paste did not land");
  }
}

void BM_PasteEditor(benchmark::State& state) {
  const QString& text = textOf(int(state.range(0)));
  QGuiApplication::clipboard()->setText(text);
  for (auto _ : state) {
    auto edit = std::make_unique<RichTextEditor>(QString(), QString());
    prepare(*edit);
    QElapsedTimer clock;
    clock.start();
    QFuture<bool> pasted = edit->clipboardOp(QStringLiteral("paste"));
    while (!pasted.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    finish(*edit);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    if (edit->document()->characterCount() < text.size()) state.SkipWithError("the paste did not land");
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("MB")->Arg(1)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
      ->ReportAggregatesOnly(true);
}
BENCHMARK(BM_PasteBareTextEdit)->Apply(sizes);
BENCHMARK(BM_PasteEditor)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return runQtBenchmarks<QApplication>(argc, argv);
}
