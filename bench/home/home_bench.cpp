// The home board's folder cards and top bar. Run with QT_QPA_PLATFORM=offscreen.
//   Scan:    a folder of 5,000 files (20 types) and 200 folders read, stat'ed and sorted
//            (the work that runs off the GUI thread). Target ≤ 150 ms.
//   Listing: the same folder through the listing source (scan off the GUI thread, then
//            the hidden, name and icon batches answered at once). Warm refreshes.
//   Layout:  2,000 icons in 6 columns with saved positions at cells 0 and 1, so every
//            later icon finds its natural cell taken. Target ≤ 10 ms.
//   Scroll:  a 420 × 600 icon grid over 5,000 entries, one frame drawn per step of 37 px.
//            Target ≤ 8 ms a frame.
//   Ticker:  a long announcement scrolling for 3 s in a shown top bar; the counter
//            cpu_pct is the process's CPU time over the wall time. Target ≤ 1 %.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "app/modules/home/folder/folder_icon_grid.h"
#include "app/modules/home/folder/folder_listing.h"
#include "app/modules/home/folder/folder_scan.h"
#include "app/modules/home/folder/icon_layout.h"
#include "app/modules/home/topbar/announcement_ticker.h"
#include "app/modules/home/topbar/home_top_bar.h"
#include "app/modules/home/topbar/marquee_text.h"
#include "bench/support/qt_bench_main.h"

using namespace app::home;
using app::account::Announcement;

namespace {

const char* kTypes[] = {"txt", "png", "jpg", "pdf", "html", "md",   "cpp",  "py",  "zip", "gz",
                        "mp3", "mp4", "docx", "xlsx", "pptx", "json", "xml", "svg", "sh",  "odt"};

struct BigFolder {
  QTemporaryDir dir;
  BigFolder() {
    const QDir root(dir.path());
    for (int i = 0; i < 5000; ++i) {
      const QByteArray p = QFile::encodeName(root.filePath(QStringLiteral("file %1.%2").arg(i).arg(kTypes[i % 20])));
      const int fd = ::open(p.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) {
        (void)::write(fd, "x", size_t(i % 7));
        ::close(fd);
      }
    }
    for (int i = 0; i < 200; ++i) root.mkdir(QStringLiteral("folder %1").arg(i));
  }
};

BigFolder& bigFolder() {
  static BigFolder folder;
  return folder;
}

FolderShellServices instantServices() {
  FolderShellServices s;
  s.hiddenPaths = [](const QStringList&) { return QtFuture::makeReadyFuture(QSet<QString>()); };
  s.displayNames = [](const QStringList&) { return QtFuture::makeReadyFuture(QHash<QString, QString>()); };
  s.icons = [](const QStringList&, double) {
    return QtFuture::makeReadyFuture(QHash<QString, app::shell::IconBytes>());
  };
  s.log = [](const QString&) {};
  return s;
}

void BM_ScanFolder(benchmark::State& state) {
  const QString path = bigFolder().dir.path();
  for (auto _ : state) {
    FolderListing l = scanFolder(path, false, FolderSortKey::name);
    benchmark::DoNotOptimize(l.items.data());
    if (l.items.size() != 5200) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond);

void BM_ListingRefresh(benchmark::State& state) {
  FolderListingSource source(bigFolder().dir.path(), instantServices());
  for (auto _ : state) {
    QFuture<FolderListing> f = source.refresh();
    while (!f.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (f.result().items.size() != 5200) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_ListingRefresh)->Unit(benchmark::kMillisecond);

void BM_LayoutCascade(benchmark::State& state) {
  std::vector<FolderItem> items(2000);
  for (int i = 0; i < 2000; ++i) items[size_t(i)].path = items[size_t(i)].name = QStringLiteral("/d/item%1").arg(i);
  // Saved positions on cells 0 and 1 by the last two items: every item after them is
  // pushed on by one.
  SavedPositions saved{{items[1998].path, QPointF(0, 0)}, {items[1999].path, QPointF(100, 0)}};
  for (auto _ : state) {
    auto positions = layoutFolderItems(items, saved, 600, 118, 100);
    benchmark::DoNotOptimize(positions);
  }
}
BENCHMARK(BM_LayoutCascade)->Unit(benchmark::kMillisecond);

void BM_GridScrollFrame(benchmark::State& state) {
  QWidget window;
  window.resize(420, 600);
  FolderIconGrid grid(bigFolder().dir.path(), "bench", nullptr, instantServices(), &window);
  grid.resize(420, 600);
  window.show();
  QElapsedTimer wait;
  wait.start();
  while ((!grid.listing() || grid.entries().size() != 5200) && wait.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (grid.entries().size() != 5200) {
    state.SkipWithError("listing did not arrive");
    return;
  }
  QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  QScrollBar* bar = grid.verticalScrollBar();
  int y = 0;
  for (auto _ : state) {
    y = (y + 37) % std::max(1, bar->maximum());
    bar->setValue(y);
    frame.fill(Qt::transparent);
    grid.viewport()->render(&frame);
  }
  state.counters["entries"] = double(grid.entries().size());
}
BENCHMARK(BM_GridScrollFrame)->Unit(benchmark::kMillisecond);

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_TickerCpu(benchmark::State& state) {
  for (auto _ : state) {
    QWidget page;
    page.resize(900, 42);
    auto* bar = new HomeTopBar({}, &page);
    bar->resize(900, 42);
    Announcement a;
    a.content = QStringLiteral("栖木工作台 新版本已发布：首页支持自由排列卡片与桌面图标，欢迎体验并反馈意见，感谢您的支持");
    a.durationSeconds = 60;
    bar->ticker()->setAnnouncements({a});
    page.show();
    QCoreApplication::processEvents();
    MarqueeText* m = bar->ticker()->marquee();
    if (!m || !m->animating()) {
      state.SkipWithError("no marquee");
      return;
    }
    m->setCurrentTimeMs(2000);  // scrolling from now on
    const int paintsBefore = m->paintCount();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = cpuSeconds() - cpu0;
    state.counters["cpu_pct"] = 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
    state.counters["paints_per_s"] = double(m->paintCount() - paintsBefore) / (double(wall.elapsed()) / 1000.0);
  }
}
BENCHMARK(BM_TickerCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return runQtBenchmarks<QApplication>(argc, argv); }
