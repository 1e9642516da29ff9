// The emoji picker: opening it to its first paint (≤ 150 ms) and switching to a tab,
// painted (≤ 50 ms), the largest tab ("person", 2,261 emojis) included.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include "app/core/editor/emoji/recent_emoji_store.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "bench/support/qt_bench_main.h"

using namespace app::widgets::editor;

namespace {

// Opens the dialog over a shown window and paints the window once.
void openAndPaint(QWidget& page, app::emoji::RecentEmojiStore& recent) {
  (void)showEmojiPicker(&page, nullptr, &recent);
  QApplication::processEvents();
  benchmark::DoNotOptimize(page.grab());
}

void closePicker(QWidget& page) { qDeleteAll(page.findChildren<app::widgets::ModalOverlay*>()); }

void BM_OpenPickerFirstTime(benchmark::State& state) {
  QWidget page;
  page.resize(900, 700);
  page.show();
  app::emoji::RecentEmojiStore recent(nullptr);
  for (auto _ : state) {
    openAndPaint(page, recent);
    state.PauseTiming();
    closePicker(page);
    state.ResumeTiming();
  }
}
// The first opening in the process (fonts, the emoji table) counts on its own.
BENCHMARK(BM_OpenPickerFirstTime)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenPicker(benchmark::State& state) {
  QWidget page;
  page.resize(900, 700);
  page.show();
  app::emoji::RecentEmojiStore recent(nullptr);
  for (auto _ : state) {
    openAndPaint(page, recent);
    state.PauseTiming();
    closePicker(page);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenPicker)->Unit(benchmark::kMillisecond);

void BM_SwitchTab(benchmark::State& state) {
  QWidget page;
  page.resize(900, 700);
  page.show();
  app::emoji::RecentEmojiStore recent(nullptr);
  for (int i = 0; i < 30; ++i) recent.use(QStringLiteral("😀"));
  (void)showEmojiPicker(&page, nullptr, &recent);
  QApplication::processEvents();
  EmojiPickerBody* body = openEmojiPickerBody(&page);
  const QStringList tabs{"person", "emotion", "symbol", "recent", "animal"};
  int i = 0;
  for (auto _ : state) {
    body->setCurrentTab(tabs[i++ % tabs.size()]);
    benchmark::DoNotOptimize(body->grab());
  }
}
BENCHMARK(BM_SwitchTab)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return runQtBenchmarks<QApplication>(argc, argv);
}
