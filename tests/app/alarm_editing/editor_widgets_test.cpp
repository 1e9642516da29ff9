// The editor's widgets: the quick date picker, the time-point panel with the repeat
// fields and the full editor of a program task, with screenshots to look at.

#include "editing_fixture.h"
#include "app/modules/alarm/editing/config_lists.h"
#include "app/widgets/controls/editor_styles.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/modules/alarm/editing/quick_date_picker.h"
#include "app/modules/alarm/editing/task_editor.h"
#include "app/modules/alarm/editing/time_point_panel.h"
#include "support/key_typing.h"
#include "support/screenshot.h"
#include "app/core/foundation/app_paths.h"
#include "app/widgets/toast/center_toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace alarm_test;
using namespace app::alarm;
using namespace app::alarm::editing;
using testutil::saveScreenshot;

namespace {

// A white backdrop so the transparent stacks read in the PNGs.
QPixmap onWhite(QWidget& w) {
  // The result has the widget's size in device-independent pixels. A new QPixmap holds undefined
  // contents, so the fill must come before the render.
  QPixmap out(w.size());
  out.fill(QColor(0xF4, 0xF5, 0xF7));
  // Without DrawWindowBackground in the flags, the widget's own background is not forced into the
  // picture. The fill from above therefore shows through wherever a transparent stack paints
  // nothing.
  w.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
  return out;
}

// Showing the widget triggers its polish and first layout, and part of that arrives as posted
// events. The events are drained here so the caller can read sizes, find children or take a
// picture straight afterwards.
void settle(QWidget& w) {
  w.show();
  testutil::drainEvents(10);
}

}  // namespace

// Drives the picker through openSubPanel() and its state object rather than with mouse clicks. The
// checks run in the order of use: closed width, wider with the time list, then closed again in the
// lunar calendar.
TEST(QuickDatePickerWidget, SolarWithTimeListAndLunar) {
  QuickDateParams p;
  p.initialDate = QDateTime(QDate(2026, 2, 12), QTime(0, 0));
  p.initialTime = QStringLiteral("08:30");
  p.hideRepeat = false;
  bool confirmed = false;
  QuickDatePicker picker(p, [&](const QuickDateConfig&) { confirmed = true; }, [] {});
  settle(picker);
  EXPECT_EQ(picker.width(), 320);
  // Open the time list from the 时间 row.
  auto rows = picker.findChildren<ConfigRow*>();
  // A fatal check, because rows[0] is read next and would be out of range on an empty list.
  ASSERT_GE(rows.size(), 3);
  picker.openSubPanel(QStringLiteral("time"), rows[0]);
  EXPECT_SOON_EQ(picker.width(), 605) << "600 and the sub panel's edge 5 px beyond";
  TimeListPanel* time = nullptr;
  // The condition also stores what it finds, so once the wait succeeds `time` is non-null and the
  // checks below can use it directly.
  ASSERT_TRUE(testutil::waitUntil([&] { return (time = picker.findChild<TimeListPanel*>()) != nullptr; }))
      << "the time list opens";
  EXPECT_EQ(time->hourField()->text(), "08");
  EXPECT_EQ(time->minuteField()->text(), "30");
  // Rows are half an hour apart and 40 px high: 08:30 is row 8 * 2 + 1 = 17 counted from 00:00, so
  // the list must be scrolled by 17 * 40 = 680 px.
  EXPECT_SOON_EQ(time->list()->verticalScrollBar()->value(), 17 * 40);
  EXPECT_SOON_EQ(time->list()->indexAt(QPoint(5, 5)).row(), 17) << "08:30 at the top of the list";
  saveScreenshot("quick_date_picker_solar_time", onWhite(picker));

  // The calendar is set in the state directly, without a click on a control. Closing the sub panel
  // and draining events follow before the picture is taken, so it shows the lunar month without
  // the time list.
  picker.state().calendar_ = QStringLiteral("lunar");
  picker.closeSubPanel();
  testutil::drainEvents(10);
  saveScreenshot("quick_date_picker_lunar", onWhite(picker));
  // Opening a sub panel, closing it and changing the calendar must not run the confirm callback.
  EXPECT_FALSE(confirmed);
}

// The picker's console lines, from its own start to the end of its popup.
TEST(QuickDatePickerWidget, LogsItsStepsAndItsEnd) {
  // qInstallMessageHandler() takes a plain function pointer, so the lambda cannot capture. A
  // static local can be used without a capture, but it outlives one run of the test and so is
  // cleared first.
  static QStringList lines;
  lines.clear();
  // The handler is global to the process. The one it replaces is kept so that it can be put back
  // at the end, and until then all Qt messages land in `lines`.
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines << m; });
  QuickDateParams p;
  p.initialDate = QDateTime(QDate(2026, 2, 12), QTime(0, 0));
  // Held by a unique_ptr because destroying the picker is itself one of the logged steps below.
  auto picker = std::make_unique<QuickDatePicker>(p, [](const QuickDateConfig&) {}, [] {});
  settle(*picker);
  auto rows = picker->findChildren<ConfigRow*>();
  QPushButton* cancel = nullptr;
  for (QPushButton* b : picker->findChildren<QPushButton*>()) {
    if (b->text() == QStringLiteral("取消")) cancel = b;
  }
  // The order matters: the last case destroys the picker, and `rows` and `cancel` point to its
  // children, so no case that uses them may come after it.
  const struct {
    const char* line;
    std::function<void()> act;
  } cases[] = {
      {"[datepicker] open subpanel: time", [&] { picker->openSubPanel(QStringLiteral("time"), rows.value(0)); }},
      {"[datepicker] cancel -> onCancel", [&] { cancel->click(); }},
      {"[datepicker] DISPOSE", [&] { picker.reset(); }},
  };
  // These checks stand after the table but before any action runs. The lambdas capture by
  // reference and read `rows` and `cancel` when called, so building the table touches neither.
  ASSERT_FALSE(rows.isEmpty());
  ASSERT_NE(cancel, nullptr);
  for (const auto& c : cases) {
    // Emptied for each case, so a line logged by an earlier step cannot satisfy a later one.
    lines.clear();
    c.act();
    // QStringList::contains() compares whole entries: the logged line has to equal the expected
    // text, not just include it.
    EXPECT_TRUE(lines.contains(QString::fromUtf8(c.line))) << c.line << " in " << lines.join(" | ").toStdString();
  }
  qInstallMessageHandler(previous);
}

// Starts with no time chosen, so the custom button is disabled until a time has been entered in
// the two fields. An hour out of range is corrected after a pause, not on the keystroke.
TEST(QuickDatePickerWidget, TimeListCustomEntryClamps) {
  QString picked;
  TimeListPanel panel(std::nullopt, [] {}, [&](const QString& t) { picked = t; });
  settle(panel);
  EXPECT_FALSE(panel.customButton()->isEnabled());
  panel.hourField()->setText("75");
  // QLineEdit::setText() does not emit textEdited, which Qt reserves for edits by the user.
  // Emitting it by hand makes the panel treat the text as typed.
  emit panel.hourField()->textEdited("75");
  EXPECT_EQ(panel.hourField()->text(), "75") << "corrected only after the pause";
  // 75 is above the last hour of the day, so it becomes 23.
  ASSERT_TRUE(testutil::waitUntil([&] { return panel.hourField()->text() == "23"; }));
  panel.minuteField()->setText("5");
  emit panel.minuteField()->textEdited("5");
  ASSERT_TRUE(panel.customButton()->isEnabled());
  panel.customButton()->click();
  // The single digit minute is padded in the result: hour 23 and minute "5" give "23:05".
  EXPECT_EQ(picked, "23:05");
}

// The first part writes one picture per repeat rule and compares nothing, so those pictures have
// to be looked at. The last part checks the state of the confirm button.
TEST(TimePointPanelWidget, RepeatFieldsScreens) {
  struct Case {
    const char* name;
    RepeatRule rule;
  };
  // Sets the type and leaves the other fields at their defaults, so each rule below spells out
  // just what its picture depends on.
  auto rule = [](RepeatType t) {
    RepeatRule r;
    r.type = t;
    return r;
  };
  RepeatRule weekly = rule(RepeatType::weekly);
  weekly.weekdays = {1, 3, 5};
  RepeatRule monthDate = rule(RepeatType::monthly);
  monthDate.monthDays = std::vector<int>{1, 15, 31};
  RepeatRule monthWeekday = rule(RepeatType::monthly);
  monthWeekday.monthMode = QStringLiteral("weekday");
  monthWeekday.week = 2;
  monthWeekday.weekday = 3;
  RepeatRule monthLast = rule(RepeatType::monthly);
  monthLast.monthMode = QStringLiteral("lastDays");
  monthLast.monthDays = std::vector<int>{1};
  RepeatRule yearlyLunar = rule(RepeatType::yearly);
  // Month 8 and day 15 are counted in the lunar calendar here, not as 15 August.
  yearlyLunar.calendar = QStringLiteral("lunar");
  yearlyLunar.month = 8;
  yearlyLunar.day = 15;
  RepeatRule interval = rule(RepeatType::interval);
  // One day plus twelve hours, a step of 36 hours counted from 09:05 on 7 March 2026.
  interval.parts = RuleMap{{"day", 1}, {"hour", 12}};
  interval.startAt = QDateTime(QDate(2026, 3, 7), QTime(9, 5));
  // Copied from the regular interval, so the two pictures have the same parts and start and differ
  // in the mode alone.
  RepeatRule irregular = interval;
  irregular.intervalMode = QStringLiteral("irregular");
  for (const Case& c : {Case{"repeat_weekly", weekly}, Case{"repeat_monthly_date", monthDate},
                        Case{"repeat_monthly_weekday", monthWeekday}, Case{"repeat_monthly_lastdays", monthLast},
                        Case{"repeat_yearly_lunar", yearlyLunar}, Case{"repeat_interval", interval},
                        Case{"repeat_interval_irregular", irregular}}) {
    // A fresh panel per rule, destroyed at the end of the pass, so no fields carry over from one
    // picture to the next.
    TimePointEditorPanel panel(c.rule, std::nullopt, 400, [] {}, [](const TimePointResult&) {});
    settle(panel);
    saveScreenshot(c.name, onWhite(panel));
  }
  // "确定" follows the confirm rule: a weekly rule without a day cannot be confirmed.
  RepeatRule none = rule(RepeatType::weekly);
  bool confirmed = false;
  TimePointEditorPanel panel(none, std::nullopt, 400, [] {}, [&](const TimePointResult&) { confirmed = true; });
  settle(panel);
  QPushButton* ok = nullptr;
  for (auto* b : panel.findChildren<QPushButton*>()) {
    if (b->text() == QStringLiteral("确定")) ok = b;
  }
  ASSERT_NE(ok, nullptr);
  // The rule is weekly with an empty set of weekdays, so there is no day on which it could fire.
  EXPECT_FALSE(ok->isEnabled());
}

// The reminders' pickers left open across a live switch of the scheme are built again in
// the new one, keeping where the user was (an open sub panel, the chosen time).
TEST(PickersFollowTheScheme, QuickDatePickerAndTimePointPanel) {
  using app::widgets::Brightness;
  struct Case {
    const char* what;
    // Builds and shows the widget as a child of `parent`. The parent owns it, so the callers never
    // delete it.
    std::function<QWidget*(QWidget* parent)> open;
    std::function<bool(QWidget*)> kept;  // what the user had open is still there
  };
  const Case cases[] = {
      {"quick date picker with its time list open",
       [](QWidget* parent) -> QWidget* {
         QuickDateParams p;
         p.initialDate = QDateTime(QDate(2026, 2, 12), QTime(0, 0));
         p.initialTime = QStringLiteral("08:30");
         auto* picker = new QuickDatePicker(p, [](const QuickDateConfig&) {}, [] {}, parent);
         picker->show();
         const auto rows = picker->findChildren<ConfigRow*>();
         // ASSERT macros return without a value and cannot be used in a lambda that returns a
         // pointer. With no rows the list stays closed, and the wait on `kept` in the loop then
         // fails the test.
         if (!rows.isEmpty()) picker->openSubPanel(QStringLiteral("time"), rows.first());
         return picker;
       },
       [](QWidget* w) { return w->findChild<TimeListPanel*>() != nullptr; }},
      {"time-point panel",
       [](QWidget* parent) -> QWidget* {
         RepeatRule weekly;
         weekly.type = RepeatType::weekly;
         weekly.weekdays = {1, 3, 5};
         auto* panel = new TimePointEditorPanel(weekly, std::nullopt, 400, [] {},
                                                [](const TimePointResult&) {}, parent);
         panel->show();
         return panel;
       },
       [](QWidget* w) { return static_cast<TimePointEditorPanel*>(w)->rule().type == RepeatType::weekly; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Owns the opened picker through Qt's parent link and is destroyed at the end of each pass, so
    // the two cases do not share a page.
    QWidget page;
    page.resize(1000, 700);
    // Starting from light makes both steps of the inner loop real changes: light to dark, then
    // dark back to light.
    app::widgets::setThemeBrightness(&page, Brightness::light);
    QWidget* open = c.open(&page);
    page.show();
    // The starting place has to be reached before the first switch. Otherwise a failure afterwards
    // would not tell a lost sub panel from one that never opened.
    ASSERT_TRUE(testutil::waitUntil([&] { return c.kept(open); }));
    for (Brightness b : {Brightness::dark, Brightness::light}) {
      const bool dark = b == Brightness::dark;
      SCOPED_TRACE(dark ? "to dark" : "to light");
      app::widgets::setThemeBrightness(&page, b);
      // The style sheet is compared with the one for the target scheme, and waited for, since the
      // change need not be complete when setThemeBrightness() returns.
      EXPECT_TRUE(testutil::waitUntil([&] { return open->styleSheet() == app::widgets::panelStyleSheet(dark); }));
      EXPECT_TRUE(testutil::waitUntil([&] { return c.kept(open); })) << "the user's place is kept";
      // `c` is a reference into `cases`, so comparing addresses tells which case is running. The
      // two cases and two switches give four file names, for example
      // picker_after_switch_quick_date_dark.
      saveScreenshot(QStringLiteral("picker_after_switch_%1_%2")
                         .arg(&c == &cases[0] ? QStringLiteral("quick_date") : QStringLiteral("time_point"),
                              dark ? QStringLiteral("dark") : QStringLiteral("light")),
                     onWhite(*open));
    }
  }
}

// Adds nothing to the fixture. Deriving from it gives these tests a suite name of their own in the
// results.
class EditorWidgetTest : public EditingFixture {};

TEST_F(EditorWidgetTest, FullEditorForAProgramTask) {
  app::alarm::NewTask t;
  t.categoryId = QStringLiteral("sys_exec");
  t.title = QStringLiteral("每天备份数据库");
  t.taskType = 3;
  t.repeatType = 1;
  t.execPath = QStringLiteral("/opt/tools/backup.exe");
  // A raw string literal, so the quotes of the JSON need no escaping.
  t.execParams = QStringLiteral(R"({"displayName":"备份","runMode":"custom","args":"--full"})");
  const auto stored = await(dao->addTask(t));
  // The two reminders differ in lead and note: 0 with a note, then 15 with an empty one, so the
  // picture shows both forms.
  await(dao->addReminder(stored.id, "02:00", 0, "夜间"));
  await(dao->addReminder(stored.id, "14:30", 15, ""));
  TaskEditor::Services s;
  s.dao = dao;
  TaskEditor editor(s, {.task = stored}, false);
  editor.resize(1050, 1000);
  settle(editor);
  // The time points are not there as soon as the editor is built. Waiting for both keeps the later
  // refresh and the picture from running on a half loaded form.
  ASSERT_TRUE(testutil::waitUntil([&] { return editor.session()->timePoints().size() == 2; }));
  // A group id that matches no group of the category (synced before its group).
  editor.session()->change(kGroup, [](TaskEditorValues& v) { v.groupId = QStringLiteral("no-such-group"); });
  // Hands the session's own task back to the editor, so the form is refreshed while the unknown
  // group id is in the values.
  editor.refreshFromStored(editor.session()->task().value());
  // Fixed system category: no category row; the unknown group reads "未分组".
  auto texts = [&] {
    // Joins the texts of all buttons with "|" so that one contains() can search them. The buttons
    // are looked up again on each call, which keeps the lambda usable after the form is rebuilt.
    QStringList out;
    for (auto* b : editor.findChildren<QPushButton*>()) out << b->text();
    return out.join('|');
  };
  EXPECT_SOON(texts().contains(QStringLiteral("未分组"))) << texts().toStdString();
  EXPECT_FALSE(texts().contains(QStringLiteral("默认分类")));
  saveScreenshot("task_editor_full_exec", editor);
}

namespace {
// Searches every widget of the application instead of one editor, so a notice is found wherever it
// is parented. Hidden labels are left out, which lets the same helper show that a notice has gone.
QStringList labelTexts() {
  QStringList out;
  for (QWidget* w : QApplication::allWidgets()) {
    if (auto* l = qobject_cast<QLabel*>(w); l && l->isVisible()) out << l->text();
  }
  return out;
}
// Returns void because the ASSERT macros need that. A failure in here ends this helper but not the
// test that called it.
void writeSized(const QString& path, qint64 size) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Growing the file with resize() sets its length without writing any audio, so a test that uses
  // it depends on name and size alone.
  ASSERT_TRUE(f.resize(size));
}
}  // namespace

TEST_F(EditorWidgetTest, CustomSoundRefusedOrTaken) {
  app::AppPaths::setAccountScope(std::nullopt);
  QTemporaryDir dir;
  const QString big = dir.filePath("big.wav");
  const QString m4a = dir.filePath("small.m4a");
  const QString ok = dir.filePath("ok.wav");
  // 10 MB is 10 * 1024 * 1024 = 10485760 bytes, so this file is one byte over the limit while its
  // extension is allowed.
  writeSized(big, 10485760 + 1);
  // The opposite case: far below the limit, but with an extension that is not in the list.
  writeSized(m4a, 1000);
  writeSized(ok, 1000);
  const auto stored = addTask("sound");
  QString next;
  TaskEditor::Services s;
  s.dao = dao;
  // Takes the place of the file dialog. It returns `next` whatever the filter says, so the m4a
  // file gets past the choice and has to be refused by the editor itself. `next` is captured by
  // reference and read at call time, so it must be set before addCustomSound().
  s.pickFile = [&](const QString& label, const QStringList& exts) -> std::optional<QString> {
    EXPECT_EQ(label, QStringLiteral("音频"));
    EXPECT_EQ(exts, (QStringList{"mp3", "wav"}));
    return next;
  };
  TaskEditor editor(s, {.task = stored}, false);
  editor.resize(900, 700);
  settle(editor);
  const QString refused = QStringLiteral("音频格式不支持或大小超过 10 MB");
  // Size and format are refused with the same message, so one loop covers both.
  for (const QString& file : {big, m4a}) {
    next = file;
    editor.addCustomSound();
    ASSERT_TRUE(testutil::waitUntil([&] { return labelTexts().contains(refused); }))
        << file.toStdString() << " " << labelTexts().join('|').toStdString();
    EXPECT_FALSE(editor.session()->values().alarmSound.has_value());
    // Finds the notice by its text and clicks the first button under the same parent to close it.
    for (QWidget* w : QApplication::allWidgets()) {
      if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == refused && l->isVisible()) {
        const auto buttons = l->parentWidget()->findChildren<QAbstractButton*>();
        if (!buttons.isEmpty()) buttons.front()->click();
      }
    }
    // The old notice must be gone before the next pass. Both files give the same text, so a
    // leftover one would satisfy the next wait at once.
    ASSERT_TRUE(testutil::waitUntil([&] { return !labelTexts().contains(refused); })) << "the notice closes";
  }
  next = ok;
  editor.addCustomSound();
  ASSERT_TRUE(testutil::waitUntil([&] { return editor.session()->values().alarmSound.has_value(); }));
  // The value stored is the bare file name, without the directory it was picked from.
  EXPECT_EQ(*editor.session()->values().alarmSound, "ok.wav");
}

// The full editor follows its stored task: a title pulled from another device while it
// is open shows in its field; a title typed there stays over a later pull.
TEST_F(EditorWidgetTest, FullEditorShowsAPulledTitleUnlessTypedHere) {
  const auto stored = addTask("原标题");
  TaskEditor::Services s;
  s.dao = dao;
  TaskEditor editor(s, {.task = stored}, false);
  editor.resize(900, 700);
  settle(editor);
  auto* title = editor.findChild<QLineEdit*>("titleField");
  ASSERT_NE(title, nullptr);
  // Writes the row with SQL instead of going through the dao, as a sync pull would, so the editor
  // has to notice the change in the stored data by itself.
  auto pullTitle = [&](const QString& text) {
    db->runSync([&](app::db::Executor& x) {
      x.execute(QStringLiteral("UPDATE tasks SET title = ?, deleted_at = NULL, sync_state = 0 WHERE id = ?"),
                {text, stored.id});
    });
  };
  pullTitle(QStringLiteral("拉来的标题"));
  EXPECT_SOON_EQ(title->text(), QStringLiteral("拉来的标题"));
  // setText() alone would look like a change made by the program. The textEdited signal is what
  // marks the title as typed here.
  title->setText(QStringLiteral("我改的"));
  emit title->textEdited(QStringLiteral("我改的"));
  pullTitle(QStringLiteral("又拉来的"));
  // Waits until the session holds the second pulled title. Without this the next check could pass
  // merely because the pull had not arrived yet.
  ASSERT_TRUE(testutil::waitUntil([&] { return editor.session()->task()->title == QStringLiteral("又拉来的"); }));
  EXPECT_EQ(title->text(), QStringLiteral("我改的"));
}

TEST_F(EditorWidgetTest, CompactEditorFlushesWhenDeleted) {
  const auto stored = addTask("before");
  TaskEditor::Services s;
  s.dao = dao;
  // Created on the heap because the test has to delete it at a chosen moment, while a save is
  // still waiting.
  auto* editor = new TaskEditor(s, {.task = stored}, true);
  editor->resize(500, 600);
  settle(*editor);
  saveScreenshot("task_editor_compact", *editor);
  auto* title = editor->findChild<QLineEdit*>("titleField");
  ASSERT_NE(title, nullptr);
  title->setText("after");
  emit title->textEdited("after");
  // Shows that the title has not been written yet. If the save had already run, deleting the
  // editor would prove nothing.
  EXPECT_TRUE(editor->session()->taskSavePending());
  delete editor;  // within the 400 ms: still saved
  // The stored row is polled, as the write may finish after the widget is gone.
  ASSERT_TRUE(testutil::waitUntil([&] { return task(stored.id).title == "after"; }));
}

TEST_F(EditorWidgetTest, PreviewToggleAndCloseNotices) {
  const auto stored = addTask("p");
  QStringList calls;
  TaskEditor::Services s;
  s.dao = dao;
  // Keeps the last part of the path, so "a/b/c.mp3" is recorded as "play c.mp3" and the checks do
  // not depend on the directory.
  s.playPreview = [&](const QString& source) { calls << "play " + source.section('/', -1); };
  s.stopPreview = [&] { calls << "stop"; };
  // Looks the button up by its tooltip on each use, so no pointer is held across a click that
  // might change the form.
  auto speaker = [](TaskEditor& e) {
    for (auto* b : e.findChildren<QAbstractButton*>()) {
      if (b->toolTip() == QStringLiteral("试听")) return b;
    }
    // All return statements of a lambda without a declared return type must agree on one type, so
    // the null pointer is cast to the type of `b`.
    return static_cast<QAbstractButton*>(nullptr);
  };
  // Declared outside the blocks below so that the counts can still be read after each editor has
  // been destroyed.
  int cancelled = 0, closes = 0;
  {
    TaskEditor editor(s, {.task = stored}, false);
    QObject::connect(&editor, &TaskEditor::cancelled, [&] { ++cancelled; });
    QObject::connect(&editor, &TaskEditor::closeRequested, [&] { ++closes; });
    editor.resize(900, 700);
    settle(editor);
    speaker(editor)->click();  // plays the default sound once
    speaker(editor)->click();  // stops it
    speaker(editor)->click();  // plays again
    ASSERT_EQ(calls.size(), 3);
    EXPECT_TRUE(calls[0].startsWith("play") && calls[0].contains("defult.mp3")) << calls[0].toStdString();
    EXPECT_EQ(calls[1], "stop");
    editor.cancel();  // stops the preview, tells the pop-up, asks to be closed
    // The third click left the preview playing, so cancelling has to add a stop as the fourth
    // call.
    EXPECT_EQ(calls.last(), "stop");
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(closes, 1);
  }
  EXPECT_EQ(cancelled, 1) << "no second notice when it goes away";
  {
    // This editor is neither shown nor cancelled. Leaving the block destroys it, and that alone
    // has to raise the count from 1 to 2.
    TaskEditor editor(s, {.task = stored}, false);
    QObject::connect(&editor, &TaskEditor::cancelled, [&] { ++cancelled; });
  }
  EXPECT_EQ(cancelled, 2) << "a full view removed without 取消 still gives the notice";
}

// The "添加提醒点" field is the same widget across rebuilds of the form: what the user
// is typing there keeps its caret, selection and focus, and the time-point rows still
// come below it.
TEST_F(EditorWidgetTest, TimePointFieldKeepsCaretSelectionAndFocusAcrossRebuilds) {
  const auto stored = addTask("points", 1);
  TaskEditor::Services s;
  s.dao = dao;
  TaskEditor editor(s, {.task = stored}, false);
  editor.resize(900, 800);
  settle(editor);
  // A widget gets the keyboard focus only in an active window, so the window is activated before
  // setFocus() and the focus is then waited for.
  editor.activateWindow();
  auto* field = editor.findChild<QLineEdit*>(QStringLiteral("newPointName"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->placeholderText(), QStringLiteral("添加提醒点⏎"));
  field->setFocus();
  ASSERT_TRUE(testutil::waitUntil([&] { return field->hasFocus(); }));
  testutil::typeChars(field, QStringLiteral("早上吃药"));

  // Three different ways to make the form rebuild. Two of them add a time point, which is where
  // the count of 2 checked after the loop comes from.
  const std::vector<std::pair<const char*, std::function<void()>>> rebuilds = {
      {"a time point added", [&] {
         editor.session()->addTimePoint({editor.session()->values().rule, QStringLiteral("07:30"), 0}, QString());
       }},
      {"a stored refresh", [&] { editor.refreshFromStored(editor.session()->task().value()); }},
      {"a second time point", [&] {
         editor.session()->addTimePoint({editor.session()->values().rule, QStringLiteral("21:00"), 5}, QString());
       }},
  };
  for (const auto& [what, rebuild] : rebuilds) {
    SCOPED_TRACE(what);
    field->setCursorPosition(1);
    // Selects two characters from index 1: of "早上吃药" that is "上吃". It is set again before each
    // rebuild, so every pass starts from the same selection.
    field->setSelection(1, 2);
    rebuild();
    testutil::drainEvents(10);
    // Compares the pointers and stops the test if they differ. A replaced field would leave
    // `field` dangling, and the checks below read through it.
    ASSERT_EQ(editor.findChild<QLineEdit*>(QStringLiteral("newPointName")), field) << "the field is kept";
    EXPECT_EQ(field->text(), QStringLiteral("早上吃药"));
    EXPECT_EQ(field->selectionStart(), 1);
    EXPECT_EQ(field->selectedText(), QStringLiteral("上吃"));
    EXPECT_EQ(QApplication::focusWidget(), field);
  }
  ASSERT_EQ(editor.session()->timePoints().size(), 2u);
  // The rows sit under the field, 8 px below its row.
  auto* points = editor.findChild<QWidget*>(QStringLiteral("formPoints"));
  ASSERT_NE(points, nullptr);
  EXPECT_TRUE(points->isVisible());
  const QWidget* fieldRow = field->parentWidget();
  // QRect::bottom() is top + height - 1, hence the extra - 1. A row at top 100 with height 40 has
  // bottom 139, and with the points at 148 the gap is 148 - 139 - 1 = 8.
  EXPECT_EQ(points->geometry().top() - fieldRow->geometry().bottom() - 1, 8);
  auto* upper = editor.findChild<QWidget*>(QStringLiteral("formBody"));
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(fieldRow->geometry().top() - upper->geometry().bottom() - 1, 16) << "16 px under the repeat row";
  QStringList texts;
  for (auto* l : points->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.join('|').contains(QStringLiteral("07:30"))) << texts.join('|').toStdString();
}

namespace {

// Matches on type, visibility and the exact message, so a different notice that happens to be
// showing does not count.
bool toastShown(const QString& message) {
  for (QWidget* w : QApplication::allWidgets()) {
    if (auto* t = qobject_cast<app::widgets::CenterToast*>(w); t && t->isVisible() && t->message() == message) return true;
  }
  return false;
}

}  // namespace

// "保存" of the full editor after a row it names was deleted on another device (the pull
// stores its deletion mark): the group or category chosen in it, or the task itself.
// The editor says which, in the messages of the other dialogs, and stays open with the
// user's values; with another group chosen the save goes through.
TEST_F(EditorWidgetTest, FullEditorSaysWhyASaveWasRefusedAndStaysOpen) {
  struct Case {
    const char* name;
    bool newTask;
    const char* goneTable;  // "groups", "categories" or "tasks"
    const char* message;
  };
  const Case cases[] = {
      {"the group chosen", false, "groups", "分组不存在"},
      {"the category chosen", false, "categories", "分类不存在"},
      {"the task itself", false, "tasks", "任务不存在"},
      {"a new task's group", true, "groups", "分组不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every pass makes its own category and group, because the pass may mark one of them as
    // deleted and later ones need live rows.
    const QString cat = await(dao->addCategory(QStringLiteral("别处删的分类"))).id;
    const QString group = await(dao->addGroup(cat, QStringLiteral("别处删的分组"))).id;
    TaskEditorRequest req;
    if (c.newTask) {
      // A new task has no stored row, so the request carries just the category and group to start
      // from and `req.task` stays empty.
      req.initialCategoryId = cat;
      req.initialGroupId = group;
    } else {
      req.task = addTask(QString::fromUtf8(c.name));
    }
    TaskEditor::Services s;
    s.dao = dao;
    TaskEditor editor(s, req, false);
    int closes = 0;
    QObject::connect(&editor, &TaskEditor::closeRequested, [&] { ++closes; });
    editor.resize(900, 700);
    editor.show();
    ASSERT_TRUE(testutil::waitUntil([&] { return editor.session()->timePointsLoaded(); }));
    const bool categoryOnly = std::string(c.goneTable) == "categories";
    editor.session()->change(kTitle | kCategory | kGroup, [&](TaskEditorValues& v) {
      v.title = QStringLiteral("用户改的");
      v.categoryId = cat;
      // In the category case no group is chosen, so the deleted category is the one thing the save
      // can complain about.
      if (categoryOnly) v.groupId.reset();
      else v.groupId = group;
    });
    // Picks the id that belongs to the table: the task, the category or otherwise the group.
    // `req.task` is read for "tasks" alone, and that case is never a new task, so the optional is
    // filled.
    const QString goneId = std::string(c.goneTable) == "tasks" ? req.task->id : categoryOnly ? cat : group;
    db->runSync([&](app::db::Executor& x) {
      // A table name cannot be bound as a parameter, so it is put into the text and quoted, while
      // the id is bound. Any non-null deleted_at marks the row as deleted, so 5 serves as well as
      // a real time.
      x.execute(QStringLiteral("UPDATE \"%1\" SET deleted_at = 5, sync_state = 0 WHERE id = ?").arg(QLatin1String(c.goneTable)),
                {goneId});
    });
    editor.save();
    EXPECT_TRUE(testutil::waitUntil([&] { return toastShown(QString::fromUtf8(c.message)); })) << "the user is told";
    // The save has to be over before the close count is read. Checked earlier, 0 would say nothing
    // about what the refusal does.
    ASSERT_TRUE(testutil::waitUntil([&] { return !editor.session()->saving(); }));
    EXPECT_EQ(closes, 0) << "the editor stays open";
    EXPECT_EQ(editor.session()->values().title, QStringLiteral("用户改的"));
    if (std::string(c.goneTable) == "groups") {
      // The group is cleared and the category moved to an existing one in a single change, so the
      // second save names no deleted row.
      editor.session()->change(kCategory | kGroup, [](TaskEditorValues& v) {
        v.categoryId = QStringLiteral("sys_default");
        v.groupId.reset();
      });
      editor.save();
      ASSERT_TRUE(testutil::waitUntil([&] { return closes == 1; })) << "saved with another group";
      // For the new task the id is read after the successful save, since there was no stored task
      // when the editor was opened.
      const auto saved = task(*editor.session()->taskId());
      EXPECT_EQ(saved.title, QStringLiteral("用户改的"));
      EXPECT_EQ(saved.groupId, std::nullopt);
    }
  }
}

// A task moved to the recycle bin while an editor is open on it (another device's
// "删除" pulled, or this device's): both views say so; the compact view (the detail pane)
// takes no further edits until the task comes back, the full view's "保存" keeps the
// changes with the task in the bin and says so instead of closing as saved.
TEST_F(EditorWidgetTest, EditorsFollowATaskIntoTheRecycleBin) {
  // Writes the status directly, as a pull would: 2 puts the task in the bin and 0 brings it back.
  auto toBin = [&](const QString& id, int64_t status) {
    db->runSync([&](app::db::Executor& x) {
      x.execute(QStringLiteral("UPDATE tasks SET status = ?, prev_status = 0, sync_state = 0 WHERE id = ?"), {status, id});
    });
  };
  // Returns the label whether or not it is visible, or null if the form has none. Callers have to
  // test for null first and then ask isVisible().
  auto note = [](TaskEditor& e) {
    for (auto* l : e.findChildren<QLabel*>())
      if (l->text() == QStringLiteral("任务在回收站中")) return l;
    return static_cast<QLabel*>(nullptr);
  };

  // The compact view, given the newer rows by its pane.
  {
    const auto stored = addTask("在详情里");
    TaskEditor::Services s;
    s.dao = dao;
    TaskEditor editor(s, {.task = stored}, true);
    editor.resize(500, 600);
    editor.show();
    auto* title = editor.findChild<QLineEdit*>("titleField");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(note(editor), nullptr);
    EXPECT_FALSE(note(editor)->isVisible());
    // Typed just before the task went to the bin: still saved.
    title->setText("删除前改的");
    emit title->textEdited("删除前改的");
    toBin(stored.id, 2);
    // In the compact view the test passes the newer row in by hand. The full view further down
    // gets no such call and has to pick the change up itself.
    editor.refreshFromStored(task(stored.id));
    EXPECT_TRUE(note(editor)->isVisible());
    EXPECT_FALSE(title->isEnabled()) << "no edits into a task in the bin";
    // The title typed before the move is still waiting to be saved when the field is disabled, and
    // it must reach the row all the same.
    ASSERT_TRUE(testutil::waitUntil([&] { return task(stored.id).title == "删除前改的"; })) << "no edit is lost";
    // Writing the pending title must leave the status as it is and not bring the task back out of
    // the bin.
    EXPECT_EQ(task(stored.id).status, 2);
    saveScreenshot("task_editor_compact_in_bin_light", editor);
    app::widgets::setThemeBrightness(&editor, app::widgets::Brightness::dark);
    // The field is looked up again by name because changing the scheme may build the form anew,
    // which would make the earlier pointer stale.
    EXPECT_FALSE(editor.findChild<QLineEdit*>("titleField")->isEnabled()) << "still, in the other scheme";
    saveScreenshot("task_editor_compact_in_bin_dark", editor);
    app::widgets::setThemeBrightness(&editor, app::widgets::Brightness::light);
    // Restored: editable again.
    toBin(stored.id, 0);
    editor.refreshFromStored(task(stored.id));
    EXPECT_FALSE(note(editor)->isVisible());
    EXPECT_TRUE(editor.findChild<QLineEdit*>("titleField")->isEnabled());
  }

  // The full view follows its stored task by itself.
  {
    const auto stored = addTask("在全屏里");
    TaskEditor::Services s;
    s.dao = dao;
    TaskEditor editor(s, {.task = stored}, false);
    int closes = 0, saves = 0;
    QObject::connect(&editor, &TaskEditor::closeRequested, [&] { ++closes; });
    QObject::connect(&editor, &TaskEditor::saved, [&] { ++saves; });
    editor.resize(900, 700);
    editor.show();
    ASSERT_TRUE(testutil::waitUntil([&] { return editor.session()->timePointsLoaded(); }));
    editor.session()->change(kTitle, [](TaskEditorValues& v) { v.title = QStringLiteral("全屏里改的"); });
    toBin(stored.id, 2);
    // The label may be missing as well as hidden, so the pointer is tested before isVisible() is
    // called on it.
    ASSERT_TRUE(testutil::waitUntil([&] { return note(editor) && note(editor)->isVisible(); }));
    editor.save();
    EXPECT_TRUE(testutil::waitUntil([&] { return toastShown(QStringLiteral("任务在回收站中，修改已随任务保存")); }));
    // Both counts below are expected to be 0, which means something only once the save has
    // finished.
    ASSERT_TRUE(testutil::waitUntil([&] { return !editor.session()->saving(); }));
    EXPECT_EQ(closes, 0) << "not closed as saved";
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(task(stored.id).title, QStringLiteral("全屏里改的")) << "the change is kept with the task";
    EXPECT_EQ(task(stored.id).status, 2) << "the task stays in the bin";
    saveScreenshot("task_editor_full_in_bin_light", editor);
    app::widgets::setThemeBrightness(&editor, app::widgets::Brightness::dark);
    saveScreenshot("task_editor_full_in_bin_dark", editor);
  }
}
