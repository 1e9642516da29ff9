// Phrases page benchmarks over 5,000 phrases in 200 groups of 20 categories, on an
// in-memory database:
//   - opening the page: construction, the first list and its first painted frame;
//   - the derived lists of one change: the grid's list for the recent view and for a
//     category, the recent group tabs and the category counts;
//   - one search keystroke through the page (search results, header, grid items);
//   - one frame of scrolling the card grid by 120 px.
#include <benchmark/benchmark.h>

#include "app/core/database/open_database.h"
#include "app/modules/phrase/data/phrase_dao_provider.h"
#include "app/modules/phrase/data/phrase_store.h"
#include "app/modules/phrase/page/phrase_card_grid.h"
#include "app/modules/phrase/page/phrase_page.h"
#include "app/modules/phrase/page/phrase_page_model.h"
#include "app/widgets/theme/icon_font.h"
#include "bench/support/qt_bench_main.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>

namespace {

using namespace app::phrase;
using namespace app::phrase::page;

constexpr int kPhrases = 5000;
constexpr int kGroups = 200;
constexpr int kCategories = 20;

struct PageBench {
  std::shared_ptr<app::db::AppDatabase> db = app::db::openInMemoryDatabase();
  std::shared_ptr<PhraseDao> dao = std::make_shared<PhraseDao>(db);
  std::unique_ptr<PhraseDaoProvider> provider;
  std::unique_ptr<PhrasePageModel> model;
  QString firstCategory;

  PageBench() {
    firstCategory = db->runSync([](app::db::Executor& x) {
      PhraseStore s(x, 1'700'000'000);
      QString first;
      s.transactionally([&] {
        QRandomGenerator rng(7);
        QStringList cats, groups;
        for (int c = 0; c < kCategories; ++c) cats << s.addPhraseCategory(QStringLiteral("分类%1").arg(c), std::nullopt).id;
        for (int g = 0; g < kGroups; ++g) groups << s.addPhraseGroup(cats[g % kCategories], QStringLiteral("组%1").arg(g)).id;
        const QString words[] = {QStringLiteral("您好，感谢您的来信，我们会尽快回复。"), QStringLiteral("meeting at ten"),
                                 QStringLiteral("地址：北京市海淀区中关村大街 1 号"), QStringLiteral("best regards, abc"),
                                 QStringLiteral("请稍等，我马上处理")};
        for (int i = 0; i < kPhrases; ++i) {
          NewPhrase p;
          p.content = words[i % 5] + QStringLiteral(" #%1").arg(i);
          if (i % 4 != 0) p.groupId = groups[int(rng.bounded(kGroups))];
          else p.categoryId = cats[int(rng.bounded(kCategories))];
          if (i % 10 == 0) p.shortcut = QStringLiteral("ctrl+alt+%1").arg(i % 10);
          p.priority = i % 5;
          const auto row = s.insertPhrase(p);
          for (int k = 0; k < i % 7; ++k) s.incrementUseCount(row.id);
        }
        first = cats[0];
      });
      return first;
    });
    provider = std::make_unique<PhraseDaoProvider>(dao);
    model = std::make_unique<PhrasePageModel>(*provider, nullptr, PhraseClipboard{nullptr, [](const QString&) {}});
    QDeadlineTimer deadline(30000);
    while ((!model->phrasesLoaded() || model->categories().empty() || model->groups().empty()) && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  std::unique_ptr<PhrasePage> open() {
    PhrasePageServices s;
    s.model = model.get();
    auto page = std::make_unique<PhrasePage>(s);
    page->resize(1366, 768);
    return page;
  }
};

PageBench& bench() {
  static PageBench b;
  return b;
}

// Constructing the page over 5,000 phrases, its first list and header, and its first
// painted frame (rendered into an image).
void BM_PageOpenToFirstPaint(benchmark::State& st) {
  PageBench& b = bench();
  b.model->pageStarted();
  QImage frame(1366, 768, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) {
    auto page = b.open();
    page->render(&frame);
    benchmark::DoNotOptimize(frame.bits());
  }
}
BENCHMARK(BM_PageOpenToFirstPaint)->Unit(benchmark::kMillisecond);

// What the page derives after one change: arg 0 the recent view, 1 a category view.
void BM_DerivedLists(benchmark::State& st) {
  PageBench& b = bench();
  b.model->selectEntry(st.range(0) == 0 ? QStringLiteral("virtual:recent") : b.firstCategory);
  for (auto _ : st) {
    auto list = b.model->view().filteredPhrases();
    auto tabs = b.model->view().recentGroupTabs();
    auto counts = b.model->view().categoryCounts();
    benchmark::DoNotOptimize(list.data());
    benchmark::DoNotOptimize(tabs.data());
    benchmark::DoNotOptimize(counts.size());
  }
}
BENCHMARK(BM_DerivedLists)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One keystroke in the search box: the query changes and the page rebuilds its header
// and grid items from the search results.
void BM_SearchKeystroke(benchmark::State& st) {
  PageBench& b = bench();
  b.model->pageStarted();
  auto page = b.open();
  page->show();
  QCoreApplication::processEvents();
  const QString queries[] = {QStringLiteral("您"), QStringLiteral("您好"), QStringLiteral("m"), QStringLiteral("me")};
  int i = 0;
  for (auto _ : st) {
    b.model->view().setSearchQuery(queries[i++ % 4]);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    benchmark::DoNotOptimize(page->grid()->items().size());
  }
  b.model->view().setSearchQuery(QString());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// One frame of scrolling the grid of 5,000 cards by 120 px: the repaint of its viewport.
void BM_GridScrollFrame(benchmark::State& st) {
  PageBench& b = bench();
  b.model->pageStarted();
  auto page = b.open();
  page->show();
  QCoreApplication::processEvents();
  PhraseCardGrid* grid = page->grid();
  QScrollBar* bar = grid->verticalScrollBar();
  QImage frame(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) {
    bar->setValue(bar->value() + 120 > bar->maximum() ? 0 : bar->value() + 120);
    grid->viewport()->render(&frame);
  }
  st.counters["cards"] = double(grid->items().size());
}
BENCHMARK(BM_GridScrollFrame)->Unit(benchmark::kMillisecond);

// One step of a card's hover motion in the grid of 5,000 cards: the repaint of that
// card's cell (with the room of its shadow) only.
void BM_CardHoverStep(benchmark::State& st) {
  PageBench& b = bench();
  b.model->pageStarted();
  auto page = b.open();
  page->show();
  QCoreApplication::processEvents();
  PhraseCardGrid* grid = page->grid();
  const QRect cell = grid->cellRect(1).adjusted(-12, -13, 12, 12).toAlignedRect();
  QImage frame(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) grid->viewport()->render(&frame, cell.topLeft(), QRegion(cell));
}
BENCHMARK(BM_CardHoverStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return runQtBenchmarks<QApplication>(argc, argv);
}
