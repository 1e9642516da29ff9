// Reminder pop-ups: building and painting one pop-up's content (a detail with
// headings, a list and a code block), and twenty reminders due at once opened through
// the bridge (in-memory database, a host that answers "open" at once) with the longest
// gap of the GUI thread while they open.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>

#include "app/core/database/open_database.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/popup/reminder_window_bridge.h"
#include "app/modules/alarm/popup_window/reminder_popup_window.h"
#include "app/modules/alarm/sound/sound_arbiter.h"
#include "bench/support/zoned_bench.h"
#include "common/channels/secondary_window.h"
#include "engine/method_channel.h"

namespace {

using engine::EncodableMap;
using engine::EncodableValue;
namespace wire = vorlenta::channels::secondary_window;

// Adjacent raw literals join into one JSON array. In this format the attributes on a newline style
// the line it ends, so "header", "list" and "code-block" sit on the "\n" inserts and not on the
// text.
const char* kDetail =
    R"([{"insert":"本周安排"},{"insert":"\n","attributes":{"header":1}},{"insert":"整理周报，写完再提交。\n"},)"
    R"({"insert":"第一项"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"第二项"},)"
    R"({"insert":"\n","attributes":{"list":"bullet"}},{"insert":"int main() { return 0; }"},)"
    R"({"insert":"\n","attributes":{"code-block":true}}])";

// The payload is parsed once before the loop. Each pass times the window's construction, resize,
// painting through grab() and destruction, with callbacks that do nothing.
void BM_PopupWindow_BuildAndPaint(benchmark::State& state) {
  const app::alarm::PopupContent content = app::alarm::PopupContent::fromPayload(EncodableValue(EncodableMap{
      {EncodableValue("title"), EncodableValue("提交周报")}, {EncodableValue("detailDelta"), EncodableValue(kDetail)},
      {EncodableValue("sysAction"), EncodableValue("shutdown")}}));
  for (auto _ : state) {
    app::alarm::ReminderPopupWindow w(content, false, [](const QString&, const EncodableMap&) {}, [] {});
    w.resize(600, 600);
    benchmark::DoNotOptimize(w.grab());
  }
}

// Waits by running the event loop, so work posted to this thread can still proceed; blocking on
// result() straight away would hold it up.
template <class T>
T settle(QFuture<T> f) {
  while (!f.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return f.result();
}

class SilentOutput : public app::alarm::SoundOutput {
 public:
  void play(const QString&, int) override {}
  void stop() override {}
  // Reports "not playing" before returning, so a caller gets its answer without waiting for any
  // audio device.
  void isPlaying(std::function<void(bool)> done) override { done(false); }
};

void BM_Bridge_TwentyDueAtOnce(benchmark::State& state) {
  auto db = app::db::openInMemoryDatabase({});
  auto dao = std::make_shared<app::alarm::AlarmDao>(db);
  engine::MessengerLink link;
  engine::MethodChannel host(link.hostSide(), wire::kMainChannel);
  int64_t nextId = 1;
  // Plays the host's part: each open gets the next id, starting at 1, so the windows can be told
  // apart later; other calls succeed with no value.
  host.setMethodCallHandler([&](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    if (call.method == wire::kOpen) return result->success(EncodableValue(nextId++));
    result->success();
  });
  app::alarm::SoundArbiter arbiter(std::make_shared<SilentOutput>());
  app::alarm::ReminderWindowBridge bridge(link.engineSide(), {}, arbiter);
  bridge.init(dao);
  std::vector<std::pair<app::db::Task, app::db::Reminder>> due;
  // The tasks and reminders are stored once, before timing, and the same twenty are opened again
  // in each pass.
  for (int i = 0; i < 20; ++i) {
    app::alarm::NewTask t;
    t.categoryId = QStringLiteral("sys_default");
    t.title = QStringLiteral("提醒 %1").arg(i);
    t.repeatType = 1;
    const app::db::Task task = settle(dao->addTask(t));
    due.emplace_back(task, settle(dao->addReminder(task.id, QStringLiteral("09:00"))));
  }
  double worstGapMs = 0;
  for (auto _ : state) {
    std::vector<QFuture<int>> opens;
    GuiGapMeter meter(worstGapMs);
    // All twenty opens are started before any is awaited, which is what makes them due at once.
    for (const auto& [task, reminder] : due) opens.push_back(bridge.open(task, reminder));
    while (!std::all_of(opens.begin(), opens.end(), [](const QFuture<int>& f) { return f.isFinished(); }))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Answering the windows is kept out of the reported time. Each is completed by the id its open
    // returned, widened to int64_t, the type in which the host handed it out.
    state.PauseTiming();
    for (auto& f : opens) (void)bridge.handleAction({{EncodableValue("action"), EncodableValue("complete")},
                                                     {EncodableValue("windowId"), EncodableValue(int64_t(f.result()))}});
    // Handles events queued by the completions while the timer is still paused, so they do not
    // count towards the next pass.
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["gui_max_gap_ms"] = worstGapMs;
}

}  // namespace

// Needs the QApplication created through main, because the pop-up is a widget.
BENCHMARK(BM_PopupWindow_BuildAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bridge_TwentyDueAtOnce)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) { return runZonedBenchmarks<QApplication>(argc, argv, "Asia/Shanghai"); }
