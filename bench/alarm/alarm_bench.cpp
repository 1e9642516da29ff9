// Reminder data benchmarks:
//   - recomputeAllNextFire over 5,000 tasks with 10,000 reminders, on the database
//     worker (every fire time moving, and nothing moving), plus the longest gap of the
//     GUI thread's event loop while the DAO runs it;
//   - one scheduler pass with 10,000 reminders and none due (the indexed query of the
//     due reminders, and the whole pass through the event loop).
#include <benchmark/benchmark.h>

#include "app/core/database/open_database.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/models/repeat_rule.h"
#include "app/modules/alarm/services/alarm_scheduler.h"
#include "bench/support/zoned_bench.h"
#include "common/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>

namespace {

using app::alarm::AlarmStore;
using app::db::Executor;

constexpr int kTasks = 5000;
constexpr int kRemindersPerTask = 2;

const QDateTime kStart = QDateTime(QDate(2025, 3, 10), QTime(7, 0));

// A realistic mix of rules: daily, weekly, monthly by date and by weekday, yearly
// (solar and lunar) and interval rules.
QString configFor(int i, int64_t* type) {
  app::alarm::RepeatRule r;
  switch (i % 8) {
    case 0:
    case 1:
      *type = app::alarm::RepeatType::daily;
      break;
    case 2:
      *type = app::alarm::RepeatType::weekly;
      r.weekdays = {1, 3, 5};
      break;
    case 3:
      *type = app::alarm::RepeatType::monthly;
      r.monthMode = QStringLiteral("date");
      r.monthDays = std::vector<int>{1, 15, 31};
      break;
    case 4:
      *type = app::alarm::RepeatType::monthly;
      r.monthMode = QStringLiteral("weekday");
      r.week = 5;
      r.weekday = 3;
      break;
    case 5:
      *type = app::alarm::RepeatType::yearly;
      r.month = 2;
      r.day = 29;
      break;
    case 6:
      *type = app::alarm::RepeatType::yearly;
      r.calendar = QStringLiteral("lunar");
      r.month = 12;
      r.day = 30;
      break;
    default:
      *type = app::alarm::RepeatType::interval;
      r.parts = app::alarm::RuleMap{{"hour", 7}};
      break;
  }
  r.type = app::alarm::RepeatType::fromCode(int(*type));
  return r.toConfigJson();
}

struct Fixture {
  vorlenta::ManualClock clock;
  std::shared_ptr<app::db::AppDatabase> db;
  std::shared_ptr<app::alarm::AlarmDao> dao;

  Fixture() {
    clock.setLocal(kStart);
    app::db::OpenOptions options;
    options.clock = &clock;
    db = app::db::openInMemoryDatabase(options);
    dao = std::make_shared<app::alarm::AlarmDao>(db, app::alarm::AlarmDaoServices{&clock, nullptr, nullptr});
    const vorlenta::Clock* c = &clock;
    db->runSync([c](Executor& x) {
      AlarmStore::ensureIndexes(x);
      x.transaction([&] {
        AlarmStore s(x, *c);
        for (int i = 0; i < kTasks; ++i) {
          app::alarm::NewTask t;
          t.categoryId = QStringLiteral("sys_default");
          t.title = QStringLiteral("task %1").arg(i);
          t.repeatConfig = configFor(i, &t.repeatType);
          const QString id = s.addTask(t).id;
          for (int k = 0; k < kRemindersPerTask; ++k) {
            s.addReminder(id, QStringLiteral("%1:%2").arg(6 + (i + k * 5) % 16).arg((i * 7) % 60, 2, 10, QLatin1Char('0')),
                          (k == 1 && i % 3 == 0) ? 10 : 0, QString());
          }
        }
      });
    });
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void recomputeOnWorker(benchmark::State& state, int64_t stepMs) {
  Fixture& f = fixture();
  f.clock.setLocal(kStart);
  const vorlenta::Clock* c = &f.clock;
  f.db->runSync([c](Executor& x) { AlarmStore(x, *c).recomputeAllNextFire(); });
  for (auto _ : state) {
    f.clock.advanceMs(stepMs);
    f.db->runSync([c](Executor& x) { AlarmStore(x, *c).recomputeAllNextFire(); });
  }
  state.counters["tasks"] = double(f.db->runSync([](Executor& x) { return x.count<app::db::TasksTable>(); }));
  state.counters["reminders"] = double(f.db->runSync([](Executor& x) { return x.count<app::db::RemindersTable>(); }));
  state.counters["with_fire_time"] = double(f.db->runSync(
      [](Executor& x) { return x.count<app::db::RemindersTable>(QStringLiteral("next_fire_at IS NOT NULL")); }));
}

// Every reminder moves on: the clock advances by three days per run.
void BM_RecomputeAll_AllMove(benchmark::State& state) { recomputeOnWorker(state, 3 * 86400 * 1000LL); }
// Nothing moves: the clock advances by one second per run.
void BM_RecomputeAll_NoneMove(benchmark::State& state) { recomputeOnWorker(state, 1000); }

// The DAO's recompute as the app starts it, while the GUI thread runs its event loop:
// reports the longest gap between two 1-ms timer expiries on the GUI thread.
void BM_RecomputeAll_GuiThreadGap(benchmark::State& state) {
  Fixture& f = fixture();
  double worstGapMs = 0;
  double worstCallMs = 0;
  for (auto _ : state) {
    f.clock.advanceMs(3 * 86400 * 1000LL);
    QElapsedTimer call;
    call.start();
    QFuture<void> done = f.dao->recomputeAllNextFire();
    worstCallMs = std::max(worstCallMs, call.nsecsElapsed() / 1e6);
    GuiGapMeter meter(worstGapMs);
    while (!done.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  state.counters["gui_max_gap_ms"] = worstGapMs;
  state.counters["gui_call_ms"] = worstCallMs;
}

// The indexed query of a pass, on the worker, with nothing due.
void BM_DueQuery_NoneDue(benchmark::State& state) {
  Fixture& f = fixture();
  const int64_t early = kStart.toSecsSinceEpoch() - 86400;  // before every fire time
  size_t found = 0;
  for (auto _ : state) {
    found += f.db->runSync([early](Executor& x) {
      vorlenta::ManualClock unused;
      return AlarmStore(x, unused).dueReminders(early).size();
    });
  }
  if (found != 0) state.SkipWithError("reminders were due");
}

// One whole scheduler pass (query on the worker, continuation on the GUI thread).
void BM_SchedulerPass_NoneDue(benchmark::State& state) {
  Fixture& f = fixture();
  vorlenta::ManualClock passClock;
  passClock.setMs((kStart.toSecsSinceEpoch() - 86400) * 1000);
  app::alarm::AlarmScheduler scheduler(passClock);
  scheduler.setSource(std::make_shared<app::alarm::DaoSchedulerSource>(f.dao));
  int fired = 0;
  scheduler.setOnFire([&](const app::db::Reminder&, const app::db::Task&) { ++fired; });
  for (auto _ : state) {
    scheduler.tick();
    while (scheduler.isBusy()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  if (fired != 0) state.SkipWithError("reminders fired");
}

}  // namespace

BENCHMARK(BM_RecomputeAll_AllMove)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RecomputeAll_NoneMove)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RecomputeAll_GuiThreadGap)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DueQuery_NoneDue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SchedulerPass_NoneDue)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return runZonedBenchmarks<QCoreApplication>(argc, argv, "Asia/Shanghai"); }
