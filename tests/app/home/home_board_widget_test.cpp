// The home board as widgets over a real store: the seeded board, edit mode, moving a
// card, adding a card through the editor, the card menus, ticking a task on the
// reminders card, the copied mark on a phrase card, the icon-size change, the delays of
// the board's tooltips, a card filter deleted while the editor is open; screenshots
// of the board (light and dark), edit mode and the card editor.

#include "app/core/database/open_database.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/main/home_module_data.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/modules/home/board/card_content.h"
#include "app/modules/home/board/card_editor_dialog.h"
#include "app/modules/home/board/card_shell.h"
#include "app/modules/home/board/home_board.h"
#include "app/modules/home/board/home_menus.h"
#include "app/modules/home/board/tools_grid.h"
#include "app/modules/home/data/home_dao.h"
#include "app/modules/home/state/home_state.h"
#include "app/modules/phrase/logic/copied_phrase_notifier.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/free_card/free_card.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/toast/center_toast.h"
#include "common/clock.h"
#include "home_test_store.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"
#include "support/shown_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>
#include "common/futures.h"

namespace {

using namespace app::home;
using testutil::await;
using testutil::waitUntil;

// The fixture adds the alarm store, the copied-phrase notifier and the board to the store of its
// base class. The board is not opened during set-up, so a test can still add rows and list entries
// before calling openBoard().
class HomeBoardTest : public ::testing::Test, protected testhome::HomeTestStore {
 protected:
  // The store comes first, because the database, the clock and the state used below come from it.
  void SetUp() override {
    openStore();
    alarms = std::make_shared<app::alarm::AlarmDao>(db, app::alarm::AlarmDaoServices{&clock, nullptr, nullptr});
    fillLists();
    copied = std::make_unique<app::phrase::CopiedPhraseNotifier>();
    // With the state as receiver, the connection ends when either object is destroyed, and a flash
    // of the notifier reaches the board through the state.
    QObject::connect(copied.get(), &app::phrase::CopiedPhraseNotifier::changed, state.get(),
                     &HomeState::copiedPhraseUpdated);
  }
  // The board goes first: it holds plain pointers to the state and the preferences, and its
  // actions use the alarm store. The alarm store shares the database, so it is released before the
  // store closes.
  void TearDown() override {
    board.reset();
    alarms.reset();
    closeStore();
  }

  // The tasks are real database rows, because ticking one writes to the database and reads the
  // list back. The documents and phrases exist only in the in-memory lists.
  void fillLists() {
    db->runSync([](app::db::Executor& x) {
      for (int i = 0; i < 3; ++i) {
        app::db::TasksCompanion t;
        t.id = QStringLiteral("task%1").arg(i);
        t.title = QStringList{QStringLiteral("交周报"), QStringLiteral("给妈妈打电话"), QStringLiteral("体检预约")}[i];
        t.categoryId = QStringLiteral("sys_default");
        t.priority = int64_t(i == 0 ? 3 : 0);
        t.createdAt = int64_t(100 + i);
        t.updatedAt = int64_t(100 + i);
        x.insert(app::db::TasksCompanion::insert(t));
      }
    });
    // The tasks enter the lists through a query, the same way they do after a task is ticked.
    reloadTasks();
    HomeModuleLists& l = state->mutableLists();
    app::applyHomeModuleRules(l);  // as the start-up's links give them
    for (int i = 0; i < 3; ++i) {
      app::db::Document d;
      d.id = QStringLiteral("doc%1").arg(i);
      d.title = QStringList{QStringLiteral("会议纪要"), QStringLiteral("读书笔记"), QStringLiteral("旅行计划")}[i];
      d.icon = i == 1 ? std::optional<QString>(QStringLiteral("📘")) : std::nullopt;
      d.updatedAt = 10 + i;
      l.documents.push_back(d);
      app::db::Phrase p;
      p.id = QStringLiteral("phrase%1").arg(i);
      p.content = QStringList{QStringLiteral("收到，马上处理"), QStringLiteral("谢谢！"), QStringLiteral("稍后回复您")}[i];
      // The counts are 3, 2 and 1, so phrase0 is the most used one, and the test of the seeded
      // board expects it at the head of the list.
      p.useCount = 3 - i;
      l.phrases.push_back(p);
    }
    // Changes made through mutableLists() are announced by this call. It comes after the loop, so
    // the listeners see the complete lists once.
    state->listsUpdated();
  }
  // Only rows with status 0 are loaded. A task marked done is therefore missing from the next
  // load, which is how its row leaves the card.
  void reloadTasks() {
    state->mutableLists().tasks = db->runSync([](app::db::Executor& x) {
      return x.selectRows<app::db::TasksTable>(QStringLiteral("status = 0"));
    });
    state->listsUpdated();
  }
  // Reads the database and not the lists, so a test can tell a stored change from one only shown.
  // The row has to exist, since the result is dereferenced unchecked.
  int64_t taskStatus(const QString& id) {
    return db->runSync([id](app::db::Executor& x) {
      return x.selectRow<app::db::TasksTable>(QStringLiteral("id = ?"), {id})->status;
    });
  }

  // Rows needed at opening have to be in place before this call. A failed assertion in here ends
  // only this helper, and the calling test goes on.
  void openBoard(app::widgets::Brightness brightness = app::widgets::Brightness::light) {
    HomeCanvasDeps deps;
    deps.state = state.get();
    deps.prefs = prefs.get();
    // The member is read when the editor asks for a folder, so a test can set the answer after the
    // board is open.
    deps.pickFolder = [this](QWidget*) { return pickedFolder; };
    deps.actions.markTaskDone = [this](const QString& id) {
      app::alarm::AlarmDao* a = alarms.get();
      // The continuation may run on whichever thread completed the write. Invoking through the
      // state object moves the reload to that object's thread, where the lists may be changed.
      a->setTaskStatus(id, 1) | vorlenta::futures::then([this] { QMetaObject::invokeMethod(state.get(), [this] { reloadTasks(); }); });
    };
    deps.actions.copyPhrase = [this](const QString& id) { copied->flash(id); };
    deps.actions.copiedPhraseId = [this] { return copied->state(); };
    board = std::make_unique<HomeBoard>(std::move(deps));
    app::widgets::setThemeBrightness(board.get(), brightness);
    board->resize(1366, 768);
    board->show();
    // The order list, the widgets and their visibility may arrive in separate turns, so all three
    // are checked for every card. Tests press inside the cards and need them laid out.
    ASSERT_TRUE(waitUntil([&] {
      if (board->canvas()->cardOrder().size() != 7) return false;
      for (const auto& c : state->cards())
        if (!board->canvas()->cardWidget(c.id) || !board->canvas()->cardWidget(c.id)->isVisible()) return false;
      return true;
    })) << "the seven cards are shown";
    testutil::drainEvents(10);  // the layouts the shown cards posted, before a test presses in them
  }
  // The entries a card's list shows; -1 while the card has no list.
  int entryCount(const char* source) {
    // The value -1 keeps a card without a list apart from a card whose list is empty. A test
    // waiting for 0 would otherwise pass too early.
    auto* list = inCard<HomeEntryList>(source);
    return list ? static_cast<int>(list->entries().size()) : -1;
  }
  // Returns the first card with the given source, which is unambiguous on the seeded board.
  // Without a match the id is empty, and the card lookups that follow find nothing.
  QString cardIdOf(const char* source) const {
    for (const auto& c : state->cards())
      if (c.source == QLatin1String(source)) return c.id;
    return {};
  }
  // Searches the card anew on each call. A changed row gives its card a new shell, so a pointer
  // kept across a change may refer to the old content.
  template <class W>
  W* inCard(const char* source) {
    auto* card = board->canvas()->cardWidget(cardIdOf(source));
    return card ? testutil::shownChild<W>(card) : nullptr;
  }
  // The card has to exist: the optional is dereferenced unchecked. The result is a copy, so it can
  // be compared with a later state of the same card.
  app::db::HomeCard row(const QString& id) { return *state->card(id); }

  std::shared_ptr<app::alarm::AlarmDao> alarms;
  std::unique_ptr<app::phrase::CopiedPhraseNotifier> copied;
  std::unique_ptr<HomeBoard> board;
  QString pickedFolder;
};

TEST_F(HomeBoardTest, SeededBoardShowsEveryCardKindInBothThemes) {
  openBoard();
  const CanvasGrid g = board->canvas()->grid();
  EXPECT_EQ(board->canvas()->width(), 1366);
  // The seven cards cover the grid in two rows; each card kind has its body.
  const auto rows = state->cards();
  ASSERT_EQ(rows.size(), 7u);
  // Cards 0 to 3 form the first row, and card 4 opens the second one, below the height of the
  // first plus a gap of 20.
  EXPECT_EQ(rows[4].y, rows[0].h + 20);
  EXPECT_LE(rows[6].x + rows[6].w, g.gridWidth);
  EXPECT_SOON_EQ(entryCount("schedule"), 3);
  EXPECT_SOON_EQ(entryCount("doc"), 3);
  ASSERT_TRUE(waitUntil([&] { return entryCount("phrase") > 0; })) << "the phrases are listed";
  EXPECT_EQ(inCard<HomeEntryList>("phrase")->entries().front().title, QStringLiteral("收到，马上处理"));
  // The tools card has a grid in place of an entry list, so it is looked up by another widget
  // type.
  EXPECT_NE(inCard<ToolsGrid>("tools"), nullptr);
  auto* toolsShell = board->canvas()->shell(cardIdOf("tools"));
  EXPECT_EQ(toolsShell->sortIcon(), nullptr) << "tools have no sort";
  auto* scheduleShell = board->canvas()->shell(cardIdOf("schedule"));
  EXPECT_NE(scheduleShell->sortIcon(), nullptr);
  EXPECT_EQ(scheduleShell->refreshIcon(), nullptr);
  EXPECT_NE(board->canvas()->shell(cardIdOf("desktop"))->refreshIcon(), nullptr);
  EXPECT_FALSE(board->canvas()->badge(cardIdOf("doc"))->isVisible());
  testutil::saveScreenshot(QStringLiteral("home_board_light"), *board);
  for (const char* kind : {"schedule", "doc", "phrase", "tools", "folder"})
    testutil::saveScreenshot(QStringLiteral("home_card_") + QLatin1String(kind),
                             *board->canvas()->cardWidget(cardIdOf(kind)));
  // The theme is changed on the open board, so the picture also shows that live cards take up the
  // new colours.
  app::widgets::setThemeBrightness(board.get(), app::widgets::Brightness::dark);
  testutil::drainEvents(5);
  testutil::saveScreenshot(QStringLiteral("home_board_dark"), *board);
}

TEST_F(HomeBoardTest, EditModeShowsBadgesAndDashedBordersAndDeletesAtOnce) {
  openBoard();
  state->setEditing(true);
  const QString doc = cardIdOf("doc");
  EXPECT_SOON(board->canvas()->shell(doc)->editing());
  auto* badge = board->canvas()->badge(doc);
  ASSERT_TRUE(waitUntil([&] { return badge->isVisible(); })) << "the delete badge shows";
  const auto card = board->canvas()->cardWidget(doc);
  // The badge overlaps the corner: its left edge lies 8 pixels inside the card's right edge, and
  // its top lies 8 pixels above the card.
  EXPECT_SOON_EQ(badge->pos(), QPoint(card->x() + card->width() - 8, card->y() - 8));
  // In edit mode the drag is no longer limited to the handles. The entry list in turn stops
  // reacting, so that a press on a row can move the card.
  EXPECT_FALSE(card->handleOnly());
  EXPECT_SOON(!inCard<HomeEntryList>("doc")->interactive());
  testutil::saveScreenshot(QStringLiteral("home_board_edit_light"), *board);
  app::widgets::setThemeBrightness(board.get(), app::widgets::Brightness::dark);
  testutil::drainEvents(5);
  testutil::saveScreenshot(QStringLiteral("home_board_edit_dark"), *board);
  // One click is enough. There is no question to answer first, so the test waits straight for the
  // row to disappear.
  QTest::mouseClick(badge, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return state->cards().size() == 6; }));
  EXPECT_FALSE(state->card(doc).has_value());
}

TEST_F(HomeBoardTest, MovingACardStoresItsGeometryAndBringsItToFront) {
  openBoard();
  state->setEditing(true);
  const QString id = cardIdOf("schedule");
  auto* card = board->canvas()->cardWidget(id);
  // The move is driven through the card's own calls without mouse events, which allows checks
  // between its beginning and its end.
  card->beginMove();
  EXPECT_EQ(board->canvas()->movingCardId(), id);
  EXPECT_FALSE(board->canvas()->badge(id)->isVisible()) << "hidden while it moves";
  EXPECT_EQ(board->canvas()->cardOrder().last(), id) << "drawn above the others";
  // The offset is chosen off the grid. The first card starts at the origin, so 93 and 47 snap to
  // the 90 and 50 expected from the store.
  card->moveBy(QPointF(93, 47));
  card->endMove();
  ASSERT_TRUE(waitUntil([&] { return !board->canvas()->movingCardId().has_value(); }));
  // The board's rows follow the store's writes (the geometry, then the order) as their
  // notifications arrive.
  ASSERT_TRUE(waitUntil([&] { return row(id).x == 90 && row(id).y == 50; }));
  // The highest order value must belong to the moved card and to no other. With a shared maximum,
  // which card is drawn on top would be left to chance.
  auto onTop = [&] {
    int64_t maxZ = 0;
    int atMax = 0;
    for (const auto& c : state->cards()) maxZ = std::max(maxZ, c.zOrder);
    for (const auto& c : state->cards()) atMax += c.zOrder == maxZ ? 1 : 0;
    return row(id).zOrder == maxZ && atMax == 1;
  };
  // The order is written after the geometry and has its own notification, so it is awaited
  // separately.
  EXPECT_TRUE(waitUntil(onTop)) << "the moved card alone is on top";
  EXPECT_TRUE(board->canvas()->badge(id)->isVisible());
}

TEST_F(HomeBoardTest, InEditModeTheWholeCardDragsOutsideOnlyItsHandles) {
  openBoard();
  const QString id = cardIdOf("doc");
  auto* card = board->canvas()->cardWidget(id);
  auto* list = inCard<HomeEntryList>("doc");
  auto drag = [&](QWidget* w, QPoint from) {
    // The pointer's screen positions stay put while the card moves under it.
    const QPointF global = w->mapToGlobal(QPointF(from));
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    // Five steps of (10, 4) add up to (50, 20), the distance the test expects the card to have
    // moved.
    for (int i = 1; i <= 5; ++i) {
      const QPointF g = global + QPointF(10 * i, 4 * i);
      // The local position is computed from the screen position at every step, because the widget
      // moves along with its card. Fixed local positions would add the card's own movement to the
      // pointer's.
      QMouseEvent move(QEvent::MouseMove, w->mapFromGlobal(g), g, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, from + QPoint(50, 20));
    testutil::drainEvents(5);
  };
  const QPointF start = card->position();
  // The point lies 60 pixels below the centre of the last of the three document rows, so the drag
  // does not begin on the middle of an entry.
  drag(list->viewport(), list->rowRect(2).center() + QPoint(0, 60));
  EXPECT_EQ(card->position(), start) << "outside edit mode the body does not move the card";
  state->setEditing(true);
  drag(list->viewport(), list->rowRect(2).center() + QPoint(0, 60));
  // The distance is a multiple of the grid step on both axes, so the snap at the end of the drag
  // leaves it unchanged for a card that starts on the grid.
  EXPECT_SOON_EQ(card->position(), start + QPointF(50, 20));
  ASSERT_TRUE(waitUntil([&] { return row(id).x == start.x() + 50; }));
}

// The request travels through the state: setting it makes the board open the editor, and
// confirming the editor creates the card.
TEST_F(HomeBoardTest, AddRequestOpensTheEditorAndPlacesTheNewCardInTheMiddle) {
  openBoard();
  state->setAddRequest(HomeAddRequest{});
  CardEditorDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = board->findChild<CardEditorDialog*>()) != nullptr; }));
  EXPECT_FALSE(state->addRequest().has_value()) << "taken before acting on it";
  testutil::drainEvents(5);
  testutil::saveScreenshot(QStringLiteral("home_card_editor_light"), *board);
  dialog->pickSource(HomeSource::folder);
  // A folder card needs its target, so the editor cannot be confirmed until a folder has been
  // picked.
  EXPECT_FALSE(dialog->confirmButton()->isEnabled());
  pickedFolder = QStringLiteral("/tmp/项目资料");
  dialog->pickFolder();
  EXPECT_TRUE(dialog->confirmButton()->isEnabled());
  // The last part of the picked path becomes the card's name, as no name was typed.
  EXPECT_EQ(dialog->nameText(), QStringLiteral("项目资料"));
  testutil::drainEvents(5);
  testutil::saveScreenshot(QStringLiteral("home_card_editor_folder_light"), *board);
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return state->cards().size() == 8; }));
  // The new card stands last in the state's list, so it can be found without knowing its id.
  const auto added = state->cards().back();
  // Without a given point the position is derived from the grid alone. The expected value comes
  // from the same function, so the test holds for any width of the grid.
  const QPointF expected = newCardPosition(std::nullopt, board->canvas()->grid());
  EXPECT_EQ(QPointF(added.x, added.y), expected);
  EXPECT_EQ(QSizeF(added.w, added.h), QSizeF(300, 350));
  EXPECT_EQ(added.source, QStringLiteral("folder"));
  EXPECT_EQ(added.target, QStringLiteral("/tmp/项目资料"));
  EXPECT_EQ(added.title, QStringLiteral("项目资料"));
  // The sort field was not chosen in the editor. A new folder card starts with the name.
  EXPECT_EQ(added.sortBy, QStringLiteral("name"));
}

// The pointer rests on the delete badge, a title-bar icon, the chosen folder's path in
// the editor: each tip shows after its own delay, before the toolkit's own (about
// 700 ms) would.
TEST_F(HomeBoardTest, TooltipsShowAfterTheirOwnDelays) {
  openBoard();
  state->setEditing(true);
  testutil::drainEvents(5);
  // Checks one tip from both sides: not before its own delay, and earlier than the toolkit would
  // show it. The lambda returns early when an assertion fails, but the test itself goes on.
  auto expectTip = [&](QWidget* target, int delayMs, const QString& text) {
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(testutil::waitUntil([&] { return target->isVisible(); })) << "the target shows";
    // The pointer first rests on a corner of the board, and the wait lets the tip of the previous
    // target disappear. That tip could otherwise be taken for the new one.
    QTest::mouseMove(board.get(), QPoint(2, 2));
    ASSERT_TRUE(testutil::waitUntil([&] { return !QToolTip::isVisible(); }));
    bool shownBeforeToolkit = false;
    QElapsedTimer since;
    // The clock starts before the pointer moves, so the measured time can only be longer than the
    // tip's delay, never shorter.
    since.start();
    QTest::mouseMove(target, target->rect().center());
    EXPECT_FALSE(QToolTip::isVisible());
    bool looked = false;
    // The look is taken halfway between the two delays: at 550 ms for a delay of 400 and at 600 ms
    // for 500. A tip visible then cannot come from the toolkit's 700 ms.
    QTimer::singleShot((delayMs + 700) / 2, [&] {
      shownBeforeToolkit = QToolTip::isVisible();
      looked = true;
    });
    ASSERT_TRUE(testutil::waitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == text; }));
    EXPECT_GE(since.elapsed(), delayMs);
    // The single shot writes to local variables by reference, so it has to fire before the lambda
    // returns.
    ASSERT_TRUE(testutil::waitUntil([&] { return looked; }));
    EXPECT_TRUE(shownBeforeToolkit);
  };
  {
    SCOPED_TRACE("delete badge");
    expectTip(board->canvas()->badge(cardIdOf("doc")), 400, QStringLiteral("删除卡片"));
    testutil::saveScreenshot(QStringLiteral("home_badge_hovered_light"), *board);
  }
  state->setEditing(false);
  testutil::drainEvents(5);
  {
    SCOPED_TRACE("sort icon");
    expectTip(board->canvas()->shell(cardIdOf("schedule"))->sortIcon(), 500, QStringLiteral("排序"));
  }
  {
    SCOPED_TRACE("refresh icon");
    expectTip(board->canvas()->shell(cardIdOf("desktop"))->refreshIcon(), 500, QStringLiteral("刷新"));
  }
  state->setAddRequest(HomeAddRequest{});
  CardEditorDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = board->findChild<CardEditorDialog*>()) != nullptr; }));
  dialog->pickSource(HomeSource::folder);
  pickedFolder = QStringLiteral("/tmp/项目资料/季度报告/二〇二六年第一季度");
  dialog->pickFolder();
  app::widgets::ElidedLabel* path = nullptr;
  // The path label is recognised by its full text, since the editor can hold other labels of the
  // same type. A missing label leaves the pointer null, which expectTip reports.
  testutil::waitUntil([&] {
    for (auto* label : dialog->findChildren<app::widgets::ElidedLabel*>())
      if (label->text() == pickedFolder && label->isVisible()) path = label;
    return path != nullptr;
  });
  {
    SCOPED_TRACE("folder path");
    // The expected tip is the whole path, even where the label shows a shortened one.
    expectTip(path, 400, pickedFolder);
  }
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
}

TEST_F(HomeBoardTest, CardEditorInTheDarkTheme) {
  openBoard(app::widgets::Brightness::dark);
  // Editing an existing card opens the same dialog as adding one, with the card's own source
  // already set in its model.
  board->canvas()->editCard(cardIdOf("phrase"));
  ASSERT_TRUE(waitUntil([&] { return board->findChild<CardEditorDialog*>() != nullptr; }));
  auto* dialog = board->findChild<CardEditorDialog*>();
  EXPECT_EQ(dialog->model().source(), HomeSource::phrase);
  testutil::drainEvents(5);
  testutil::saveScreenshot(QStringLiteral("home_card_editor_dark"), *board);
  // Closing may delete the dialog, so the wait below accepts both a hidden dialog and one that no
  // longer exists.
  QPointer<CardEditorDialog> open(dialog);
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }));
  testutil::drainEvents(3);
  EXPECT_EQ(row(cardIdOf("phrase")).title, QStringLiteral("常用语")) << "a cancelled editor writes nothing";
}

// The tick is shown at once and stored after a delay. The list then follows the database: the
// write triggers reloadTasks(), which drops the done task and takes the list from three rows to
// two.
TEST_F(HomeBoardTest, TickingATaskMarksItDoneInTheRemindersData) {
  openBoard();
  auto* list = inCard<HomeEntryList>("schedule");
  ASSERT_NE(list, nullptr);
  const QString first = list->entries().front().id;
  const QRect box = list->checkboxRect(0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
  EXPECT_TRUE(list->isTicked(first)) << "the box shows the tick at once";
  EXPECT_EQ(taskStatus(first), 0) << "the task is marked done 300 ms later";
  // A second click on a ticked box must not take the tick back. The wait for status 1 that follows
  // would fail if it did.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());  // ignored while ticked
  ASSERT_TRUE(waitUntil([&] { return taskStatus(first) == 1; }));
  ASSERT_TRUE(waitUntil([&] { return list->entries().size() == 2; })) << "the row leaves the list";
  EXPECT_FALSE(list->isTicked(first));
}

// The click goes through the board's copy action to the notifier, whose state is the id of the
// copied phrase.
TEST_F(HomeBoardTest, PhraseClickShowsTheCopiedMarkOnThatRowOnly) {
  openBoard();
  auto* list = inCard<HomeEntryList>("phrase");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->rowRect(1).center());
  EXPECT_EQ(copied->state(), list->entries()[1].id);
  testutil::drainEvents(3);
  testutil::saveScreenshot(QStringLiteral("home_phrase_card_copied"), *board->canvas()->cardWidget(cardIdOf("phrase")));
  state->setEditing(true);
  // Another row is clicked this time. If rows still reacted in edit mode, the copied id would
  // change from the second entry to the first.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->rowRect(0).center());
  EXPECT_EQ(copied->state(), list->entries()[1].id) << "rows do not react in edit mode";
}

TEST_F(HomeBoardTest, MenusActOnTheirChoices) {
  openBoard();
  auto* store = board->popups();
  board->canvas()->openBlankMenu(board->canvas()->mapToGlobal(QPoint(700, 700)));
  ASSERT_TRUE(waitUntil([&] { return !board->findChildren<app::widgets::MenuRow*>().isEmpty(); }));
  QStringList labels;
  for (auto* r : board->findChildren<app::widgets::MenuRow*>()) labels << r->text();
  EXPECT_EQ(labels, QStringList({"添加新卡片", "编辑首页", "恢复默认布局"}));
  EXPECT_EQ(store->entries().front().popupHeight, 97);
  testutil::saveScreenshot(QStringLiteral("home_blank_menu"), *board);
  // The row is chosen by its value and not by its label, so this step does not depend on the
  // wording.
  for (auto* r : board->findChildren<app::widgets::MenuRow*>())
    if (r->value().toString() == QLatin1String("edit_home")) QTest::mouseClick(r, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return state->editing(); }));
  // The first menu must be gone before the next one opens, because the checks below look at
  // whichever menu stands first in the store.
  ASSERT_TRUE(waitUntil([&] { return store->isEmpty(); }));

  // The tools card's menu has no "编辑卡片".
  const QString tools = cardIdOf("tools");
  board->canvas()->openCardMenu(tools, board->canvas()->cardWidget(tools)->mapToGlobal(QPoint(40, 40)));
  ASSERT_TRUE(waitUntil([&] { return !store->isEmpty(); }));
  // The labels are collected afresh at every attempt, since rows of the closed menu may still be
  // children of the board for a few turns.
  auto menuLabels = [&] {
    QStringList out;
    for (auto* r : board->findChildren<app::widgets::MenuRow*>()) out << r->text();
    return out;
  };
  EXPECT_SOON_EQ(menuLabels(), QStringList({"添加新卡片", "删除卡片"}));
  // The tools menu has two rows where the blank menu has three, and its height is 35 less than
  // that menu's 97.
  EXPECT_SOON_EQ(store->entries().front().popupHeight, 62);
}

TEST_F(HomeBoardTest, RightClickOutsideAnOpenMenuOpensTheMenuOfThePlaceClicked) {
  openBoard();
  auto* store = board->popups();
  board->canvas()->openBlankMenu(board->canvas()->mapToGlobal(QPoint(700, 740)));
  ASSERT_TRUE(waitUntil([&] { return board->popupLayer()->isVisible() && !store->isEmpty(); }));
  // The key identifies this particular menu. It is used to find the barrier now and to recognise
  // the replacement later.
  const quint64 blank = store->entries().front().popupKey;
  QWidget* barrier = board->popupLayer()->barrierWidget(blank);
  ASSERT_NE(barrier, nullptr);
  // A right click on the phrase card, through the blank menu's barrier.
  auto* card = board->canvas()->cardWidget(cardIdOf("phrase"));
  // The press is sent to the barrier, which covers the card. The point on the card is therefore
  // mapped to the board and from there into the barrier's own coordinates.
  const QPoint onCard = barrier->mapFrom(board.get(), card->mapTo(board.get(), QPoint(60, 150)));
  QTest::mousePress(barrier, Qt::RightButton, Qt::NoModifier, onCard);
  // The store may be empty for a moment between the two menus, so a different key is awaited and
  // not merely a filled store.
  ASSERT_TRUE(waitUntil([&] { return !store->isEmpty() && store->entries().front().popupKey != blank; }));
  auto menuLabels = [&] {
    QStringList out;
    for (auto* r : board->findChildren<app::widgets::MenuRow*>()) out << r->text();
    return out;
  };
  // The edit entry shows that the menu belongs to the phrase card: neither the blank menu nor the
  // tools card's menu has this set of rows.
  EXPECT_SOON_EQ(menuLabels(), QStringList({"添加新卡片", "编辑卡片", "删除卡片"}));
  testutil::drainEvents(3);  // no second menu follows
  EXPECT_EQ(store->entries().size(), 1);
}

TEST_F(HomeBoardTest, SortMenuStoresTheChosenField) {
  openBoard();
  const QString phrase = cardIdOf("phrase");
  // Stores a sort field that phrase cards do not offer. The menu then has to show the use count as
  // the current field, not an empty or foreign one.
  HomeCardChanges stale;
  stale.sortBy = QStringLiteral("title");  // left from a document card
  await(dao->updateCard(phrase, stale));
  ASSERT_TRUE(waitUntil([&] { return row(phrase).sortBy == QLatin1String("title"); }));
  // The changed row gets a new shell, shown and laid out a turn later.
  QWidget* icon = nullptr;
  // The shell is fetched again on each attempt, as the changed row replaces it. The size is
  // checked too, because a click at the centre of an icon not yet laid out would miss.
  ASSERT_TRUE(waitUntil([&] {
    icon = board->canvas()->shell(phrase)->sortIcon();
    return icon && icon->isVisible() && !icon->rect().isEmpty();
  })) << "the card's sort icon shows";
  QTest::mouseClick(icon, Qt::LeftButton);
  app::widgets::CascadeMenu* panel = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    return (panel = board->findChild<app::widgets::CascadeMenu*>(QStringLiteral("homeSortMenu"))) != nullptr;
  }));
  EXPECT_SOON_EQ(static_cast<QAbstractButton*>(panel->row(QStringLiteral("sort")))->text(), QStringLiteral("使用次数"));
  panel->openSub(QStringLiteral("sort"));
  QAbstractButton* firstChar = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    // The options of the submenu can exist before they are shown, so a match also has to be
    // visible before it is clicked.
    for (auto* b : panel->subOptions())
      if (b->objectName() == QLatin1String("firstChar") && b->isVisible()) firstChar = b;
    return firstChar != nullptr;
  })) << "the sort fields are listed";
  testutil::saveScreenshot(QStringLiteral("home_sort_menu"), *board);
  QTest::mouseClick(firstChar, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return row(phrase).sortBy == QLatin1String("firstChar"); }));
  // Only the field was chosen, so the direction stays descending.
  EXPECT_TRUE(row(phrase).sortDesc);
  ASSERT_TRUE(waitUntil([&] { return board->popups()->isEmpty(); })) << "a choice closes the menu";
}

// One card is deleted first, so a restored board of seven differs from the current six. The
// question is answered with cancel in the first round and with continue in the second.
TEST_F(HomeBoardTest, RestoreDefaultAsksFirstAndThenSeedsAgain) {
  openBoard();
  await(dao->deleteCard(cardIdOf("doc")));
  ASSERT_TRUE(waitUntil([&] { return state->cards().size() == 6; }));
  for (const bool confirm : {false, true}) {
    board->canvas()->applyBlankChoice(QStringLiteral("restore_default"), QPointF());
    QList<app::widgets::DialogButton*> buttons;
    // Only visible buttons count, because those of an answered question may still exist as hidden
    // children in the second round.
    ASSERT_TRUE(waitUntil([&] {
      buttons.clear();
      for (auto* b : board->findChildren<app::widgets::DialogButton*>())
        if (b->isVisible()) buttons << b;
      return buttons.size() == 2;
    }));
    if (!confirm) {
      testutil::drainEvents(3);
      testutil::saveScreenshot(QStringLiteral("home_restore_confirm"), *board);
    }
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("取消"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("继续"));
    QTest::mouseClick(buttons[confirm ? 1 : 0], Qt::LeftButton);
    // Waits until no button is visible. Otherwise the second round could collect the buttons of
    // the question that is just closing.
    ASSERT_TRUE(waitUntil([&] {
      for (auto* b : board->findChildren<app::widgets::DialogButton*>())
        if (b->isVisible()) return false;
      return true;
    })) << "the question closes";
  }
  ASSERT_TRUE(waitUntil([&] { return state->cards().size() == 7; }));
  // The mark that the board was seeded is set again after the restore.
  EXPECT_EQ(prefs->getBool(QStringLiteral("vorlenta_home_seeded")), true);
}

TEST_F(HomeBoardTest, EditorPickerChoosesTheSource) {
  openBoard();
  state->setAddRequest(HomeAddRequest{});
  CardEditorDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = board->findChild<CardEditorDialog*>()) != nullptr; }));
  QWidget* box = nullptr;
  // The box is looked up by its label and can appear later than the dialog, so it is fetched on
  // each attempt and must be visible before the click.
  ASSERT_TRUE(waitUntil([&] { return (box = dialog->selectBox(QStringLiteral("数据来源"))) && box->isVisible(); }))
      << "the editor shows its source box";
  QTest::mouseClick(box, Qt::LeftButton);
  QList<app::widgets::MenuRow*> rows;
  ASSERT_TRUE(waitUntil([&] { return !(rows = app::widgets::openMenuRows(box)).isEmpty(); }));
  QStringList labels;
  for (auto* r : rows) labels << r->text();
  EXPECT_EQ(labels, QStringList({"请选择数据来源", "闹钟日程", "文档", "常用语", "常用功能", "桌面图标", "自定义文件夹"}));
  testutil::saveScreenshot(QStringLiteral("home_card_editor_source_picker"), *board);
  // The list begins with the placeholder at index 0, so index 3 is the phrase source.
  rows[3]->tap();
  ASSERT_TRUE(waitUntil([&] { return dialog->model().source() == HomeSource::phrase; }));
  EXPECT_EQ(dialog->nameText(), QStringLiteral("常用语"));
  // The category box belongs to the chosen source, so it is looked for only after the choice has
  // reached the model.
  EXPECT_NE(dialog->selectBox(QStringLiteral("分类")), nullptr);
}

TEST_F(HomeBoardTest, RightClickTakenByAnIconDoesNotOpenTheCardMenu) {
  openBoard();
  const QString doc = cardIdOf("doc");
  const QPointF at = board->canvas()->cardWidget(doc)->mapToGlobal(QPointF(50, 80));
  // An icon that handles a right click records its screen position here. The card receives the
  // same click afterwards and must recognise it by that position, so both calls use the same
  // point.
  state->consumeRightClick(at);
  board->canvas()->openCardMenu(doc, at);
  // A menu would open on a later turn, so the event loop runs for a while before the store is
  // checked.
  testutil::drainEvents(5);
  EXPECT_TRUE(board->popups()->isEmpty());
}

TEST_F(HomeBoardTest, SortChoiceIsStoredAndAnIconSizeChangeForgetsSavedPositions) {
  openBoard();
  const QString folder = cardIdOf("folder");
  // Saves a position for one file first, so that there is something for the size change to remove.
  // Positions chosen for one icon size do not fit another.
  await(dao->saveItemPositions(folder, {{QStringLiteral("/home/u/a"), QPointF(240, 136)}}));
  board->canvas()->applyFolderMenuAnswer(folder, QStringLiteral("view:small"), {});
  ASSERT_TRUE(waitUntil([&] { return row(folder).iconSize == QLatin1String("small"); }));
  // Changing the card and removing the saved positions are awaited one by one, because the new
  // size can be visible before the positions are gone.
  ASSERT_TRUE(waitUntil([&] { return await(dao->getItems(folder)).empty(); }));
  // An unknown size name is stored as medium, neither refused nor written as it came.
  board->canvas()->applyFolderMenuAnswer(folder, QStringLiteral("view:bogus"), {});
  ASSERT_TRUE(waitUntil([&] { return row(folder).iconSize == QLatin1String("medium"); }));

  const QString phrase = cardIdOf("phrase");
  board->canvas()->applySort(phrase, QStringLiteral("firstChar"), false);
  ASSERT_TRUE(waitUntil([&] { return row(phrase).sortBy == QLatin1String("firstChar"); }));
  // The direction passed to applySort() is stored together with the field. The seeded card is
  // descending, so false is a real change.
  EXPECT_FALSE(row(phrase).sortDesc);
}

TEST_F(HomeBoardTest, CardOfAGoneCategoryShowsItsEmptyText) {
  openBoard();
  const QString doc = cardIdOf("doc");
  HomeCardChanges ch;
  // No category with this id exists in the lists. The card must then show nothing, not fall back
  // to all three documents.
  ch.categoryId = QStringLiteral("deleted-category");
  await(dao->updateCard(doc, ch));
  ASSERT_TRUE(waitUntil([&] { return row(doc).categoryId == QStringLiteral("deleted-category"); }));
  EXPECT_SOON_EQ(entryCount("doc"), 0);
  auto* list = inCard<HomeEntryList>("doc");
  ASSERT_NE(list, nullptr);
  EXPECT_SOON_EQ(list->emptyText(), QStringLiteral("暂无文档"));
}

}  // namespace

// The card editor's filter deleted by a pull while the editor is open: the write checks
// it, writes nothing and says so; the card keeps what it had.
TEST_F(HomeBoardTest, AFilterDeletedWhileTheEditorIsOpenIsNotWrittenAndTheUserIsTold) {
  // The category and the group are needed twice: as database rows, which the write checks, and in
  // the in-memory lists, which the editor offers for choice.
  db->runSync([](app::db::Executor& x) {
    x.execute(QStringLiteral("INSERT INTO phrase_categories (id, name, is_system, sort, created_at, updated_at) "
                             "VALUES ('pc', '工作', 0, 1, 1, 1)"));
    x.execute(QStringLiteral("INSERT INTO phrase_groups (id, category_id, name, sort, created_at, updated_at) "
                             "VALUES ('pg', 'pc', '回复', 1, 1, 1)"));
  });
  HomeModuleLists& l = state->mutableLists();
  l.phraseCategories.push_back({.id = QStringLiteral("pc"), .name = QStringLiteral("工作")});
  l.phraseGroups.push_back({.id = QStringLiteral("pg"), .categoryId = QStringLiteral("pc"), .name = QStringLiteral("回复")});
  state->listsUpdated();
  openBoard();
  const QString phraseCard = cardIdOf("phrase");

  struct Case {
    const char* what;
    bool adding;
    const char* deletedTable;
    const char* deletedId;
    const char* toast;
  } cases[] = {
      {"edit, category gone", false, "phrase_categories", "pc", "分类不存在"},
      {"edit, group gone", false, "phrase_groups", "pg", "分组不存在"},
      {"new card, category gone", true, "phrase_categories", "pc", "分类不存在"},
  };
  // Each round deletes one row while the editor is open and revives it at the end, so every case
  // starts from the same data.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole row is kept, so the comparison below notices any changed field and not only the
    // filter.
    const app::db::HomeCard before = row(phraseCard);
    const size_t cardCount = state->cards().size();
    if (c.adding) state->setAddRequest(HomeAddRequest{});
    else board->canvas()->editCard(phraseCard);
    QPointer<CardEditorDialog> dialog;
    // Asks for a shown dialog, since the one closed in the previous round may still exist as a
    // hidden child of the board.
    ASSERT_TRUE(waitUntil([&] { return (dialog = testutil::shownChild<CardEditorDialog>(board.get())) != nullptr; }));
    if (c.adding) dialog->pickSource(HomeSource::phrase);
    dialog->pickCategory(QStringLiteral("pc"));
    dialog->pickGroup(QStringLiteral("pg"));
    // Another device deletes the row; the pull applies it while the editor is open.
    db->runSync([&](app::db::Executor& x) {
      // The row is only marked as deleted and stays in the table. The in-memory lists are not
      // refreshed, so the editor still holds the choice when it is confirmed.
      x.execute(QStringLiteral("UPDATE %1 SET deleted_at = 100, sync_state = 0 WHERE id = ?")
                    .arg(QString::fromUtf8(c.deletedTable)),
                {QString::fromUtf8(c.deletedId)});
    });
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
      for (auto* t : board->findChildren<app::widgets::CenterToast*>())
        if (t->message() == QString::fromUtf8(c.toast)) return true;
      return false;
    })) << "the user is told";
    // The toast follows the refused write: what is stored is final here.
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); })) << "the editor closed";
    // The store and the state are both counted: a card written but not yet announced would show up
    // only in the store.
    EXPECT_EQ(await(dao->getCards()).size(), cardCount);
    EXPECT_EQ(row(phraseCard), before) << "the card keeps its filter";
    EXPECT_EQ(state->cards().size(), cardCount) << "no card added";
    // The first and the third case expect the same text. A toast left over from an earlier round
    // would satisfy the wait before the new write was refused.
    for (auto* t : board->findChildren<app::widgets::CenterToast*>()) delete t;
    db->runSync([&](app::db::Executor& x) {
      x.execute(QStringLiteral("UPDATE %1 SET deleted_at = NULL WHERE id = ?").arg(QString::fromUtf8(c.deletedTable)),
                {QString::fromUtf8(c.deletedId)});
    });
  }

  // Live rows are written as chosen.
  board->canvas()->editCard(phraseCard);
  CardEditorDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = testutil::shownChild<CardEditorDialog>(board.get())) != nullptr; }));
  dialog->pickCategory(QStringLiteral("pc"));
  dialog->pickGroup(QStringLiteral("pg"));
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  // The group and the category belong to the same edit, so once the group has arrived the category
  // is checked without another wait.
  ASSERT_TRUE(waitUntil([&] { return row(phraseCard).groupId == QStringLiteral("pg"); }));
  EXPECT_EQ(row(phraseCard).categoryId, QStringLiteral("pc"));
}

// A filter the card has stored for long, gone since: the editor keeps it unless the user
// picks again, and a change of anything else is written.
TEST_F(HomeBoardTest, AStoredFilterGoneLongAgoDoesNotBlockOtherEdits) {
  db->runSync([](app::db::Executor& x) {
    x.execute(QStringLiteral("INSERT INTO phrase_categories (id, name, is_system, sort, created_at, updated_at) "
                             "VALUES ('pc', '工作', 0, 1, 1, 1)"));
    x.execute(QStringLiteral("INSERT INTO phrase_groups (id, category_id, name, sort, created_at, updated_at) "
                             "VALUES ('pg', 'pc', '回复', 1, 1, 1)"));
  });
  HomeModuleLists& l = state->mutableLists();
  l.phraseCategories.push_back({.id = QStringLiteral("pc"), .name = QStringLiteral("工作")});
  l.phraseGroups.push_back({.id = QStringLiteral("pg"), .categoryId = QStringLiteral("pc"), .name = QStringLiteral("回复")});
  state->listsUpdated();
  openBoard();
  const QString card = cardIdOf("phrase");

  // The stored ids have no row anywhere. The cases differ in whether the group is picked again,
  // because only a fresh choice is to be checked against live rows.
  struct Case {
    const char* what;
    const char* storedCategory;  // gone: never a live row
    const char* storedGroup;
    int count;
    const char* pickGroup;  // none: the group is not touched
    const char* wantGroup;
  } cases[] = {
      {"category gone, count changed", "gone-category", nullptr, 20, nullptr, nullptr},
      {"category and group gone, count changed", "gone-category", "gone-group", 30, nullptr, "gone-group"},
      {"category gone, a live group picked", "gone-category", nullptr, 50, "pg", "pg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HomeCardChanges stored;
    stored.categoryId = std::optional<QString>(QString::fromUtf8(c.storedCategory));
    stored.groupId = c.storedGroup ? std::optional<QString>(QString::fromUtf8(c.storedGroup)) : std::nullopt;
    // The count is set back to 10 in each round, so the 20, 30 or 50 picked below is a visible
    // change to wait for.
    stored.limitCount = 10;
    await(dao->updateCard(card, stored));
    // The editor takes its starting values from the card, so it must not open before the state has
    // received the stored filter.
    ASSERT_TRUE(waitUntil([&] { return row(card).limitCount == 10 && row(card).categoryId == stored.categoryId.value(); }));

    board->canvas()->editCard(card);
    QPointer<CardEditorDialog> dialog;
    ASSERT_TRUE(waitUntil([&] { return (dialog = testutil::shownChild<CardEditorDialog>(board.get())) != nullptr; }));
    dialog->pickCount(c.count);
    if (c.pickGroup) dialog->pickGroup(QString::fromUtf8(c.pickGroup));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return row(card).limitCount == c.count; })) << "the edit is written";
    EXPECT_EQ(row(card).categoryId, QString::fromUtf8(c.storedCategory)) << "the stored category is kept";
    // An untouched group is kept even when its row is gone, as in the second case. A picked group
    // replaces it, although the category stored beside it no longer exists.
    EXPECT_EQ(row(card).groupId, c.wantGroup ? std::optional<QString>(QString::fromUtf8(c.wantGroup)) : std::nullopt);
    // The message about a missing category belongs to a refused write, so none may appear after an
    // edit that left the category alone.
    for (auto* t : board->findChildren<app::widgets::CenterToast*>()) EXPECT_NE(t->message(), QStringLiteral("分类不存在"));
  }
}
