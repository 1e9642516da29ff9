// Reminders page state: selection × filter × range, range bounds, the comparator, the
// stored list views and the search.
#include "alarm_test_support.h"

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/alarm/models/repeat_rule.h"
#include "app/core/database_manager/database_manager.h"
#include "app/modules/alarm/providers/alarm_dao_provider.h"
#include "app/modules/alarm/providers/alarm_page_state.h"

#include <QPromise>

#include <algorithm>

namespace {

using namespace alarm_test;
using app::alarm::AlarmPageState;
using app::alarm::AlarmViewPrefs;
using app::alarm::GroupBy;
using app::alarm::SortBy;
using app::alarm::SortOrder;
using app::alarm::TaskFilter;
using app::alarm::TaskWithFire;
using app::alarm::TimeBounds;
using app::alarm::TimeRange;
using app::db::Reminder;
using app::db::Task;

// The string serves as both id and title, so a case can name a task by its title and fireAt can
// point a reminder at it with the same text. It is read as UTF-8 because one test uses the title
// "中".
Task makeTask(const char* title, int64_t status, const char* category, int64_t repeatType = 0,
              const QString& config = QStringLiteral("{}")) {
  Task t;
  t.id = QString::fromUtf8(title);
  t.title = QString::fromUtf8(title);
  t.status = status;
  t.categoryId = QString::fromLatin1(category);
  t.repeatType = repeatType;
  t.repeatConfig = config;
  return t;
}

// Goes through RepeatRule::toConfigJson instead of a hand-written string, so the tests keep no
// copy of the stored format. The date is local midnight of the given day.
QString onceOn(const char* day) {
  app::alarm::RepeatRule rule;
  rule.date = local((std::string(day) + " 00:00").c_str());
  return rule.toConfigJson();
}

// Passing nullopt leaves nextFireAt unset, which stands for a reminder with nothing pending. The
// id is derived from the task id, so use it at most once per task in a list.
Reminder fireAt(const char* taskId, std::optional<const char*> moment) {
  Reminder r;
  r.id = QString::fromLatin1(taskId) + QStringLiteral("-r");
  r.taskId = QString::fromLatin1(taskId);
  if (moment) r.nextFireAt = localSec(*moment);
  return r;
}

// The clock stands at 2025-03-10 10:00 for every row. G, due at 08:00, shows how the ranges
// differ: "today" covers the whole calendar day and lists it, while next7Days starts at the
// current moment and leaves it out. B and F have no reminder here and are placed by the date in
// their repeat config instead.
TEST(TaskListLogic, SelectionFilterAndRangeTable) {
  const std::vector<Task> tasks = {
      makeTask("A", 0, "c1"),                                         // fires today at 12:00
      makeTask("B", 1, "c1", app::alarm::RepeatType::once, onceOn("2025-03-11")),  // completed, dated tomorrow
      makeTask("C", 2, "c1"),                                         // in the recycle bin
      makeTask("D", 0, "c2", app::alarm::RepeatType::daily),                 // no pending fire: always listed
      makeTask("E", 0, "c2"),                                         // fires in ten days
      makeTask("F", 0, "c1", app::alarm::RepeatType::once, onceOn("2025-03-09")),  // dated yesterday, fired
      makeTask("G", 0, "c2"),                                         // due earlier today, not yet fired
  };
  const std::vector<Reminder> reminders = {
      fireAt("A", "2025-03-10 12:00"), fireAt("C", "2025-03-10 12:00"), fireAt("D", std::nullopt),
      fireAt("E", "2025-03-20 09:00"), fireAt("G", "2025-03-10 08:00"),
  };
  // An unset selection means no category is chosen; with the active filter it must list the same
  // tasks as "virtual:recent".
  struct Case {
    std::optional<const char*> selection;
    TaskFilter filter;
    TimeRange range;
    const char* expected;
  };
  // The virtual completed and deleted lists override the filter too: with "active" asked for they
  // still give B and C. Under "c1" the completed B and the recycled C are left out, and next7Days
  // then drops F, which is dated yesterday, so the range still applies to a category.
  const Case cases[] = {
      {"virtual:recent", TaskFilter::all, TimeRange::all, "ABDEFG"},
      {"virtual:recent", TaskFilter::active, TimeRange::all, "ADEFG"},
      {std::nullopt, TaskFilter::active, TimeRange::all, "ADEFG"},
      {"virtual:recent", TaskFilter::completed, TimeRange::all, "B"},
      {"virtual:recent", TaskFilter::all, TimeRange::today, "ADG"},
      {"virtual:recent", TaskFilter::all, TimeRange::yesterday, "DF"},
      {"virtual:recent", TaskFilter::all, TimeRange::next7Days, "ABD"},
      {"virtual:recent", TaskFilter::all, TimeRange::lastMonth, "ABDE"},
      {"c1", TaskFilter::completed, TimeRange::all, "AF"},  // a category ignores the filter
      {"c1", TaskFilter::all, TimeRange::next7Days, "A"},
      {"virtual:completed", TaskFilter::active, TimeRange::all, "B"},
      {"virtual:deleted", TaskFilter::active, TimeRange::all, "C"},
  };
  for (const Case& c : cases) {
    app::alarm::VisibleTasksInput in;
    // The input holds pointers to the two vectors, so they have to outlive the visibleTasks call.
    in.tasks = &tasks;
    in.reminders = &reminders;
    if (c.selection) in.selection = QString::fromLatin1(*c.selection);
    in.filter = c.filter;
    in.range = c.range;
    in.now = local("2025-03-10 10:00");
    std::string titles;
    for (const TaskWithFire& row : app::alarm::visibleTasks(in)) titles += row.task.title.toStdString();
    // Sorting the letters keeps this table about which tasks are listed; their order is the
    // comparator test's subject.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, c.expected) << (c.selection ? *c.selection : "none") << " " << int(c.filter) << " "
                                  << int(c.range);
  }
  // The recent count is the active tasks of next7Days, whatever the list shows.
  EXPECT_EQ(app::alarm::recentCount(tasks, app::alarm::fireTimesByTask(reminders), local("2025-03-10 10:00")), 2);
  // Only active tasks are counted: A and F for c1, without the completed B and the recycled C, and
  // D, E and G for c2.
  const QHash<QString, int> counts = app::alarm::categoryCounts(tasks);
  EXPECT_EQ(counts.value(QStringLiteral("c1")), 2);
  EXPECT_EQ(counts.value(QStringLiteral("c2")), 3);
}

// Despite their names, the last... ranges run forward from now. Ranges in days keep the time of
// day at their end, while those in months or years end at midnight. A day number the target month
// lacks spills into the next one: 31 January plus a month is 31 February, which is 3 March in 2025
// and 2 March in the leap year 2024.
TEST(TaskListLogic, RangeBoundsCarryOverShortMonths) {
  struct Case {
    const char* now;
    TimeRange range;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"2025-03-10 10:00", TimeRange::today, "2025-03-10 00:00", "2025-03-11 00:00"},
      {"2025-03-10 10:00", TimeRange::yesterday, "2025-03-09 00:00", "2025-03-10 00:00"},
      {"2025-03-10 10:00", TimeRange::last3Days, "2025-03-10 10:00", "2025-03-13 10:00"},
      {"2025-03-10 10:00", TimeRange::next7Days, "2025-03-10 10:00", "2025-03-17 10:00"},
      {"2025-01-31 10:00", TimeRange::lastMonth, "2025-01-31 10:00", "2025-03-03 00:00"},
      {"2024-01-31 10:00", TimeRange::lastMonth, "2024-01-31 10:00", "2024-03-02 00:00"},
      {"2025-08-31 10:00", TimeRange::lastHalfYear, "2025-08-31 10:00", "2026-03-03 00:00"},
      {"2025-12-15 10:00", TimeRange::lastMonth, "2025-12-15 10:00", "2026-01-15 00:00"},
      {"2024-02-29 10:00", TimeRange::lastYear, "2024-02-29 10:00", "2025-03-01 00:00"},
  };
  for (const Case& c : cases) {
    const auto b = app::alarm::timeRangeBounds(c.range, local(c.now));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(localText(b->start), localText(localSec(c.start))) << c.now << " " << int(c.range);
    EXPECT_EQ(localText(b->end), localText(localSec(c.end))) << c.now << " " << int(c.range);
  }
  EXPECT_FALSE(app::alarm::timeRangeBounds(TimeRange::all, local("2025-03-10 10:00")).has_value());

  // On a 23-hour day "today" still ends at the next midnight.
  TzScope berlin("Europe/Berlin");
  // Clocks in Berlin go forward on 2025-03-30, so adding a fixed 24 hours to the start would give
  // 01:00 on the 31st instead of midnight.
  const auto today = app::alarm::timeRangeBounds(TimeRange::today, local("2025-03-30 10:00"));
  EXPECT_EQ(today->end - today->start, 23 * 3600);
  EXPECT_EQ(localText(today->end), "2025-03-31 00:00:00");
}

// Descending order negates the whole comparison, including the rule that puts missing fire times
// last, so those rows then come first.
TEST(TaskListLogic, ComparatorPutsMissingFireTimesLastAndDescNegatesAll) {
  // updatedAt is the negative of createdAt, so a sort that read the wrong one of the two would
  // come out reversed.
  auto row = [](const char* title, std::optional<int64_t> fire, int64_t created, int64_t priority) {
    Task t = makeTask(title, 0, "c");
    t.createdAt = created;
    t.updatedAt = -created;
    t.priority = priority;
    return TaskWithFire{t, fire};
  };
  const std::vector<TaskWithFire> rows = {row("b", 100, 1, 2), row("B", std::nullopt, 2, 0), row("a", 50, 3, 4),
                                          row("中", std::nullopt, 4, 1)};
  struct Case {
    SortBy by;
    SortOrder order;
    const char* expected;
  };
  // B and 中 both lack a fire time and stay in input order in both directions. Reversing the
  // ascending result would give "中 B b a" instead, so the sort has to be stable.
  const Case cases[] = {
      {SortBy::fireTime, SortOrder::asc, "a b B 中"},  // equal keys keep their order
      {SortBy::fireTime, SortOrder::desc, "B 中 b a"},
      {SortBy::title, SortOrder::asc, "B a b 中"},     // UTF-16 code units
      {SortBy::createdAt, SortOrder::desc, "中 a B b"},
      {SortBy::updatedAt, SortOrder::asc, "中 a B b"},
      {SortBy::priority, SortOrder::asc, "B 中 b a"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, since sortTasks works in place and ties depend on the
    // order of the input.
    std::vector<TaskWithFire> sorted = rows;
    app::alarm::sortTasks(sorted, c.by, c.order);
    QStringList titles;
    for (const auto& r : sorted) titles << r.task.title;
    EXPECT_EQ(titles.join(QLatin1Char(' ')).toStdString(), c.expected) << int(c.by) << " " << int(c.order);
  }
}

// An entry is [group, sort, order] as integers. One that is too short, out of range, negative, not
// an array or written with a real number is dropped alone, without spoiling its neighbours.
TEST(AlarmViewPrefs, StoredEntriesAreCheckedOneByOne) {
  const auto map = app::alarm::parseAlarmViewPrefs(QStringLiteral(
      R"({"virtual:recent":[0,1,1],"two":[0,1],"range":[5,0,0],"extra":[2,4,0,9],"real":[0.0,1,1],)"
      R"("text":"0,1,1","neg":[0,-1,0],"order":[0,0,2]})"));
  ASSERT_TRUE(map.has_value());
  // Two of the eight entries survive. "extra" is kept although it has a fourth number, because
  // only the first three are read.
  ASSERT_EQ(map->size(), 2);
  EXPECT_EQ(*map->find(QStringLiteral("virtual:recent")), (AlarmViewPrefs{GroupBy::groupName, SortBy::updatedAt, SortOrder::desc}));
  EXPECT_EQ(*map->find(QStringLiteral("extra")), (AlarmViewPrefs{GroupBy::fireTime, SortBy::priority, SortOrder::asc}));
  // The surplus 9 is gone after writing, and the entries keep the order in which they were read
  // rather than an alphabetical one.
  EXPECT_EQ(app::alarm::serializeAlarmViewPrefs(*map).toStdString(), R"({"virtual:recent":[0,1,1],"extra":[2,4,0]})");
  // Text that parses but holds no usable entry, such as {} or [9,9,9] under a key, gives nullopt
  // just like broken JSON, so a caller needs only one check before keeping what it has.
  for (const char* bad : {"", "not json", "[1,2,3]", "{}", R"({"a":[9,9,9]})", "\"x\""}) {
    EXPECT_FALSE(app::alarm::parseAlarmViewPrefs(QString::fromLatin1(bad)).has_value()) << bad;
  }
}

// Setters write the preferences at once, with no separate save step, and touch only the entry of
// the current selection.
TEST(AlarmPageStatePrefs, ChangesAreStoredPerSelectionAndBadTextIsIgnored) {
  vorlenta::ManualClock clock(0);
  std::unique_ptr<app::SharedPreferences> prefs = app::SharedPreferences::load(QString());
  const QString key = QString::fromLatin1(app::alarm::kAlarmViewPrefsKey);
  prefs->setString(key, QStringLiteral(R"({"c1":[1,2,0]})"));
  AlarmPageState state(clock);
  // The state is handed a raw pointer; prefs is declared before state and is therefore destroyed
  // after it.
  state.setPreferences(prefs.get());
  EXPECT_EQ(state.selectedCategory(), QStringLiteral("virtual:recent"));
  EXPECT_EQ(state.taskFilter(), TaskFilter::active);
  EXPECT_EQ(state.timeRange(), TimeRange::next7Days);
  EXPECT_EQ(state.currentViewPrefs(), AlarmViewPrefs{});  // groupName, createdAt, desc

  state.loadAlarmViewPrefs();
  state.setSelectedCategory(QStringLiteral("c1"));
  // The stored [1,2,0] takes effect once "c1" is selected: its second number, 2, is fireTime.
  EXPECT_EQ(state.sortBy(), SortBy::fireTime);
  state.setAlarmSortOrder(SortOrder::desc);
  // With no selection the view is kept under the key "__all__".
  state.setSelectedCategory(std::nullopt);
  state.setAlarmGroupBy(GroupBy::none);
  // The sort of "c1" does not carry over; this selection had no entry, so it starts from the
  // default.
  EXPECT_EQ(state.sortBy(), SortBy::createdAt);
  // For "c1" only the last number changed, from 0 to 1. The new entry is the default [0,0,1] with
  // its group set to 4, none.
  EXPECT_EQ(prefs->getString(key)->toStdString(), R"({"c1":[1,2,1],"__all__":[4,0,1]})");

  // A stored text without a usable entry leaves the current views as they are.
  prefs->setString(key, QStringLiteral(R"({"c1":[7,7,7]})"));
  state.loadAlarmViewPrefs();
  // Both entries from before the failed load remain, "c1" and "__all__".
  EXPECT_EQ(state.viewPrefs().size(), 2);
  EXPECT_EQ(state.groupBy(), GroupBy::none);
}

// Has its own suite name because GoogleTest does not allow TEST and TEST_F to share one, and the
// plain test below uses PageStateSearch.
class PageStateSearchTest : public DaoFixture {};

TEST_F(PageStateSearchTest, SearchFindsTitlesThenDetailsOfActiveTasks) {
  const Task buy = addTask(QStringLiteral("Buy MILK"));
  clock.advanceMs(1000);
  const Task other = addTask(QStringLiteral("Other"), app::alarm::RepeatType::daily);
  clock.advanceMs(1000);
  const Task done = addTask(QStringLiteral("milk (done)"));
  const Task plain = addTask(QStringLiteral("Plain"));
  // Its title contains the word too, so its absence from the results can only come from its
  // completed status.
  await(dao->setTaskStatus(done.id, 1));
  await(dao->saveDetail(other.id, QStringLiteral(R"([{"insert":"a Milk shake\n"}])"), QStringLiteral("[]")));
  await(dao->saveDetail(plain.id, QStringLiteral(R"([{"insert":"water\n"}])"), QStringLiteral("[]")));
  await(dao->addReminder(other.id, QStringLiteral("09:00")));

  AlarmPageState state(clock);
  state.bindDao(dao);
  // Binding the DAO fills the lists asynchronously. Searching before the tasks and the reminder
  // have arrived could miss a match or its fire time.
  ASSERT_TRUE(testutil::waitUntil([&] { return state.tasks().size() == 4 && state.reminders().size() == 1; }));
  state.setSelectedCategory(std::nullopt);
  // "Buy MILK" has no reminder, and a missing fire time sorts last in ascending order, so "Other"
  // at 09:00 comes first.
  state.setAlarmSortBy(SortBy::fireTime);
  state.setAlarmSortOrder(SortOrder::asc);

  int finished = 0;
  QObject::connect(&state, &AlarmPageState::searchResultsChanged, [&] { ++finished; });
  // The padding and the capitals check that the query is trimmed and matched without regard to
  // case: it has to find "Milk" in the detail of "Other".
  state.setSearchQuery(QStringLiteral("  MILK "));
  // Waits for a change signal as well as for the end of the search, so the results are read only
  // once both have happened.
  ASSERT_TRUE(testutil::waitUntil([&] { return finished > 0 && !state.isSearching(); }));
  QStringList titles;
  for (const TaskWithFire& r : state.searchResults()) titles << r.task.title;
  // "Other" matched in its detail and sorts first by its fire time; completed tasks are
  // never found.
  EXPECT_EQ(titles, (QStringList{"Other", "Buy MILK"}));
  EXPECT_EQ(localText(state.searchResults()[0].fireAt), "2025-03-10 09:00:00");

  // Clearing the query empties the results directly, so there is nothing to wait for.
  state.setSearchQuery(QString());
  EXPECT_TRUE(state.searchResults().empty());
}

TEST(PageStateSearch, AnOlderSearchIsDiscarded) {
  vorlenta::ManualClock clock(0);
  AlarmPageState state(clock);
  // Neither title contains "x" or "y", so a result can only come from the injected detail search.
  state.setTasks({makeTask("one", 0, "c"), makeTask("two", 0, "c")});
  std::vector<std::shared_ptr<QPromise<QStringList>>> pending;
  // Each call gets its own promise, kept in pending, which lets the test answer the searches in
  // the order it chooses.
  state.setDetailSearch([&](const QStringList&, const QString&) {
    auto p = std::make_shared<QPromise<QStringList>>();
    p->start();
    pending.push_back(p);
    return p->future();
  });
  state.setSearchQuery(QStringLiteral("x"));
  state.setSearchQuery(QStringLiteral("y"));
  // The second query starts its detail search without waiting for the first one to end.
  ASSERT_EQ(pending.size(), 2u);
  // The newer search is answered first. The detail search returns task ids, which makeTask sets
  // equal to the titles.
  pending[1]->addResult(QStringList{QStringLiteral("two")});
  pending[1]->finish();
  ASSERT_TRUE(testutil::waitUntil([&] { return !state.isSearching(); }));
  pending[0]->addResult(QStringList{QStringLiteral("one")});
  pending[0]->finish();
  // Gives a handler of the late answer the chance to run; without this the checks below could pass
  // before it had touched the results.
  testutil::drainEvents();
  ASSERT_EQ(state.searchResults().size(), 1u);
  EXPECT_EQ(state.searchResults()[0].task.title, QStringLiteral("two"));
}

// The page state does not watch the provider by itself: whoever owns both has to bind it again on
// daoChanged, as the connection here does.
TEST(AlarmDaoProvider, PageStateFollowsADatabaseSwitch) {
  vorlenta::ManualClock clock;
  clock.setLocal(local("2025-03-10 07:00"));
  app::db::OpenOptions options;
  options.clock = &clock;
  const auto first = app::db::openInMemoryDatabase(options);
  app::DatabaseManager manager(first);
  app::alarm::AlarmDaoProvider provider(manager, app::alarm::AlarmDaoServices{&clock, nullptr, nullptr});
  const auto dao = provider.dao();
  EXPECT_EQ(dao->database(), first);
  // While the database stays the same, repeated calls return the same DAO.
  EXPECT_EQ(provider.dao(), dao);

  AlarmPageState state(clock);
  state.bindDao(provider.dao());
  QObject::connect(&provider, &app::alarm::AlarmDaoProvider::daoChanged, [&] { state.bindDao(provider.dao()); });
  app::alarm::NewTask t;
  t.categoryId = QStringLiteral("sys_default");
  t.title = QStringLiteral("guest task");
  await(dao->addTask(t));
  ASSERT_TRUE(testutil::waitUntil([&] { return state.tasks().size() == 1; }));

  manager.closeForLogout();  // a new, empty database
  EXPECT_NE(provider.dao(), dao);
  EXPECT_NE(provider.dao()->database(), first);
  // Checked without waiting: the rebind happens inside closeForLogout, and the old database's
  // tasks must be gone by the time it returns.
  EXPECT_TRUE(state.tasks().empty());
  t.title = QStringLiteral("new scope");
  // Asks the provider again, because the local dao still belongs to the first database.
  await(provider.dao()->addTask(t));
  // A size of exactly one also shows that "guest task" did not come along into the new database.
  ASSERT_TRUE(testutil::waitUntil([&] { return state.tasks().size() == 1; }));
  EXPECT_EQ(state.tasks()[0].title, QStringLiteral("new scope"));
  manager.shutdown();
}

}  // namespace
