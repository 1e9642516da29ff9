// The reminders page over an in-memory database: its looks (screenshots to view), the
// 300 ms completion, deleting the selected category, drag onto itself, the chime panel
// and a category of 10,000 tasks.
#include "app/alarm/alarm_test_support.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/modules/alarm/editing/task_editor.h"
#include "app/modules/alarm/page/alarm_page.h"
#include "app/modules/alarm/page/category_sidebar.h"
#include "app/modules/alarm/page/chime_panel.h"
#include "app/modules/alarm/page/task_list_pane.h"
#include "app/modules/alarm/services/preset_category.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/move_to_dialog.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "page_rig.h"
#include "support/key_typing.h"
#include "support/screenshot.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace app::alarm;
using alarm_test::await;
using alarm_test::local;

namespace {

using page_test::PageRig;

TEST_F(PageRig, LooksOfTheListGroupingsMenusSearchBinAndChime) {
  const QString cat = seed();
  openPage();
  ASSERT_TRUE(testutil::waitUntil([&] { return page->sidebar()->tile(cat) != nullptr; }));
  testutil::saveScreenshot(QStringLiteral("alarm_page_recent"), *page);

  page->sidebar()->selectEntry(cat);
  settle();
  state->setAlarmGroupBy(GroupBy::groupName);
  settle();
  TaskListPane* list = page->taskList();
  EXPECT_EQ(list->titleText(), QStringLiteral("工作"));
  EXPECT_GT(list->model()->rowCount(), 6);
  testutil::saveScreenshot(QStringLiteral("alarm_page_by_group"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::dark);
  settle();
  testutil::saveScreenshot(QStringLiteral("alarm_page_by_group_dark"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::light);
  settle();

  state->setAlarmGroupBy(GroupBy::fireTime);
  settle();
  testutil::saveScreenshot(QStringLiteral("alarm_page_by_fire_time"), *page);

  list->showSortMenu();
  settle();
  EXPECT_FALSE(page->popups().isEmpty());
  testutil::saveScreenshot(QStringLiteral("alarm_page_sort_menu"), *page);
  page->popups().clear();
  settle();

  const int row = list->model()->rowOfTask(state->visibleTasks().front().task.id);
  ASSERT_GE(row, 0);
  const QRect r = list->listView()->visualRect(list->model()->index(row));
  list->showTaskMenu(state->visibleTasks().front().task.id,
                     list->listView()->viewport()->mapTo(page.get(), r.center()), true);
  settle();
  testutil::saveScreenshot(QStringLiteral("alarm_page_task_menu"), *page);
  page->popups().clear();
  settle();

  page->searchBox()->setText(QStringLiteral("面包"));
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->isSearching() && !state->searchResults().empty(); }));
  settle();
  EXPECT_EQ(list->titleText(), QStringLiteral("搜索结果"));
  testutil::saveScreenshot(QStringLiteral("alarm_page_search"), *page);

  page->sidebar()->selectEntry(QStringLiteral("virtual:deleted"));
  settle();
  EXPECT_TRUE(page->searchBox()->text().isEmpty());
  EXPECT_EQ(list->titleText(), QStringLiteral("回收站"));
  EXPECT_EQ(state->visibleTasks().size(), 2u);
  testutil::saveScreenshot(QStringLiteral("alarm_page_recycle_bin"), *page);

  page->sidebar()->selectEntry(QStringLiteral("sys_chime"));
  settle();
  ASSERT_TRUE(list->chimePanel()->isVisible());
  testutil::saveScreenshot(QStringLiteral("alarm_page_chime"), *page);
}

TEST_F(PageRig, CheckCompletesOnce300MsAfterTheLastClick) {
  const QString cat = seed();
  openPage();
  page->sidebar()->selectEntry(cat);
  settle();
  const QString id = state->visibleTasks().back().task.id;
  TaskListPane* list = page->taskList();
  list->clickCheck(id);
  list->clickCheck(id);  // restarts the 300 ms
  QElapsedTimer sinceSecond;
  sinceSecond.start();
  EXPECT_EQ(await(dao->getTask(id))->status, 0);
  ASSERT_TRUE(testutil::waitUntil([&] { return await(dao->getTask(id))->status == 1; }));
  EXPECT_GE(sinceSecond.elapsed(), 300);  // never before 300 ms after the last click
}

TEST_F(PageRig, RowGoneWithin300MsCompletesNothing) {
  const QString cat = seed();
  openPage();
  page->sidebar()->selectEntry(cat);
  settle();
  const QString id = state->visibleTasks().back().task.id;
  page->taskList()->clickCheck(id);
  page.reset();  // the pane goes away
  QTest::qWait(450);
  testutil::drainEvents();
  EXPECT_EQ(await(dao->getTask(id))->status, 0);
}

TEST_F(PageRig, DeletingTheSelectedCategoryFallsBackToRecent) {
  const QString cat = seed();
  const QString other = await(dao->addCategory(QStringLiteral("生活"))).id;
  openPage();
  page->sidebar()->selectEntry(cat);
  settle();
  page->sidebar()->deleteCategory(other);  // not the selected one: the selection stays
  ASSERT_TRUE(testutil::waitUntil([&] { return page->sidebar()->tile(other) == nullptr; }));
  EXPECT_EQ(state->selectedCategory(), cat);
  page->sidebar()->deleteCategory(cat);
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedCategory() == QStringLiteral("virtual:recent"); }));
  settle();
  EXPECT_EQ(page->taskList()->titleText(), QStringLiteral("最近任务"));
}

TEST_F(PageRig, DroppingACategoryOnItselfWritesNothing) {
  const QString a = await(dao->addCategory(QStringLiteral("A"))).id;
  const QString b = await(dao->addCategory(QStringLiteral("B"))).id;
  openPage();
  auto sorts = [&] {
    std::vector<int64_t> out;
    for (const auto& c : await(dao->getCategories())) out.push_back(c.sort);
    return out;
  };
  const auto before = sorts();
  page->sidebar()->dropCategory(a, a);
  settle();
  EXPECT_EQ(sorts(), before);
  page->sidebar()->dropCategory(b, a);
  ASSERT_TRUE(testutil::waitUntil([&] {
    const auto cats = await(dao->getCategories());
    int64_t sa = 0, sb = 0;
    for (const auto& c : cats) {
      if (c.id == a) sa = c.sort;
      if (c.id == b) sb = c.sort;
    }
    return sb < sa;
  }));
}

TEST_F(PageRig, ChimePanelFirstEnableFillsAndPeriodReplaces) {
  prefs->remove(QString::fromLatin1(kChimeConfigKey));
  openPage();
  state->setSelectedCategory(QStringLiteral("sys_chime"));
  settle();
  ChimePanel* chime = page->taskList()->chimePanel();
  chime->reload();
  chime->toggleHour(3);  // ignored while off
  EXPECT_TRUE(chime->config().hours.empty());
  QTest::mouseClick(chime->switchButton(), Qt::LeftButton);
  EXPECT_TRUE(chime->config().enabled);
  EXPECT_EQ(chime->config().hours.size(), 24u);
  QTest::mouseClick(chime->periodChip(QStringLiteral("day")), Qt::LeftButton);
  EXPECT_EQ(chime->config().hours, chimeDefaultHours(QStringLiteral("day")));
  QTest::mouseClick(chime->hourCell(18), Qt::LeftButton);
  EXPECT_EQ(chime->config().period, QStringLiteral("day"));
  EXPECT_EQ(chime->config().hours.count(18), 0u);
  settle();
  EXPECT_EQ(ChimeConfig::load(*prefs), chime->config());
  testutil::saveScreenshot(QStringLiteral("alarm_page_chime_day"), *page);
  // The voice list; a preview plays through the page's sound seam and stops when the list closes.
  QStringList played;
  int stops = 0;
  chime->setPreviewSeams([&](const QString& sound) { played << sound; }, [&] { ++stops; });
  chime->pickVoice();
  settle();
  ASSERT_FALSE(page->popups().isEmpty());
  testutil::saveScreenshot(QStringLiteral("alarm_page_chime_voices"), *page);
  auto* preview = page->findChild<QAbstractButton*>(QStringLiteral("preview_风铃"));
  ASSERT_NE(preview, nullptr);
  QTest::mouseClick(preview, Qt::LeftButton);
  EXPECT_EQ(played, QStringList{QStringLiteral("内置:风铃.mp3")});
  page->popups().clear();
  settle();
  EXPECT_GE(stops, 1);
}

// The chips of the filter bar and the rows of the sort menu for each kind of selection,
// and the filters each selection sets.
TEST_F(PageRig, FilterBarAndSortMenuBySelection) {
  const QString cat = seed();
  openPage();
  struct Case {
    std::optional<QString> selection;
    bool search;
    const char* chips;
    const char* sortRows;
    TaskFilter filter;
    TimeRange range;
  };
  const Case cases[] = {
      {QStringLiteral("virtual:recent"), false, "statusChip rangeChip sortButton", "sort order", TaskFilter::active,
       TimeRange::next7Days},
      {cat, false, "addGroupButton rangeChip sortButton", "group sort order", TaskFilter::all, TimeRange::all},
      {QStringLiteral("virtual:completed"), false, "rangeChip sortButton", "group sort order", TaskFilter::all,
       TimeRange::all},
      {QStringLiteral("virtual:deleted"), false, "rangeChip sortButton", "group sort order", TaskFilter::all,
       TimeRange::all},
      {std::nullopt, false, "rangeChip sortButton", "group sort order", TaskFilter::all, TimeRange::all},
      {cat, true, "sortButton", "sort order", TaskFilter::all, TimeRange::all},
  };
  TaskListPane* list = page->taskList();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection.value_or(QStringLiteral("none")).toStdString() + (c.search ? " searching" : ""));
    state->setSearchQuery(QString());
    state->setSelectedCategory(c.selection);
    if (c.search) state->setSearchQuery(QStringLiteral("x"));
    settle();
    EXPECT_EQ(state->taskFilter(), c.filter);
    EXPECT_EQ(state->timeRange(), c.range);
    QStringList chips;
    for (QObject* o : list->filterBar()->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (w && !w->objectName().isEmpty()) chips << w->objectName();
    }
    EXPECT_EQ(chips.join(QLatin1Char(' ')).toStdString(), c.chips);
    list->showSortMenu();
    settle();
    QStringList rows;
    for (const char* kind : {"group", "sort", "order"}) {
      if (page->findChild<QWidget*>(QStringLiteral("sortRow_") + QString::fromLatin1(kind))) rows << kind;
    }
    EXPECT_EQ(rows.join(QLatin1Char(' ')).toStdString(), c.sortRows);
    page->popups().clear();
    settle();
  }
  // The recent view without stored preferences sorts by modification time.
  EXPECT_EQ(state->viewPrefs().find(QStringLiteral("virtual:recent"))->sortBy, SortBy::updatedAt);
}

TEST_F(PageRig, DeletingAGroupAsksOnlyWhenItHoldsTasks) {
  const QString cat = seed();
  const QString empty = await(dao->addGroup(cat, QStringLiteral("空分组"))).id;
  openPage();
  page->sidebar()->selectEntry(cat);
  settle();
  auto groupNamed = [&](const QString& name) {
    for (const auto& g : page->data().groups()) {
      if (g.name == name) return g;
    }
    ADD_FAILURE() << name.toStdString();
    return app::db::TaskGroup{};
  };
  TaskListPane* list = page->taskList();
  list->deleteGroup(groupNamed(QStringLiteral("空分组")));
  auto gone = [&](const QString& id) {
    const auto g = await(dao->getGroup(id));
    return !g || g->deletedAt.has_value();
  };
  ASSERT_TRUE(testutil::waitUntil([&] { return gone(empty); }));
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("groupDeleteDialog")), nullptr);

  const app::db::TaskGroup a = groupNamed(QStringLiteral("项目A"));
  list->deleteGroup(a);
  settle();
  QWidget* dialog = page->window()->findChild<QWidget*>(QStringLiteral("groupDeleteDialog"));
  ASSERT_NE(dialog, nullptr);
  testutil::saveScreenshot(QStringLiteral("alarm_page_group_delete"), *page->window());
  QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return gone(a.id); }));
  settle();
  // The tasks stay, ungrouped in the same category.
  int moved = 0;
  for (const auto& t : state->tasks()) {
    if (t.title == QStringLiteral("写周报") || t.title == QStringLiteral("评审设计稿")) {
      EXPECT_FALSE(t.groupId.has_value());
      EXPECT_EQ(t.categoryId, cat);
      ++moved;
    }
  }
  EXPECT_EQ(moved, 2);
}

TEST_F(PageRig, QuickAddWritesTheTrimmedTitleIntoTheEffectiveCategory) {
  const QString cat = seed();
  openPage();
  TaskListPane* list = page->taskList();
  const size_t before = state->tasks().size();
  list->quickAddField()->setText(QStringLiteral("   "));
  list->quickAdd();  // blanks only: nothing written, the field unchanged
  settle();
  EXPECT_EQ(state->tasks().size(), before);
  EXPECT_EQ(list->quickAddField()->text(), QStringLiteral("   "));
  // In the recent view the task goes to the default category and is selected.
  list->quickAddField()->setText(QStringLiteral("  测试提醒  "));
  QTest::keyClick(list->quickAddField(), Qt::Key_Return);
  ASSERT_TRUE(testutil::waitUntil([&] { return state->tasks().size() == before + 1; }));
  settle();
  const auto added = await(dao->getTask(*state->selectedTask()));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->title, QStringLiteral("测试提醒"));
  EXPECT_EQ(added->categoryId, QStringLiteral("sys_default"));
  EXPECT_EQ(added->taskType, 0);
  EXPECT_TRUE(list->quickAddField()->text().isEmpty());
  // In a category: that category.
  page->sidebar()->selectEntry(cat);
  settle();
  list->quickAddField()->setText(QStringLiteral("分类里的"));
  list->quickAdd();
  ASSERT_TRUE(testutil::waitUntil([&] { return state->tasks().size() == before + 2; }));
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedTask().has_value(); }));
  EXPECT_EQ(await(dao->getTask(*state->selectedTask()))->categoryId, cat);
  testutil::saveScreenshot(QStringLiteral("alarm_page_quick_added"), *page);
}

TEST_F(PageRig, MovingTheUngroupedTasksToAnotherCategory) {
  openPage();
  TaskListPane* list = page->taskList();
  // The default category with no user category: nowhere to move to.
  list->moveUngroupedTasks(QStringLiteral("sys_default"));
  settle();
  EXPECT_EQ(page->window()->findChild<app::widgets::MoveToDialog*>(), nullptr);

  const QString cat = seed();
  page->sidebar()->selectEntry(cat);
  settle();
  list->moveUngroupedTasks(cat);
  settle();
  auto* dialog = page->window()->findChild<app::widgets::MoveToDialog*>();
  ASSERT_NE(dialog, nullptr);
  emit dialog->done(app::widgets::MoveTarget::ungrouped(QStringLiteral("sys_default")));
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedCategory() == QStringLiteral("sys_default"); }));
  ASSERT_TRUE(testutil::waitUntil([&] {
    for (const auto& t : state->tasks()) {
      if (t.categoryId == cat && !t.groupId) return false;
    }
    return true;
  }));
  // Every status moves; grouped tasks stay.
  int moved = 0, stayed = 0;
  for (const auto& t : state->tasks()) {
    if (t.categoryId == QStringLiteral("sys_default") && t.title != QStringLiteral("默认分类里删掉的")) ++moved;
    if (t.categoryId == cat) ++stayed;
  }
  EXPECT_EQ(moved, 5);
  EXPECT_EQ(stayed, 3);
}

TEST_F(PageRig, OpeningSelectsThePendingTaskOnce) {
  const QString cat = seed();
  // The state hears of the nine seeded tasks through its watch, a moment later.
  ASSERT_TRUE(testutil::waitUntil([&] { return state->tasks().size() == 9; }));
  const QString id = state->tasks().front().id;
  std::optional<QString> pending = id;
  auto take = [&pending]() -> std::optional<QString> { return std::exchange(pending, std::nullopt); };
  state->setSearchQuery(QStringLiteral("旧的搜索"));
  openPage(take);
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedTask() == id; }));
  EXPECT_FALSE(pending);
  EXPECT_TRUE(state->searchQuery().isEmpty());  // the page opens without a search
  settle();
  ASSERT_NE(page->detail()->editor(), nullptr);  // the detail pane shows the task
  EXPECT_EQ(page->detail()->shownTask(), id);
  // The next visit has no pending task: nothing is selected.
  page.reset();
  openPage(take);
  settle();
  EXPECT_FALSE(state->selectedTask().has_value());
}

TEST_F(PageRig, EditorLayerClosedFromItsOwnSignalBringsThePanesBack) {
  seed();
  openPage();
  auto* layer = new QPushButton(QStringLiteral("取消"));
  QPointer<QPushButton> guard(layer);
  QObject::connect(layer, &QPushButton::clicked, page.get(), [this] { page->setEditorWidget(nullptr); });
  page->setEditorWidget(layer);
  settle();
  EXPECT_FALSE(page->taskList()->isVisible());
  EXPECT_FALSE(page->detail()->isVisible());
  layer->click();  // the layer asks to close while its own signal runs
  settle();
  EXPECT_EQ(page->editorWidget(), nullptr);
  EXPECT_FALSE(guard);  // deleted once the signal returned
  EXPECT_TRUE(page->taskList()->isVisible());
  EXPECT_TRUE(page->detail()->isVisible());
}

TEST_F(PageRig, AfterADatabaseSwitchThePageFollowsTheNewDatabase) {
  seed();
  openPage();
  ASSERT_TRUE(testutil::waitUntil([&] { return !page->data().categories().empty(); }));
  // A second database with a category and a task whose detail holds the needle.
  app::db::OpenOptions options;
  options.clock = &clock;
  auto db2 = app::db::openInMemoryDatabase(options);
  auto dao2 = std::make_shared<AlarmDao>(db2, AlarmDaoServices{&clock, nullptr, nullptr});
  const QString cat2 = await(dao2->addCategory(QStringLiteral("家里"), QStringLiteral("🏠"))).id;
  NewTask t;
  t.categoryId = cat2;
  t.title = QStringLiteral("周末");
  const QString id2 = await(dao2->addTask(t)).id;
  await(dao2->saveDetail(id2, QStringLiteral("[{\"insert\":\"修理自行车\\n\"}]"), QStringLiteral("[]")));
  std::swap(dao, dao2);  // the services answer the new DAO from now on
  state->bindDao(dao);
  page->followDao();
  ASSERT_TRUE(testutil::waitUntil([&] { return page->data().category(cat2) != nullptr; }));
  for (const auto& c : page->data().categories()) EXPECT_NE(c.name, QStringLiteral("工作"));
  state->setSearchQuery(QStringLiteral("自行车"));
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->isSearching() && !state->searchResults().empty(); }));
  EXPECT_EQ(state->searchResults().front().task.id, id2);
  page.reset();
  state->bindDao(nullptr);
  dao2.reset();
  testutil::drainEvents();
}

TEST(TaskListPaneBig, TenThousandTasksInOneCategory) {
  vorlenta::ManualClock clock;
  clock.setLocal(local("2026-03-05 09:00:00"));
  AlarmPageState state(clock);
  std::vector<app::db::Task> tasks;
  for (int i = 0; i < 10000; ++i) {
    app::db::Task t;
    t.id = QStringLiteral("t%1").arg(i);
    t.title = QStringLiteral("任务 %1").arg(i);
    t.categoryId = QStringLiteral("c");
    t.repeatConfig = QStringLiteral("{}");
    t.createdAt = i;
    tasks.push_back(t);
  }
  state.setTasks(tasks);
  AlarmPageServices s;
  s.state = &state;
  s.clock = &clock;
  AlarmPage page(s);
  page.resize(1400, 860);
  page.show();
  state.setSelectedCategory(QStringLiteral("c"));
  testutil::drainEvents();
  QTest::qWait(30);
  testutil::drainEvents();
  TaskListPane* list = page.taskList();
  // One header ("未分组") and the 10,000 rows, in one list view.
  testutil::waitUntil([&] { return list->model()->rowCount() == 10001; });
  EXPECT_EQ(list->model()->rowCount(), 10001);
  list->scrollToTask(QStringLiteral("t0"));
  ASSERT_TRUE(testutil::waitUntil([&] { return list->listView()->verticalScrollBar()->value() > 0; }));
}

}  // namespace

namespace {

using page_test::PageRig;

// The page in a window of the default size (1366 wide, less the 92 px navigation) leaves
// the detail pane 358 px; the compact editor takes that width and nothing scrolls sideways.
TEST_F(PageRig, CompactEditorFitsTheDetailPaneAtTheDefaultWindowSize) {
  const app::db::Task t = addTask(QStringLiteral("测试提醒"), QStringLiteral("sys_default"));
  QPointer<QWidget> editor;
  openPage(nullptr, [&](AlarmPageServices& s) {
    s.compactEditor = [&](const app::db::Task& task, QWidget* parent) -> QWidget* {
      app::alarm::editing::TaskEditor::Services es;
      es.dao = dao;
      auto* e = new app::alarm::editing::TaskEditor(es, {.task = task}, /*compact=*/true, parent);
      editor = e;
      return e;
    };
  });
  for (const QSize size : {QSize(1274, 700), QSize(1600, 900)}) {
    page->resize(size);
    state->setSelectedTask(std::nullopt);
    settle();
    state->setSelectedTask(t.id);
    ASSERT_TRUE(testutil::waitUntil([&] { return editor && editor->isVisible(); }));
    settle();
    QWidget* pane = page->findChild<QWidget*>(QStringLiteral("taskDetail"));
    ASSERT_NE(pane, nullptr);
    const int paneWidth = size.width() - 316 - 600;
    EXPECT_EQ(pane->width(), paneWidth) << "the fixed panes keep their widths";
    EXPECT_LE(editor->width(), pane->width()) << size.width();
    auto* form = editor->findChild<QWidget*>(QStringLiteral("form"));
    ASSERT_NE(form, nullptr);
    EXPECT_LE(form->mapTo(pane, QPoint(form->width(), 0)).x(), pane->width()) << "the fields end inside the pane";
    EXPECT_EQ(form->width() > 500, paneWidth > 600) << "the fields take the room they have, at most 520";
  }
  page->resize(1274, 700);
  settle();
  testutil::saveScreenshot(QStringLiteral("alarm_page_compact_editor_default_size"), *page);
}

// A running search shows the spinner in place of the list; a failed one "搜索失败".
TEST_F(PageRig, SearchShowsItsSpinnerAndItsFailure) {
  seed();
  openPage();
  std::shared_ptr<QPromise<QStringList>> pending;
  state->setDetailSearch([&](const QStringList&, const QString&) {
    pending = std::make_shared<QPromise<QStringList>>();
    pending->start();
    return pending->future();
  });
  TaskListPane* list = page->taskList();
  state->setSearchQuery(QStringLiteral("牛奶"));
  settle();
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(list->bodyShown()->objectName(), QStringLiteral("searchSpinner"));
  testutil::saveScreenshot(QStringLiteral("alarm_page_search_running"), *page);
  pending->setException(std::make_exception_ptr(std::runtime_error("disk")));
  pending->finish();
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->isSearching(); }));
  settle();
  EXPECT_EQ(list->bodyShown(), list->hintLabel());
  EXPECT_EQ(list->hintLabel()->text(), QStringLiteral("搜索失败"));

  state->setSearchQuery(QStringLiteral("写周"));  // a title match, the details found nothing
  settle();
  EXPECT_EQ(list->bodyShown()->objectName(), QStringLiteral("searchSpinner")) << "a new query computes anew";
  pending->addResult(QStringList{});
  pending->finish();
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->isSearching(); }));
  settle();
  EXPECT_EQ(list->bodyShown(), list->listView());
  EXPECT_EQ(list->model()->rowCount(), 1);
}

// A fresh start's sidebar: the four preset categories under "分类", in their order.
TEST_F(PageRig, FreshStartShowsThePresetCategories) {
  await(prefs->remove(QString::fromLatin1(PresetCategory::kSeededKey)));
  await(PresetCategory::seedIfNeeded(*dao, false, false, *prefs));
  openPage();
  QStringList shown;
  for (const QString id : {"preset_work", "preset_family", "preset_study", "preset_sport"}) {
    const CategoryTile* tile = page->sidebar()->tile(id);
    ASSERT_NE(tile, nullptr) << id.toStdString();
    shown << tile->name();
  }
  EXPECT_EQ(shown, (QStringList{"工作职场", "家庭生活", "学习计划", "锻炼计划"}));
  testutil::saveScreenshot(QStringLiteral("alarm_page_fresh_start_presets"), *page);
}

// "新建分类" picks its icon with the app's emoji picker, opened over the dialog; the new
// category carries the picked emoji.
TEST_F(PageRig, NewCategoryDialogPicksItsIconWithTheEmojiPicker) {
  openPage();
  auto* add = page->findChild<QAbstractButton*>(QStringLiteral("addCategory"));
  ASSERT_NE(add, nullptr);
  QTest::mouseClick(add, Qt::LeftButton);
  settle();
  QPushButton* choose = nullptr;
  for (QPushButton* b : page->window()->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("选择图标") && b->isVisible()) choose = b;
  ASSERT_NE(choose, nullptr);
  testutil::saveScreenshot(QStringLiteral("alarm_page_category_dialog"), *page->window());
  QTest::mouseClick(choose, Qt::LeftButton);
  settle();
  app::widgets::editor::EmojiPickerBody* picker = app::widgets::editor::openEmojiPickerBody(page.get());
  ASSERT_NE(picker, nullptr) << "选择图标 opens the picker";
  testutil::saveScreenshot(QStringLiteral("alarm_page_category_icon_picker"), *page->window());
  picker->pickEmoji(QStringLiteral("🎯"));
  settle();
  EXPECT_EQ(app::widgets::editor::openEmojiPickerBody(page.get()), nullptr);
  QLineEdit* name = nullptr;
  for (QLineEdit* e : page->window()->findChildren<QLineEdit*>())
    if (e->placeholderText() == QStringLiteral("分类名称")) name = e;
  ASSERT_NE(name, nullptr);
  testutil::typeChars(name, QStringLiteral("射箭"));
  testutil::saveScreenshot(QStringLiteral("alarm_page_category_dialog_icon_chosen"), *page->window());
  QTest::keyClick(name, Qt::Key_Return);
  ASSERT_TRUE(testutil::waitUntil([&] {
    for (const auto& c : await(dao->getCategories()))
      if (c.name == QStringLiteral("射箭")) return c.icon == std::optional<QString>(QStringLiteral("🎯"));
    return false;
  }));
}

// The group header's add icon opens the inline input of that block.
void openInlineInputOf(TaskListPane* list, const QString& groupId) {
  TaskListView* view = list->listView();
  for (int r = 0; r < list->model()->rowCount(); ++r) {
    const ListItem* it = list->model()->item(r);
    if (it->kind != ListItemKind::header || it->id != groupId) continue;
    const QRect rect = view->visualRect(list->model()->index(r));
    const QRect dots = TaskRowDelegate::dotsRect(*it, rect);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(dots.left() - 16, dots.center().y()));
    return;
  }
  ADD_FAILURE() << "no header " << groupId.toStdString();
}

// The seeded category shown on the page, in the active window, with its group "项目A";
// `beforeOpen` adds to the category before the page opens.
class InlineInputRig : public PageRig {
 protected:
  void openSeededCategory(const std::function<void()>& beforeOpen = {}) {
    cat = seed();
    if (beforeOpen) beforeOpen();
    openPage();
    page->window()->activateWindow();
    page->sidebar()->selectEntry(cat);
    settle();
    for (const auto& g : page->data().groups())
      if (g.name == QStringLiteral("项目A")) groupA = g.id;
    ASSERT_FALSE(groupA.isEmpty());
    list = page->taskList();
  }

  QString cat;
  QString groupA;
  TaskListPane* list = nullptr;
};

// Typing survives whatever lands meanwhile: the compact editor's own autosave coming
// back as a newer row and a change from elsewhere (a sync) keep the inline input and
// the compact title field with their text, caret and focus.
TEST_F(PageRig, TypingIsKeptWhileAutosavesAndSyncChangesLand) {
  const QString cat = seed();
  const app::db::Task t = addTask(QStringLiteral("原标题"), cat);
  QPointer<app::alarm::editing::TaskEditor> editor;
  openPage(nullptr, [&](AlarmPageServices& s) {
    s.compactEditor = [&](const app::db::Task& task, QWidget* parent) -> QWidget* {
      app::alarm::editing::TaskEditor::Services es;
      es.dao = dao;
      editor = new app::alarm::editing::TaskEditor(es, {.task = task}, /*compact=*/true, parent);
      // Newer rows of the task reach the editor, as the start-up wires it.
      QObject::connect(state.get(), &AlarmPageState::changed, editor,
                       [this, e = editor.data(), id = task.id, seen = task.updatedAt]() mutable {
                         for (const app::db::Task& row : state->tasks()) {
                           if (row.id == id && row.updatedAt != seen) {
                             seen = row.updatedAt;
                             e->refreshFromStored(row);
                           }
                         }
                       });
      return editor;
    };
  });
  page->window()->activateWindow();
  page->sidebar()->selectEntry(cat);
  state->setSelectedTask(t.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return editor && editor->isVisible(); }));
  settle();
  const QString groupA = [&] {
    for (const auto& g : page->data().groups())
      if (g.name == QStringLiteral("项目A")) return g.id;
    return QString();
  }();
  TaskListPane* list = page->taskList();
  bool pinned = false;
  auto landChanges = [&] {
    // The editor's autosave (its row comes back newer) and a change made elsewhere.
    clock.advanceMs(1500);
    editor->session()->change(app::alarm::editing::kPriority, [](auto& v) { v.priority = 3; });
    await(editor->session()->flush());
    settle();
    clock.advanceMs(1500);
    addTask(QStringLiteral("同步来的任务"), cat);
    await(dao->togglePin(t.id, pinned = !pinned));
    settle();
  };

  openInlineInputOf(list, groupA);
  settle();
  QPointer<QLineEdit> inlineField = list->inlineInput();
  ASSERT_NE(inlineField, nullptr);
  EXPECT_EQ(inlineField->placeholderText(), QStringLiteral("输入任务标题，回车创建"));
  EXPECT_EQ(page->window()->focusWidget(), inlineField.data()) << "focused once shown";
  testutil::saveScreenshot(QStringLiteral("alarm_page_inline_input"), *page);
  testutil::typeChars(inlineField, QStringLiteral("买菜做饭"));
  inlineField->setCursorPosition(2);
  landChanges();
  ASSERT_EQ(list->inlineInput(), inlineField.data()) << "the field is kept";
  EXPECT_EQ(inlineField->text(), QStringLiteral("买菜做饭"));
  EXPECT_EQ(inlineField->cursorPosition(), 2);
  EXPECT_EQ(page->window()->focusWidget(), inlineField.data());

  auto* title = editor->findChild<QLineEdit*>(QStringLiteral("titleField"));
  ASSERT_NE(title, nullptr);
  title->setFocus();
  testutil::typeChars(title, QStringLiteral("新"));
  title->setCursorPosition(1);
  title->setSelection(1, 2);
  landChanges();
  ASSERT_EQ(editor->findChild<QLineEdit*>(QStringLiteral("titleField")), title) << "the title field is kept";
  EXPECT_EQ(title->text(), QStringLiteral("原标题新"));
  EXPECT_EQ(title->selectionStart(), 1);
  EXPECT_EQ(title->selectedText(), QStringLiteral("标题"));
  EXPECT_EQ(page->window()->focusWidget(), title) << "no rebuild takes the focus";
  EXPECT_EQ(list->inlineInput(), inlineField.data());
}

// The inline input creates a task in its block from Enter or a press outside it, selects
// it and brings it into view; an empty field only closes.
TEST_F(InlineInputRig, InlineInputSubmitsOnEnterAndOnAPressOutside) {
  ASSERT_NO_FATAL_FAILURE(openSeededCategory());
  struct Case {
    const char* name;
    QString text;
    bool byEnter;
    bool creates;
  };
  const Case cases[] = {
      {"Enter", QStringLiteral("  回车建的任务 "), true, true},
      {"press outside", QStringLiteral("点外面建的任务"), false, true},
      {"press outside, empty", QStringLiteral("   "), false, false},
      {"Enter, empty", QString(), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = state->tasks().size();
    openInlineInputOf(list, groupA);
    settle();
    QLineEdit* field = list->inlineInput();
    ASSERT_NE(field, nullptr);
    testutil::typeChars(field, c.text);
    if (c.byEnter) QTest::keyClick(field, Qt::Key_Return);
    else QTest::mouseClick(list->quickAddField(), Qt::LeftButton);
    settle();
    EXPECT_EQ(list->inlineInput(), nullptr) << "closed";
    if (!c.creates) {
      EXPECT_EQ(state->tasks().size(), before);
      continue;
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return state->tasks().size() == before + 1; }));
    const QString title = c.text.trimmed();
    std::optional<app::db::Task> added;
    for (const auto& t : state->tasks())
      if (t.title == title) added = t;
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->groupId, std::optional<QString>(groupA));
    EXPECT_EQ(added->categoryId, cat);
    ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedTask() == added->id; }));
    settle();
    const int row = list->model()->rowOfTask(added->id);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(list->listView()->viewport()->rect().intersects(
        list->listView()->visualRect(list->model()->index(row))))
        << "scrolled into view";
  }
}

// A write that fails keeps what was typed: the quick-add field and the inline input get
// their text back and say the failure; the same text goes in once the database takes it.
TEST_F(InlineInputRig, FailedAddKeepsTheTypedText) {
  ASSERT_NO_FATAL_FAILURE(openSeededCategory());
  auto toastShown = [&](const QString& text) {
    for (QWidget* w : page->window()->findChildren<QWidget*>()) {
      if (w->isVisible() && w->accessibleName() == text) return true;
    }
    return false;
  };
  struct Case {
    const char* name;
    QString text;
    std::function<QLineEdit*()> open;  // the field, typed into and submitted with Enter
    std::optional<QString> group;
  };
  const Case cases[] = {
      {"quick add", QStringLiteral("快速添加的任务"), [&] { return list->quickAddField(); }, std::nullopt},
      {"inline input", QStringLiteral("分组里添加的任务"),
       [&]() -> QLineEdit* {
         openInlineInputOf(list, groupA);
         settle();
         return list->inlineInput();
       },
       groupA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db->runSync([](app::db::Executor& x) {
      x.exec(QStringLiteral("CREATE TRIGGER no_task BEFORE INSERT ON tasks BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    });
    const std::size_t before = state->tasks().size();
    QLineEdit* field = c.open();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    testutil::typeChars(field, c.text);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(testutil::waitUntil([&] {
      QLineEdit* now = c.group ? list->inlineInput() : list->quickAddField();
      return now && now->text() == c.text;
    })) << "the text comes back";
    EXPECT_TRUE(testutil::waitUntil([&] { return toastShown(QStringLiteral("添加任务失败")); }))
        << "the failure is said";
    settle();
    EXPECT_EQ(state->tasks().size(), before);

    db->runSync([](app::db::Executor& x) { x.exec(QStringLiteral("DROP TRIGGER no_task;")); });
    field = c.group ? list->inlineInput() : list->quickAddField();
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(testutil::waitUntil([&] { return state->tasks().size() == before + 1; }));
    settle();
    const auto added = await(dao->getTask(*state->selectedTask()));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->title, c.text);
    EXPECT_EQ(added->groupId, c.group);
    EXPECT_TRUE(list->quickAddField()->text().isEmpty());
    EXPECT_EQ(list->inlineInput(), nullptr);
  }
}

// The inline input whose block goes away while it is open (a search takes the list's
// place, a sync deletes the group) is submitted as a press outside would, and does not
// come back when the list does.
TEST_F(InlineInputRig, InlineInputIsSubmittedWhenItsBlockGoesAway) {
  QString emptyGroup;
  ASSERT_NO_FATAL_FAILURE(
      openSeededCategory([&] { emptyGroup = await(dao->addGroup(cat, QStringLiteral("空的分组"))).id; }));
  struct Case {
    const char* name;
    QString block;
    QString text;
    std::function<void()> leave;
    std::function<void()> back;
    std::optional<QString> group;  // of the task created
  };
  const Case cases[] = {
      {"a search shows", groupA, QStringLiteral("搜索前输入的"),
       [&] { state->setSearchQuery(QStringLiteral("写周")); }, [&] { state->setSearchQuery(QString()); }, groupA},
      {"the group is deleted elsewhere", emptyGroup, QStringLiteral("分组删掉前输入的"),
       [&] { await(dao->deleteGroup(emptyGroup, false, std::nullopt)); }, [] {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = state->tasks().size();
    openInlineInputOf(list, c.block);
    settle();
    QLineEdit* field = list->inlineInput();
    ASSERT_NE(field, nullptr);
    testutil::typeChars(field, c.text);
    c.leave();
    settle();
    EXPECT_EQ(list->inlineInput(), nullptr);
    std::optional<app::db::Task> added;
    ASSERT_TRUE(testutil::waitUntil([&] {
      for (const auto& t : state->tasks())
        if (t.title == c.text) added = t;
      return added.has_value();
    })) << "the typed task is created";
    EXPECT_EQ(state->tasks().size(), before + 1);
    EXPECT_EQ(added->categoryId, cat);
    EXPECT_EQ(added->groupId, c.group);
    c.back();
    settle();
    EXPECT_EQ(list->inlineInput(), nullptr) << "the input closed with its submission";
  }
}

}  // namespace
