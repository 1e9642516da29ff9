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
#include "app/modules/alarm/services/alarm_scheduler.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/controls/app_palette.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/move_to_dialog.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "page_rig.h"
#include "support/debug_console.h"
#include "support/key_typing.h"
#include "app/core/foundation/pending_saves.h"
#include "common/futures.h"
#include "support/screenshot.h"
#include "support/shown_widget.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <mutex>

using namespace app::alarm;
using alarm_test::await;
using alarm_test::local;

namespace {

using page_test::PageRig;

// One page is led through its looks in a fixed sequence, and each step starts from the state the
// previous one left. Popups are cleared before the next one opens, because a menu left over would
// satisfy the check that the new one is shown.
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
  EXPECT_SOON_EQ(list->titleText(), QStringLiteral("工作"));
  // The model's rows include the group headers as well as the tasks, so this count is not the
  // number of tasks.
  EXPECT_SOON(list->model()->rowCount() > 6) << list->model()->rowCount();
  testutil::saveScreenshot(QStringLiteral("alarm_page_by_group"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::dark);
  settle();
  testutil::saveScreenshot(QStringLiteral("alarm_page_by_group_dark"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::light);
  settle();

  state->setAlarmGroupBy(GroupBy::fireTime);
  settle();
  testutil::saveScreenshot(QStringLiteral("alarm_page_by_fire_time"), *page);

  ASSERT_TRUE(testutil::waitUntil([&] {
    auto* b = list->filterBar()->findChild<QWidget*>(QStringLiteral("sortButton"));
    return b && b->isVisible();
  })) << "the sort button is not shown";
  list->showSortMenu();
  settle();
  EXPECT_SOON(!page->popups().isEmpty());
  testutil::saveScreenshot(QStringLiteral("alarm_page_sort_menu"), *page);
  page->popups().clear();
  settle();

  // The state can know a task before the list model has its row, so both are asked again at each
  // poll and the row found is kept for the menu below. The test for an empty list comes first
  // because front() on an empty vector is undefined.
  int row = -1;
  ASSERT_TRUE(testutil::waitUntil([&] {
    return !state->visibleTasks().empty() && (row = list->model()->rowOfTask(state->visibleTasks().front().task.id)) >= 0;
  })) << "the first visible task is listed";
  const QRect r = list->listView()->visualRect(list->model()->index(row));
  // visualRect is relative to the list's viewport, while the menu takes a point on the page, so
  // the centre of the row is mapped from one to the other.
  list->showTaskMenu(state->visibleTasks().front().task.id,
                     list->listView()->viewport()->mapTo(page.get(), r.center()), true);
  settle();
  EXPECT_SOON(!page->popups().isEmpty()) << "the task menu opens";
  testutil::saveScreenshot(QStringLiteral("alarm_page_task_menu"), *page);
  page->popups().clear();
  settle();

  page->searchBox()->setText(QStringLiteral("面包"));
  // Not searching is also true before a search has begun, so the wait asks for results as well.
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->isSearching() && !state->searchResults().empty(); }));
  settle();
  EXPECT_SOON_EQ(list->titleText(), QStringLiteral("搜索结果"));
  testutil::saveScreenshot(QStringLiteral("alarm_page_search"), *page);

  // Choosing an entry in the sidebar ends the search: the box is emptied and the title changes
  // from the search results to the recycle bin. The bin then lists the two deleted tasks of the
  // seed.
  page->sidebar()->selectEntry(QStringLiteral("virtual:deleted"));
  settle();
  EXPECT_SOON(page->searchBox()->text().isEmpty());
  EXPECT_SOON_EQ(list->titleText(), QStringLiteral("回收站"));
  EXPECT_SOON_EQ(state->visibleTasks().size(), 2u);
  testutil::saveScreenshot(QStringLiteral("alarm_page_recycle_bin"), *page);

  page->sidebar()->selectEntry(QStringLiteral("sys_chime"));
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return list->chimePanel()->isVisible(); })) << "the chime panel is shown";
  testutil::saveScreenshot(QStringLiteral("alarm_page_chime"), *page);
}

// A live switch of the scheme (the application palette, then the page's brightness, as
// the main window does it): the category sidebar's scroll bar is drawn as on a page
// opened in the new scheme, not in the one the sidebar was made in.
TEST_F(PageRig, AfterALiveSchemeSwitchTheSidebarsScrollBarIsInTheNewScheme) {
  using app::widgets::Brightness;
  // The old page goes first and the palette is set before the new page is built, so its widgets
  // are created under the scheme they are later compared in. Setting the palette after openPage
  // would turn this into the live switch that the loop below checks.
  auto openIn = [&](Brightness b) {
    page.reset();
    app::widgets::applyThemePalette(b);
    openPage();
    app::widgets::setThemeBrightness(page.get(), b);
    page->resize(1400, 320);  // the sidebar's list scrolls
    settle();
  };
  // The bar is looked up at each call because openIn replaces the page, which would leave a kept
  // pointer dangling. It can also be missing for a while, hence the null answer.
  auto bar = [&]() -> QScrollBar* {
    auto* scroll = page->sidebar()->findChild<QScrollArea*>();
    return scroll ? scroll->verticalScrollBar() : nullptr;
  };
  // A lambda that returns an image cannot use the ASSERT macros, which return without a value. A
  // missing bar is therefore recorded with EXPECT and answered with a null image.
  auto barImage = [&] {
    EXPECT_TRUE(testutil::waitUntil([&] { return bar() && bar()->isVisible() && bar()->maximum() > 0; }))
        << "the sidebar scrolls";
    settle();
    return bar() ? bar()->grab().toImage() : QImage();
  };
  openIn(Brightness::dark);
  const QImage madeDark = barImage();
  openIn(Brightness::light);
  const QImage madeLight = barImage();
  // If both schemes drew the same bar, the comparisons below would hold even when a switch changed
  // nothing, so the test stops here in that case.
  ASSERT_NE(madeDark, madeLight) << "the two schemes draw the bar alike: nothing to compare";

  // The page still open was made in the light scheme, so going to dark is a real change, and going
  // back to light is a second one on that same page. Each result is compared with the picture of a
  // page made directly in that scheme.
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    SCOPED_TRACE(b == Brightness::dark ? "to dark" : "back to light");
    app::widgets::applyThemePalette(b);
    app::widgets::setThemeBrightness(page.get(), b);
    const QImage& want = b == Brightness::dark ? madeDark : madeLight;
    EXPECT_TRUE(testutil::waitUntil([&] { return bar() && bar()->isVisible() && bar()->grab().toImage() == want; }))
        << "the bar is drawn as in a page made in the new scheme";
    testutil::saveScreenshot(QStringLiteral("alarm_sidebar_after_switch_to_%1").arg(b == Brightness::dark ? "dark" : "light"),
                             *page);
  }
  // The palette belongs to the application and outlives the page, so without this call later tests
  // in the process would run with the one set last.
  app::widgets::restoreDesktopPalette();
}

// Two clicks on the same row must lead to one completion, not to a completion that the second
// click takes back. The stored status is what counts: it is read through the DAO, still 0 right
// after the clicks and 1 later.
TEST_F(PageRig, CheckCompletesOnce300MsAfterTheLastClick) {
  const QString cat = seed();
  openPage();
  page->sidebar()->selectEntry(cat);
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->visibleTasks().empty(); })) << "the category's tasks are listed";
  const QString id = state->visibleTasks().back().task.id;
  TaskListPane* list = page->taskList();
  list->clickCheck(id);
  list->clickCheck(id);  // restarts the 300 ms
  QElapsedTimer sinceSecond;
  // The measurement begins after the second click and ends once the stored status is seen as 1.
  // Slow polling can only make it longer, so the lower bound does not depend on how often the wait
  // looks.
  sinceSecond.start();
  EXPECT_EQ(await(dao->getTask(id))->status, 0);
  ASSERT_TRUE(testutil::waitUntil([&] { return await(dao->getTask(id))->status == 1; }));
  EXPECT_GE(sinceSecond.elapsed(), 300);  // never before 300 ms after the last click
}

// The page is destroyed while the delayed completion is still pending, and the pending work has to
// go with it.
TEST_F(PageRig, RowGoneWithin300MsCompletesNothing) {
  const QString cat = seed();
  openPage();
  page->sidebar()->selectEntry(cat);
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->visibleTasks().empty(); })) << "the category's tasks are listed";
  const QString id = state->visibleTasks().back().task.id;
  page->taskList()->clickCheck(id);
  page.reset();  // the pane goes away
  // 450 ms lies well past the 300 ms delay, so a completion that had survived the page would have
  // run by now; the drain then handles what is still queued before the status is read.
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
  // Deleting runs on after the call returns, so the vanished tile is taken as the sign that it is
  // done. Reading the selection earlier would say nothing about how the deletion affects it.
  page->sidebar()->deleteCategory(other);  // not the selected one: the selection stays
  ASSERT_TRUE(testutil::waitUntil([&] { return page->sidebar()->tile(other) == nullptr; }));
  EXPECT_EQ(state->selectedCategory(), cat);
  page->sidebar()->deleteCategory(cat);
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedCategory() == QStringLiteral("virtual:recent"); }));
  settle();
  EXPECT_SOON_EQ(page->taskList()->titleText(), QStringLiteral("最近任务"));
}

TEST_F(PageRig, DroppingACategoryOnItselfWritesNothing) {
  const QString a = await(dao->addCategory(QStringLiteral("A"))).id;
  const QString b = await(dao->addCategory(QStringLiteral("B"))).id;
  openPage();
  // The sort values are read from the database in the order of the categories, so a changed value
  // and a changed order both show up in the comparison.
  auto sorts = [&] {
    std::vector<int64_t> out;
    for (const auto& c : await(dao->getCategories())) out.push_back(c.sort);
    return out;
  };
  const auto before = sorts();
  page->sidebar()->dropCategory(a, a);
  settle();
  EXPECT_EQ(sorts(), before);
  // Dropping B on A must really put B ahead of A. This counterpart shows that dropCategory does
  // write when the two differ, which gives the unchanged values above their meaning. Should either
  // category be missing, both numbers stay 0 and the wait does not succeed.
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
  // With the stored configuration removed, switching on is a first enabling, which fills in all 24
  // hours. Hours left from an earlier configuration would hide that step.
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
  // A period chip replaces the whole set of hours with that period's defaults instead of adding to
  // the 24 selected before.
  QTest::mouseClick(chime->periodChip(QStringLiteral("day")), Qt::LeftButton);
  EXPECT_EQ(chime->config().hours, chimeDefaultHours(QStringLiteral("day")));
  // Changing a single hour afterwards takes 18 out of the set and leaves the period at "day", so
  // the period and the hours may differ from then on; both are stored as they are.
  QTest::mouseClick(chime->hourCell(18), Qt::LeftButton);
  EXPECT_EQ(chime->config().period, QStringLiteral("day"));
  EXPECT_EQ(chime->config().hours.count(18), 0u);
  settle();
  EXPECT_SOON_EQ(ChimeConfig::load(*prefs), chime->config());
  testutil::saveScreenshot(QStringLiteral("alarm_page_chime_day"), *page);
  // The voice list; a preview plays through the page's sound seam and stops when the list closes.
  QStringList played;
  int stops = 0;
  // The two callbacks stand in for the player: the first records which sound was asked for, the
  // second counts the requests to stop. No sound is played, and both capture locals by reference,
  // so they must not be called after this test has ended.
  chime->setPreviewSeams([&](const QString& sound) { played << sound; }, [&] { ++stops; });
  chime->pickVoice();
  settle();
  QAbstractButton* preview = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    preview = page->findChild<QAbstractButton*>(QStringLiteral("preview_风铃"));
    return !page->popups().isEmpty() && preview != nullptr;
  })) << "the voice list opens with its previews";
  testutil::saveScreenshot(QStringLiteral("alarm_page_chime_voices"), *page);
  QTest::mouseClick(preview, Qt::LeftButton);
  EXPECT_EQ(played, QStringList{QStringLiteral("内置:风铃.mp3")});
  page->popups().clear();
  settle();
  // At least one stop is required when the list closes; more than one is accepted, since stopping
  // again does no harm to what is checked here.
  EXPECT_SOON(stops >= 1) << stops;
}

// The chips of the filter bar and the rows of the sort menu for each kind of selection,
// and the filters each selection sets.
TEST_F(PageRig, FilterBarAndSortMenuBySelection) {
  const QString cat = seed();
  openPage();
  // Chips and sort rows are written as object names joined by spaces, so one string comparison
  // covers both which are there and, for the chips, their order. The filter and the range are what
  // the state must hold after the selection.
  struct Case {
    std::optional<QString> selection;
    bool search;
    const char* chips;
    const char* sortRows;
    TaskFilter filter;
    TimeRange range;
  };
  // The recent view alone narrows its tasks, to active ones of the next 7 days. The last case
  // repeats the category with a query: searching takes away the group and range chips and the
  // group row of the sort menu.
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
    // The query of the previous case is cleared before the selection changes, and a case's own
    // query is set after it, so the selection's effect is not mixed with a search left over.
    state->setSearchQuery(QString());
    state->setSelectedCategory(c.selection);
    if (c.search) state->setSearchQuery(QStringLiteral("x"));
    settle();
    EXPECT_SOON_EQ(state->taskFilter(), c.filter);
    EXPECT_SOON_EQ(state->timeRange(), c.range);
    // Child widgets without an object name are skipped, so layouts and unnamed helpers in the bar
    // do not disturb the comparison.
    auto chips = [&] {
      QStringList names;
      for (QObject* o : list->filterBar()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->objectName().isEmpty()) names << w->objectName();
      }
      return names.join(QLatin1Char(' ')).toStdString();
    };
    EXPECT_SOON_EQ(chips(), c.chips);
    ASSERT_TRUE(testutil::waitUntil([&] {
      auto* b = list->filterBar()->findChild<QWidget*>(QStringLiteral("sortButton"));
      return b && b->isVisible();
    })) << "the sort button is not shown";
    list->showSortMenu();
    settle();
    // The three possible rows are probed by name in a fixed order, so the string tells which rows
    // exist and not how they are arranged on the screen.
    auto rows = [&] {
      QStringList kinds;
      for (const char* kind : {"group", "sort", "order"}) {
        if (page->findChild<QWidget*>(QStringLiteral("sortRow_") + QString::fromLatin1(kind))) kinds << kind;
      }
      return kinds.join(QLatin1Char(' ')).toStdString();
    };
    EXPECT_SOON_EQ(rows(), c.sortRows);
    page->popups().clear();
    settle();
  }
  // The recent view without stored preferences sorts by modification time.
  EXPECT_EQ(state->viewPrefs().find(QStringLiteral("virtual:recent"))->sortBy, SortBy::updatedAt);
}

TEST_F(PageRig, DeletingAGroupAsksOnlyWhenItHoldsTasks) {
  const QString cat = seed();
  // The group is created before the page opens and gets no tasks, so it is the case that must be
  // deleted without a question; "项目A" from the seed is the one with tasks.
  const QString empty = await(dao->addGroup(cat, QStringLiteral("空分组"))).id;
  openPage();
  page->sidebar()->selectEntry(cat);
  settle();
  // Returns a copy, which stays valid when the page's group list is reloaded. An unknown name is
  // recorded as a failure and answered with an empty group, because a lambda with a return value
  // cannot use ASSERT.
  auto groupNamed = [&](const QString& name) {
    for (const auto& g : page->data().groups()) {
      if (g.name == name) return g;
    }
    ADD_FAILURE() << name.toStdString();
    return app::db::TaskGroup{};
  };
  TaskListPane* list = page->taskList();
  list->deleteGroup(groupNamed(QStringLiteral("空分组")));
  // A group counts as gone when its row is missing or when it carries a deletion time, so the
  // check holds for a removed row and for one that is just marked.
  auto gone = [&](const QString& id) {
    const auto g = await(dao->getGroup(id));
    return !g || g->deletedAt.has_value();
  };
  ASSERT_TRUE(testutil::waitUntil([&] { return gone(empty); }));
  // By now the group is gone, so a question can no longer be on its way: the missing dialog means
  // that none was asked.
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("groupDeleteDialog")), nullptr);

  const app::db::TaskGroup a = groupNamed(QStringLiteral("项目A"));
  list->deleteGroup(a);
  settle();
  QWidget* dialog = nullptr;
  // The dialog is looked for below the window and not below the page, since it is laid over the
  // whole window. Its pointer is kept for the click on the confirm button.
  ASSERT_TRUE(testutil::waitUntil([&] {
    return (dialog = page->window()->findChild<QWidget*>(QStringLiteral("groupDeleteDialog"))) != nullptr;
  })) << "deleting a group with tasks asks first";
  testutil::saveScreenshot(QStringLiteral("alarm_page_group_delete"), *page->window());
  QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return gone(a.id); }));
  settle();
  // The tasks stay, ungrouped in the same category.
  testutil::waitUntil([&] {
    int ungrouped = 0;
    for (const auto& t : state->tasks())
      if ((t.title == QStringLiteral("写周报") || t.title == QStringLiteral("评审设计稿")) && !t.groupId) ++ungrouped;
    return ungrouped == 2;
  });
  // The checks are made again after the wait so that a failure names the task's field at fault.
  // The count of 2 matters too: without it the loop would pass when neither title was found.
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
  // The count is the base for all later checks: still the same after the blank title, one more
  // after the first real one, two more after the second.
  const size_t before = state->tasks().size();
  list->quickAddField()->setText(QStringLiteral("   "));
  list->quickAdd();  // blanks only: nothing written, the field unchanged
  settle();
  EXPECT_EQ(state->tasks().size(), before);
  EXPECT_EQ(list->quickAddField()->text(), QStringLiteral("   "));
  // In the recent view the task goes to the default category and is selected.
  list->quickAddField()->setText(QStringLiteral("  测试提醒  "));
  QTest::keyClick(list->quickAddField(), Qt::Key_Return);
  // The row may come with the list's reload a step before the add's answer selects it.
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return state->tasks().size() == before + 1 && state->selectedTask().has_value(); }));
  settle();
  const auto added = await(dao->getTask(*state->selectedTask()));
  ASSERT_TRUE(added);
  // The blanks around the typed title are gone in the stored row. The recent view is no category
  // of its own, so the task lands in sys_default.
  EXPECT_EQ(added->title, QStringLiteral("测试提醒"));
  EXPECT_EQ(added->categoryId, QStringLiteral("sys_default"));
  EXPECT_EQ(added->taskType, 0);
  EXPECT_SOON(list->quickAddField()->text().isEmpty());
  // In a category: that category.
  page->sidebar()->selectEntry(cat);
  settle();
  list->quickAddField()->setText(QStringLiteral("分类里的"));
  list->quickAdd();
  ASSERT_TRUE(testutil::waitUntil([&] { return state->tasks().size() == before + 2; }));
  settle();
  // A selected task already exists from the first add, so the wait asks for a different id;
  // has_value alone would be true at once and the row read below could be the wrong one.
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedTask().has_value() && *state->selectedTask() != added->id; }))
      << "the second added task is selected";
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
  app::widgets::MoveToDialog* dialog = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (dialog = testutil::shownChild<app::widgets::MoveToDialog>(page->window())) != nullptr; }))
      << "the move dialog opens";
  // The dialog's answer is given by emitting its signal, which skips the clicks inside the dialog
  // and leaves the page's handling of the chosen target to be checked. After the move the
  // selection follows the tasks to the target.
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
  // The seed has nine tasks: five ungrouped ones move, three grouped ones stay, and one deleted
  // task was in the default category from the start. That one is left out by its title, as it
  // would make the moved count 6.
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
  // Hands out the pending id once: exchange returns it and leaves nothing behind, so a second call
  // answers with no task. The page asks through this function, and `pending` shows whether it did.
  auto take = [&pending]() -> std::optional<QString> { return std::exchange(pending, std::nullopt); };
  state->setSearchQuery(QStringLiteral("旧的搜索"));
  openPage(take);
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedTask() == id; }));
  EXPECT_FALSE(pending);
  EXPECT_TRUE(state->searchQuery().isEmpty());  // the page opens without a search
  // The detail pane shows the task.
  ASSERT_TRUE(testutil::waitUntil([&] { return page->detail()->editor() != nullptr; }));
  EXPECT_SOON_EQ(page->detail()->shownTask(), id);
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
  // The handler runs inside the button's own clicked signal. Deleting the button at once would
  // destroy the sender while it is still emitting, so the page has to take it off immediately and
  // delete it later; the guard shows when that has happened.
  QObject::connect(layer, &QPushButton::clicked, page.get(), [this] { page->setEditorWidget(nullptr); });
  page->setEditorWidget(layer);
  settle();
  EXPECT_SOON(!page->taskList()->isVisible());
  EXPECT_SOON(!page->detail()->isVisible());
  layer->click();  // the layer asks to close while its own signal runs
  settle();
  EXPECT_SOON_EQ(page->editorWidget(), nullptr);
  EXPECT_SOON_GONE(!guard);  // deleted once the signal returned
  EXPECT_SOON(page->taskList()->isVisible());
  EXPECT_SOON(page->detail()->isVisible());
}

TEST_F(PageRig, AfterADatabaseSwitchThePageFollowsTheNewDatabase) {
  seed();
  openPage();
  // The first database's categories must have arrived before the switch; otherwise their absence
  // afterwards would prove nothing about the page letting go of them.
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
  // The search word is in the detail and not in the title, so finding the task later shows that
  // the detail search, too, reads the new database.
  await(dao2->saveDetail(id2, QStringLiteral("[{\"insert\":\"修理自行车\\n\"}]"), QStringLiteral("[]")));
  std::swap(dao, dao2);  // the services answer the new DAO from now on
  state->bindDao(dao);
  // The state and the page's own data are bound separately, so both calls are needed: bindDao for
  // tasks and searches, followDao for what the page reads itself, such as the categories.
  page->followDao();
  ASSERT_TRUE(testutil::waitUntil([&] { return page->data().category(cat2) != nullptr; }));
  for (const auto& c : page->data().categories()) EXPECT_NE(c.name, QStringLiteral("工作"));
  state->setSearchQuery(QStringLiteral("自行车"));
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->isSearching() && !state->searchResults().empty(); }));
  EXPECT_EQ(state->searchResults().front().task.id, id2);
  // The order matters: the page goes first, then the state lets go of the DAO, and after the swap
  // `dao2` is the old DAO, released last. The drain handles events still queued for them.
  page.reset();
  state->bindDao(nullptr);
  dao2.reset();
  testutil::drainEvents();
}

// Needs no database: the state is filled directly and the page gets just the state and a clock as
// services. Both are locals declared before the page, so they are destroyed after it.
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
  TaskListPane* list = page.taskList();
  // One header ("未分组") and the 10,000 rows, in one list view.
  EXPECT_SOON_EQ(list->model()->rowCount(), 10001);
  // The first task made has the lowest creation time, and it lies far enough down the list that
  // the scroll bar has to leave 0 to show it.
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
  // The callback changes the page's services before the page is built, which is how the test
  // supplies its own factory for the compact editor. The factory keeps a guarded pointer, so an
  // editor deleted by the page reads as null.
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
    // Clearing the selection and setting it again makes the page show the task anew at each size,
    // so the result does not hinge on an editor laid out for the size before.
    state->setSelectedTask(std::nullopt);
    settle();
    state->setSelectedTask(t.id);
    ASSERT_TRUE(testutil::waitUntil([&] { return editor && editor->isVisible(); }));
    settle();
    QWidget* pane = page->findChild<QWidget*>(QStringLiteral("taskDetail"));
    ASSERT_NE(pane, nullptr);
    // The sidebar takes 316 and the list 600, so the detail pane has 1274 - 916 = 358 in the small
    // window and 1600 - 916 = 684 in the large one.
    const int paneWidth = size.width() - 316 - 600;
    EXPECT_SOON_EQ(pane->width(), paneWidth) << "the fixed panes keep their widths";
    EXPECT_SOON(editor->width() <= pane->width()) << size.width() << ": " << editor->width() << " > " << pane->width();
    QWidget* form = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (form = editor->findChild<QWidget*>(QStringLiteral("form"))) != nullptr; }));
    EXPECT_SOON(form->mapTo(pane, QPoint(form->width(), 0)).x() <= pane->width()) << "the fields end inside the pane";
    // Both sides are compared as truth values: at 358 the form must stay at 500 or less, at 684 it
    // must be wider than 500.
    EXPECT_SOON_EQ(form->width() > 500, paneWidth > 600) << "the fields take the room they have, at most 520";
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
  // Each search gets a promise that is started but not finished, so it stays running until the
  // test decides how it ends. A new query replaces `pending`, and from then on the test answers
  // the new search.
  state->setDetailSearch([&](const QStringList&, const QString&) {
    pending = std::make_shared<QPromise<QStringList>>();
    pending->start();
    return pending->future();
  });
  TaskListPane* list = page->taskList();
  state->setSearchQuery(QStringLiteral("牛奶"));
  ASSERT_TRUE(testutil::waitUntil([&] { return pending != nullptr; }));
  EXPECT_SOON_EQ(list->bodyShown()->objectName(), QStringLiteral("searchSpinner"));
  testutil::saveScreenshot(QStringLiteral("alarm_page_search_running"), *page);
  // An exception alone does not end the future; finish does. The state then stops searching and
  // the hint label takes the place of the list.
  pending->setException(std::make_exception_ptr(std::runtime_error("disk")));
  pending->finish();
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->isSearching(); }));
  EXPECT_SOON_EQ(list->bodyShown(), list->hintLabel());
  EXPECT_EQ(list->hintLabel()->text(), QStringLiteral("搜索失败"));

  state->setSearchQuery(QStringLiteral("写周"));  // a title match, the details found nothing
  EXPECT_SOON_EQ(list->bodyShown()->objectName(), QStringLiteral("searchSpinner")) << "a new query computes anew";
  pending->addResult(QStringList{});
  pending->finish();
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->isSearching(); }));
  EXPECT_SOON_EQ(list->bodyShown(), list->listView());
  // One row means the single title match is listed without a group header above it.
  EXPECT_SOON_EQ(list->model()->rowCount(), 1);
}

// A fresh start's sidebar: the four preset categories under "分类", in their order.
TEST_F(PageRig, FreshStartShowsThePresetCategories) {
  // The stored mark would make seedIfNeeded skip the presets, so it is removed first. The seeding
  // is awaited before the page opens, so the categories are there when it first reads them.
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
  ASSERT_TRUE(testutil::waitUntil([&] {
    // The button is found by its visible text among all buttons of the window, since the dialog is
    // not a child of the page. Invisible ones are passed over.
    for (QPushButton* b : page->window()->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("选择图标") && b->isVisible()) choose = b;
    return choose != nullptr;
  })) << "the category dialog opens";
  testutil::saveScreenshot(QStringLiteral("alarm_page_category_dialog"), *page->window());
  QTest::mouseClick(choose, Qt::LeftButton);
  settle();
  app::widgets::editor::EmojiPickerBody* picker = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (picker = app::widgets::editor::openEmojiPickerBody(page.get())) != nullptr; }))
      << "选择图标 opens the picker";
  testutil::saveScreenshot(QStringLiteral("alarm_page_category_icon_picker"), *page->window());
  picker->pickEmoji(QStringLiteral("🎯"));
  settle();
  // Picking closes the picker by itself. The dialog below stays open with its name field, which is
  // what the next steps type into.
  EXPECT_SOON_EQ(app::widgets::editor::openEmojiPickerBody(page.get()), nullptr);
  QLineEdit* name = nullptr;
  for (QLineEdit* e : page->window()->findChildren<QLineEdit*>())
    if (e->placeholderText() == QStringLiteral("分类名称")) name = e;
  ASSERT_NE(name, nullptr);
  testutil::typeChars(name, QStringLiteral("射箭"));
  testutil::saveScreenshot(QStringLiteral("alarm_page_category_dialog_icon_chosen"), *page->window());
  QTest::keyClick(name, Qt::Key_Return);
  // The new category is read back from the database. The icon is an optional text, so it is
  // compared with an optional that holds the picked emoji; a category stored without an icon keeps
  // the wait from succeeding.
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
    // The add icon has no widget of its own: the header is painted by the delegate. Its place is
    // derived from the dots icon, 16 px left of it at the same height, and the click goes to the
    // viewport, which receives a list's mouse events.
    const QRect dots = TaskRowDelegate::dotsRect(*it, rect);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(dots.left() - 16, dots.center().y()));
    return;
  }
  // This is recorded and does not stop the caller, so callers wait for the input themselves before
  // they use it.
  ADD_FAILURE() << "no header " << groupId.toStdString();
}

// The seeded category shown on the page, in the active window, with its group "项目A";
// `beforeOpen` adds to the category before the page opens.
class InlineInputRig : public PageRig {
 protected:
  // The category id is set before `beforeOpen` runs, so the callback may use it. The window is
  // activated because keyboard focus needs an active window. A failed ASSERT in here leaves this
  // function alone, so tests wrap the call in ASSERT_NO_FATAL_FAILURE.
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
                           // The change signal also comes for other tasks and for rows seen
                           // before. A row is passed on when its modification time differs from
                           // the last one seen, which starts at the time of the row the editor was
                           // made from. The editor is the connection's context, so the raw pointer
                           // is not used after its deletion.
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
  // The manual clock is moved before each write because rows are told apart by their modification
  // time: with the clock standing still, a newer row would look like the one already seen and
  // never reach the editor.
  auto landChanges = [&] {
    // The editor's autosave (its row comes back newer) and a change made elsewhere.
    clock.advanceMs(1500);
    editor->session()->change(app::alarm::editing::kPriority, [](auto& v) { v.priority = 3; });
    await(editor->session()->flush());
    settle();
    clock.advanceMs(1500);
    addTask(QStringLiteral("同步来的任务"), cat);
    // The pin is flipped at each run, so the second call changes the row as well and does not
    // write the value already there.
    await(dao->togglePin(t.id, pinned = !pinned));
    settle();
  };

  openInlineInputOf(list, groupA);
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return list->inlineInput() != nullptr; })) << "the inline input opens";
  QPointer<QLineEdit> inlineField = list->inlineInput();
  EXPECT_EQ(inlineField->placeholderText(), QStringLiteral("输入任务标题，回车创建"));
  EXPECT_SOON_EQ(page->window()->focusWidget(), inlineField.data()) << "focused once shown";
  testutil::saveScreenshot(QStringLiteral("alarm_page_inline_input"), *page);
  testutil::typeChars(inlineField, QStringLiteral("买菜做饭"));
  // The caret is put in the middle of the four characters. A field that was rebuilt and filled
  // again would have the caret at the end, so position 2 tells a kept field from a restored one.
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
  // Selects two characters from index 1 of "原标题新", that is "标题". The selection would be lost if
  // the text were set again, even to the same text.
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
  // The cases cross the two ways of leaving the field with a real title and an empty one. The
  // first title has blanks around it that must not reach the stored task; the third is blanks
  // alone, which counts as empty.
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
    QLineEdit* field = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (field = list->inlineInput()) != nullptr; })) << "the inline input opens";
    testutil::typeChars(field, c.text);
    // The press outside is a click on the quick-add field, which lies outside the list's rows and
    // takes the focus without selecting another task.
    if (c.byEnter) QTest::keyClick(field, Qt::Key_Return);
    else QTest::mouseClick(list->quickAddField(), Qt::LeftButton);
    settle();
    EXPECT_SOON_EQ(list->inlineInput(), nullptr) << "closed";
    if (!c.creates) {
      EXPECT_EQ(state->tasks().size(), before);
      continue;
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return state->tasks().size() == before + 1; }));
    const QString title = c.text.trimmed();
    // The task is looked up by its trimmed title and copied, so the checks below do not depend on
    // the state's list, which may be reloaded in the meantime.
    std::optional<app::db::Task> added;
    for (const auto& t : state->tasks())
      if (t.title == title) added = t;
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->groupId, std::optional<QString>(groupA));
    EXPECT_EQ(added->categoryId, cat);
    ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedTask() == added->id; }));
    settle();
    int row = -1;
    ASSERT_TRUE(testutil::waitUntil([&] { return (row = list->model()->rowOfTask(added->id)) >= 0; }))
        << "the new task is listed";
    // Touching the viewport is enough here. The row is looked up again inside the check because a
    // reload may have moved it since the wait above.
    EXPECT_SOON(list->listView()->viewport()->rect().intersects(
        list->listView()->visualRect(list->model()->index(list->model()->rowOfTask(added->id)))))
        << "scrolled into view";
  }
}

// A write that fails keeps what was typed: the quick-add field and the inline input get
// their text back and say the failure; the same text goes in once the database takes it.
TEST_F(InlineInputRig, FailedAddKeepsTheTypedText) {
  ASSERT_NO_FATAL_FAILURE(openSeededCategory());
  // The message is recognised by the accessible name of a visible widget, so the check does not
  // depend on which class shows it.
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
    // The group does two jobs: it is the expected group of the new task, and its presence tells
    // which of the two fields to look at after the failure.
    std::optional<QString> group;
  };
  const Case cases[] = {
      {"quick add", QStringLiteral("快速添加的任务"), [&] { return list->quickAddField(); }, std::nullopt},
      {"inline input", QStringLiteral("分组里添加的任务"),
       [&]() -> QLineEdit* {
         openInlineInputOf(list, groupA);
         settle();
         testutil::waitUntil([&] { return list->inlineInput() != nullptr; });
         return list->inlineInput();
       },
       groupA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The trigger makes the database refuse new tasks while reading still works, so the add fails
    // at the write itself and not earlier. It must be dropped before the next case, as creating a
    // second one of the same name would fail.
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
      // The field is asked for again at each poll, because the inline input may have been closed
      // and opened anew with the text, which would leave the old pointer dangling.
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
    // In the second case the task of the first one is still selected. Remembering the old
    // selection keeps the wait from accepting that task as the one just added.
    const std::optional<QString> selectedBefore = state->selectedTask();
    QTest::keyClick(field, Qt::Key_Return);
    // The row may come with the list's reload a step before the add's answer selects it.
    ASSERT_TRUE(testutil::waitUntil([&] {
      return state->tasks().size() == before + 1 && state->selectedTask().has_value() &&
             state->selectedTask() != selectedBefore;
    })) << "the added task is listed and selected";
    settle();
    const auto added = await(dao->getTask(*state->selectedTask()));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->title, c.text);
    EXPECT_EQ(added->groupId, c.group);
    EXPECT_SOON(list->quickAddField()->text().isEmpty());
    EXPECT_SOON_EQ(list->inlineInput(), nullptr);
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
  // The table copies the ids and captures by reference, so it can be built only after opening has
  // set both groups. With a search the task keeps its group; with the group deleted it is created
  // in the same category without one.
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
    QLineEdit* field = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (field = list->inlineInput()) != nullptr; })) << "the inline input opens";
    testutil::typeChars(field, c.text);
    c.leave();
    settle();
    EXPECT_SOON_EQ(list->inlineInput(), nullptr);
    std::optional<app::db::Task> added;
    // Leaving the block must be enough to create the task, as nothing presses Enter. The title was
    // typed without blanks around it, so it can be compared as it is.
    ASSERT_TRUE(testutil::waitUntil([&] {
      for (const auto& t : state->tasks())
        if (t.title == c.text) added = t;
      return added.has_value();
    })) << "the typed task is created";
    EXPECT_EQ(state->tasks().size(), before + 1);
    EXPECT_EQ(added->categoryId, cat);
    EXPECT_EQ(added->groupId, c.group);
    // Coming back matters for the search: the block is shown again, and an input that had just
    // been hidden would reappear here and could submit its text a second time.
    c.back();
    settle();
    EXPECT_SOON_EQ(list->inlineInput(), nullptr) << "the input closed with its submission";
  }
}

// The inline input stays open when the selection changes by other means than a press
// (the keyboard, the program): its text is kept while its block shows, and goes into a
// task of the block it was typed in when the block is gone.
TEST_F(InlineInputRig, SelectionChangeKeepsOrSubmitsTheInlineText) {
  QString other;
  ASSERT_NO_FATAL_FAILURE(openSeededCategory([&] {
    other = await(dao->addCategory(QStringLiteral("生活"), QStringLiteral("🏠"))).id;
    // The other category gets an ungrouped task of its own, so it shows an ungrouped block. That
    // block is the place where the input can go on in the last case.
    addTask(QStringLiteral("生活里的任务"), other);
  }));
  struct Case {
    const char* name;
    QString block;
    QString text;
    QString to;                            // the new selection
    // Three values are told apart: a group id means created in that group, an empty string means
    // created without a group, and no value means that nothing is created by the switch.
    std::optional<QString> createdGroup;   // none: the text is kept in the field
  };
  const Case cases[] = {
      {"group block, to the recent view", groupA, QStringLiteral("分组里切换前输入的"),
       QStringLiteral("virtual:recent"), groupA},
      {"ungrouped block, to the recent view", QStringLiteral("__ungrouped__"), QStringLiteral("未分组里切换前输入的"),
       QStringLiteral("virtual:recent"), QString()},
      {"ungrouped block, to a category with one", QStringLiteral("__ungrouped__"), QStringLiteral("留在输入框里的"),
       other, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case leaves another selection behind, so the seeded category is chosen again before its
    // block is looked for.
    state->setSelectedCategory(cat);
    settle();
    const std::size_t before = state->tasks().size();
    openInlineInputOf(list, c.block);
    settle();
    QLineEdit* field = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (field = list->inlineInput()) != nullptr; })) << "the inline input opens";
    testutil::typeChars(field, c.text);
    state->setSelectedCategory(c.to);
    settle();
    if (!c.createdGroup) {
      ASSERT_TRUE(testutil::waitUntil([&] { return list->inlineInput() != nullptr; }))
          << "the input shows under the new category's block";
      EXPECT_EQ(list->inlineInput()->text(), c.text);
      EXPECT_EQ(state->tasks().size(), before);
      // The text that was kept is submitted now, so all cases end with one new task and can share
      // the checks below. This one belongs to the category shown at the time of Enter.
      QTest::keyClick(list->inlineInput(), Qt::Key_Return);
    } else {
      EXPECT_SOON_EQ(list->inlineInput(), nullptr);
    }
    std::optional<app::db::Task> added;
    ASSERT_TRUE(testutil::waitUntil([&] {
      for (const auto& t : state->tasks())
        if (t.title == c.text) added = t;
      return added.has_value();
    })) << "the typed task is created";
    EXPECT_EQ(state->tasks().size(), before + 1);
    // A task created by the switch belongs to the category it was typed in, not to the new
    // selection; the one submitted afterwards belongs to the new category.
    EXPECT_EQ(added->categoryId, c.createdGroup ? cat : other);
    // A missing group and an empty id are both turned into an empty string, so the two forms of
    // "no group" compare as equal.
    EXPECT_EQ(added->groupId.value_or(QString()), c.createdGroup.value_or(QString()));
  }
}

// A task menu action that fails is awaited and reported on the debug console with its
// error and a stack trace, and the menu still closes; the task stays as it was.
TEST_F(PageRig, FailedMenuActionsAreReportedAndTheMenuCloses) {
  const QString cat = seed();
  openPage();
  TaskListPane* list = page->taskList();
  // The triggers are set after the seed and refuse all three kinds of write on the tasks, so each
  // menu action fails whatever statement it uses. The text "refused by test" is looked for in the
  // report later.
  db->runSync([](app::db::Executor& x) {
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
      x.exec(QStringLiteral("CREATE TRIGGER no_%1 BEFORE %1 ON tasks BEGIN SELECT RAISE(ABORT, 'refused by test'); END;")
                 .arg(QLatin1String(op)));
    }
  });
  // Returns a copy of the row as it was before the action, which is compared with the stored row
  // at the end.
  auto taskTitled = [&](const QString& title) {
    for (const auto& t : state->tasks())
      if (t.title == title) return t;
    ADD_FAILURE() << "no task " << title.toStdString();
    return app::db::Task{};
  };
  struct Case {
    const char* row;  // the menu row's object name
    QString view;
    QString title;
  };
  const QString active = QStringLiteral("写周报"), done = QStringLiteral("已经完成的事"), gone = QStringLiteral("删掉的事");
  // An action has to be tried in a view that lists a task it applies to: open tasks in the
  // category, the finished one under completed, the deleted one in the recycle bin.
  const Case cases[] = {
      {"priority_1", cat, active},
      {"menu_pin", cat, active},
      {"menu_copy", cat, active},
      {"menu_delete", cat, active},
      {"menu_move", cat, active},
      {"menu_uncomplete", QStringLiteral("virtual:completed"), done},
      {"menu_restore", QStringLiteral("virtual:deleted"), gone},
      {"menu_purge", QStringLiteral("virtual:deleted"), gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    page->sidebar()->selectEntry(c.view);
    settle();
    const app::db::Task before = taskTitled(c.title);
    const std::size_t count = state->tasks().size();
    int row = -1;
    ASSERT_TRUE(testutil::waitUntil([&] { return (row = list->model()->rowOfTask(before.id)) >= 0; }))
        << "the task is listed";
    const QRect r = list->listView()->visualRect(list->model()->index(row));
    // A new console is made for each case before the menu opens, so the text found below comes
    // from this action and not from an earlier one.
    testutil::DebugConsole console;
    list->showTaskMenu(before.id, list->listView()->viewport()->mapTo(page.get(), r.center()), true);
    settle();
    const QString name = QString::fromLatin1(c.row);
    // The priorities are in a second menu, so its opener is triggered first; the wanted row exists
    // only after that.
    if (name.startsWith(QLatin1String("priority_"))) {
      app::widgets::MenuRow* opener = nullptr;
      ASSERT_TRUE(testutil::waitUntil([&] {
        return (opener = testutil::shownChild<app::widgets::MenuRow>(page.get(), QStringLiteral("menu_priority"))) != nullptr;
      })) << "the task menu opens";
      emit opener->clicked();
      settle();
    }
    app::widgets::MenuRow* entry = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (entry = testutil::shownChild<app::widgets::MenuRow>(page.get(), name)) != nullptr; }))
        << "the menu shows its row";
    emit entry->clicked();
    // Moving writes nothing until a target is chosen. The answer is therefore given through the
    // dialog's signal, and the write that follows is the one refused.
    if (name == QLatin1String("menu_move")) {
      app::widgets::MoveToDialog* dialog = nullptr;
      ASSERT_TRUE(testutil::waitUntil(
          [&] { return (dialog = testutil::shownChild<app::widgets::MoveToDialog>(page->window())) != nullptr; }));
      emit dialog->done(
          app::widgets::MoveTarget::ungrouped(QStringLiteral("sys_default")));
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return console.text().contains(QStringLiteral("[菜单动作] 异常: ")); }));
    const QString said = console.text();
    EXPECT_TRUE(said.contains(QStringLiteral("refused by test"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("\n#0 "))) << "a stack trace follows: " << said.toStdString();
    EXPECT_TRUE(testutil::waitUntil([&] { return page->popups().isEmpty(); })) << "the menu closes";
    settle();
    EXPECT_EQ(state->tasks().size(), count);
    const auto after = await(dao->getTask(before.id));
    ASSERT_TRUE(after.has_value());
    // The whole row is compared, its times included, so an action that changed a part of it before
    // failing would show here.
    EXPECT_EQ(*after, before);
    // A move that succeeds takes the selection along to the target category, so a selection that
    // has stayed shows that the page did not go on after the failure.
    if (name == QLatin1String("menu_move")) EXPECT_EQ(state->selectedCategory(), cat) << "the selection stays";
  }
}

// The detail pane beside the list and the full editor over it, as the start-up wires them.
class DetailPaneRig : public PageRig {
 protected:
  app::alarm::editing::TaskEditor::Services editorServices() {
    app::alarm::editing::TaskEditor::Services es;
    es.dao = dao;
    return es;
  }
  void openWithCompactEditor() {
    openPage(nullptr, [&](AlarmPageServices& s) {
      // The factory runs long after this function has returned, each time a task is shown. It
      // captures `this` and builds the services anew, so it uses the DAO the rig holds at that
      // moment.
      s.compactEditor = [this](const app::db::Task& task, QWidget* parent) -> QWidget* {
        compact = new app::alarm::editing::TaskEditor(editorServices(), {.task = task}, /*compact=*/true, parent);
        return compact;
      };
      // "编辑" of a task: its full editor over the stored row.
      s.openEditor = [this](const std::optional<QString>& taskId, const EditorPrefill&) {
        // A request without an id is for a new task and is ignored here.
        if (taskId) openFullEditor(*taskId);
      };
    });
    page->window()->activateWindow();
  }
  app::alarm::editing::TaskEditor* openFullEditor(const QString& taskId) {
    // The editor starts from the row as stored now, not from the copy in the state, which can lag
    // behind a write that has just ended.
    const auto row = await(dao->getTask(taskId));
    EXPECT_TRUE(row.has_value());
    auto* full = new app::alarm::editing::TaskEditor(editorServices(), {.task = row}, /*compact=*/false, page.get());
    full->setObjectName(QStringLiteral("taskEditorFull"));  // named as the start-up names it
    // Closing goes through the page: the editor merely asks, and the page takes it off and brings
    // the list and the pane back. Both save and cancel end this way in the tests below.
    QObject::connect(full, &app::alarm::editing::TaskEditor::closeRequested, page.get(),
                     [this] { page->setEditorWidget(nullptr); });
    page->setEditorWidget(full);
    return full;
  }
  // The plain text an editor's detail shows once it is loaded; empty before.
  static QString shownDetail(app::alarm::editing::TaskEditor* e) {
    // A null editor is accepted because `compact` is null until the first task is shown and again
    // after the pane drops it. An empty answer can mean not loaded or no text, so callers wait for
    // a certain text.
    if (!e || !e->detailFrame() || e->detailFrame()->editor()->isLoading()) return QString();
    return e->detailFrame()->editor()->toPlainText().trimmed();
  }
  // Types at the end of the detail's first line.
  static void typeAtEnd(app::alarm::editing::TaskEditor* e, const QString& text) {
    auto* body = e->detailFrame()->editor();
    body->setFocus();
    // The caret goes to the end of the first block, before its line break, so the typed text joins
    // the first line: "详情H" and "二" become "详情H二".
    QTextCursor caret(body->document()->firstBlock());
    caret.movePosition(QTextCursor::EndOfBlock);
    body->setTextCursor(caret);
    testutil::typeChars(body, text);
  }
  // The stored detail once every save under way has ended.
  std::optional<QString> storedDetailOnceWritten(const QString& taskId) {
    // The flag is shared with the callback and not a local taken by reference: if the wait gives
    // up first, a late callback still writes to memory that exists. Reading the detail before the
    // saves have ended could return the old text.
    auto ended = std::make_shared<bool>(false);
    vorlenta::futures::whenDone(app::PendingSaves::flushAll(10000), [ended](QFuture<void>) { *ended = true; });
    EXPECT_TRUE(testutil::waitUntil([ended] { return *ended; }, 30000));
    return await(dao->getDetail(taskId));
  }

  QPointer<app::alarm::editing::TaskEditor> compact;
};

// "保存" in the full editor shows in the pane beside the list at once; a click into the
// pane and then on the list writes nothing, so the saved detail stays.
TEST_F(DetailPaneRig, PaneFollowsAFullSaveAndAClickWritesNothing) {
  const QString cat = seed();
  const app::db::Task t = addTask(QStringLiteral("有详情的任务"), cat);
  // In the raw string the \n stays as two characters, which is the line break's escape inside the
  // JSON text and not a break in the source string.
  await(dao->saveDetail(t.id, QStringLiteral(R"([{"insert":"详情H\n"}])"), QStringLiteral("[]")));
  openWithCompactEditor();
  page->sidebar()->selectEntry(cat);
  state->setSelectedTask(t.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return shownDetail(compact) == QStringLiteral("详情H"); }));

  auto* full = openFullEditor(t.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return shownDetail(full) == QStringLiteral("详情H"); }));
  typeAtEnd(full, QStringLiteral("二"));
  full->save();
  ASSERT_TRUE(testutil::waitUntil([&] { return page->editorWidget() == nullptr; }));
  // The pane must pick up the saved text by itself: nothing selects the task again between the
  // save and this wait.
  EXPECT_TRUE(testutil::waitUntil([&] { return shownDetail(compact) == QStringLiteral("详情H二"); }))
      << "the pane shows the saved detail: " << shownDetail(compact).toStdString();

  // A click into the pane's detail, then one on another row of the list.
  auto* body = compact->detailFrame()->editor();
  // This gives the pane's detail the focus without typing. The click on the list then takes it
  // away, the moment at which an editor with an outdated text could write it back over the saved
  // one.
  QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, QPoint(12, 12));
  settle();
  QString otherId;
  for (const auto& row : state->tasks())
    if (row.title == QStringLiteral("写周报")) otherId = row.id;
  ASSERT_TRUE(testutil::waitUntil([&] { return page->taskList()->model()->rowOfTask(otherId) >= 0; }))
      << "the other task is listed";
  const QRect r = page->taskList()->listView()->visualRect(
      page->taskList()->model()->index(page->taskList()->model()->rowOfTask(otherId)));
  QTest::mouseClick(page->taskList()->listView()->viewport(), Qt::LeftButton, {}, r.center());
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedTask() == otherId; }));
  // Coming back shows the task anew, so the pane now displays what was stored and not what it
  // happened to keep. The stored detail itself is read last, once all saves have ended.
  state->setSelectedTask(t.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return !shownDetail(compact).isEmpty(); }));
  EXPECT_EQ(shownDetail(compact), QStringLiteral("详情H二"));
  const std::optional<QString> stored = storedDetailOnceWritten(t.id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->contains(QStringLiteral("详情H二"))) << stored->toStdString();
}

// The full editor takes the place of the list and the detail pane and paints all of it:
// the line between those two does not show through the editor's form, in either theme.
TEST_F(DetailPaneRig, TheLineBetweenListAndDetailDoesNotShowThroughTheFullEditor) {
  const QString cat = seed();
  const app::db::Task t = addTask(QStringLiteral("有详情的任务"), cat);
  openWithCompactEditor();
  page->sidebar()->selectEntry(cat);
  state->setSelectedTask(t.id);
  auto* full = openFullEditor(t.id);
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return full->isVisible() && full->detailFrame() && !full->detailFrame()->editor()->isLoading(); }));
  // Where the line lies beside the list, in the page's pixels.
  const int lineX = page->taskList()->mapTo(page.get(), QPoint(page->taskList()->width(), 0)).x();
  // The column must lie inside the editor with a neighbour on each side. Outside it, the search
  // for the line would look at pixels the editor does not paint and could find nothing for the
  // wrong reason.
  ASSERT_GT(lineX, full->x());
  ASSERT_LT(lineX + 1, full->x() + full->width());
  // Rows where the line's column is the theme's (translucent) hairline laid over what is
  // beside it.
  const auto lineRows = [&](const QImage& image, const QColor& hairline) {
    // Up to 2 steps of difference per channel count as equal, which absorbs the rounding of the
    // blend.
    const auto near = [](const QColor& a, const QColor& b) {
      return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
             std::abs(a.blue() - b.blue()) <= 2;
    };
    // The usual blend of a translucent colour: the hairline's share is its alpha, the rest is the
    // colour below. A black line of alpha 0.1 over white gives 0 * 0.1 + 1 * 0.9 = 0.9, a light
    // grey.
    const auto over = [&](const QColor& below) {
      const double a = hairline.alphaF();
      return QColor::fromRgbF(hairline.redF() * a + below.redF() * (1 - a), hairline.greenF() * a + below.greenF() * (1 - a),
                              hairline.blueF() * a + below.blueF() * (1 - a));
    };
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
      const QColor left = image.pixelColor(lineX - 1, y), at = image.pixelColor(lineX, y),
                   right = image.pixelColor(lineX + 1, y);
      // A row counts when its middle pixel differs from both neighbours and equals the hairline
      // laid over one of them. Text or borders of the form that happen to cross the column rarely
      // meet both conditions.
      rows += !near(at, left) && !near(at, right) && (near(at, over(left)) || near(at, over(right))) ? 1 : 0;
    }
    return rows;
  };
  for (const auto b : {app::widgets::Brightness::light, app::widgets::Brightness::dark}) {
    const bool dark = b == app::widgets::Brightness::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    app::widgets::setThemeBrightness(page.get(), b);
    // The editor has its own view of the theme, which follows the page's. Waiting for it keeps a
    // picture from being judged while the editor is still in the other theme.
    ASSERT_TRUE(testutil::waitUntil([&] { return app::widgets::themeOf(full).brightness == b; }));
    const QColor hairline = app::widgets::themeOf(page.get()).palette.hairline;
    int rows = -1;
    EXPECT_TRUE(testutil::waitUntil([&] { return (rows = lineRows(page->grab().toImage(), hairline)) == 0; }))
        << rows << " rows of the line show through the editor";
    testutil::saveScreenshot(QStringLiteral("alarm_page_full_editor_%1").arg(dark ? "dark" : "light"), *page);
  }
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::light);
  // Closed, the line is back between the list and the pane.
  page->setEditorWidget(nullptr);
  QImage shown;
  EXPECT_TRUE(testutil::waitUntil([&] {
    // With the editor closed, the same count must find the line over more than half of the page's
    // height. This shows that the method does recognise the line, so the zero rows above mean that
    // it was covered.
    return lineRows(shown = page->grab().toImage(), app::widgets::themeOf(page.get()).palette.hairline) > page->height() / 2;
  })) << "the line is " << shown.pixelColor(lineX, page->height() / 2).name().toStdString() << " between "
      << shown.pixelColor(lineX - 1, page->height() / 2).name().toStdString() << " and "
      << shown.pixelColor(lineX + 1, page->height() / 2).name().toStdString() << ", the hairline "
      << app::widgets::themeOf(page.get()).palette.hairline.name(QColor::HexArgb).toStdString();
}

// "编辑" from the task menu right after typing in the pane: the pane's pending edit is
// written first, so the full editor opens with it and a save there keeps it.
TEST_F(DetailPaneRig, EditFromTheTaskMenuKeepsThePanesLastTyping) {
  const QString cat = seed();
  const app::db::Task t = addTask(QStringLiteral("刚打完字的任务"), cat);
  await(dao->saveDetail(t.id, QStringLiteral(R"([{"insert":"旧正文\n"}])"), QStringLiteral("[]")));
  openWithCompactEditor();
  page->sidebar()->selectEntry(cat);
  state->setSelectedTask(t.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return shownDetail(compact) == QStringLiteral("旧正文"); }));

  typeAtEnd(compact, QStringLiteral("新打的"));
  // The edit must still be waiting to be written at this point. Had the autosave already run,
  // opening the editor would show the text anyway and the order of writing and opening would not
  // be exercised.
  ASSERT_TRUE(compact->session()->detailSavePending());
  TaskListPane* list = page->taskList();
  const QRect r = list->listView()->visualRect(list->model()->index(list->model()->rowOfTask(t.id)));
  list->showTaskMenu(t.id, list->listView()->viewport()->mapTo(page.get(), r.center()), true);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->findChild<app::widgets::MenuRow*>(QStringLiteral("menu_edit")); }));
  // From here on the page has to write the pane's edit before it opens the editor, which loads its
  // text from the database; otherwise it would show "旧正文" and a save would put that back.
  emit page->findChild<app::widgets::MenuRow*>(QStringLiteral("menu_edit"))->clicked();

  ASSERT_TRUE(testutil::waitUntil([&] { return page->editorWidget() != nullptr; }));
  auto* full = qobject_cast<app::alarm::editing::TaskEditor*>(page->editorWidget());
  ASSERT_NE(full, nullptr);
  EXPECT_TRUE(testutil::waitUntil([&] { return shownDetail(full) == QStringLiteral("旧正文新打的"); }))
      << "the full editor shows: " << shownDetail(full).toStdString();
  full->save();
  ASSERT_TRUE(testutil::waitUntil([&] { return page->editorWidget() == nullptr; }));
  const std::optional<QString> stored = storedDetailOnceWritten(t.id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->contains(QStringLiteral("旧正文新打的"))) << stored->toStdString();
}

// "保存" and at once "取消" (the editor closes while its save runs): the detail and the
// new time point are stored, the reminder is due at its time, and the pane shows both.
TEST_F(DetailPaneRig, SaveThenImmediateCloseKeepsTheWholeEdit) {
  const QString cat = seed();
  const app::db::Task t = addTask(QStringLiteral("马上关掉的任务"), cat);
  await(dao->saveDetail(t.id, QStringLiteral(R"([{"insert":"旧正文\n"}])"), QStringLiteral("[]")));
  openWithCompactEditor();
  page->sidebar()->selectEntry(cat);
  state->setSelectedTask(t.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return shownDetail(compact) == QStringLiteral("旧正文"); }));

  auto* full = openFullEditor(t.id);
  // The time points are loaded separately from the detail, and both must be there before the edit
  // begins, since the new point is added to the loaded list.
  ASSERT_TRUE(testutil::waitUntil([&] { return shownDetail(full) == QStringLiteral("旧正文") && full->session()->timePointsLoaded(); }));
  typeAtEnd(full, QStringLiteral("加上的"));
  app::alarm::editing::TimePointResult point;
  // The point carries the session's present rule, because adding a point also takes over the rule
  // it brings; an empty one could change how the task repeats.
  point.rule = full->session()->values().rule;
  point.time = QStringLiteral("10:00");
  ASSERT_TRUE(full->session()->addTimePoint(point, QString()));
  full->save();
  // Cancel comes with no wait in between, so the save has begun but may not have ended when the
  // editor is asked to close. The edit as a whole, detail and time point, must not depend on the
  // editor staying alive.
  full->cancel();
  ASSERT_TRUE(testutil::waitUntil([&] { return page->editorWidget() == nullptr; }));

  const std::optional<QString> stored = storedDetailOnceWritten(t.id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->contains(QStringLiteral("旧正文加上的"))) << stored->toStdString();
  // The detail and the reminders are checked apart because a save cut short could store one
  // without the other.
  const auto reminders = await(dao->run([id = t.id](AlarmStore& s) { return s.remindersOfTask(id); }));
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders.front().time, QStringLiteral("10:00"));
  // The scheduler's own source is asked as well: a stored row is not enough, the task must also be
  // due at that minute.
  DaoSchedulerSource source(dao);
  const auto due = await(source.dueReminders(alarm_test::localSec("2026-03-05 10:00")));
  EXPECT_TRUE(std::any_of(due.begin(), due.end(), [&](const auto& r) { return r.taskId == t.id; }))
      << "the reminder fires at 10:00";
  // The pane is checked last for the same edit, through its own session: the new text and exactly
  // one time point.
  EXPECT_TRUE(testutil::waitUntil([&] {
    return shownDetail(compact) == QStringLiteral("旧正文加上的") && compact->session()->timePoints().size() == 1;
  })) << "the pane shows the edit";
}

}  // namespace
