// Memory of a pull-all answer made of elements that are not records ("0", two bytes each
// on the wire): 10 million of them, about 20 MB of answer. Each is counted and skipped;
// nothing may be kept per element. Counters: "peak_mb_above_idle" (the process's peak
// resident memory during the pull over its resident memory before it),
// "rss_after_mb_above_idle" (once the pull has ended and freed heap went back),
// "answer_mb" and "elements".

#include "answer_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QThreadPool>
#include <benchmark/benchmark.h>

namespace {

void BM_PullOfSkippedElements(benchmark::State& state) {
  const int elements = int(state.range(0));
  const int64_t t = QDateTime::currentSecsSinceEpoch() - 100;
  ServedAnswers served(t, elements, [](int, int64_t) { return std::string("0"); });
  QTemporaryDir dir;
  double peakMb = 0;
  double afterMb = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PullingDevice device(served.baseUrl(), dir.filePath(QStringLiteral("skipped-%1.db").arg(++round)));
    QThreadPool::globalInstance()->waitForDone();
    const qint64 idleKb = residentKb("VmRSS:");
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");  // resets the peak to the current size
    clear.close();
    state.ResumeTiming();
    apitest::await(device.engine->sync(), 1'800'000);
    state.PauseTiming();
    peakMb = std::max(peakMb, double(residentKb("VmHWM:") - idleKb) / 1024.0);
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    afterMb = std::max(afterMb, double(residentKb("VmRSS:") - idleKb) / 1024.0);
    state.ResumeTiming();
  }
  state.counters["peak_mb_above_idle"] = peakMb;
  state.counters["rss_after_mb_above_idle"] = afterMb;
  state.counters["answer_mb"] = double(served.answerBytes()) / (1024.0 * 1024.0);
  state.counters["elements"] = elements;
}

}  // namespace

BENCHMARK(BM_PullOfSkippedElements)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);
