// Quick add's chips on the reminders page: the date picker and the reminder it gives,
// the icon, shutdown and program chips, what a change of selection resets, and the
// prefill of the full editor; with screenshots of the row and its pickers.
#include "app/modules/alarm/editing/quick_date_picker.h"
#include "app/modules/alarm/page/category_sidebar.h"
#include "app/modules/alarm/page/page_menus.h"
#include "app/modules/alarm/page/task_list_pane.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "page_rig.h"
#include "app/core/foundation/pending_saves.h"
#include "common/futures.h"
#include "support/screenshot.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QPromise>

using namespace app::alarm;
using alarm_test::await;

namespace {

using page_test::PageRig;

class QuickAddRig : public PageRig {
 protected:
  TaskListPane* list() { return page->taskList(); }
  QPushButton* chip(const char* name) { return list()->findChild<QPushButton*>(QString::fromLatin1(name)); }
  // The chip as a user sees it: a rebuilt bar shows its new chips a turn later, and the
  // old ones wait hidden for their deletion.
  QPushButton* shownChip(const char* name) {
    QPushButton* c = nullptr;
    testutil::waitUntil([&] {
      for (QPushButton* b : list()->findChildren<QPushButton*>(QString::fromLatin1(name)))
        if (b->isVisible()) c = b;
      return c != nullptr;
    });
    return c;
  }
  void tap(const char* name) {
    QPushButton* c = shownChip(name);
    ASSERT_NE(c, nullptr) << name << " is not shown";
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(10, c->height() / 2));
    settle();
  }
  // The close mark at the right end of a chip.
  void clear(const char* name) {
    QPushButton* c = shownChip(name);
    ASSERT_NE(c, nullptr) << name << " is not shown";
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(c->width() - 13, c->height() / 2));
    settle();
  }
  // A row of the open menu whose text starts with `text`; waits for the menu to close.
  void pickRow(const QString& text) {
    QPointer<QAbstractButton> row;
    const bool shown = testutil::waitUntil([&] {
      for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
        if (b->isVisible() && b->text().startsWith(text) && b->inherits("app::widgets::MenuRow")) row = b;
      }
      return row != nullptr;
    });
    if (!shown) {
      ADD_FAILURE() << "no menu row " << text.toStdString();
      return;
    }
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(testutil::waitUntil([&] { return !row || !row->isVisible(); })) << "the menu closes";
    settle();
  }
  size_t taskCount() { return state->tasks().size(); }
  std::vector<app::db::Reminder> remindersOf(const QString& taskId) {
    std::vector<app::db::Reminder> out;
    for (const auto& r : await(dao->getAllReminders())) {
      if (r.taskId == taskId) out.push_back(r);
    }
    return out;
  }
  app::db::Task submit(const QString& text) {
    const size_t before = taskCount();
    const std::optional<QString> selectedBefore = state->selectedTask();
    if (!list()->quickAddField()->isHidden()) list()->quickAddField()->setText(text);
    list()->quickAdd();
    // The row may come with the list's reload a step before the add's answer selects it.
    EXPECT_TRUE(testutil::waitUntil([&] {
      return taskCount() == before + 1 && state->selectedTask() && state->selectedTask() != selectedBefore;
    })) << "the added task is listed and selected";
    settle();
    return *await(dao->getTask(*state->selectedTask()));
  }
  // Picks a date with a time in the date chip's picker, as the user does; answers the day.
  QDate pickDateWithTime(const QString& time, int advance) {
    tap("dateChip");
    editing::QuickDatePicker* picker = nullptr;
    testutil::waitUntil([&] {
      return (picker = page->findChild<editing::QuickDatePicker*>(QStringLiteral("quickDatePicker"))) != nullptr;
    });
    if (!picker) {
      ADD_FAILURE() << "the date chip opens the quick date picker";
      return {};
    }
    picker->state().time_ = time;
    picker->state().advance_ = advance;
    picker->rebuild();
    QPushButton* ok = nullptr;
    for (QPushButton* b : picker->findChildren<QPushButton*>()) {
      if (b->text() == QStringLiteral("确定")) ok = b;
    }
    if (!ok) {
      ADD_FAILURE() << "no 确定";
      return {};
    }
    const QDate day = picker->state().date_.date();
    QTest::mouseClick(ok, Qt::LeftButton);
    settle();
    return day;
  }
  bool toastShown(const QString& text) {
    for (QWidget* w : page->window()->findChildren<QWidget*>()) {
      if (w->isVisible() && w->accessibleName() == text) return true;
    }
    return false;
  }
};

TEST_F(QuickAddRig, DatePickedInThePickerGivesTheChipLabelTheRuleAndOneReminder) {
  openPage();
  tap("dateChip");
  editing::QuickDatePicker* picker = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    return (picker = page->findChild<editing::QuickDatePicker*>(QStringLiteral("quickDatePicker"))) != nullptr;
  })) << "the date chip opens the quick date picker";
  testutil::saveScreenshot(QStringLiteral("alarm_page_quick_date_picker"), *page);
  // A time two hours from now, picked as the user does in the time list.
  picker->state().time_ = QTime::currentTime().addSecs(7200).toString(QStringLiteral("HH:mm"));
  picker->state().advance_ = 5;
  picker->rebuild();
  QPushButton* ok = nullptr;
  for (QPushButton* b : picker->findChildren<QPushButton*>()) {
    if (b->text() == QStringLiteral("确定")) ok = b;
  }
  ASSERT_NE(ok, nullptr);
  const QString time = picker->state().time_;
  const QDate day = picker->state().date_.date();
  QTest::mouseClick(ok, Qt::LeftButton);
  settle();
  EXPECT_SOON_GONE(page->findChild<editing::QuickDatePicker*>(QStringLiteral("quickDatePicker")) == nullptr);
  ASSERT_TRUE(testutil::waitUntil([&] { return list()->quickChoices().date.has_value(); })) << "the date is chosen";
  EXPECT_SOON_EQ(chip("dateChip")->text(), quickDateLabel(*list()->quickChoices().date, clock.nowLocal().date()));
  EXPECT_SOON(chip("dateChip")->text().endsWith(QLatin1Char(' ') + time)) << chip("dateChip")->text().toStdString();

  const app::db::Task t = submit(QStringLiteral("测试提醒"));
  EXPECT_EQ(t.title, QStringLiteral("测试提醒"));
  EXPECT_EQ(t.repeatType, 0);
  EXPECT_EQ(t.repeatConfig, QStringLiteral(R"({"date":"%1"})").arg(day.toString(Qt::ISODate)));
  std::vector<app::db::Reminder> reminders;
  ASSERT_TRUE(testutil::waitUntil([&] {
    reminders = remindersOf(t.id);
    return !reminders.empty();
  }));
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders[0].time, time);
  EXPECT_EQ(reminders[0].advance, 5);
  ASSERT_TRUE(testutil::waitUntil([&] {
    const auto r = remindersOf(t.id);
    return !r.empty() && r[0].nextFireAt.has_value();
  })) << "the reminder's next fire is computed";
  // The choice stays for the next task; its close mark takes it away.
  EXPECT_TRUE(list()->quickChoices().date.has_value());
  testutil::saveScreenshot(QStringLiteral("alarm_page_quick_add_dated"), *page);
  clear("dateChip");
  EXPECT_SOON(!list()->quickChoices().date.has_value());
  EXPECT_SOON_EQ(chip("dateChip")->text(), QStringLiteral("日期"));
  const app::db::Task plain = submit(QStringLiteral("没有日期"));
  EXPECT_EQ(plain.repeatConfig, QStringLiteral("{}"));
  EXPECT_TRUE(remindersOf(plain.id).empty());
}

// Enter, then the page is left before the task write answers: the bar is gone, and the
// task still gets its reminder with its next fire.
TEST_F(QuickAddRig, ReminderIsWrittenWhenTheBarGoesAwayBeforeTheTaskIsAdded) {
  openPage();
  ASSERT_FALSE(pickDateWithTime(QStringLiteral("21:30"), 5).isNull());
  ASSERT_TRUE(testutil::waitUntil([&] { return list()->quickChoices().date.has_value(); })) << "the date is chosen";
  const QString title = QStringLiteral("离开前回车的任务");
  list()->quickAddField()->setText(title);
  list()->quickAdd();
  page.reset();  // before the event loop hands over the answer of addTask
  std::optional<app::db::Task> added;
  std::vector<app::db::Reminder> reminders;
  ASSERT_TRUE(testutil::waitUntil([&] {
    for (const auto& t : state->tasks()) {
      if (t.title == title) added = t;
    }
    if (!added) return false;
    reminders = remindersOf(added->id);
    return !reminders.empty() && reminders[0].nextFireAt.has_value();
  })) << "the reminder and its next fire are written";
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders[0].time, QStringLiteral("21:30"));
  EXPECT_EQ(reminders[0].advance, 5);
}

// Enter, then the quit at once: the quit waits for the task and its reminder, which are
// one write (never a task without the reminder it was typed with).
TEST_F(QuickAddRig, QuitRightAfterEnterKeepsTheTaskWithItsReminder) {
  openPage();
  ASSERT_FALSE(pickDateWithTime(QStringLiteral("21:30"), 0).isNull());
  ASSERT_TRUE(testutil::waitUntil([&] { return list()->quickChoices().date.has_value(); })) << "the date is chosen";
  const QString title = QStringLiteral("回车就退出");
  list()->quickAddField()->setText(title);
  list()->quickAdd();
  // What the database holds where the quit closes it: the tasks of that title and their reminders.
  QFuture<std::pair<int, int>> read;
  bool ended = false;
  vorlenta::futures::whenDone(app::PendingSaves::flushAll(10000), [&](QFuture<void>) {
    read = dao->run([title](AlarmStore& s) {
      std::pair<int, int> n{0, 0};
      for (const auto& t : s.liveTasks()) {
        if (t.title != title) continue;
        ++n.first;
        n.second += int(s.remindersOfTask(t.id).size());
      }
      return n;
    });
    ended = true;
  });
  ASSERT_TRUE(testutil::waitUntil([&] { return ended; }, 30000));
  EXPECT_EQ(await(read), (std::pair<int, int>{1, 1}));
}

TEST_F(QuickAddRig, IconChipTakesThePickersAnswer) {
  struct Case {
    const char* name;
    std::optional<app::widgets::EmojiPick> answer;
    std::optional<QString> iconAfter;
  };
  const app::widgets::EmojiPick pick{QStringLiteral("🎯"), false};
  const app::widgets::EmojiPick cleared{std::nullopt, true};
  const app::widgets::EmojiPick empty{std::nullopt, false};
  const Case cases[] = {
      {"Chosen", pick, QStringLiteral("🎯")},
      {"Dismissed", std::nullopt, QStringLiteral("🎯")},
      {"NoEmojiNoClear", empty, QStringLiteral("🎯")},
      {"Cleared", cleared, std::nullopt},
  };
  std::optional<app::widgets::EmojiPick> next;
  QString anchor;
  openPage(nullptr, [&](AlarmPageServices& s) {
    s.pickEmoji = [&](QWidget* a) {
      anchor = a ? a->objectName() : QString();
      return QtFuture::makeReadyFuture(next);
    };
  });
  for (const Case& c : cases) {
    next = c.answer;
    tap("iconChip");
    EXPECT_SOON_EQ(anchor, QStringLiteral("iconChip")) << "anchored at the chip";
    EXPECT_SOON_EQ(list()->quickChoices().icon, c.iconAfter) << c.name;
  }
  next = pick;
  tap("iconChip");
  ASSERT_TRUE(testutil::waitUntil([&] { return list()->quickChoices().icon == pick.emoji; }));
  testutil::saveScreenshot(QStringLiteral("alarm_page_quick_add_icon"), *page);
  EXPECT_EQ(submit(QStringLiteral("带图标")).icon, QStringLiteral("🎯"));
}

TEST_F(QuickAddRig, ShutdownChipAndItsActionAcrossSelections) {
  openPage();
  EXPECT_EQ(chip("shutdownChip"), nullptr) << "only in the shutdown category";
  page->sidebar()->selectEntry(QStringLiteral("sys_shutdown"));
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return chip("shutdownChip") != nullptr; })) << "the shutdown chip shows";
  EXPECT_SOON_EQ(chip("shutdownChip")->text(), QStringLiteral("关机"));
  tap("shutdownChip");
  testutil::saveScreenshot(QStringLiteral("alarm_page_quick_add_shutdown_menu"), *page);
  pickRow(QStringLiteral("重启"));
  EXPECT_SOON_EQ(chip("shutdownChip")->text(), QStringLiteral("重启"));
  const app::db::Task t = submit(QStringLiteral("晚上重启"));
  EXPECT_EQ(t.taskType, 2);
  EXPECT_EQ(t.categoryId, QStringLiteral("sys_shutdown"));
  EXPECT_EQ(t.shutdownParams, QStringLiteral(R"({"action":"restart"})"));
  // The action survives a change of category and back; the other choices do not.
  tap("priorityChip");
  pickRow(QStringLiteral("🔴"));
  EXPECT_SOON_EQ(list()->quickChoices().priority, 4);
  page->sidebar()->selectEntry(QStringLiteral("sys_default"));
  settle();
  page->sidebar()->selectEntry(QStringLiteral("sys_shutdown"));
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return chip("shutdownChip") != nullptr; })) << "the shutdown chip shows";
  EXPECT_SOON_EQ(chip("shutdownChip")->text(), QStringLiteral("重启"));
  EXPECT_SOON(!list()->quickChoices().priority.has_value());
  EXPECT_SOON_EQ(chip("priorityChip")->text(), QStringLiteral("优先级"));
}

TEST_F(QuickAddRig, ProgramRowInTheExecCategory) {
  std::optional<QString> chosen;
  openPage(nullptr, [&](AlarmPageServices& s) {
    s.pickProgramFile = [&](QWidget*) { return chosen; };
    s.resolveExecDisplayName = [](const QString& path) {
      return QtFuture::makeReadyFuture(path.endsWith(QStringLiteral("gedit")) ? std::optional<QString>(QStringLiteral("文本编辑器"))
                                                                             : std::nullopt);
    };
  });
  page->sidebar()->selectEntry(QStringLiteral("sys_exec"));
  settle();
  EXPECT_SOON(list()->quickAddField()->isHidden());
  ASSERT_TRUE(testutil::waitUntil([&] { return !list()->quickProgramField()->isHidden(); })) << "the program row shows";
  EXPECT_EQ(list()->quickProgramField()->placeholderText(), QStringLiteral("选择你要执行的程序"));
  // Without a program: the toast, nothing written.
  const size_t before = taskCount();
  list()->quickAdd();
  settle();
  EXPECT_SOON(toastShown(QStringLiteral("请先选择要定时执行的程序")));
  EXPECT_EQ(taskCount(), before);
  // A cancelled dialog changes nothing.
  QTest::mouseClick(list()->findChild<QPushButton*>(QStringLiteral("quickProgramButton")), Qt::LeftButton);
  settle();
  EXPECT_FALSE(list()->quickChoices().programPath.has_value());
  // A program: its display name in the row, the path when it has none.
  chosen = QStringLiteral("/opt/tools/backup");
  QTest::mouseClick(list()->quickProgramField(), Qt::LeftButton, {}, QPoint(200, 10));
  settle();
  EXPECT_SOON_EQ(list()->quickProgramField()->text(), QStringLiteral("/opt/tools/backup"));
  chosen = QStringLiteral("/usr/bin/gedit");
  QTest::mouseClick(list()->findChild<QPushButton*>(QStringLiteral("quickProgramButton")), Qt::LeftButton);
  settle();
  EXPECT_SOON_EQ(list()->quickProgramField()->text(), QStringLiteral("文本编辑器"));
  testutil::saveScreenshot(QStringLiteral("alarm_page_quick_add_exec"), *page);
  const app::db::Task t = submit(QString());
  EXPECT_EQ(t.taskType, 3);
  EXPECT_TRUE(t.title.isEmpty());
  EXPECT_EQ(t.execPath, QStringLiteral("/usr/bin/gedit"));
  EXPECT_EQ(t.execParams, QStringLiteral(R"({"displayName":"文本编辑器","runMode":"normal","args":""})"));
  // The program choice is used once.
  EXPECT_SOON(!list()->quickChoices().programPath.has_value());
  EXPECT_SOON(list()->quickProgramField()->text().isEmpty());
}

TEST_F(QuickAddRig, ExpertModeGetsTheChoicesAndTheMenusLook) {
  std::optional<EditorPrefill> prefill;
  openPage(nullptr, [&](AlarmPageServices& s) {
    s.openEditor = [&](const std::optional<QString>& id, const EditorPrefill& p) {
      EXPECT_FALSE(id.has_value());
      prefill = p;
    };
    s.pickEmoji = [](QWidget*) {
      return QtFuture::makeReadyFuture(std::optional<app::widgets::EmojiPick>(app::widgets::EmojiPick{QStringLiteral("📚"), false}));
    };
  });
  const QString cat = await(dao->addCategory(QStringLiteral("学习计划表"), QStringLiteral("📘"))).id;
  const QString g = await(dao->addGroup(cat, QStringLiteral("英语单词本"))).id;
  settle();
  tap("categoryChip");
  testutil::saveScreenshot(QStringLiteral("alarm_page_quick_add_category_menu"), *page);
  pickRow(QStringLiteral("学习计划表"));
  EXPECT_SOON_EQ(chip("categoryChip")->text(), QStringLiteral("学习计划…"));
  tap("groupChip");
  testutil::saveScreenshot(QStringLiteral("alarm_page_quick_add_group_menu"), *page);
  pickRow(QStringLiteral("英语单词本"));
  EXPECT_SOON_EQ(chip("groupChip")->text(), QStringLiteral("英语单词…"));
  tap("priorityChip");
  testutil::saveScreenshot(QStringLiteral("alarm_page_quick_add_priority_menu"), *page);
  pickRow(QStringLiteral("⚪"));
  EXPECT_SOON_EQ(chip("priorityChip")->text(), QStringLiteral("无")) << "无 is a choice";
  tap("iconChip");
  ASSERT_TRUE(testutil::waitUntil([&] { return list()->quickChoices().icon == std::optional<QString>(QStringLiteral("📚")); }))
      << "the icon is chosen";
  testutil::saveScreenshot(QStringLiteral("alarm_page_quick_add_chips"), *page);
  QTest::mouseClick(list()->findChild<QPushButton*>(QStringLiteral("expertButton")), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return prefill.has_value(); })) << "the full editor is asked for";
  EXPECT_EQ(prefill->categoryId, cat);
  EXPECT_EQ(prefill->groupId, g);
  EXPECT_EQ(prefill->icon, QStringLiteral("📚"));
  EXPECT_EQ(prefill->priority, 0);
  // Choosing the category again clears the group.
  tap("categoryChip");
  pickRow(QStringLiteral("学习计划表"));
  EXPECT_SOON(!list()->quickChoices().groupId.has_value());
  EXPECT_SOON_EQ(chip("groupChip")->text(), QStringLiteral("未分组"));
}

// Pixels of `w` (drawn on its own) within `area` that are close to `c`.
int pixelsNear(QWidget* w, const QRect& area, const QColor& c) {
  const QImage img = w->grab().toImage();
  const qreal dpr = img.devicePixelRatio();
  int n = 0;
  for (int y = int(area.top() * dpr); y <= int(area.bottom() * dpr) && y < img.height(); ++y) {
    for (int x = int(area.left() * dpr); x <= int(area.right() * dpr) && x < img.width(); ++x) {
      const QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 40) ++n;
    }
  }
  return n;
}

// The visible rows of the open menu, top to bottom (dividers included).
QList<QWidget*> openMenuRows(QWidget* page) {
  QList<QWidget*> rows;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (w->isVisible() && (w->inherits("app::widgets::MenuRow") || w->inherits("app::widgets::MenuDivider")))
      rows << w;
  }
  std::sort(rows.begin(), rows.end(), [page](QWidget* a, QWidget* b) {
    return a->mapTo(page, QPoint(0, 0)).y() < b->mapTo(page, QPoint(0, 0)).y();
  });
  return rows;
}

// The category menu draws each category's glyph before its name; the group menu ends
// with "新建分组…" in the primary colour below a divider, which asks for a name and
// creates and chooses the group (a blank name creates nothing).
TEST_F(QuickAddRig, CategoryGlyphsAndTheNewGroupRow) {
  openPage();
  const QString emojiCat = await(dao->addCategory(QStringLiteral("学习计划表"), QStringLiteral("📘"))).id;
  const QString plainCat = await(dao->addCategory(QStringLiteral("没有图标的分类"), std::nullopt)).id;
  await(dao->addGroup(emojiCat, QStringLiteral("英语单词本")));
  settle();
  const auto& theme = app::widgets::themeOf(page.get());

  tap("categoryChip");
  QList<QWidget*> rows;
  ASSERT_TRUE(testutil::waitUntil([&] { return (rows = openMenuRows(page.get())).size() >= 3; }))
      << "the category menu opens: " << rows.size();
  struct Case {
    QString id;
    std::optional<QString> icon;
    QString name;
  };
  const std::optional<QString> defaultIcon = await(dao->getCategory(QStringLiteral("sys_default")))->icon;
  for (const Case& c : {Case{QStringLiteral("sys_default"), defaultIcon, QStringLiteral("默认分类")},
                        Case{emojiCat, QStringLiteral("📘"), QStringLiteral("学习计划表")},
                        Case{plainCat, std::nullopt, QStringLiteral("没有图标的分类")}}) {
    app::widgets::MenuRow* row = nullptr;
    for (QWidget* w : rows) {
      if (auto* r = qobject_cast<app::widgets::MenuRow*>(w); r && r->text() == c.name) row = r;
    }
    ASSERT_NE(row, nullptr) << c.name.toStdString() << ": the row shows the name alone";
    ASSERT_TRUE(row->glyph().has_value()) << c.name.toStdString();
    EXPECT_EQ(row->glyph()->categoryId, c.id);
    EXPECT_EQ(row->glyph()->icon, c.icon);
    EXPECT_EQ(row->glyph()->size, 13);
    const bool svg = app::widgets::CategoryGlyph::isSvgIcon(c.id, c.icon);
    EXPECT_EQ(row->textLeft(), 14 + 17 + 6 + (svg ? 2 : 0)) << c.name.toStdString();
    // Something is drawn where the glyph stands, nothing of the row's plain background.
    const QImage img = row->grab().toImage();
    const QColor bg = img.pixelColor(2, 2);
    EXPECT_GT(14 * 14 - pixelsNear(row, QRect(15, 12, 14, 14), bg), 10) << c.name.toStdString() << ": glyph drawn";
  }
  testutil::saveScreenshot(QStringLiteral("alarm_page_quick_add_category_glyphs"), *page);
  pickRow(QStringLiteral("学习计划表"));
  ASSERT_EQ(list()->quickChoices().groupId, std::nullopt);

  auto openGroupMenu = [&]() -> app::widgets::MenuRow* {
    tap("groupChip");
    if (!testutil::waitUntil([&] { return (rows = openMenuRows(page.get())).size() >= 4; })) return nullptr;
    auto* last = qobject_cast<app::widgets::MenuRow*>(rows.last());
    EXPECT_TRUE(rows[rows.size() - 2]->inherits("app::widgets::MenuDivider")) << "a divider above the last row";
    return last;
  };
  app::widgets::MenuRow* create = openGroupMenu();
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->text(), QStringLiteral("新建分组…"));
  EXPECT_TRUE(create->primaryText());
  // The text area, left of where a check mark goes.
  auto textArea = [](QWidget* r) { return r->rect().adjusted(0, 0, -40, 0); };
  EXPECT_GT(pixelsNear(create, textArea(create), theme.scheme.primary), 15) << "the text is in the primary colour";
  for (QWidget* w : rows) {
    if (auto* r = qobject_cast<app::widgets::MenuRow*>(w); r && r != create)
      EXPECT_EQ(pixelsNear(r, textArea(r), theme.scheme.primary), 0) << r->text().toStdString();
  }
  // The divider draws a line across its middle.
  QWidget* divider = rows[rows.size() - 2];
  const QImage line = divider->grab().toImage();
  const qreal dpr = line.devicePixelRatio();
  const int mid = int(divider->height() / 2 * dpr), x = int(divider->width() / 2 * dpr);
  EXPECT_NE(line.pixelColor(x, mid), line.pixelColor(x, 0));
  testutil::saveScreenshot(QStringLiteral("alarm_page_quick_add_group_menu_new"), *page);

  // A blank name creates nothing; a name is trimmed, stored in the category and chosen.
  std::vector<app::db::TaskGroup> groups;
  const auto watch = dao->watchAllGroups(page.get(), [&](std::vector<app::db::TaskGroup> g) { groups = std::move(g); });
  ASSERT_TRUE(testutil::waitUntil([&] { return groups.size() == 1; }));
  for (const QString& typed : {QStringLiteral("   "), QStringLiteral("  读书会 ")}) {
    if (!create) create = openGroupMenu();
    ASSERT_NE(create, nullptr);
    QTest::mouseClick(create, Qt::LeftButton);
    create = nullptr;
    settle();
    app::widgets::NameInputDialog* dialog = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] {
      for (auto* d : page->window()->findChildren<app::widgets::NameInputDialog*>()) {
        if (d->isVisible()) dialog = d;
      }
      return dialog != nullptr;
    })) << "新建分组… asks for a name";
    dialog->field()->edit()->setText(typed);
    QTest::keyClick(dialog->field()->edit(), Qt::Key_Return);
    settle();
    if (typed.trimmed().isEmpty()) {
      EXPECT_FALSE(list()->quickChoices().groupId.has_value());
      EXPECT_EQ(groups.size(), 1u) << "a blank name makes no group";
    }
  }
  ASSERT_TRUE(testutil::waitUntil([&] { return list()->quickChoices().groupId.has_value() && groups.size() == 2; }));
  const std::optional<app::db::TaskGroup> made = await(dao->getGroup(*list()->quickChoices().groupId));
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->name, QStringLiteral("读书会"));
  EXPECT_EQ(made->categoryId, emojiCat);
  settle();
  EXPECT_SOON_EQ(chip("groupChip")->text(), QStringLiteral("读书会"));
}

}  // namespace

// The group chosen in quick add is deleted on another device: its chip shows "未分组",
// and that is what is written (the task goes into the category without a group) and
// what the full editor is opened with, instead of every add failing.
TEST_F(QuickAddRig, AGroupDeletedElsewhereIsWrittenAsTheChipShowsIt) {
  std::optional<EditorPrefill> prefill;
  openPage(nullptr, [&](AlarmPageServices& s) {
    s.openEditor = [&](const std::optional<QString>&, const EditorPrefill& p) { prefill = p; };
  });
  const QString cat = await(dao->addCategory(QStringLiteral("学习计划表"))).id;
  const QString g = await(dao->addGroup(cat, QStringLiteral("英语单词本"))).id;
  settle();
  tap("categoryChip");
  pickRow(QStringLiteral("学习计划表"));
  tap("groupChip");
  pickRow(QStringLiteral("英语单词本"));
  EXPECT_SOON_EQ(chip("groupChip")->text(), QStringLiteral("英语单词…"));
  db->runSync([&](app::db::Executor& x) {
    x.execute(QStringLiteral("UPDATE \"groups\" SET deleted_at = 5, sync_state = 0 WHERE id = ?"), {g});
  });
  EXPECT_SOON_EQ(shownChip("groupChip")->text(), QStringLiteral("未分组"));
  const app::db::Task added = submit(QStringLiteral("背单词"));
  EXPECT_EQ(added.categoryId, cat);
  EXPECT_EQ(added.groupId, std::nullopt);
  EXPECT_FALSE(toastShown(addTaskFailedText()));
  QTest::mouseClick(list()->findChild<QPushButton*>(QStringLiteral("expertButton")), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return prefill.has_value(); }));
  EXPECT_EQ(prefill->categoryId, cat);
  EXPECT_EQ(prefill->groupId, std::nullopt);
}
