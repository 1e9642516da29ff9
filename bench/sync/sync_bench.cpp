// Speed of the row sync against the in-process fake server: the first sync of 10,000
// rows (5,000 tasks with a reminder and a detail, 2,500 documents with a detail, 2,500
// phrases) into an empty device, and a cycle with nothing to do. The counter
// "gui_max_gap_ms" is the longest stretch the calling (GUI) thread went without
// running its event loop during the run.

#include "app/core/sync/sync_engine.h"
#include "app/main/module_sync_data.h"
#include "bench/support/fake_server_client.h"
#include "bench/support/qt_bench_main.h"
#include "event_timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

using app::sync::Json;

// The one account for the whole run: fill() stores the records under it and each Device gets its
// tokens for it, so both must use the same value.
const QString kEmail = QStringLiteral("bench@example.com");

// The fake server runs on a thread of its own, so its work (answering 10,000 records)
// is not counted as the client's GUI thread being busy.
struct World {
  // Sets the account up completely before returning. The context object lives on the new thread,
  // so the blocking call runs fill() there and the server is created on the thread whose event
  // loop will serve it.
  World() {
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    QMetaObject::invokeMethod(&context, [this] { fill(); }, Qt::BlockingQueuedConnection);
  }
  ~World() {
    // The server is destroyed on its own thread, while that thread's event loop still runs. After
    // quit() nothing would run the call, and the blocking wait would not end.
    QMetaObject::invokeMethod(server.get(), [this] { server.reset(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
  }
  void fill() {
    server = std::make_unique<fakeapi::FakeApiServer>();
    server->setClock(&serverClock);
    server->listen();
    server->addUser(kEmail, QStringLiteral("secret-1"));
    const int64_t t = QDateTime::currentSecsSinceEpoch() - 100;
    // Puts the server 1,100 s in the past for the bulk of the records. With the present at second
    // 10,000, t is 9,900 and the clock stands at 8,900; the newest record below is then put at
    // 9,890.
    serverClock.setMs((t - 1000) * 1000);
    for (int i = 0; i < 5000; ++i) {
      const std::string id = "task-" + std::to_string(i);
      // The reminder, detail and attachments travel inside the task's entity_data, so a task with
      // all its parts is still one record.
      server->putRecord(kEmail, Json{{"entity_type", "task"}, {"entity_id", id}, {"updated_at", t}, {"deleted_at", nullptr},
                                    {"entity_data", {{"id", id}, {"title", "任务 " + std::to_string(i)},
                                                     {"category_id", "sys_default"}, {"repeat_type", 1},
                                                     {"repeat_config", "{}"}, {"created_at", t}, {"updated_at", t},
                                                     {"reminders", Json::array({Json{{"id", id + "-r"}, {"name", ""},
                                                                                     {"time", "08:00"}, {"advance", 0},
                                                                                     {"sort", 0}, {"created_at", t}}})},
                                                     {"detail", "[{\"insert\":\"明细内容 " + std::to_string(i) + "\\n\"}]"},
                                                     {"attachments", "[]"}}}});
    }
    for (int i = 0; i < 2500; ++i) {
      const std::string id = "doc-" + std::to_string(i);
      server->putRecord(kEmail, Json{{"entity_type", "document"}, {"entity_id", id}, {"updated_at", t},
                                    {"deleted_at", nullptr},
                                    {"entity_data", {{"id", id}, {"title", "文档"}, {"category_id", "doc_sys_default"},
                                                     {"status", 0}, {"created_at", t}, {"updated_at", t},
                                                     {"detail", "[{\"insert\":\"正文\\n\"}]"}, {"attachments", "[]"}}}});
      const std::string pid = "phrase-" + std::to_string(i);
      server->putRecord(kEmail, Json{{"entity_type", "phrase"}, {"entity_id", pid}, {"updated_at", t},
                                    {"deleted_at", nullptr},
                                    {"entity_data", {{"id", pid}, {"content", "常用语"}, {"category_id", "phrase_sys_default"},
                                                     {"sort", i}, {"created_at", t}, {"updated_at", t}}}});
    }
    // one newer record: the cursor's last second then holds one record, not 10,000
    serverClock.setMs((t - 10) * 1000);
    // A category, so it stays out of the row check of the first sync, which counts tasks,
    // documents and phrases only.
    server->putRecord(kEmail, Json{{"entity_type", "category"}, {"entity_id", "newest"}, {"updated_at", t},
                                   {"deleted_at", nullptr}, {"entity_data", {{"name", "最新"}, {"sort", 9}}}});
    // Back to the present before any Device can exist, since world() returns only once fill() is
    // done.
    serverClock.setMs(QDateTime::currentMSecsSinceEpoch());
  }
  QThread thread;
  vorlenta::ManualClock serverClock;
  std::unique_ptr<fakeapi::FakeApiServer> server;
  QTemporaryDir dir;
};

World& world() {
  // Built at the first call, not at program start. A static Device calls world() while it is being
  // made, so it is destroyed before the World and its server and folder outlive it.
  static World w;
  return w;
}

struct Device : FakeServerClient {
  explicit Device(const QString& file) : FakeServerClient(world().server->baseUrl(), file) {
    // Tokens come straight from the server object, so no login request is part of a run. They must
    // be saved before the first sync.
    const auto t = world().server->issueTokens(kEmail);
    apitest::await(tokens.save(t.access, t.refresh, world().server->user(kEmail)->id, world().server->user(kEmail)->uuid));
    app::sync::SyncEngineDeps d;
    d.db = db;
    d.client = client.get();
    d.prefs = &prefs;
    d.tokens = &tokens;
    // Well above the 22 cycles (2 priming, 20 timed) that the idle benchmark runs on one device.
    d.reconcileEveryN = [] { return int64_t(1000); };
    d.console = [](const QString&) {};
    d.data = app::moduleSyncData(db);
    engine = std::make_unique<app::sync::SyncEngine>(d);
  }
  // The engine holds plain pointers to the client, prefs and tokens of the base class. As a member
  // of the derived struct it is destroyed before them.
  std::unique_ptr<app::sync::SyncEngine> engine;
};

// Runs the engine's sync and answers the longest gap of the GUI thread's event loop.
double runMeasured(Device& d) {
  // The clock restarts at each tick of a 1 ms timer on the calling thread, so a tick reads the
  // time since the one before. If the thread is blocked for 40 ms, the next tick comes late and
  // reads about 40; an unblocked loop reads about 1.
  QElapsedTimer since;
  since.start();
  qint64 maxGap = 0;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    maxGap = std::max(maxGap, since.restart());
  });
  ticker.start();
  apitest::await(d.engine->sync(), 120'000);
  ticker.stop();
  return double(maxGap);
}

// Gives each round a database file of its own (first-1.db, first-2.db, ...), which is what makes
// every first sync start from an empty device.
int counter = 0;

void BM_FirstSync10kRows(benchmark::State& state) {
  double gap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto d = std::make_unique<Device>(world().dir.filePath(QStringLiteral("first-%1.db").arg(++counter)));
    // A blocking round trip, so whatever the database must finish before its first query is not
    // timed.
    d->db->runSync([](app::db::Executor& x) { return x.selectValue<int64_t>(QStringLiteral("SELECT 1")); });
    state.ResumeTiming();
    // Keeps the worst gap of all rounds, not an average.
    gap = std::max(gap, runMeasured(*d));
    state.PauseTiming();
    const auto n = d->db->runSync([](app::db::Executor& x) {
      return x.selectValue<int64_t>(QStringLiteral("SELECT (SELECT count(*) FROM tasks)+(SELECT count(*) FROM documents)+"
                                                   "(SELECT count(*) FROM phrases)"));
    });
    // 5,000 tasks, 2,500 documents and 2,500 phrases. A failed query counts as 0 rows and is
    // reported as well.
    if (n.value_or(0) != 10'000) state.SkipWithError("not all rows arrived");
    d.reset();
    state.ResumeTiming();
  }
  state.counters["gui_max_gap_ms"] = gap;
}

void BM_IdleCycle(benchmark::State& state) {
  // Static, so the filled device outlives a single call of this function and is primed only once.
  static auto d = std::make_unique<Device>(world().dir.filePath(QStringLiteral("idle.db")));
  static bool primed = false;
  if (!primed) {
    // The first run pulls the whole account. The second, also untimed, takes up what the first may
    // have left to do, so that the timed cycles find nothing.
    runMeasured(*d);
    runMeasured(*d);
    primed = true;
  }
  double gap = 0;
  for (auto _ : state) gap = std::max(gap, runMeasured(*d));
  state.counters["gui_max_gap_ms"] = gap;
}

}  // namespace

// The steps of an idle cycle one by one.
void BM_IdleSteps(benchmark::State& state) {
  static auto d = std::make_unique<Device>(world().dir.filePath(QStringLiteral("steps.db")));
  static bool primed = false;
  if (!primed) {
    runMeasured(*d);
    primed = true;
  }
  const int step = int(state.range(0));
  for (auto _ : state) {
    // The benchmark's argument picks the step, and the numbers must match the Arg() values
    // registered below: one without a case would time an empty loop.
    switch (step) {
      case 0: apitest::await(d->engine->collectPending()); break;
      case 1: apitest::await(d->engine->pull()); break;
      case 2: apitest::await(d->engine->gcLocalTombstones()); break;
      case 3: apitest::await(d->engine->maybeLightweightReconcile()); break;
    }
  }
}

BENCHMARK(BM_IdleSteps)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FirstSync10kRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IdleCycle)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) { return runQtBenchmarks<TimingApplication>(argc, argv); }
