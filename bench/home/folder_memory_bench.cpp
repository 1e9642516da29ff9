// Memory of one folder card over a large folder. Run with QT_QPA_PLATFORM=offscreen.
//   20,000 files of 20 types in one folder, shown in a 640 × 720 icon grid at the
//   medium icon size. The icons come the way the program gets them: the host answers
//   one batch with a base64 PNG of 128 × 128 per path (the picture of the file's type)
//   over the engine's messenger, and the shell's icon client decodes and caches them.
//   The card lists the folder, is scrolled from the top to the end one view at a time
//   (every view drawn), then closes.
// Counters, in MB of resident memory over the idle process before the card opened:
//   listed_mb    after the listing is shown;
//   scrolled_mb  after the last view was drawn;
//   peak_mb      the high-water mark from the opening to the end (goal ≤ 100);
//   closed_mb    after the card closed (what it gave back by itself).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/shell/file_icons.h"
#include "app/modules/home/folder/folder_icon_grid.h"
#include "bench/support/qt_bench_main.h"
#include "common/channels/file_icons.h"
#include "common/heap_trim.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

using namespace app::home;
namespace wire = vorlenta::channels::file_icons;

namespace {

constexpr int kFiles = 20000;
const char* kTypes[] = {"txt", "png", "jpg", "pdf", "html", "md",   "cpp",  "py",  "zip", "gz",
                        "mp3", "mp4", "docx", "xlsx", "pptx", "json", "xml", "svg", "sh",  "odt"};

// Resident memory now, and its high-water mark, in MB.
double statusMb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}
double rssMb() { return statusMb("VmRSS:"); }
double peakMb() { return statusMb("VmHWM:"); }
// Starts a new high-water mark at the present resident size.
void resetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

void settleFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The base64 PNG of a type's icon: a 128 × 128 document with a coloured band and the
// extension, about the size of a theme's icon.
std::string typeIcon(int type) {
  QImage img(128, 128, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 128);
  g.setColorAt(0, QColor::fromHsv(type * 18, 40, 250));
  g.setColorAt(1, QColor::fromHsv(type * 18, 90, 210));
  p.setBrush(g);
  p.setPen(QPen(QColor::fromHsv(type * 18, 160, 120), 3));
  p.drawRoundedRect(QRectF(20, 8, 88, 112), 8, 8);
  p.fillRect(QRectF(20, 80, 88, 26), QColor::fromHsv(type * 18, 200, 190));
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(18);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(20, 80, 88, 26), Qt::AlignCenter, QString::fromLatin1(kTypes[type]).toUpper());
  p.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return png.toBase64().toStdString();
}

struct BigFolder {
  QTemporaryDir dir;
  BigFolder() {
    const QDir root(dir.path());
    for (int i = 0; i < kFiles; ++i) {
      const QByteArray p = QFile::encodeName(root.filePath(QStringLiteral("file %1.%2").arg(i).arg(kTypes[i % 20])));
      const int fd = ::open(p.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
  }
};

// The host's side of the file-icon channel: each path gets its own copy of its type's
// picture, as the host's shell answers.
class IconHost {
 public:
  explicit IconHost(engine::BinaryMessenger& host) : channel_(host, wire::kChannel) {
    for (int t = 0; t < 20; ++t) pictures_.push_back(typeIcon(t));
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      const engine::EncodableValue* list = engine::FindArg(call.argumentsMap(), wire::kArgPaths);
      const auto* paths = list ? list->getIf<engine::EncodableList>() : nullptr;
      engine::EncodableList out;
      for (const engine::EncodableValue& v : paths ? *paths : engine::EncodableList{}) {
        const std::string path = v.getIf<std::string>() ? *v.getIf<std::string>() : std::string();
        if (call.method == wire::kGetHidden) {
          out.emplace_back(false);
        } else if (call.method == wire::kGetDisplayNames) {
          out.emplace_back(std::string());
        } else {
          const std::string ext = path.substr(path.rfind('.') + 1);
          int type = 0;
          while (type < 19 && ext != kTypes[type]) ++type;
          out.emplace_back(std::string(pictures_[size_t(type)]));
        }
      }
      r->success(engine::EncodableValue(std::move(out)));
    });
  }

 private:
  engine::MethodChannel channel_;
  std::vector<std::string> pictures_;
};

FolderShellServices servicesOver(app::shell::FileIcons& icons) {
  FolderShellServices s;
  s.hiddenPaths = [&icons](const QStringList& paths) { return icons.hiddenPaths(paths); };
  s.displayNames = [&icons](const QStringList& paths) { return icons.displayNames(paths); };
  s.icons = [&icons](const QStringList& paths, double px) { return icons.icons(paths, px); };
  s.listed = [&icons](const void* listing, const QStringList& paths) { icons.setListed(listing, paths); };
  s.log = [](const QString&) {};
  return s;
}

// Draws every view of the grid from the top to the end.
int scrollThrough(FolderIconGrid& grid) {
  QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  QScrollBar* bar = grid.verticalScrollBar();
  int frames = 0;
  for (int y = 0;; y += grid.viewport()->height()) {
    bar->setValue(std::min(y, bar->maximum()));
    frame.fill(Qt::transparent);
    grid.viewport()->render(&frame);
    ++frames;
    if (y >= bar->maximum()) break;
  }
  return frames;
}

bool waitForEntries(const FolderIconGrid& grid, size_t count) {
  QElapsedTimer wait;
  wait.start();
  while (grid.entries().size() != count && wait.elapsed() < 120000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return grid.entries().size() == count;
}

void BM_LargeFolderCardMemory(benchmark::State& state) {
  BigFolder folder;
  engine::MessengerLink link;
  IconHost host(link.hostSide());
  app::shell::FileIcons icons(link.engineSide());
  QWidget window;
  window.resize(640, 720);
  window.show();
  {
    // Fonts, the emoji fallback and the paint engine warm up on a small folder first.
    QTemporaryDir small;
    for (int i = 0; i < 20; ++i) QFile(QDir(small.path()).filePath(QStringLiteral("f%1.%2").arg(i).arg(kTypes[i]))).open(QIODevice::WriteOnly);
    FolderIconGrid warm(small.path(), "warm", nullptr, servicesOver(icons), &window);
    warm.resize(640, 720);
    warm.show();
    if (!waitForEntries(warm, 20)) {
      state.SkipWithError("the small folder was not listed");
      return;
    }
    scrollThrough(warm);
  }
  vorlenta::memory::releaseFreedHeap().waitForFinished();
  settleFor(200);

  for (auto _ : state) {
    const double idle = rssMb();
    resetPeak();
    auto grid = std::make_unique<FolderIconGrid>(folder.dir.path(), "bench", nullptr, servicesOver(icons), &window);
    grid->resize(640, 720);
    grid->show();
    if (!waitForEntries(*grid, kFiles)) {
      state.SkipWithError("listing did not arrive");
      return;
    }
    settleFor(200);
    state.counters["listed_mb"] = rssMb() - idle;
    state.counters["frames"] = scrollThrough(*grid);
    state.counters["scrolled_mb"] = rssMb() - idle;
    grid.reset();
    settleFor(300);
    QThreadPool::globalInstance()->waitForDone();  // what the card started on closing
    state.counters["peak_mb"] = peakMb() - idle;
    state.counters["closed_mb"] = rssMb() - idle;
  }
}
BENCHMARK(BM_LargeFolderCardMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return runQtBenchmarks<QApplication>(argc, argv); }
