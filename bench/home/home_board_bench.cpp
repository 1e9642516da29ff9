#include <benchmark/benchmark.h>

#include "app/modules/home/board/home_board.h"
#include "app/modules/home/state/home_state.h"
#include "app/widgets/free_card/free_card.h"
#include "bench/support/qt_bench_main.h"

#include <QApplication>

#include <memory>

namespace {

using namespace app::home;

// 50 cards of every kind on a 1920 x 1080 board (10 of them folder or desktop cards),
// with 10 tasks, documents and phrases for the list cards.
struct BoardData {
  HomeState state;
  BoardData() {
    const char* sources[] = {"schedule", "doc", "phrase", "tools", "folder"};
    std::vector<app::db::HomeCard> cards;
    for (int i = 0; i < 50; ++i) {
      app::db::HomeCard c;
      c.id = QStringLiteral("card%1").arg(i);
      c.source = QString::fromLatin1(sources[i % 5]);
      c.title = QStringLiteral("卡片 %1").arg(i);
      c.sortBy = QStringLiteral("updatedAt");
      c.limitCount = 10;
      c.x = (i % 10) * 180;
      c.y = (i / 10) * 200;
      c.w = 300;
      c.h = 350;
      c.zOrder = i + 1;
      cards.push_back(c);
    }
    HomeModuleLists& l = state.mutableLists();
    for (int i = 0; i < 10; ++i) {
      app::db::Task t;
      t.id = QStringLiteral("t%1").arg(i);
      t.title = QStringLiteral("任务 %1").arg(i);
      t.updatedAt = i;
      l.tasks.push_back(t);
      app::db::Document d;
      d.id = QStringLiteral("d%1").arg(i);
      d.title = QStringLiteral("文档 %1").arg(i);
      l.documents.push_back(d);
      app::db::Phrase p;
      p.id = QStringLiteral("p%1").arg(i);
      p.content = QStringLiteral("常用语 %1").arg(i);
      l.phrases.push_back(p);
    }
    state.setCards(cards);
  }
  std::unique_ptr<HomeBoard> open() {
    HomeCanvasDeps deps;
    deps.state = &state;
    auto board = std::make_unique<HomeBoard>(std::move(deps));
    board->resize(1920, 1080);
    return board;
  }
};

// Building the board with its 50 cards and rendering its first frame into an image.
void BM_BoardBuild50Cards(benchmark::State& st) {
  BoardData data;
  QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) {
    auto board = data.open();
    board->render(&frame);
    benchmark::DoNotOptimize(frame.bits());
  }
}
BENCHMARK(BM_BoardBuild50Cards)->Unit(benchmark::kMillisecond);

// One frame of a drag: the topmost card moves by 7 px and the canvas repaints the area
// the card and its shadow left and entered (cards, contents and shadows in it).
void BM_CardDragFrame(benchmark::State& st) {
  BoardData data;
  auto board = data.open();
  board->show();
  QCoreApplication::processEvents();
  HomeCanvas* canvas = board->canvas();
  app::widgets::FreeCard* card = canvas->cardWidget(QStringLiteral("card49"));
  card->beginMove();
  QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : st) {
    const QRect before = card->geometry().adjusted(-16, -16, 16, 16);
    const qreal dx = (step++ / 40) % 2 == 0 ? 7 : -7;
    card->moveBy(QPointF(dx, 3 * (dx > 0 ? 1 : -1)));
    const QRect dirty = before.united(card->geometry().adjusted(-16, -16, 16, 16));
    canvas->render(&frame, dirty.topLeft(), QRegion(dirty));
    benchmark::DoNotOptimize(frame.bits());
  }
  card->endMove();
}
BENCHMARK(BM_CardDragFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return runQtBenchmarks<QApplication>(argc, argv);
}
