/*
 * Times the reminder page from its list functions up to whole painted frames, on one data set
 * built on first use and then shared. The first two benchmarks call the filtering and grouping
 * functions directly, and the search benchmark drives a page state until its search ends. The last
 * two put a real page over a filled state and render it into an image. The data is laid out around
 * the fixed time kNow, so runs do not depend on the current date.
 */
#include <benchmark/benchmark.h>

#include "app/modules/alarm/page/alarm_page.h"
#include "app/modules/alarm/page/task_list_pane.h"
#include "app/modules/alarm/page_logic/list_items.h"
#include "app/modules/alarm/page_logic/task_search.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "app/modules/alarm/providers/task_list_logic.h"
#include "bench/support/qt_bench_main.h"
#include "common/clock.h"

#include <QApplication>
#include <QScrollBar>

#include <memory>

namespace {

using namespace app::alarm;

const QDateTime kNow = QDateTime(QDate(2026, 3, 5), QTime(9, 0));

struct Data {
  std::vector<app::db::Task> tasks;
  std::vector<app::db::Reminder> reminders;
  std::vector<app::db::TaskGroup> groups;
  std::vector<app::db::Category> categories;
};

// 10,000 tasks over 10 categories (one holding half of them), each with two reminders.
const Data& bigData() {
  // Built once, on the first call, and kept for the whole run. The benchmark inputs hold pointers
  // into it, so its vectors must not change afterwards.
  static Data d = [] {
    Data out;
    const int64_t now = kNow.toSecsSinceEpoch();
    for (int c = 0; c < 10; ++c) {
      app::db::Category cat;
      cat.id = QStringLiteral("c%1").arg(c);
      cat.name = QStringLiteral("分类%1").arg(c);
      cat.sort = c + 2;
      out.categories.push_back(cat);
      for (int g = 0; g < 5; ++g) {
        app::db::TaskGroup grp;
        grp.id = QStringLiteral("g%1_%2").arg(c).arg(g);
        grp.categoryId = cat.id;
        grp.name = QStringLiteral("分组%1").arg(g);
        grp.sort = g;
        out.groups.push_back(grp);
      }
    }
    for (int i = 0; i < 10000; ++i) {
      app::db::Task t;
      t.id = QStringLiteral("task-%1").arg(i);
      t.title = QStringLiteral("提醒事项 %1").arg(i);
      // Even i all go to c0, which makes 5,000 tasks. Odd i leave a remainder of 1, 3, 5, 7 or 9,
      // so those categories get 1,000 each and c2, c4, c6 and c8 have none.
      t.categoryId = QStringLiteral("c%1").arg(i % 2 == 0 ? 0 : i % 10);
      // Every third task stays without a group. mid(1) drops the "c" of the category id, so task 7
      // in c7 gets g7_2, a group that belongs to its own category.
      if (i % 3) t.groupId = QStringLiteral("g%1_%2").arg(t.categoryId.mid(1)).arg(i % 5);
      t.priority = i % 5;
      t.isPinned = i % 97 == 0;
      t.status = i % 11 == 0 ? 1 : 0;
      t.repeatType = i % 2;
      t.repeatConfig = QStringLiteral("{}");
      // Each task is ten minutes older than the one before, so descending updatedAt order is the
      // order of creation here.
      t.createdAt = now - i * 600;
      t.updatedAt = t.createdAt;
      out.tasks.push_back(t);
      for (int r = 0; r < 2; ++r) {
        app::db::Reminder rem;
        rem.id = t.id + QStringLiteral("-r%1").arg(r);
        rem.taskId = t.id;
        rem.time = QStringLiteral("08:00");
        // Task 100 fires 3,700 s and 7,300 s after now. The largest offset, 9,999 * 37 + 3,600 =
        // 373,563 s, is about 4.3 days, so the 14-day modulus does not wrap and every fire time
        // falls within the next seven days.
        rem.nextFireAt = now + (i * 37 + r * 3600) % (14 * 86400);
        out.reminders.push_back(rem);
      }
    }
    return out;
  }();
  return d;
}

void BM_VisibleTasksRecompute(benchmark::State& st) {
  const Data& d = bigData();
  VisibleTasksInput in;
  in.tasks = &d.tasks;
  in.reminders = &d.reminders;
  // The cast gives both branches of the conditional a common type, since a QString and a string
  // literal's optional would not otherwise be spelled alike.
  in.selection = st.range(0) ? std::optional<QString>(QStringLiteral("c0")) : QStringLiteral("virtual:recent");
  in.filter = TaskFilter::all;
  in.range = st.range(0) ? TimeRange::all : TimeRange::next7Days;
  in.sortBy = SortBy::updatedAt;
  in.order = SortOrder::desc;
  in.now = kNow;
  for (auto _ : st) benchmark::DoNotOptimize(visibleTasks(in));
}
// 0: the recent view; 1: the category of 5,000 tasks.
BENCHMARK(BM_VisibleTasksRecompute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ListItems(benchmark::State& st) {
  const Data& d = bigData();
  VisibleTasksInput in;
  in.tasks = &d.tasks;
  in.reminders = &d.reminders;
  in.selection = QStringLiteral("c0");
  in.filter = TaskFilter::all;
  in.range = TimeRange::all;
  in.now = kNow;
  // Filtered once outside the loop, so only the grouping is timed. The input keeps a pointer to
  // rows, which must therefore outlive the loop.
  const std::vector<TaskWithFire> rows = visibleTasks(in);
  ListBuildInput b;
  b.rows = &rows;
  b.selection = in.selection;
  // The benchmark argument carries the enumerator as an integer; the registration below passes
  // groupName and fireTime.
  b.groupBy = GroupBy(st.range(0));
  b.categories = &d.categories;
  b.groups = &d.groups;
  b.now = kNow;
  for (auto _ : st) benchmark::DoNotOptimize(buildListItems(b));
}
BENCHMARK(BM_ListItems)->Arg(int(GroupBy::groupName))->Arg(int(GroupBy::fireTime))->Unit(benchmark::kMillisecond);

// One keystroke of the search over 5,000 tasks with 4 KB details, the details already
// cached by the first search, through the page state (title pass, cached detail pass,
// sort).
void BM_SearchKeystroke(benchmark::State& st) {
  vorlenta::ManualClock clock(kNow.toMSecsSinceEpoch());
  AlarmPageState state(clock);
  std::vector<app::db::Task> tasks(bigData().tasks.begin(), bigData().tasks.begin() + 5000);
  // The shared data gives every eleventh task status 1; this copy resets it, so all 5,000 tasks
  // have the same status.
  for (auto& t : tasks) t.status = 0;
  QString body;
  while (body.size() < 4096) body += QStringLiteral("今天的会议纪要记录了项目进度与风险 the quick brown fox ");
  QHash<QString, QString> details;
  for (int i = 0; i < int(tasks.size()); ++i) {
    // The index at the end makes each detail text distinct although the body is shared.
    details.insert(tasks[i].id, QStringLiteral("[{\"insert\":\"%1 %2\\n\"}]").arg(body).arg(i));
  }
  state.setTasks(tasks);
  // The loader answers from the hash with a finished future, so no database time enters the
  // figure. The lambdas capture state and details by reference, so both have to outlive the
  // search.
  CachedDetailSearch search(
      &state, [&] { return state.tasks(); },
      [&](const QStringList& ids) {
        DetailRows rows;
        for (const QString& id : ids) rows.emplace_back(id, details.value(id));
        return QtFuture::makeReadyFuture(rows);
      },
      clock);
  state.setDetailSearch([&](const QStringList& ids, const QString& needle) { return search(ids, needle); });
  clock.advanceMs(5000);
  // Pumps the event loop until the state reports the search finished, so one call covers a
  // complete search and not just its start.
  auto run = [&](const QString& q) {
    state.setSearchQuery(q);
    while (state.isSearching()) QCoreApplication::processEvents();
  };
  run(QStringLiteral("会"));  // fills the cache
  // Neighbouring entries differ, also when the cycle wraps, so each run sets a new query. The
  // first two occur in every body, while "zzz" occurs in no title or detail.
  const QStringList keys = {QStringLiteral("会议"), QStringLiteral("会议纪"), QStringLiteral("fox 4"),
                            QStringLiteral("zzz")};
  int k = 0;
  for (auto _ : st) run(keys[k++ % keys.size()]);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

struct PageBench {
  // Declared before state, which is constructed from it; members are destroyed in reverse order,
  // so the clock outlives the state.
  vorlenta::ManualClock clock{kNow.toMSecsSinceEpoch()};
  AlarmPageState state{clock};
  PageBench() {
    state.setTasks(bigData().tasks);
    state.setReminders(bigData().reminders);
    state.setSelectedCategory(QStringLiteral("c0"));
  }
  // The page receives plain pointers to this object's state and clock, so it must be destroyed
  // before the PageBench.
  std::unique_ptr<AlarmPage> open() {
    AlarmPageServices s;
    s.state = &state;
    s.clock = &clock;
    auto page = std::make_unique<AlarmPage>(s);
    page->resize(1400, 860);
    return page;
  }
};

// Constructing the page over 10,000 tasks, its first list build and its first painted
// frame (rendered into an image).
void BM_PageOpenToFirstPaint(benchmark::State& st) {
  PageBench b;
  QImage frame(1400, 860, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) {
    // The page is destroyed at the end of each pass, so its teardown is part of the measured time.
    auto page = b.open();
    page->render(&frame);
    benchmark::DoNotOptimize(frame.bits());
  }
}
BENCHMARK(BM_PageOpenToFirstPaint)->Unit(benchmark::kMillisecond);

// One frame of scrolling the list of 5,000 tasks by 120 px: the view's layout and the
// repaint of its viewport.
void BM_ScrollFrame(benchmark::State& st) {
  PageBench b;
  auto page = b.open();
  // Showing the page and running the events lets the layout settle before the viewport size and
  // the scroll bar range are read.
  page->show();
  QCoreApplication::processEvents();
  QListView* view = page->taskList()->listView();
  QScrollBar* bar = view->verticalScrollBar();
  QImage frame(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) {
    // Jumps back to the top when a step would pass the end: with a maximum of 1,000, 840 moves to
    // 960, and 960 goes to 0 because 1,080 is too far.
    bar->setValue(bar->value() + 120 > bar->maximum() ? 0 : bar->value() + 120);
    view->viewport()->render(&frame);
  }
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Set before the benchmarks start; tzset makes the C library read the new zone for later
  // local-time conversions.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  return runQtBenchmarks<QApplication>(argc, argv);
}
