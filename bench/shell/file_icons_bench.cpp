// Icons for a folder card: 500 files of 20 types in one getIcons request.
//   Cold: a fresh icon service and an empty pixmap cache (every type rendered anew);
//         the very first request of the process also loads the theme index.
//   Warm: the same request again (every type already rendered).
// Target: cold ≤ 400 ms, warm ≤ 20 ms for the 500.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmapCache>
#include <QTemporaryDir>

#include "common/channels/file_icons.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "host/channels/file_icons_channel.h"
#include "host/platform/linux/theme_shell_items.h"

namespace {

const char* kTypes[] = {"txt", "png", "jpg", "pdf", "html", "md",   "cpp",  "py",   "zip", "gz",
                        "mp3", "mp4", "docx", "xlsx", "pptx", "json", "xml", "svg", "sh",  "odt"};

struct Folder {
  QTemporaryDir dir;
  std::vector<std::string> paths;
  Folder() {
    for (int i = 0; i < 500; ++i) {
      const QString path = dir.path() + QStringLiteral("/file%1.%2").arg(i).arg(kTypes[i % 20]);
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      f.write("content of a file\n");
      paths.push_back(path.toStdString());
    }
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

void BM_Icons500_FirstInProcess(benchmark::State& state) {
  for (auto _ : state) {
    host::platform::ThemeShellItems items;
    benchmark::DoNotOptimize(items.icons(folder().paths));
  }
}

void BM_Icons500_Cold(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    QPixmapCache::clear();
    host::platform::ThemeShellItems items;
    state.ResumeTiming();
    benchmark::DoNotOptimize(items.icons(folder().paths));
  }
}

void BM_Icons500_Warm(benchmark::State& state) {
  host::platform::ThemeShellItems items;
  items.icons(folder().paths);
  for (auto _ : state) benchmark::DoNotOptimize(items.icons(folder().paths));
}

// The whole request as the engine sees it: codec out and back, 500 base64 texts.
void BM_Icons500_WarmThroughChannel(benchmark::State& state) {
  namespace wire = vorlenta::channels::file_icons;
  host::platform::ThemeShellItems items;
  engine::MessengerLink link;
  host::FileIconService service(link.hostSide(), items);
  engine::MethodChannel app(link.engineSide(), wire::kChannel);
  engine::EncodableList list;
  for (const auto& p : folder().paths) list.emplace_back(p);
  const engine::EncodableValue args(engine::EncodableMap{{wire::kArgPaths, list}, {wire::kArgDisplayPx, 48.0}});
  items.icons(folder().paths);
  for (auto _ : state) {
    bool done = false;
    app.invokeMethod(wire::kGetIcons, args,
                     std::make_unique<engine::CallbackMethodResult>(
                         [&done](const engine::EncodableValue* v) {
                           benchmark::DoNotOptimize(v);
                           done = true;
                         },
                         nullptr, nullptr));
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

}  // namespace

BENCHMARK(BM_Icons500_FirstInProcess)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Icons500_Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Icons500_Warm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Icons500_WarmThroughChannel)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // The offscreen platform names no icon folders; the desktop's platform does.
  if (QIcon::themeSearchPaths().size() <= 1)
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/local/share/icons"), QStringLiteral("/usr/share/icons")});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
