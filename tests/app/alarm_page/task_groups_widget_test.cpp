// The task list's groups when another write (a pull from another device) deletes a group
// while the user works with it: the group-delete dialog follows the stored groups, the
// task menu's move does not land in a deleted group, and the "未分组" block's move takes
// every task the block lists, also those whose group is gone.
#include "app/modules/alarm/page/category_sidebar.h"
#include "app/modules/alarm/page/task_list_pane.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/dialogs/move_to_dialog.h"
#include "app/widgets/popup/menu_row.h"
#include "page_rig.h"
#include "support/debug_console.h"
#include "support/shown_widget.h"

#include <QAbstractButton>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using namespace app::alarm;
using alarm_test::await;
using page_test::PageRig;

class TaskGroupsRig : public PageRig {
 protected:
  app::db::TaskGroup groupNamed(const QString& name) {
    for (const auto& g : page->data().groups()) {
      if (g.name == name) return g;
    }
    ADD_FAILURE() << "no group " << name.toStdString();
    return {};
  }
  app::db::Task taskTitled(const QString& title) {
    for (const auto& t : state->tasks()) {
      if (t.title == title) return t;
    }
    ADD_FAILURE() << "no task " << title.toStdString();
    return {};
  }
  // Live tasks whose group id names a group that is deleted or missing.
  int64_t tasksInDeadGroups() {
    return db->runSync([](app::db::Executor& x) {
      return x
          .selectValue<int64_t>(QStringLiteral(
              "SELECT count(*) FROM tasks t WHERE t.deleted_at IS NULL AND t.group_id IS NOT NULL AND NOT EXISTS"
              " (SELECT 1 FROM \"groups\" g WHERE g.id = t.group_id AND g.deleted_at IS NULL)"))
          .value_or(-1);
    });
  }
  // Marks a group deleted without touching its tasks, as a pull of another device's
  // deletion does.
  void deleteAsAPullDoes(const QString& groupId) {
    db->runSync([groupId](app::db::Executor& x) {
      x.execute(QStringLiteral("UPDATE \"groups\" SET deleted_at = 1, updated_at = 1, sync_state = 0 WHERE id = ?"),
                {groupId});
    });
  }
  app::widgets::GroupDeleteDialog* deleteDialog() {
    for (auto* d : page->window()->findChildren<app::widgets::GroupDeleteDialog*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  static QString boxText(app::widgets::GroupDeleteDialog* d) {
    return static_cast<QAbstractButton*>(d->targetBox())->text();
  }
};

TEST_F(TaskGroupsRig, DeleteDialogTargetDeletedMeanwhileUngroupsTheTasks) {
  const QString cat = seed();
  const QString c = await(dao->addGroup(cat, QStringLiteral("项目C"))).id;
  openPage();
  page->sidebar()->selectEntry(cat);
  settle();
  const app::db::TaskGroup a = groupNamed(QStringLiteral("项目A"));
  page->taskList()->deleteGroup(a);
  app::widgets::GroupDeleteDialog* card = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (card = deleteDialog()) != nullptr; }));
  card->setTarget(c);
  EXPECT_EQ(boxText(card), QStringLiteral("项目C"));

  // Another device deletes the chosen target while the dialog is open: the box falls
  // back to what confirming will do.
  await(dao->deleteGroup(c, false, std::nullopt));
  EXPECT_SOON_EQ(boxText(card), QStringLiteral("未分组"));
  EXPECT_EQ(card->targetName(), QStringLiteral("未分组"));

  card->findChild<QAbstractButton*>(QStringLiteral("confirmOk"))->click();
  ASSERT_TRUE(testutil::waitUntil([&] {
    const auto g = await(dao->getGroup(a.id));
    return g && g->deletedAt.has_value();
  }));
  for (const QString& title : {QStringLiteral("写周报"), QStringLiteral("评审设计稿")}) {
    SCOPED_TRACE(title.toStdString());
    const auto t = await(dao->getTask(taskTitled(title).id));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->groupId, std::nullopt);
    EXPECT_EQ(t->categoryId, cat);
    EXPECT_FALSE(t->deletedAt.has_value());
  }
  EXPECT_EQ(tasksInDeadGroups(), 0);
}

TEST_F(TaskGroupsRig, TaskMenuMoveToAGroupDeletedMeanwhileLeavesTheTask) {
  const QString cat = seed();
  openPage();
  page->sidebar()->selectEntry(cat);
  TaskListPane* list = page->taskList();
  const app::db::Task before = taskTitled(QStringLiteral("没有提醒的任务"));
  const QString target = groupNamed(QStringLiteral("项目A")).id;
  int row = -1;
  ASSERT_TRUE(testutil::waitUntil([&] { return (row = list->model()->rowOfTask(before.id)) >= 0; }))
      << "the category's tasks are listed";
  const QRect r = list->listView()->visualRect(list->model()->index(row));
  list->showTaskMenu(before.id, list->listView()->viewport()->mapTo(page.get(), r.center()), true);
  app::widgets::MenuRow* entry = nullptr;
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return (entry = page->findChild<app::widgets::MenuRow*>(QStringLiteral("menu_move"))) != nullptr; }));
  emit entry->clicked();
  app::widgets::MoveToDialog* dialog = nullptr;
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return (dialog = testutil::shownChild<app::widgets::MoveToDialog>(page->window())) != nullptr; }));

  await(dao->deleteGroup(target, false, std::nullopt));
  const auto stamped = await(dao->getTask(before.id));
  emit dialog->done(app::widgets::MoveTarget::group(target));
  EXPECT_SOON(page->popups().isEmpty());
  settle();
  EXPECT_EQ(await(dao->getTask(before.id)), stamped) << "the task stays where it was";
  EXPECT_EQ(tasksInDeadGroups(), 0);
}

TEST_F(TaskGroupsRig, UngroupedBlockCountsAndMovesTheTasksOfAGoneGroup) {
  const QString cat = seed();
  QString a;
  for (const auto& g : await(dao->run([cat](AlarmStore& s) { return s.groupsOfCategory(cat); }))) {
    if (g.name == QStringLiteral("项目A")) a = g.id;
  }
  ASSERT_FALSE(a.isEmpty());
  deleteAsAPullDoes(a);
  openPage();
  page->sidebar()->selectEntry(cat);
  settle();
  TaskListPane* list = page->taskList();
  const QString live = groupNamed(QString(500, QChar(u'长'))).id;
  // The tasks of the gone group are listed under "未分组".
  EXPECT_SOON(list->model()->rowOfTask(taskTitled(QStringLiteral("写周报")).id) >= 0);

  list->moveUngroupedTasks(cat);
  app::widgets::MoveToDialog* dialog = nullptr;
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return (dialog = testutil::shownChild<app::widgets::MoveToDialog>(page->window())) != nullptr; }));
  QStringList subjects;
  for (auto* label : dialog->findChildren<app::widgets::ElidedLabel*>()) subjects << label->text();
  // Five without a group (every status) and the two of the gone group.
  EXPECT_TRUE(subjects.contains(QStringLiteral("未分组（7 个）"))) << subjects.join(QLatin1Char('|')).toStdString();

  emit dialog->done(app::widgets::MoveTarget::ungrouped(QStringLiteral("sys_default")));
  ASSERT_TRUE(testutil::waitUntil([&] {
    for (const auto& t : state->tasks()) {
      if (t.categoryId == cat && t.groupId != live) return false;
    }
    return true;
  })) << "only the task of the live group stays";
  for (const QString& title : {QStringLiteral("写周报"), QStringLiteral("评审设计稿")}) {
    const app::db::Task t = taskTitled(title);
    EXPECT_EQ(t.categoryId, QStringLiteral("sys_default")) << title.toStdString();
    EXPECT_EQ(t.groupId, std::nullopt) << title.toStdString();
  }
  EXPECT_EQ(tasksInDeadGroups(), 0);
}

// A group, the "未分组" block or a task (through its menu) moved to a category that another
// device deleted while the move dialog was open: nothing moves (the tasks would be in no
// view) and the user is told with the centred toast; the refusal is logged as one plain
// line, not as a fault with its stack.
TEST_F(TaskGroupsRig, MovesIntoACategoryDeletedMeanwhileMoveNothingAndSaySo) {
  const QString cat = seed();
  openPage();
  page->sidebar()->selectEntry(cat);
  ASSERT_TRUE(testutil::waitUntil([&] {
    const auto& groups = page->data().groups();
    return state->selectedCategory() == cat && std::any_of(groups.begin(), groups.end(), [](const auto& g) {
             return g.name == QStringLiteral("项目A");
           });
  })) << "the category and its groups are shown";
  TaskListPane* list = page->taskList();
  auto listed = [&](const QString& category) { return page->data().category(category) != nullptr; };
  struct Case {
    const char* name;
    std::function<void()> open;
    bool ungroupedRow;  // the dialog offers the target's "未分组" row, not the category
  };
  const Case cases[] = {
      {"a group", [&] { list->moveGroupToCategory(groupNamed(QStringLiteral("项目A"))); }, false},
      {"the 未分组 block", [&] { list->moveUngroupedTasks(cat); }, true},
      {"a task through its menu",
       [&] {
         const QString id = taskTitled(QStringLiteral("没有提醒的任务")).id;
         int row = -1;
         ASSERT_TRUE(testutil::waitUntil([&] { return (row = list->model()->rowOfTask(id)) >= 0; }));
         const QRect r = list->listView()->visualRect(list->model()->index(row));
         list->showTaskMenu(id, list->listView()->viewport()->mapTo(page.get(), r.center()), true);
         app::widgets::MenuRow* entry = nullptr;
         ASSERT_TRUE(testutil::waitUntil(
             [&] { return (entry = page->findChild<app::widgets::MenuRow*>(QStringLiteral("menu_move"))) != nullptr; }));
         emit entry->clicked();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString target = await(dao->addCategory(QString::fromUtf8(c.name))).id;
    ASSERT_TRUE(testutil::waitUntil([&] { return listed(target); })) << "the dialog offers the new category";
    testutil::DebugConsole console;
    const bool fromMenu = QString::fromUtf8(c.name).startsWith(QLatin1String("a task"));
    c.open();
    app::widgets::MoveToDialog* dialog = nullptr;
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return (dialog = testutil::shownChild<app::widgets::MoveToDialog>(page->window())) != nullptr; }));
    db->runSync([target](app::db::Executor& x) {
      x.execute(QStringLiteral("UPDATE categories SET deleted_at = 1, updated_at = 1, sync_state = 0 WHERE id = ?"),
                {target});
    });
    const auto tasks = await(dao->run([](AlarmStore& s) { return s.liveTasks(); }));
    const auto groups = await(dao->run([](AlarmStore& s) { return s.allLiveGroups(); }));
    emit dialog->done(c.ungroupedRow ? app::widgets::MoveTarget::ungrouped(target)
                                     : app::widgets::MoveTarget::category(target));
    EXPECT_TRUE(testutil::waitUntil([&] {
      for (QWidget* w : page->window()->findChildren<QWidget*>()) {
        if (w->isVisible() && w->accessibleName() == QStringLiteral("分类不存在")) return true;
      }
      return false;
    })) << "the user is told";
    // The toast follows the refused write: the rows are as they were.
    EXPECT_EQ(await(dao->run([](AlarmStore& s) { return s.liveTasks(); })), tasks);
    EXPECT_EQ(await(dao->run([](AlarmStore& s) { return s.allLiveGroups(); })), groups);
    EXPECT_EQ(state->selectedCategory(), cat) << "the selection stays";
    if (fromMenu) {
      EXPECT_TRUE(testutil::waitUntil(
          [&] { return console.text().contains(QStringLiteral("[菜单动作] 未写入: 分类不存在")); }))
          << console.text().toStdString();
    }
    EXPECT_FALSE(console.text().contains(QStringLiteral("\n#0 "))) << "no stack: " << console.text().toStdString();
    EXPECT_SOON(page->popups().isEmpty());
  }
}

}  // namespace
