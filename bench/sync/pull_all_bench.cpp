// A full reconcile of a large account: a pull-all answer of about 500 MB (200,000 tasks
// whose details hold images) applied into an empty device. The answer is made on the fly
// by a small server on a thread of its own, which writes the next piece only once the
// client has taken the last one, so the server holds no copy of the answer.
// Counters: "peak_mb_above_idle" (the process's peak resident memory during the run,
// over its resident memory before it), "gui_max_gap_ms" (the longest stretch the GUI
// thread went without running its event loop, waiting for a core included),
// "gui_max_busy_ms" (the most CPU time the GUI thread spent between two ticks of a 1 ms
// timer, which waits behind every posted event), "gui_max_event_ms" and
// "gui_max_event_cpu_ms" (the longest single event delivered on the GUI thread, in wall
// and CPU time: the longest block of work on it), "answer_mb" and "records".

#include "answer_server.h"
#include "event_timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

using app::sync::Json;

constexpr int kRecords = 200'000;

// One record of the answer: a task whose detail holds two images and text.
std::string record(int i, int64_t t) {
  const std::string id = "task-" + std::to_string(i);
  std::string detail = "[";
  for (int k = 0; k < 2; ++k) {
    detail += "{\"insert\":{\"vorlenta_image\":\"img-" + std::to_string(i) + "-" + std::to_string(k) + "\"}},";
    detail += "{\"insert\":\"" + std::string(1100, char('a' + (i + k) % 26)) + "\\n\"},";
  }
  detail += "{\"insert\":\"\\n\"}]";
  Json r{{"entity_type", "task"},
         {"entity_id", id},
         {"updated_at", t},
         {"deleted_at", nullptr},
         {"server_updated_at", t},
         {"entity_data",
          {{"id", id}, {"title", "任务 " + std::to_string(i)}, {"category_id", "sys_default"}, {"repeat_type", 0},
           {"repeat_config", "{}"}, {"created_at", t}, {"updated_at", t},
           {"reminders", Json::array({Json{{"id", id + "-r"}, {"time", "08:00"}, {"sort", 0}, {"created_at", t}}})},
           {"detail", detail}, {"attachments", "[]"}}}};
  return r.dump();
}

void BM_PullAll500MB(benchmark::State& state) {
  const int64_t t = QDateTime::currentSecsSinceEpoch() - 100;
  ServedAnswers served(t, kRecords, record);
  QTemporaryDir dir;
  double gap = 0;
  double busy = 0;
  double eventWall = 0;
  double eventCpu = 0;
  double peakMb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PullingDevice device(served.baseUrl(), dir.filePath(QStringLiteral("big.db")));
    auto& c = device.client;
    c.db->runSync([](app::db::Executor& x) { return x.selectValue<int64_t>(QStringLiteral("SELECT 1")); });
    const qint64 idleKb = residentKb("VmRSS:");
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");  // resets the peak to the current size
    clear.close();
    QElapsedTimer since;
    since.start();
    qint64 maxGap = 0;
    double lastCpu = EventTiming::threadCpuMs();
    double maxBusy = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      maxGap = std::max(maxGap, since.restart());
      const double cpu = EventTiming::threadCpuMs();
      maxBusy = std::max(maxBusy, cpu - lastCpu);
      lastCpu = cpu;
    });
    EventTiming::reset();
    EventTiming::on = true;
    state.ResumeTiming();
    ticker.start();
    apitest::await(device.engine->sync(), 1'800'000);
    ticker.stop();
    EventTiming::on = false;
    state.PauseTiming();
    peakMb = std::max(peakMb, double(residentKb("VmHWM:") - idleKb) / 1024.0);
    gap = std::max(gap, double(maxGap));
    busy = std::max(busy, maxBusy);
    eventWall = std::max(eventWall, EventTiming::maxWallMs);
    eventCpu = std::max(eventCpu, EventTiming::maxCpuMs);
    const auto n = c.db->runSync(
        [](app::db::Executor& x) { return x.selectValue<int64_t>(QStringLiteral("SELECT count(*) FROM tasks")); });
    if (n.value_or(0) != kRecords) state.SkipWithError("not all rows arrived");
    state.ResumeTiming();
  }
  state.counters["peak_mb_above_idle"] = peakMb;
  state.counters["gui_max_gap_ms"] = gap;
  state.counters["gui_max_busy_ms"] = busy;
  state.counters["gui_max_event_ms"] = eventWall;
  state.counters["gui_max_event_cpu_ms"] = eventCpu;
  state.counters["answer_mb"] = double(served.answerBytes()) / (1024.0 * 1024.0);
  state.counters["records"] = kRecords;
}

}  // namespace

BENCHMARK(BM_PullAll500MB)->Unit(benchmark::kMillisecond)->Iterations(1);
