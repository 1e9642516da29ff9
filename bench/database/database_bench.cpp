// Speed of the local database layer: opening (new file, upgrade of an older file,
// a 50 MB file), bulk inserts, and a watched query over 10,000 rows, plus how long
// the calling (GUI) thread is held by each of these.

#include "app/core/database/app_database.h"
#include "app/core/database/open_database.h"
#include "app/core/database/tables.h"
#include "bench/support/qt_bench_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>

using namespace app::db;

namespace {

// All database files of the run live here and go away with the static at program exit. The
// benchmarks share the folder, so each needs file names of its own.
QTemporaryDir& workDir() {
  static QTemporaryDir dir;
  return dir;
}

std::string fixtureSql(const char* name) {
  QFile f(QStringLiteral(DB_FIXTURE_DIR "/") + QString::fromLatin1(name));
  f.open(QIODevice::ReadOnly);
  return f.readAll().toStdString();
}

// Uses plain SQLite instead of openAppDatabaseAt, so the file stays at the fixture's old version
// and the upgrade is left for the benchmark to time.
void rawExec(const QString& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The number is padded to six digits, so 1 becomes task-000001, the id that BM_WatchRerun10kRows
// updates. The same i gives the same id, so a set of tasks fits only once into a file.
TasksCompanion task(int i) {
  return TasksCompanion::insert({.id = QStringLiteral("task-%1").arg(i, 6, 10, QLatin1Char('0')),
                                 .title = QStringLiteral("Task number %1").arg(i),
                                 .categoryId = "sys_default",
                                 .repeatConfig = "{\"interval\":1}",
                                 .createdAt = 1'700'000'000 + i,
                                 .updatedAt = 1'700'000'000 + i});
}

// A version-13 file of about 50 MB: tasks, documents with large bodies, phrases,
// some of them deleted (step 14 moves those to the trash).
const QString& bigV13File() {
  // Built once, on first use. openBench and bigV17File work on copies, which keeps this file at
  // version 13.
  static const QString file = [] {
    const QString f = workDir().filePath("big-v13.db");
    rawExec(f, fixtureSql("v13.sql"));
    sqlite3* db = nullptr;
    sqlite3_open(f.toUtf8().constData(), &db);
    // One transaction around the four inserts spares a commit for each of them.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // The bodies make up nearly all of the size: 24,000 random bytes become 48,000 hex characters,
    // times 1,000 documents is 48 MB. Every tenth document and phrase is marked deleted, 100 and
    // 500 rows.
    sqlite3_exec(db,
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                 "INSERT INTO tasks (id, title, category_id, created_at, updated_at) "
                 "SELECT 'bt' || i, 'Task ' || i, 'c1', i, i FROM n;"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                 "INSERT INTO documents (id, title, category_id, created_at, updated_at, deleted_at) "
                 "SELECT 'bd' || i, 'Doc ' || i, 'dc1', i, i, CASE WHEN i % 10 = 0 THEN i END FROM n;"
                 "INSERT INTO document_details (doc_id, detail, updated_at) "
                 "SELECT id, hex(randomblob(24000)), 1 FROM documents WHERE id LIKE 'bd%';"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                 "INSERT INTO phrases (id, content, sort, created_at, updated_at, deleted_at) "
                 "SELECT 'bp' || i, 'Phrase ' || i, i, i, i, CASE WHEN i % 10 = 0 THEN i END FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return f;
  }();
  return file;
}

const QString& bigV17File() {
  static const QString file = [] {
    const QString f = workDir().filePath("big-v17.db");
    QFile::copy(bigV13File(), f);
    // Opening the copy upgrades it, and runSync waits for the count, so the upgrade is done before
    // the path is handed out. The database handle is a temporary and is released at the end of
    // this statement.
    openAppDatabaseAt(f, std::nullopt)->runSync([](Executor& x) { x.count<TasksTable>(); });
    return f;
  }();
  return file;
}

// The same key on each call, so that openBench can open what bigKeyedFile encrypted.
DatabaseKey benchKey() { return *DatabaseKey::fromBytes(QByteArray(32, '\x5a')); }

const QString& bigKeyedFile() {
  static const QString file = [] {
    const QString f = workDir().filePath("big-keyed.db");
    openAppDatabaseAt(bigV17File(), std::nullopt)->runSync([&](Executor& x) {
      x.attachEncrypted(f, QStringLiteral("encrypted"), benchKey());
      x.exec(QStringLiteral("SELECT sqlcipher_export('encrypted'); PRAGMA encrypted.user_version = 17;"
                            "DETACH DATABASE encrypted;"));
    });
    return f;
  }();
  return file;
}

// Opens a fresh copy of `source` (or a new file) per iteration; times open + upgrade
// up to the answer of the first statement.
void openBench(benchmark::State& state, const QString* source, bool keyed = false) {
  // Kept across calls, since several benchmarks come through here and each may be entered more
  // than once; no two iterations share a file name.
  static int n = 0;
  for (auto _ : state) {
    // Copying up to 50 MB would otherwise drown the time of the open itself.
    state.PauseTiming();
    const QString file = workDir().filePath(QStringLiteral("open-%1.db").arg(n++));
    if (source) QFile::copy(*source, file);
    state.ResumeTiming();
    auto db = openAppDatabaseAt(file, keyed ? std::optional<DatabaseKey>(benchKey()) : std::nullopt);
    // The answer to the count marks the end of the measurement, so work that the open call leaves
    // to the database's own thread is included.
    benchmark::DoNotOptimize(db->runSync([](Executor& x) { return x.count<TasksTable>(); }));
    state.PauseTiming();
    // The database is let go before its file is removed; both happen off the clock.
    db.reset();
    QFile::remove(file);
    state.ResumeTiming();
  }
  // The size of the source, before any upgrade changes the copy.
  if (source) state.counters["file_MB"] = double(QFileInfo(*source).size()) / (1024 * 1024);
}

void BM_OpenNewFile(benchmark::State& state) { openBench(state, nullptr); }

void BM_OpenUpgradeSmallV1(benchmark::State& state) {
  static const QString v1 = [] {
    const QString f = workDir().filePath("small-v1.db");
    rawExec(f, fixtureSql("v1.sql"));
    return f;
  }();
  openBench(state, &v1);
}

// The argument is evaluated before openBench starts its loop, so building the big file is not
// timed. The same holds for the two benchmarks below.
void BM_OpenUpgrade50MBV13(benchmark::State& state) { openBench(state, &bigV13File()); }

void BM_Open50MBCurrent(benchmark::State& state) { openBench(state, &bigV17File()); }

void BM_Open50MBKeyed(benchmark::State& state) { openBench(state, &bigKeyedFile(), true); }

// 10,000 task inserts in one transaction, through the typed insert form.
void BM_Insert10kTasksInOneTransaction(benchmark::State& state) {
  // Each iteration needs a new file because task(i) repeats the same ids.
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = openAppDatabaseAt(workDir().filePath(QStringLiteral("insert-%1.db").arg(round++)), std::nullopt);
    // Waits until the file is open and its tables exist, so that only the inserts are timed.
    db->runSync([](Executor& x) { x.count<TasksTable>(); });
    state.ResumeTiming();
    db->runSync([](Executor& x) {
      x.transaction([&] {
        for (int i = 0; i < 10000; ++i) x.insert(task(i));
      });
    });
  }
}

// A watched query reading 10,000 tasks: time from a committed change to the new
// result on the calling thread; also the longest stretch the calling thread spent in
// one event-loop pass (the GUI thread's share of the work).
void BM_WatchRerun10kRows(benchmark::State& state) {
  static int run = 0;
  auto db = openAppDatabaseAt(workDir().filePath(QStringLiteral("watch-%1.db").arg(run++)), std::nullopt);
  db->runSync([](Executor& x) {
    x.transaction([&] {
      for (int i = 0; i < 10000; ++i) x.insert(task(i));
    });
  });
  QObject context;
  int deliveries = 0;
  size_t rows = 0;
  WatchHandle watch = db->watch([](Executor& x) { return x.selectRows<TasksTable>(); }, &context,
                                [&](const std::vector<Task>& r) {
                                  rows = r.size();
                                  ++deliveries;
                                });
  // Runs the event loop until the given number of results has arrived, and keeps the longest
  // single pass in maxPassNs. processEvents does not wait for events here, so a pass measures work
  // and not idle time.
  auto pump = [&](int until, qint64& maxPassNs) {
    QElapsedTimer pass;
    while (deliveries < until) {
      pass.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      maxPassNs = std::max(maxPassNs, pass.nsecsElapsed());
    }
  };
  qint64 maxPassNs = 0;
  // Takes in the first result, which comes without a change. Its pass is then forgotten, so that
  // the counter covers only the reruns.
  pump(1, maxPassNs);
  maxPassNs = 0;
  qint64 maxEnqueueNs = 0;
  int64_t stamp = 0;
  for (auto _ : state) {
    // Read before the write is queued. The callback runs inside pump on this thread, so the count
    // cannot move in between.
    const int want = deliveries + 1;
    QElapsedTimer enqueue;
    enqueue.start();
    // Only the time this call holds the calling thread goes into maxEnqueueNs. The new stamp makes
    // each update a real change: one row is written, and the watched query reads all 10,000 again.
    db->run([s = ++stamp](Executor& x) {
      x.update(TasksCompanion{.updatedAt = s}, QStringLiteral("\"id\" = 'task-000001'"));
    });
    maxEnqueueNs = std::max(maxEnqueueNs, enqueue.nsecsElapsed());
    pump(want, maxPassNs);
  }
  state.counters["rows"] = double(rows);
  // Nanoseconds to milliseconds: 2,500,000 becomes 2.5.
  state.counters["gui_max_pass_ms"] = double(maxPassNs) / 1e6;
  state.counters["gui_max_enqueue_ms"] = double(maxEnqueueNs) / 1e6;
}

}  // namespace

BENCHMARK(BM_OpenNewFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenUpgradeSmallV1)->Unit(benchmark::kMillisecond);
// A fixed count, because paused time does not count towards the library's minimum run time: left
// to itself it could add many iterations, each with an untimed 50 MB copy.
BENCHMARK(BM_OpenUpgrade50MBV13)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Open50MBCurrent)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Open50MBKeyed)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Insert10kTasksInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WatchRerun10kRows)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return runQtBenchmarks<QCoreApplication>(argc, argv); }
