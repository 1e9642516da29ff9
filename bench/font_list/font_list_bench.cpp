// The installed-font list the annotate engine asks for (`listSystemFonts`), as the host
// builds it: the toolkit's families without vertical variants, sorted by UTF-8 bytes.
// - FontListFirstCall: the first call of the process, before anything drew text (the
//   font database is filled from fontconfig here).
// - FontListLaterCall: every later call.
// Target: <= 50 ms for a later call with the CJK fonts installed.
#include <benchmark/benchmark.h>

#include "host/capture/annotate_channel.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace {

void FontListFirstCall(benchmark::State& state) {
  std::size_t n = 0;
  for (auto _ : state) n = host::capture::fontFamilyList(QFontDatabase::families()).size();
  state.counters["families"] = double(n);
}
BENCHMARK(FontListFirstCall)->Unit(benchmark::kMillisecond)->Iterations(1);

void FontListLaterCall(benchmark::State& state) {
  std::size_t n = 0;
  for (auto _ : state) n = host::capture::fontFamilyList(QFontDatabase::families()).size();
  state.counters["families"] = double(n);
}
BENCHMARK(FontListLaterCall)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
