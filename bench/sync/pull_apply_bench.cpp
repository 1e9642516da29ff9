// Memory of applying a large pull into an empty device while the documents view
// watches: tiny records (phrases) and large documents (a detail of 256 KB each). The
// argument scales it: n × 1,000 phrases and n × 4 documents (the default run, 20, is
// 20,000 phrases and 80 documents, about 25 MB of answer; 400 is about 500 MB).
// Counters: "peak_mb_above_idle" (the process's peak resident memory during the pull
// over its resident memory before it), "rss_after_mb_above_idle" (resident memory over
// the idle one once the pull has ended and freed heap has been handed back),
// "view_reloads" (how often the watched documents and categories were delivered after
// the first delivery), "answer_mb" and "records".

#include "answer_server.h"
#include "app/modules/docs/data/document_dao.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>
#include <benchmark/benchmark.h>

namespace {

using app::sync::Json;

constexpr int kDetailBytes = 256 * 1024;

struct Mix {
  int phrases = 0;
  int documents = 0;
  int records() const { return phrases + documents; }
};

// Record i of the answer: the documents first, then the phrases.
std::string record(const Mix& mix, int i, int64_t t) {
  if (i < mix.documents) {
    const std::string id = "doc-" + std::to_string(i);
    const std::string text(kDetailBytes, char('a' + i % 26));
    const std::string detail = "[{\"insert\":\"" + text + "\\n\"}]";
    return Json{{"entity_type", "document"}, {"entity_id", id}, {"updated_at", t}, {"deleted_at", nullptr},
                {"server_updated_at", t},
                {"entity_data",
                 {{"id", id}, {"title", "文档 " + std::to_string(i)}, {"category_id", "doc_sys_default"}, {"status", 0},
                  {"created_at", t}, {"updated_at", t}, {"detail", detail}, {"attachments", "[]"}}}}
        .dump();
  }
  const std::string id = "phrase-" + std::to_string(i);
  return Json{{"entity_type", "phrase"}, {"entity_id", id}, {"updated_at", t}, {"deleted_at", nullptr},
              {"server_updated_at", t},
              {"entity_data",
               {{"id", id}, {"content", "常用语"}, {"category_id", "phrase_sys_default"}, {"sort", i},
                {"created_at", t}, {"updated_at", t}}}}
      .dump();
}

void BM_PullApplyMemory(benchmark::State& state) {
  const Mix mix{int(state.range(0)) * 1000, int(state.range(0)) * 4};
  const int64_t t = QDateTime::currentSecsSinceEpoch() - 100;
  ServedAnswers served(t, mix.records(), [mix](int i, int64_t at) { return record(mix, i, at); });
  QTemporaryDir dir;
  double peakMb = 0;
  double afterMb = 0;
  int reloads = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PullingDevice device(served.baseUrl(), dir.filePath(QStringLiteral("pull-%1.db").arg(++round)));
    auto& c = device.client;
    // The documents view, as the page keeps it while the pull runs.
    app::docs::DocumentDao dao(c.db);
    QObject view;
    int deliveries = 0;
    auto docs = dao.watchDocuments(&view, [&](const std::vector<app::db::Document>&) { ++deliveries; });
    auto cats = dao.watchDocCategories(&view, [&](const std::vector<app::db::DocCategory>&) { ++deliveries; });
    testutil::waitUntil([&] { return deliveries >= 2; });
    QThreadPool::globalInstance()->waitForDone();
    const qint64 idleKb = residentKb("VmRSS:");
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");  // resets the peak to the current size
    clear.close();
    const int before = deliveries;
    state.ResumeTiming();
    apitest::await(device.engine->sync(), 1'800'000);
    state.PauseTiming();
    peakMb = std::max(peakMb, double(residentKb("VmHWM:") - idleKb) / 1024.0);
    // The views' reload and the hand-back of freed heap run after the pull's end.
    c.db->runSync([](app::db::Executor& x) { return x.selectValue<int64_t>(QStringLiteral("SELECT 1")); });
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    afterMb = std::max(afterMb, double(residentKb("VmRSS:") - idleKb) / 1024.0);
    reloads = std::max(reloads, deliveries - before);
    const auto n = c.db->runSync([](app::db::Executor& x) {
      return x.selectValue<int64_t>(
          QStringLiteral("SELECT (SELECT count(*) FROM phrases WHERE id LIKE 'phrase-%') + "
                         "(SELECT count(*) FROM documents WHERE id LIKE 'doc-%')"));
    });
    if (n.value_or(0) != mix.records()) state.SkipWithError("not all rows arrived");
    state.ResumeTiming();
  }
  state.counters["peak_mb_above_idle"] = peakMb;
  state.counters["rss_after_mb_above_idle"] = afterMb;
  state.counters["view_reloads"] = reloads;
  state.counters["answer_mb"] = double(served.answerBytes()) / (1024.0 * 1024.0);
  state.counters["records"] = mix.records();
}

}  // namespace

BENCHMARK(BM_PullApplyMemory)->Arg(20)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(1);
