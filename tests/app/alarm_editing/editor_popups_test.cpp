// The editor's popups on the popup kit: menus with their check marks, the sound picker,
// the centred time-point panel and the interval start and end pickers, in the light and
// the dark theme (screenshots to look at).

#include "editing_fixture.h"
#include "app/modules/alarm/editing/config_lists.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/controls/editor_styles.h"
#include "app/modules/alarm/editing/quick_date_picker.h"
#include "app/modules/alarm/editing/task_editor.h"
#include "app/modules/alarm/editing/time_point_panel.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "support/screenshot.h"

#include "app/core/foundation/app_paths.h"
#include "app/modules/alarm/sound/alarm_sound_store.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace alarm_test;
using namespace app::alarm;
using namespace app::alarm::editing;
using testutil::saveScreenshot;

namespace {

// A page-like window: 1600 × 900, the given brightness, its own popup layer.
struct Window {
  explicit Window(bool dark) {
    root.resize(1600, 900);
    app::widgets::setThemeBrightness(&root, dark ? app::widgets::Brightness::dark : app::widgets::Brightness::light);
    layer = new app::widgets::AnchoredPopupLayer(&store, &root);
  }
  void show() {
    root.show();
    testutil::drainEvents(10);
  }
  QWidget root;
  app::widgets::AnchoredPopupStore store;
  app::widgets::AnchoredPopupLayer* layer = nullptr;
};

void settle() { testutil::drainEvents(12); }

app::widgets::MenuRow* rowLabelled(QWidget* anchor, const QString& label) {
  for (app::widgets::MenuRow* r : app::widgets::openMenuRows(anchor)) {
    if (r->text() == label) return r;
  }
  return nullptr;
}

QPushButton* field(QWidget& editor, const QString& text) {
  for (auto* b : editor.findChildren<QPushButton*>(QStringLiteral("selectField"))) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

QPushButton* buttonNamed(QWidget* w, const QString& text) {
  for (auto* b : w->findChildren<QPushButton*>()) {
    if (b->text() == text && b->isVisible()) return b;
  }
  return nullptr;
}

ConfigRow* configRow(QWidget* w, const QString& label) {
  for (auto* r : w->findChildren<ConfigRow*>()) {
    if (r->label() == label) return r;
  }
  return nullptr;
}

}  // namespace

class EditorPopupsTest : public EditingFixture {};

// Menus open in the page's popup layer with the current entry checked; a row sets the
// value, a press outside changes nothing.
TEST_F(EditorPopupsTest, MenusChooseAndDismiss) {
  const auto stored = addTask("菜单");
  for (const bool dark : {false, true}) {
    Window w(dark);
    TaskEditor::Services s;
    s.dao = dao;
    auto* editor = new TaskEditor(s, {.task = stored}, false, &w.root);
    editor->setGeometry(316, 0, 1284, 900);
    w.show();
    auto* priority = editor->findChild<QToolButton*>(QStringLiteral("priorityButton"));
    ASSERT_NE(priority, nullptr);
    QTest::mouseClick(priority, Qt::LeftButton);
    settle();
    ASSERT_TRUE(testutil::waitUntil([&] { return app::widgets::openMenuRows(priority).size() == 5; }))
        << app::widgets::openMenuRows(priority).size();
    EXPECT_TRUE(rowLabelled(priority, Priority(Priority::none).icon() + QStringLiteral("  无"))->current());
    saveScreenshot(dark ? "editor_menu_priority_dark" : "editor_menu_priority_light", w.root);
    rowLabelled(priority, Priority(Priority::high).icon() + QStringLiteral("  高"))->tap();
    settle();
    EXPECT_SOON_EQ(editor->session()->values().priority, Priority::high);
    EXPECT_SOON(w.store.isEmpty());

    // The play-count menu: dismissed by a press outside, nothing changes.
    QPushButton* count = field(*editor, QStringLiteral("连续响铃"));
    ASSERT_NE(count, nullptr);
    QTest::mouseClick(count, Qt::LeftButton);
    settle();
    ASSERT_TRUE(testutil::waitUntil([&] { return app::widgets::openMenuRows(count).size() == 6; }))
        << app::widgets::openMenuRows(count).size();
    QWidget* barrier = w.layer->barrierWidget(w.store.entries().last().popupKey);
    ASSERT_NE(barrier, nullptr);
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_SOON(w.store.isEmpty());
    EXPECT_EQ(editor->session()->values().alarmSoundRepeat, 0);

    // The group menu: "未分组" first and checked.
    QPushButton* group = field(*editor, QStringLiteral("未分组"));
    ASSERT_NE(group, nullptr);
    QTest::mouseClick(group, Qt::LeftButton);
    settle();
    ASSERT_TRUE(testutil::waitUntil([&] { return !app::widgets::openMenuRows(group).isEmpty(); })) << "the group menu opens";
    const auto rows = app::widgets::openMenuRows(group);
    EXPECT_EQ(rows.front()->text(), QStringLiteral("未分组"));
    EXPECT_TRUE(rows.front()->current());
    w.store.clear();
    settle();
    delete editor;
  }
}

// The sound picker of the detail pane in windows of 1920 x 1080 at 1, 1366 x 768 (less a
// 40 px panel) at 1.25 and 1920 x 1080 at 2, its pane as narrow as there: the menu is as
// wide as its field where its rows fit there, and otherwise as wide as its widest row
// needs, so that "添加自定义音频…" and the current sound's check mark show whole. Saved
// at 1.25 in both themes.
TEST_F(EditorPopupsTest, SoundPickerRowsShowWholeBesideASqueezedField) {
  app::AppPaths::setAccountScope(std::nullopt);
  const auto stored = addTask("声音宽度");
  QTemporaryDir dir;
  QFile f(dir.filePath(QStringLiteral("晨间鸟鸣.wav")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(100, 'x'));
  f.close();
  ASSERT_TRUE(await(AlarmSoundStore::addAudio(f.fileName(), AlarmSoundStore::kSizeLimit)).has_value());
  const struct {
    double scale;
    QSize window;
    int pane;
    bool squeezed;  // the field is narrower than the menu's rows need
  } screens[] = {{1.0, {1920, 1040}, 520, false}, {1.25, {1093, 582}, 330, true}, {2.0, {960, 520}, 300, true}};
  for (const auto& screen : screens) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(std::to_string(screen.scale) + (dark ? " dark" : " light"));
      Window w(dark);
      w.root.resize(screen.window);
      TaskEditor::Services s;
      s.dao = dao;
      s.playPreview = [](const QString&) {};
      s.stopPreview = [] {};
      auto* editor = new TaskEditor(s, {.task = stored}, true, &w.root);
      editor->setGeometry(screen.window.width() - screen.pane, 0, screen.pane, screen.window.height());
      w.show();
      editor->session()->change(kSound, [](TaskEditorValues& v) { v.alarmSound = QStringLiteral("晨间鸟鸣.wav"); });
      await(editor->session()->flush());
      editor->refreshFromStored(task(stored.id));
      QPushButton* sound = nullptr;
      ASSERT_TRUE(testutil::waitUntil([&] { return (sound = field(*editor, QStringLiteral("晨间鸟鸣.wav"))) != nullptr; }));
      QTest::mouseClick(sound, Qt::LeftButton);
      app::widgets::MenuRow* add = nullptr;
      ASSERT_TRUE(testutil::waitUntil([&] { return (add = rowLabelled(sound, QStringLiteral("添加自定义音频…"))) != nullptr; }));
      const QList<app::widgets::MenuRow*> rows = app::widgets::openMenuRows(sound);
      int need = 0;
      for (app::widgets::MenuRow* r : rows) need = std::max(need, r->neededWidth());
      EXPECT_EQ(need > sound->width(), screen.squeezed) << "field " << sound->width() << ", rows need " << need;
      for (app::widgets::MenuRow* r : rows) {
        EXPECT_EQ(r->width(), std::max(sound->width(), need)) << r->text().toStdString();
        EXPECT_GE(r->width(), r->neededWidth()) << r->text().toStdString();
      }
      EXPECT_TRUE(rowLabelled(sound, QStringLiteral("晨间鸟鸣.wav"))->current());
      QWidget* popup = w.layer->popupWidget(w.store.entries().last().popupKey);
      ASSERT_NE(popup, nullptr);
      EXPECT_TRUE(w.root.rect().contains(popup->geometry())) << "the menu lies in the window";
      if (screen.scale == 1.25) {
        QImage image((QSizeF(w.root.size()) * screen.scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(screen.scale);
        image.fill(Qt::transparent);
        w.root.render(&image);
        saveScreenshot(dark ? "editor_sound_picker_at_125_dark" : "editor_sound_picker_at_125_light", QPixmap::fromImage(image));
      }
      w.store.clear();
      delete editor;
    }
  }
  await(AlarmSoundStore::deleteAudio(QStringLiteral("晨间鸟鸣.wav")));
}

// The sound picker lists the custom sounds; deleting the current one while the picker
// stays open turns the choice back to the default sound without a save of its own (the
// dark run uses the compact view, whose edits save themselves).
TEST_F(EditorPopupsTest, SoundPickerDeletesTheCurrentSound) {
  app::AppPaths::setAccountScope(std::nullopt);
  const auto stored = addTask("声音");
  for (const bool dark : {false, true}) {
    QTemporaryDir dir;
    for (const char* name : {"鸟鸣.wav", "钟声.mp3"}) {
      QFile f(dir.filePath(QString::fromUtf8(name)));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(100, 'x'));
      f.close();
      ASSERT_TRUE(await(AlarmSoundStore::addAudio(f.fileName(), AlarmSoundStore::kSizeLimit)).has_value());
    }
    Window w(dark);
    TaskEditor::Services s;
    s.dao = dao;
    s.playPreview = [](const QString&) {};
    s.stopPreview = [] {};
    auto* editor = new TaskEditor(s, {.task = stored}, dark, &w.root);
    editor->setGeometry(316, 0, 1284, 900);
    w.show();
    editor->session()->change(kSound, [](TaskEditorValues& v) { v.alarmSound = QStringLiteral("钟声.mp3"); });
    await(editor->session()->flush());
    editor->refreshFromStored(task(stored.id));
    settle();
    QPushButton* sound = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (sound = field(*editor, QStringLiteral("钟声.mp3"))) != nullptr; }))
        << "the sound field shows the stored sound";
    QTest::mouseClick(sound, Qt::LeftButton);
    ASSERT_TRUE(testutil::waitUntil([&] { return rowLabelled(sound, QStringLiteral("钟声.mp3")) != nullptr; }));
    EXPECT_TRUE(rowLabelled(sound, QStringLiteral("钟声.mp3"))->current());
    EXPECT_FALSE(rowLabelled(sound, QStringLiteral("默认声音"))->current());
    saveScreenshot(dark ? "editor_sound_picker_dark" : "editor_sound_picker_light", w.root);
    app::widgets::MenuRow* bell = rowLabelled(sound, QStringLiteral("钟声.mp3"));
    auto* del = bell->findChild<QToolButton*>();
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->toolTip(), QStringLiteral("删除"));
    QTest::mouseClick(del, Qt::LeftButton);
    settle();
    EXPECT_FALSE(w.store.isEmpty()) << "the picker stays open";
    EXPECT_SOON(!editor->session()->values().alarmSound.has_value());
    EXPECT_FALSE(editor->session()->taskSavePending()) << "a delete schedules no save";
    EXPECT_SOON(field(*editor, QStringLiteral("默认声音")) != nullptr);
    app::widgets::MenuRow* fallback = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] {
      for (app::widgets::MenuRow* r : app::widgets::openMenuRows(editor)) {
        if (r->text() == QStringLiteral("默认声音")) fallback = r;
      }
      return fallback != nullptr;
    })) << "the picker lists the default sound";
    EXPECT_TRUE(fallback->current());
    ASSERT_TRUE(testutil::waitUntil([&] {
      return !await(AlarmSoundStore::listCustom()).contains(QStringLiteral("钟声.mp3"));
    }));
    await(AlarmSoundStore::deleteAudio(QStringLiteral("鸟鸣.wav")));
    w.store.clear();
    settle();
    delete editor;
  }
}

// The time-point panel opens centred from the date button; Enter confirms only what can
// be confirmed, and "确定" adds the time point.
TEST_F(EditorPopupsTest, CentredTimePointPanel) {
  const auto stored = addTask("每周", 2, QStringLiteral(R"({"weekdays":[1,3,5]})"));
  for (const bool dark : {false, true}) {
    Window w(dark);
    TaskEditor::Services s;
    s.dao = dao;
    auto* editor = new TaskEditor(s, {.task = stored}, false, &w.root);
    editor->setGeometry(316, 0, 1284, 900);
    w.show();
    QToolButton* date = nullptr;
    for (auto* b : editor->findChildren<QToolButton*>(QStringLiteral("iconButton"))) {
      if (b->toolTip().isEmpty() && b->isVisible()) date = b;
    }
    ASSERT_NE(date, nullptr);
    QTest::mouseClick(date, Qt::LeftButton);
    settle();
    TimePointEditorPanel* panel = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (panel = w.root.findChild<TimePointEditorPanel*>()) != nullptr; }))
        << "the time-point panel opens";
    const QRect g(panel->mapTo(&w.root, QPoint(0, 0)), panel->size());
    EXPECT_EQ(g.width(), 280 + 600 + 280);
    EXPECT_NEAR(g.center().x(), 316 + (1600 - 316) / 2, 2) << "centred right of the sidebar";
    panel->openSubPanel(QStringLiteral("advance"), configRow(panel, QStringLiteral("提醒")));
    settle();
    saveScreenshot(dark ? "editor_time_point_panel_dark" : "editor_time_point_panel_light", w.root);
    panel->closeSubPanel();
    QTest::keyClick(panel, Qt::Key_Return);
    settle();
    ASSERT_TRUE(testutil::waitUntil([&] { return editor->session()->timePoints().size() == 1; }));
    EXPECT_SOON(w.store.isEmpty());
    delete editor;
  }
}

// The time-point panel in the program's window at its smallest and at a common size:
// below the title bar and right of the navigation, the page with its popup layer and the
// full editor right of the sidebar. The panel, its main panel and an open sub panel stay
// inside the window and inside the popup (which would cut them), the sub panel beside
// the main panel; at 1920 the panel is laid out as in a wide window; the main panel
// stays put when a sub panel opens; a resize of the open panel keeps it inside.
TEST_F(EditorPopupsTest, TimePointPanelStaysInsideTheWindow) {
  const auto stored = addTask("每周", 2, QStringLiteral(R"({"weekdays":[1,3,5]})"));
  constexpr int kNav = 92, kTitle = 35;
  struct Program {
    QWidget root;
    QWidget* page = nullptr;
    app::widgets::AnchoredPopupStore store;
    TaskEditor* editor = nullptr;
    void resize(const QSize& size) {
      root.resize(size);
      page->setGeometry(kNav, kTitle, size.width() - kNav, size.height() - kTitle);
      editor->setGeometry(316, 0, page->width() - 316, page->height());
    }
  };
  auto rectIn = [](QWidget* w, QWidget* root) { return QRect(w->mapTo(root, QPoint(0, 0)), w->size()); };
  for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
    SCOPED_TRACE(size.width());
    Program p;
    app::widgets::setThemeBrightness(&p.root, app::widgets::Brightness::light);
    p.page = new QWidget(&p.root);
    new app::widgets::AnchoredPopupLayer(&p.store, p.page);
    TaskEditor::Services s;
    s.dao = dao;
    p.editor = new TaskEditor(s, {.task = stored}, false, p.page);
    p.resize(size);
    p.root.show();
    settle();
    QToolButton* date = nullptr;
    for (auto* b : p.editor->findChildren<QToolButton*>(QStringLiteral("iconButton"))) {
      if (b->toolTip().isEmpty() && b->isVisible()) date = b;
    }
    ASSERT_NE(date, nullptr);
    QTest::mouseClick(date, Qt::LeftButton);
    settle();
    TimePointEditorPanel* panel = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (panel = p.root.findChild<TimePointEditorPanel*>()) != nullptr; }))
        << "the time-point panel opens";
    QWidget* popup = panel->parentWidget();
    // The panel builds its panels anew on every change.
    auto mainPanel = [panel] { return panel->findChild<QWidget*>(QStringLiteral("mainPanel")); };
    QWidget* main = mainPanel();
    ASSERT_NE(main, nullptr);
    const QRect window = p.root.rect();
    const QRect mainClosed = rectIn(main, &p.root);
    EXPECT_TRUE(window.contains(rectIn(panel, &p.root)));
    EXPECT_TRUE(rectIn(popup, &p.root).contains(rectIn(panel, &p.root))) << "the popup cuts nothing of the panel";
    EXPECT_EQ(main->width(), 600);
    if (size.width() >= 1500) {
      EXPECT_EQ(panel->width(), 280 + 600 + 280);
      const int editorCentre = kNav + 316 + (size.width() - kNav - 316) / 2;
      EXPECT_NEAR(mainClosed.center().x(), editorCentre, 2) << "over the editor's form, as in a wide window";
    }
    const std::pair<QString, QString> subs[] = {{QStringLiteral("time"), QStringLiteral("时间")},
                                                {QStringLiteral("advance"), QStringLiteral("提醒")}};
    for (const auto& [sub, row] : subs) {
      SCOPED_TRACE(sub.toStdString());
      panel->openSubPanel(sub, configRow(panel, row));
      settle();
      QWidget* open = panel->findChild<QWidget*>(QStringLiteral("subPanel"));
      ASSERT_NE(open, nullptr);
      const QRect subRect = rectIn(open, &p.root);
      main = mainPanel();
      ASSERT_NE(main, nullptr);
      const QRect mainRect = rectIn(main, &p.root);
      EXPECT_TRUE(window.contains(subRect)) << subRect.right() << " in a window " << size.width() << " wide";
      EXPECT_TRUE(rectIn(popup, &p.root).contains(subRect)) << "the popup cuts nothing of the sub panel";
      EXPECT_EQ(subRect.left(), mainRect.right() + 1 + 5) << "beside the main panel";
      EXPECT_NEAR(mainRect.left(), mainClosed.left(), 3) << "the main panel stays where it was";
      EXPECT_EQ(subRect.width(), 280);
      saveScreenshot(QStringLiteral("editor_time_point_panel_%1_%2").arg(size.width()).arg(sub), p.root);
      panel->closeSubPanel();
      settle();
    }
    if (size.width() >= 1500) {
      // The open panel follows the window down to the smallest size.
      panel->openSubPanel(QStringLiteral("advance"), configRow(panel, QStringLiteral("提醒")));
      settle();
      p.resize(QSize(1366, 768));
      settle();
      QWidget* open = panel->findChild<QWidget*>(QStringLiteral("subPanel"));
      ASSERT_NE(open, nullptr);
      EXPECT_TRUE(p.root.rect().contains(rectIn(open, &p.root))) << rectIn(open, &p.root).right();
      EXPECT_TRUE(rectIn(popup, &p.root).contains(rectIn(open, &p.root)));
      ASSERT_NE(mainPanel(), nullptr);
      EXPECT_TRUE(p.root.rect().contains(rectIn(mainPanel(), &p.root)));
      saveScreenshot(QStringLiteral("editor_time_point_panel_resized"), p.root);
    }
    p.store.clear();
    settle();
  }
}

// The one-off rule uses the quick date picker, centred; its result moves the rule's date.
TEST_F(EditorPopupsTest, OneOffUsesTheCentredQuickDatePicker) {
  for (const bool dark : {false, true}) {
    Window w(dark);
    auto* anchor = new QPushButton(QStringLiteral("+"), &w.root);
    anchor->move(400, 300);
    w.show();
    RepeatRule once;
    once.date = QDateTime(QDate(2026, 5, 20), QTime(0, 0));
    std::optional<TimePointResult> got;
    showTimePointEditor(anchor, once, std::nullopt, 600, [&](const TimePointResult& r) { got = r; });
    settle();
    QuickDatePicker* picker = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (picker = w.root.findChild<QuickDatePicker*>()) != nullptr; }))
        << "the quick date picker opens";
    // The main panel in the middle, 280 px on each side (a room wide enough for it); a
    // sub panel 5 px beside it reaches 5 px further.
    EXPECT_EQ(picker->width(), 880);
    saveScreenshot(dark ? "editor_quick_date_centred_dark" : "editor_quick_date_centred_light", w.root);
    picker->state().date_ = QDateTime(QDate(2026, 6, 1), QTime(0, 0));
    picker->state().time_ = QStringLiteral("07:15");
    buttonNamed(picker, QStringLiteral("确定"))->click();
    settle();
    ASSERT_TRUE(testutil::waitUntil([&] { return got.has_value(); })) << "the picked date comes back";
    EXPECT_EQ(got->rule.date->date(), QDate(2026, 6, 1));
    EXPECT_EQ(got->time, QStringLiteral("07:15"));
    EXPECT_SOON(w.store.isEmpty());
  }
}

// The interval start and end pickers: the picked date and time become the rule's start
// or end exactly as picked (no order check, no shift across midnight or the year end),
// a time part that is not a number takes the current hour or minute, the picker's
// calendar tab is not used, and a cancelled picker changes nothing.
TEST(IntervalMomentPickers, StartAndEndTable) {
  struct Case {
    const char* name;
    QDateTime start;
    std::optional<QDateTime> end;
    bool pickEnd;
    QDate date;
    QString time;  // empty: cancel the picker
    bool lunarTab;
    std::optional<QDateTime> wantStart;  // none: the start as before
    std::optional<QDateTime> wantEnd;    // none: the end as before
  };
  const QDateTime start(QDate(2026, 3, 7), QTime(9, 5));
  const Case cases[] = {
      {"start at the first minute", start, std::nullopt, false, QDate(2026, 3, 1), "00:00", false,
       QDateTime(QDate(2026, 3, 1), QTime(0, 0)), std::nullopt},
      {"start at the last minute", start, std::nullopt, false, QDate(2026, 3, 31), "23:59", false,
       QDateTime(QDate(2026, 3, 31), QTime(23, 59)), std::nullopt},
      {"end before the start is kept", start, std::nullopt, true, QDate(2026, 3, 6), "08:00", false, std::nullopt,
       QDateTime(QDate(2026, 3, 6), QTime(8, 0))},
      {"start after the end is kept", start, QDateTime(QDate(2026, 3, 8), QTime(9, 0)), false, QDate(2026, 4, 1),
       "10:00", false, QDateTime(QDate(2026, 4, 1), QTime(10, 0)), QDateTime(QDate(2026, 3, 8), QTime(9, 0))},
      {"end past midnight and the year end", QDateTime(QDate(2026, 12, 31), QTime(23, 30)), std::nullopt, true,
       QDate(2027, 1, 1), "00:15", false, std::nullopt, QDateTime(QDate(2027, 1, 1), QTime(0, 15))},
      {"lunar tab not used", start, std::nullopt, false, QDate(2026, 2, 17), "06:30", true,
       QDateTime(QDate(2026, 2, 17), QTime(6, 30)), std::nullopt},
      {"cancelled end", start, QDateTime(QDate(2026, 3, 8), QTime(9, 0)), true, QDate(2026, 5, 1), "", false,
       std::nullopt, QDateTime(QDate(2026, 3, 8), QTime(9, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(false);
    w.show();
    RepeatRule rule;
    rule.type = RepeatType::interval;
    rule.intervalMode = QStringLiteral("irregular");
    rule.startAt = c.start;
    rule.endAt = c.end;
    app::db::Reminder existing;
    existing.id = QStringLiteral("r1");
    existing.time = QStringLiteral("08:30");
    auto* panel = new TimePointEditorPanel(rule, existing, 600, [] {}, [](const TimePointResult&) {}, &w.root);
    panel->show();
    settle();
    if (c.pickEnd) {
      panel->openSubPanel(QStringLiteral("end"), configRow(panel, QStringLiteral("结束时间")));
      settle();
      QListWidget* list = nullptr;
      ASSERT_TRUE(testutil::waitUntil([&] { return (list = panel->findChild<QListWidget*>()) != nullptr; }))
          << "the end's sub panel opens";
      emit list->itemClicked(list->item(1));  // "设置结束时间"
    } else {
      QTest::mouseClick(configRow(panel, QStringLiteral("开始时间")), Qt::LeftButton);
    }
    settle();
    QuickDatePicker* picker = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (picker = w.root.findChild<QuickDatePicker*>()) != nullptr; }))
        << "the quick date picker opens";
    // The picker starts at the moment it edits, or at the time point's time for a new end.
    const QDateTime shown = c.pickEnd ? c.end.value_or(QDateTime()) : c.start;
    if (shown.isValid()) {
      EXPECT_EQ(picker->state().date_.date(), shown.date());
      EXPECT_EQ(picker->state().time_, shown.time().toString(QStringLiteral("HH:mm")));
    } else {
      EXPECT_EQ(picker->state().time_, QStringLiteral("08:30"));
    }
    if (c.time.isEmpty()) {
      buttonNamed(picker, QStringLiteral("取消"))->click();
    } else {
      if (c.lunarTab) picker->state().calendar_ = QStringLiteral("lunar");
      picker->state().date_ = QDateTime(c.date, QTime(0, 0));
      picker->state().time_ = c.time;
      buttonNamed(picker, QStringLiteral("确定"))->click();
    }
    settle();
    EXPECT_SOON(w.store.isEmpty());
    EXPECT_SOON_EQ(panel->rule().startAt, c.wantStart.value_or(c.start));
    EXPECT_SOON_EQ(panel->rule().endAt, c.wantEnd ? c.wantEnd : c.end);
    EXPECT_FALSE(panel->rule().isLunar());
    EXPECT_SOON_EQ(configRow(panel, QStringLiteral("开始时间"))->value(), fullTime(*panel->rule().startAt));
  }
}

// A time part that is not a number takes the current hour (the minute as picked).
TEST(IntervalMomentPickers, UnreadableHourTakesTheCurrentHour) {
  Window w(false);
  w.show();
  RepeatRule rule;
  rule.type = RepeatType::interval;
  rule.startAt = QDateTime(QDate(2026, 3, 7), QTime(9, 5));
  auto* panel = new TimePointEditorPanel(rule, std::nullopt, 600, [] {}, [](const TimePointResult&) {}, &w.root);
  panel->show();
  settle();
  QTest::mouseClick(configRow(panel, QStringLiteral("开始时间")), Qt::LeftButton);
  settle();
  QuickDatePicker* picker = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (picker = w.root.findChild<QuickDatePicker*>()) != nullptr; }))
      << "the quick date picker opens";
  picker->state().time_ = QStringLiteral("xx:40");
  const int before = QTime::currentTime().hour();
  buttonNamed(picker, QStringLiteral("确定"))->click();
  const int after = QTime::currentTime().hour();
  settle();
  EXPECT_SOON(w.store.isEmpty()) << "the picker closes";
  EXPECT_SOON_EQ(panel->rule().startAt->time().minute(), 40) << "the picked minute is taken";
  const QTime t = panel->rule().startAt->time();
  EXPECT_EQ(t.minute(), 40);
  EXPECT_TRUE(t.hour() == before || t.hour() == after) << t.hour();
  EXPECT_EQ(panel->rule().startAt->date(), QDate(2026, 3, 7));
}

// The icon button opens the emoji picker as a dialog: a pick becomes the icon, "清除"
// removes it, and closing it without a choice changes nothing.
TEST_F(EditorPopupsTest, IconPickerSetsAndClears) {
  const auto stored = addTask("图标");
  Window w(false);
  TaskEditor::Services s;
  s.dao = dao;
  auto* editor = new TaskEditor(s, {.task = stored}, false, &w.root);
  editor->setGeometry(316, 0, 1284, 900);
  w.show();
  auto openPicker = [&]() -> app::widgets::editor::EmojiPickerBody* {
    QTest::mouseClick(editor->findChild<QToolButton*>(QStringLiteral("emojiButton")), Qt::LeftButton);
    settle();
    testutil::waitUntil([&] { return app::widgets::editor::openEmojiPickerBody(editor) != nullptr; });
    return app::widgets::editor::openEmojiPickerBody(editor);
  };
  auto* body = openPicker();
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->clearButton(), nullptr) << "the dialog has its clear entry";
  saveScreenshot("editor_icon_picker_light", w.root);
  body->pickEmoji(QStringLiteral("🎉"));
  settle();
  EXPECT_SOON_EQ(editor->session()->values().icon, QStringLiteral("🎉"));
  EXPECT_SOON_EQ(editor->findChild<QToolButton*>(QStringLiteral("emojiButton"))->text(), QStringLiteral("🎉"));
  EXPECT_SOON(app::widgets::editor::openEmojiPickerBody(editor) == nullptr) << "the picker closes";
  body = openPicker();
  ASSERT_NE(body, nullptr);
  body->clearButton()->click();
  settle();
  EXPECT_SOON(!editor->session()->values().icon.has_value());
  EXPECT_SOON_EQ(editor->findChild<QToolButton*>(QStringLiteral("emojiButton"))->text(), QStringLiteral("😊"));
  delete editor;
}

// A theme change of the page reaches an open editor: its form takes the other colours.
TEST_F(EditorPopupsTest, ThemeChangeRestylesTheEditor) {
  const auto stored = addTask("主题");
  Window w(false);
  TaskEditor::Services s;
  s.dao = dao;
  auto* editor = new TaskEditor(s, {.task = stored}, true, &w.root);
  editor->setGeometry(316, 0, 520, 900);
  w.show();
  const QString darkBackground = app::widgets::editorColors(true).background.name();
  EXPECT_FALSE(editor->styleSheet().contains(darkBackground, Qt::CaseInsensitive));
  app::widgets::setThemeBrightness(&w.root, app::widgets::Brightness::dark);
  settle();
  EXPECT_SOON(editor->styleSheet().contains(darkBackground, Qt::CaseInsensitive));
  EXPECT_TRUE(editor->findChild<QLineEdit*>(QStringLiteral("titleField")) != nullptr) << "the form is rebuilt";
  saveScreenshot("editor_compact_dark", *editor);
  delete editor;
}
