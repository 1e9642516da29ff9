// PhrasePage as widgets over a real (in-memory) phrases DAO: the page start, copying by
// a click with the copied mark, drag sorting in the card grid, the trash with its
// restore conflicts and the confirmed purge, the header's states, the card menu and the
// popup layer, the tabs bar's overflow, the category tree, the header title's ellipsis
// and the buttons' ripple; screenshots of the main
// states in both themes.

#include "app/core/foundation/shared_preferences.h"
#include "app/widgets/category/category_list.h"
#include "app/widgets/controls/category_tile.h"
#include "app/modules/phrase/data/phrase_dao_provider.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/page/group_tab_row.h"
#include "app/modules/phrase/page/group_tabs_bar.h"
#include "app/modules/phrase/page/phrase_card_grid.h"
#include "app/modules/phrase/page/phrase_card_painter.h"
#include "app/modules/phrase/page/phrase_menus.h"
#include "app/modules/phrase/page/phrase_page.h"
#include "app/modules/phrase/page/phrase_page_model.h"
#include "app/modules/phrase/page/phrase_trash_dialogs.h"
#include "app/modules/phrase/page/phrases_page_owner.h"
#include "app/core/clipboard/clipboard_client.h"
#include "app/modules/phrase/editing/phrase_edit_dialog.h"
#include "app/modules/phrase/editing/phrase_editor.h"
#include "app/modules/phrase/editing/shortcut_field.h"
#include "app/modules/phrase/services/hotkey_channel.h"
#include "common/channels/clipboard.h"
#include "common/channels/hotkey.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "support/png_bytes.h"
#include "app/widgets/controls/ink_ripple.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/theme/icon_font.h"
#include "app/phrase/phrase_test_support.h"
#include "support/screenshot.h"
#include "support/shown_widget.h"
#include "support/stacked_rows.h"

#include <QEnterEvent>
#include <QFile>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QApplication>
#include <QTest>

#include <algorithm>

namespace {

using namespace phrase_test;
using namespace app::phrase;
using namespace app::phrase::page;

// The tests share one page over a model, a provider and the fixture's DAO. Text that the page
// copies and the calls it makes to its dialogs end up in plain lists, so a test can check them
// without a host or real dialogs. Pages are opened by the tests themselves, because many need rows
// or view state in place before the page starts.
class PhrasePageTest : public PhraseDbFixture {
 protected:
  void SetUp() override {
    PhraseDbFixture::SetUp();
    app::widgets::loadIconFont();
    prefs = app::SharedPreferences::load(QString());
    provider = std::make_unique<PhraseDaoProvider>(dao);
    // The clipboard has no client here, just a function that appends the text to the list. It
    // captures the fixture, so the model must be gone before the fixture is; TearDown sees to
    // that.
    model = std::make_unique<PhrasePageModel>(
        *provider, prefs.get(), app::phrase::PhraseClipboard{nullptr, [this](const QString& t) { clipboard << t; }});
    // An existing phrase is recorded by its id. A new one is recorded with the group it would
    // start in, or with a dash when there is none, so one list tells the cases apart.
    dialogs.openEdit = [this](QWidget*, const std::optional<app::db::Phrase>& p, const std::optional<QString>& g) {
      editCalls << (p ? p->id : QStringLiteral("new:") + g.value_or(QStringLiteral("-")));
    };
    dialogs.openMove = [this](QWidget*, const app::db::Phrase& p) { moveCalls << p.id; };
    dialogs.openGroups = [this](QWidget*) { ++groupCalls; };
  }
  // The order follows who uses whom: the page holds a pointer to the model, the model a reference
  // to the provider, and the provider works on the DAO that the base class takes down last.
  void TearDown() override {
    page.reset();
    model.reset();
    provider.reset();
    PhraseDbFixture::TearDown();
  }
  // The first wait is for the model's phrases, and settle then compares the whole model with the
  // database. The assertion leaves just this helper on failure, not the test that called it.
  void openPage(app::widgets::Brightness brightness = app::widgets::Brightness::light) {
    PhrasePageServices s;
    s.model = model.get();
    // The dialogs are handed over as they stand now; a handler replaced in the fixture afterwards
    // would not reach an open page.
    s.dialogs = dialogs;
    // The new page is built before the assignment drops a previous one, so tests that open a page
    // in a loop reset it at the end of each turn.
    page = std::make_unique<PhrasePage>(s);
    app::widgets::setThemeBrightness(page.get(), brightness);
    // With a sidebar of 316 this width leaves 1050 for the header and the cards, which is enough
    // for four columns.
    page->resize(1366, 720);
    page->show();
    ASSERT_TRUE(testutil::waitUntil([&] { return model->phrasesLoaded(); }));
    settle();
  }
  // Waits until the page's model holds what the database holds (its streams deliver on
  // the event loop), then lets the widgets take what was posted.
  void settle() {
    // Categories, groups, live phrases and trashed phrases must all agree at the same moment.
    // Waiting for one of them would let a test go on while another stream still holds old rows.
    EXPECT_TRUE(testutil::waitUntil([&] {
      return sync([&](app::phrase::PhraseStore& s) {
        return s.liveCategories() == model->categories() && s.liveGroups() == model->groups() &&
               s.livePhrases() == model->livePhrases() && s.trashedPhrases() == model->trashed();
      });
    })) << "the page's model never caught up with the database";
    // Equal data in the model does not mean that the widgets have taken it, so the posted events
    // are run once more.
    testutil::drainEvents(10);
  }
  // The ids come in the order in which the grid lists its cards, so the same list serves for
  // checks of order and for finding a card's index.
  QStringList gridIds() const {
    QStringList out;
    for (const auto& item : page->grid()->items()) out << item.phrase.id;
    return out;
  }
  // An id that the grid does not show gives -1. Callers wait for the card first, since -1 is no
  // index to ask a cell rectangle for.
  int gridIndex(const QString& id) const { return int(gridIds().indexOf(id)); }
  // The point is 40 right and 30 down from the card's corner, a spot on the card body. A click
  // there copies, while the icons have rectangles of their own.
  QPoint cardPoint(PhraseCardGrid* grid, int index) const {
    const QRectF c = grid->cellRect(index);
    return QPoint(int(c.left() + 40), int(c.top() + 30));
  }
  app::db::PhraseCategory category(const QString& name) { return await(dao->addPhraseCategory(name, std::nullopt)); }
  app::db::PhraseGroup group(const QString& categoryId, const QString& name) {
    return await(dao->addPhraseGroup(categoryId, name));
  }
  template <class W>
  W* visible(const QString& name = {}) {
    // Of several matches the last visible one is returned, and null when none is shown. A hidden
    // widget that is still waiting to be deleted is therefore not mistaken for an open dialog.
    W* last = nullptr;
    for (auto* w : page->window()->findChildren<W*>(name))
      if (w->isVisible()) last = w;
    return last;
  }
  app::widgets::MenuRow* popupRow(const QString& objectName) {
    return testutil::shownChild<app::widgets::MenuRow>(page.get(), objectName);
  }

  std::unique_ptr<app::SharedPreferences> prefs;
  std::unique_ptr<PhraseDaoProvider> provider;
  std::unique_ptr<PhrasePageModel> model;
  PhrasePageDialogs dialogs;
  std::unique_ptr<PhrasePage> page;
  // These lists grow over the whole test and are not emptied between steps, so an expected list
  // has to hold everything recorded up to that point.
  QStringList clipboard, editCalls, moveCalls;
  int groupCalls = 0;
};

TEST_F(PhrasePageTest, OpensOnRecentAllGroupsAndNoSearch) {
  const auto work = category(QStringLiteral("工作"));
  add(QStringLiteral("您好"), std::nullopt, std::nullopt, work.id);
  // Category, group and search are set to other values before the page exists. Without this the
  // checks below would pass even if the page start reset nothing.
  model->view().setSelectedCategory(work.id);
  model->view().setSelectedGroup(QStringLiteral("g"));
  model->view().setSearchQuery(QStringLiteral("您"));
  openPage();
  // The start runs after the page's first frame.
  EXPECT_SOON_EQ(model->view().selectedCategory(), QStringLiteral("virtual:recent"));
  EXPECT_SOON_EQ(model->view().selectedGroup(), QStringLiteral("__phrase_all__"));
  EXPECT_SOON(model->view().searchQuery().isEmpty());
  EXPECT_SOON(page->popups()->isEmpty());
  EXPECT_SOON_EQ(page->titleLabel()->text(), QStringLiteral("近期常用"));
  EXPECT_SOON_EQ(page->sidebar()->width(), 316);
  EXPECT_SOON_EQ(page->body()->currentWidget(), page->grid());
  // The phrase was added and never copied, and the recent view still lists it.
  EXPECT_SOON_EQ(gridIds().size(), 1);
}

TEST_F(PhrasePageTest, ClickCopiesMarksAndCountsUse) {
  const auto a = add(QStringLiteral("第一条"));
  const auto b = add(QStringLiteral("第二条"));
  openPage();
  PhraseCardGrid* grid = page->grid();
  ASSERT_TRUE(testutil::waitUntil([&] { return grid->items().size() == 2u; })) << grid->items().size();
  // The click runs synchronously up to the mark, which is why the next check needs no wait. The
  // use count is written to the database later and has to be polled.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cardPoint(grid, gridIndex(a.id)));
  // The mark is set before the clipboard write and the count finish.
  EXPECT_EQ(model->copied().state(), a.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return phrase(a.id).useCount == 1; }));
  EXPECT_EQ(clipboard, QStringList{QStringLiteral("第一条")});
  EXPECT_TRUE(phrase(a.id).lastUsedAt.has_value());
  // The copied frame blends in.
  ASSERT_TRUE(testutil::waitUntil([&] { return !grid->isMoving(a.id); }));
  EXPECT_EQ(grid->poseOf(a.id).copied, 1);
  settle();
  testutil::saveScreenshot(QStringLiteral("phrase_page_copied_light"), *page);
  // A second card takes the mark at once.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cardPoint(grid, gridIndex(b.id)));
  // There is a single mark, so setting it for the second card takes it from the first without
  // waiting for the first card's time to run out.
  EXPECT_EQ(model->copied().state(), b.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return phrase(b.id).useCount == 1; }));
  // The second copy must raise the count of its own phrase and leave the first at 1.
  EXPECT_EQ(phrase(a.id).useCount, 1);

  // The card's icons edit and trash; they do not copy.
  const int i = gridIndex(b.id);
  // The icon rectangles come from the same function that the grid's drawing is laid out with, so
  // the test holds no pixel positions of its own.
  const PhraseCardButtons buttons = phraseCardButtons(grid->cellRect(i));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, buttons.edit.center().toPoint());
  EXPECT_EQ(editCalls, QStringList{b.id});
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, phraseCardButtons(grid->cellRect(i)).remove.center().toPoint());
  ASSERT_TRUE(testutil::waitUntil([&] { return phrase(b.id).status == kStatusTrashed; }));
  // Two entries stem from the two copies above. A third would mean that a click on an icon had
  // also gone through to the card.
  EXPECT_EQ(clipboard.size(), 2);
}

// The card under the pointer rises onto elevation 8 on its own; moving on lowers it
// again while the next one rises; at rest nothing moves.
TEST_F(PhrasePageTest, HoveredCardRisesAndSettles) {
  const auto a = add(QStringLiteral("第一条"));
  const auto b = add(QStringLiteral("第二条"));
  openPage();
  PhraseCardGrid* grid = page->grid();
  ASSERT_TRUE(testutil::waitUntil([&] { return gridIndex(a.id) >= 0 && gridIndex(b.id) >= 0; }));
  const int ia = gridIndex(a.id), ib = gridIndex(b.id);
  EXPECT_FALSE(grid->isMoving(a.id));
  // Hover starts the motion at once, but the pose is still on its way, so the lift is below 1
  // right after the move. Both the lift and the slower elevation must end before the card counts
  // as resting.
  QTest::mouseMove(grid->viewport(), cardPoint(grid, ia));
  EXPECT_EQ(grid->hoveredIndex(), ia);
  EXPECT_TRUE(grid->isMoving(a.id));
  EXPECT_FALSE(grid->isMoving(b.id));
  EXPECT_LT(grid->poseOf(a.id).lift, 1);
  ASSERT_TRUE(testutil::waitUntil([&] { return !grid->isMoving(a.id); }));
  EXPECT_EQ(grid->poseOf(a.id).lift, 1);
  EXPECT_EQ(grid->poseOf(a.id).elevation, 8);
  EXPECT_EQ(grid->poseOf(b.id).elevation, 0);
  settle();
  testutil::saveScreenshot(QStringLiteral("phrase_page_card_hover_light"), *page);

  QTest::mouseMove(grid->viewport(), cardPoint(grid, ib));
  // Leaving one card and entering the next starts two motions from a single pointer move, and the
  // test waits for both to end before it reads the poses.
  EXPECT_TRUE(grid->isMoving(a.id));
  EXPECT_TRUE(grid->isMoving(b.id));
  ASSERT_TRUE(testutil::waitUntil([&] { return !grid->isMoving(a.id) && !grid->isMoving(b.id); }));
  EXPECT_EQ(grid->poseOf(a.id).lift, 0);
  EXPECT_EQ(grid->poseOf(a.id).elevation, 0);
  EXPECT_EQ(grid->poseOf(b.id).lift, 1);
  // The lifted card's icons follow it.
  const PhraseCardButtons buttons = phraseCardButtons(grid->cellRect(ib).translated(0, -1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, buttons.edit.center().toPoint());
  EXPECT_EQ(editCalls, QStringList{b.id});
}

TEST_F(PhrasePageTest, DragSortWritesOrderAndMakesOnlyThatViewManual) {
  const auto work = category(QStringLiteral("工作"));
  std::vector<app::db::Phrase> ps;
  for (const char* t : {"甲", "乙", "丙", "丁"}) {
    ps.push_back(add(QString::fromUtf8(t), std::nullopt, std::nullopt, work.id));
    // The clock is advanced by hand between the phrases, so no two of them share a creation time
    // and their order is well defined.
    clock.advanceMs(1000);
  }
  openPage();
  model->selectEntry(work.id);
  // Sort settings belong to the selected view, so the category must be selected first. Cards can
  // be dragged here because the sort is manual and no search is active.
  model->view().setPhraseSortBy(PhraseSortBy::manual);
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return page->grid()->dragSortEnabled() && gridIds().size() == 4; }))
      << "the category's four cards, draggable";
  const QStringList before = gridIds();

  // The drag is made of a press, six moves and a release. The first move goes 20 px right and down
  // to pass the drag threshold while still on the card; the other five lead in equal steps from
  // there to the target.
  auto drag = [&](int from, int to) {
    PhraseCardGrid* grid = page->grid();
    const QPoint a = cardPoint(grid, from);
    const QPoint b = cardPoint(grid, to);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, a);
    const QPoint lift = a + QPoint(20, 20);  // still on the card, far enough to start the drag
    for (int k = 0; k <= 5; ++k) {
      const QPointF at = k == 0 ? QPointF(lift) : QPointF(lift + (b - lift) * k / 5);
      // A move has no button that caused it, so the first button argument is empty, but the held
      // left button must be in the second. Without it the moves would look like plain hovering.
      QMouseEvent move(QEvent::MouseMove, at, grid->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(grid->viewport(), &move);
    }
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, b);
  };
  // The last card dropped on the first cell goes first.
  drag(3, 0);
  ASSERT_TRUE(testutil::waitUntil([&] { return gridIds().first() == before[3]; }));
  EXPECT_EQ(gridIds(), (QStringList{before[3], before[0], before[1], before[2]}));
  // The first dropped on the last goes last.
  drag(0, 3);
  // The list stood as 4, 1, 2, 3 after the first drag. Taking its first card to the end restores
  // the order 1, 2, 3, 4, so the fourth card is the last again.
  ASSERT_TRUE(testutil::waitUntil([&] { return gridIds().last() == before[3]; }));
  EXPECT_EQ(model->view().sortBy(), PhraseSortBy::manual);
  // The manual order belongs to the category view; the recent view must still answer with the
  // default settings.
  EXPECT_EQ(phraseSortPrefsFor(model->view().sortPrefs(), QStringLiteral("virtual:recent")), PhraseSortPrefs{});

  // A card dropped on itself writes nothing.
  const int64_t updated = phrase(before[1]).updatedAt;
  // The clock moves on before the drag, so that a write would leave a later update time. Without
  // this step an unwanted write in the same second would go unnoticed.
  clock.advanceMs(5000);
  drag(1, 1);
  settle();
  EXPECT_EQ(phrase(before[1]).updatedAt, updated);

  // While searching the cards cannot be dragged.
  model->view().setSearchQuery(QStringLiteral("甲"));
  settle();
  EXPECT_SOON(!page->grid()->dragSortEnabled());
}

// Grouped and ungrouped phrases alternate as x, a, y, b. A drag in the group's tab sees just a and
// b, yet it has to write an order for the whole category.
TEST_F(PhrasePageTest, DragInAGroupTabKeepsTheCategoryOrderAroundIt) {
  const auto work = category(QStringLiteral("工作"));
  const auto g = group(work.id, QStringLiteral("问候"));
  const auto x = add(QStringLiteral("x"), std::nullopt, std::nullopt, work.id);
  const auto a = add(QStringLiteral("a"), std::nullopt, g.id);
  const auto y = add(QStringLiteral("y"), std::nullopt, std::nullopt, work.id);
  const auto b = add(QStringLiteral("b"), std::nullopt, g.id);
  openPage();
  model->selectEntry(work.id);
  model->view().setPhraseSortBy(PhraseSortBy::manual);
  model->view().setSelectedGroup(g.id);
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return gridIds() == QStringList{a.id, b.id}; })) << gridIds().join(u' ').toStdString();
  // The drop gets the phrases as the grid lists them, because its two indexes refer to that
  // filtered list and not to the category.
  std::vector<app::db::Phrase> listed;
  for (const auto& item : page->grid()->items()) listed.push_back(item.phrase);
  model->dropCard(listed, 1, 0);
  ASSERT_TRUE(testutil::waitUntil([&] { return gridIds() == QStringList{b.id, a.id}; }));
  // In "全部分组" the ungrouped phrases keep their places.
  model->view().setSelectedGroup(QStringLiteral("__phrase_all__"));
  settle();
  // The group held the second and fourth places. After b moves before a, those two places are
  // filled again as b and a, and x and y stay where they were.
  EXPECT_SOON_EQ(gridIds(), (QStringList{x.id, b.id, y.id, a.id}));
}

// A drag in the recent view shows the dragged order whatever the view was sorted by:
// the view becomes manual, which lists by last use, and every listed phrase gets a last
// use in the dragged order. Each case starts with the last use running against the
// shown order (the last card used most recently), which a write of the moved phrase
// alone would leave showing.
TEST_F(PhrasePageTest, RecentViewDragShowsTheDraggedOrderUnderEverySortKey) {
  const auto a = add(QStringLiteral("a"));
  const auto b = add(QStringLiteral("b"));
  const auto c = add(QStringLiteral("c"));
  // The use counts 3, 2 and 1, and the priorities set below in the same direction, make a, b, c
  // the starting order, so the default sort by use count can be told from the order of last use.
  for (const auto& [id, uses] : {std::pair{a.id, 3}, std::pair{b.id, 2}, std::pair{c.id, 1}})
    for (int k = 0; k < uses; ++k) await(dao->incrementUseCount(id));
  await(dao->setPriority(a.id, 3));
  await(dao->setPriority(b.id, 2));
  await(dao->setPriority(c.id, 1));
  openPage();
  ASSERT_EQ(model->view().sortBy(), PhraseSortBy::useCount) << "the default sort";
  ASSERT_TRUE(testutil::waitUntil([&] { return gridIds() == QStringList{a.id, b.id, c.id}; }));

  for (const PhraseSortBy key : {PhraseSortBy::useCount, PhraseSortBy::createdAt, PhraseSortBy::updatedAt,
                                 PhraseSortBy::firstChar, PhraseSortBy::priority, PhraseSortBy::manual}) {
    SCOPED_TRACE(phraseSortByLabel(key).toStdString());
    model->view().setPhraseSortBy(key);
    settle();
    // The order differs from key to key, and the drags of earlier rounds have changed the data, so
    // it is read anew in each round instead of being assumed.
    const QStringList shown = gridIds();
    ASSERT_EQ(shown.size(), 3);
    clock.advanceMs(10'000);
    // Writing the three ids in reverse makes the last card shown the one used most recently, so
    // the stored last use contradicts the list that the drag starts from.
    await(dao->transaction([shown](PhraseStore& s) { s.reorderRecentPhrases({shown[2], shown[1], shown[0]}); }));
    // The fake clock stands still between the advances, so an update time equal to now proves that
    // this write, and not an earlier one, has reached the cards.
    ASSERT_TRUE(testutil::waitUntil([&] {
      const auto& items = page->grid()->items();
      return std::all_of(items.begin(), items.end(), [&](const auto& item) { return item.phrase.updatedAt == now(); });
    }));
    settle();
    // The order is read a second time because the write above also changed the update times, and
    // with them the list under some keys. Under use count it has to be unchanged.
    const QStringList before = gridIds();
    if (key == PhraseSortBy::useCount) ASSERT_EQ(before, shown) << "the last use runs against the shown order";
    std::vector<app::db::Phrase> listed;
    for (const auto& item : page->grid()->items()) listed.push_back(item.phrase);

    clock.advanceMs(60'000);
    model->dropCard(listed, 2, 0);  // the last card onto the first
    // Taking index 2 to index 0 turns the order 0, 1, 2 into 2, 0, 1.
    const QStringList dragged{before[2], before[0], before[1]};
    ASSERT_TRUE(testutil::waitUntil([&] { return gridIds() == dragged; }));
    EXPECT_EQ(model->view().sortBy(), PhraseSortBy::manual);
    for (int i = 0; i < 3; ++i) {
      const auto p = phrase(dragged[i]);
      // The places are stored as descending last-use times: the first card gets now, the second
      // now less 1, the third now less 2. The update time is the same for all three, and all of
      // them are marked for sync.
      EXPECT_EQ(p.lastUsedAt, now() - i) << i;
      EXPECT_EQ(p.updatedAt, now()) << i;
      EXPECT_EQ(p.syncState, 1) << i;
    }
  }
}

TEST_F(PhrasePageTest, TrashRestoreConflictChoices) {
  // A row gives the choice, whether the phrase leaves the trash, and the shortcuts that both
  // phrases hold afterwards. Keeping one side's shortcut removes it from the other, and cancelling
  // changes neither.
  struct Case {
    RestoreChoice choice;
    bool restored;
    std::optional<QString> trashedShortcut;
    std::optional<QString> holderShortcut;
  } cases[] = {
      {RestoreChoice::keepTrashShortcut, true, QStringLiteral("ctrl+1"), std::nullopt},
      {RestoreChoice::keepExistingShortcut, true, std::nullopt, QStringLiteral(" Ctrl+1 ")},
      {RestoreChoice::cancel, false, QStringLiteral("ctrl+1"), QStringLiteral(" Ctrl+1 ")},
  };
  openPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.choice));
    const auto p = add(QStringLiteral("回收站里的"), QStringLiteral("ctrl+1"));
    // The phrase goes to the trash before the second one is added, so a conflict arises at the
    // restore and not when the shortcut is given out.
    await(dao->trashPhrase(p.id));
    // The live holder's shortcut differs in case and blanks only.
    const auto q = add(QStringLiteral("现有的常用语内容很长"), QStringLiteral(" Ctrl+1 "));
    model->selectEntry(QStringLiteral("virtual:deleted"));
    settle();
    // The card is looked up by id, so the test does not depend on the order of the trash. The
    // result is -1 until the list has caught up, which the wait below uses.
    const auto trashIndex = [&] {
      for (size_t k = 0; k < page->trashGrid()->items().size(); ++k)
        if (page->trashGrid()->items()[k].phrase.id == p.id) return int(k);
      return -1;
    };
    ASSERT_TRUE(testutil::waitUntil([&] { return page->body()->currentWidget() == page->trashGrid() && trashIndex() >= 0; }))
        << "the trash listing the phrase";
    const int i = trashIndex();
    QTest::mouseClick(page->trashGrid()->viewport(), Qt::LeftButton, {},
                      trashCardButtons(page->trashGrid()->cellRect(i)).restore.center().toPoint());
    RestoreConflictCard* card = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (card = visible<RestoreConflictCard>()) != nullptr; }));
    // The holder's text has ten characters and is cut to eight. The shortcut is shown as symbols,
    // so the blanks and the capital letter in the stored value do not appear.
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("phraseRestoreConflictText"))->text(),
              QStringLiteral("回收站与现有常用语快捷键冲突！\n「⌃ + 1」同时被「现有的常用语内容…」使用。"));
    if (c.choice == RestoreChoice::keepTrashShortcut) testutil::saveScreenshot(QStringLiteral("phrase_restore_conflict_light"), *page);
    card->button(c.choice)->click();
    settle();
    EXPECT_SOON_EQ(phrase(p.id).status == kStatusLive, c.restored);
    // The phrase's shortcut is compared only after a restore; the holder's is checked for every
    // choice, since a cancel must leave it as it was, blanks included.
    if (c.restored) EXPECT_SOON_EQ(phrase(p.id).shortcut, c.trashedShortcut);
    EXPECT_SOON_EQ(phrase(q.id).shortcut, c.holderShortcut);
    // Both phrases are trashed and then deleted for good, so the next round starts without a live
    // holder of the same shortcut and without an old card in the trash.
    await(dao->trashPhrase(q.id));
    await(dao->permanentlyDeletePhrase(q.id));
    await(dao->trashPhrase(p.id));
    await(dao->permanentlyDeletePhrase(p.id));
  }
  // Without a shortcut: restored at once, no dialog.
  const auto plain = add(QStringLiteral("无快捷键"));
  await(dao->trashPhrase(plain.id));
  // The restore is called directly on the page, so the test first waits until the model knows the
  // phrase as trashed; the write alone has reached just the database.
  ASSERT_TRUE(testutil::waitUntil([&] { return model->phrase(plain.id) && model->phrase(plain.id)->status == kStatusTrashed; }));
  page->restoreFromTrash(plain.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return phrase(plain.id).status == kStatusLive; }));
  EXPECT_EQ(visible<RestoreConflictCard>(), nullptr);
}

TEST_F(PhrasePageTest, PurgeAndClearingTheTrashAskFirst) {
  const auto p = add(QStringLiteral("要删的"));
  await(dao->trashPhrase(p.id));
  openPage();
  model->selectEntry(QStringLiteral("virtual:deleted"));
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return page->trashGrid()->items().size() == 1u; })) << page->trashGrid()->items().size();
  // The point is computed once and used again for the second attempt. That works because the
  // phrase is the only card and a cancel leaves it in the first cell.
  const QPoint purge = trashCardButtons(page->trashGrid()->cellRect(0)).purge.center().toPoint();
  QTest::mouseClick(page->trashGrid()->viewport(), Qt::LeftButton, {}, purge);
  settle();
  QPushButton* cancel = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (cancel = visible<QPushButton>(QStringLiteral("confirmCancel"))); }));
  testutil::saveScreenshot(QStringLiteral("phrase_purge_confirm_light"), *page);
  cancel->click();
  settle();
  EXPECT_EQ(phrase(p.id).status, kStatusTrashed);
  // Trashed and deleted for good are different states: a trashed phrase has the status but no
  // deletion time. That time is what the confirmed purge sets further down.
  EXPECT_FALSE(phrase(p.id).deletedAt);

  // "清空回收站" cancelled deletes nothing either.
  page->tree()->clearTrash();
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return visible<QPushButton>(QStringLiteral("confirmCancel")) != nullptr; }));
  visible<QPushButton>(QStringLiteral("confirmCancel"))->click();
  settle();
  EXPECT_EQ(phrase(p.id).status, kStatusTrashed);

  QTest::mouseClick(page->trashGrid()->viewport(), Qt::LeftButton, {}, purge);
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return visible<QPushButton>(QStringLiteral("confirmOk")) != nullptr; }));
  visible<QPushButton>(QStringLiteral("confirmOk"))->click();
  // A purge keeps the row and sets its deletion time, so the phrase can still be read here
  // although the trash no longer lists it.
  ASSERT_TRUE(testutil::waitUntil([&] { return phrase(p.id).deletedAt.has_value(); }));
  settle();
  EXPECT_SOON_EQ(page->body()->currentWidget(), page->emptyCaption());
  EXPECT_SOON_EQ(page->emptyCaption()->text(), QStringLiteral("回收站是空的"));
}

TEST_F(PhrasePageTest, TrashFlowsActOnlyOnAPhraseStillInTheTrash) {
  // "彻底删除" confirmed after another device restored the phrase: it stays live.
  const auto p = add(QStringLiteral("别处恢复了"));
  await(dao->trashPhrase(p.id));
  // Purged after it through the same flow: once it is gone, the first purge has been
  // written or refused (the page's steps and the writes run in turn).
  const auto after = add(QStringLiteral("随后彻底删除"));
  await(dao->trashPhrase(after.id));
  openPage();
  model->selectEntry(QStringLiteral("virtual:deleted"));
  settle();
  // The helper clicks the purge icon of the card with this id and answers false when the trash
  // does not list it, so a missing card fails the assertion instead of clicking beside the list.
  auto purgeShown = [&](const QString& id) {
    const auto& items = page->trashGrid()->items();
    size_t i = 0;
    while (i < items.size() && items[i].phrase.id != id) ++i;
    if (i == items.size()) return false;
    QTest::mouseClick(page->trashGrid()->viewport(), Qt::LeftButton, {},
                      trashCardButtons(page->trashGrid()->cellRect(int(i))).purge.center().toPoint());
    return true;
  };
  ASSERT_TRUE(testutil::waitUntil([&] { return page->trashGrid()->items().size() == 2u; }));
  ASSERT_TRUE(purgeShown(p.id));
  QPushButton* ok = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (ok = visible<QPushButton>(QStringLiteral("confirmOk"))) != nullptr; }));
  // The change from the other device is written while the dialog is already open. The confirmation
  // thus acts on a phrase that was in the trash when it was asked for and no longer is when it is
  // answered.
  pull(QStringLiteral("phrases"), p.id, QStringLiteral("status = 0, deleted_at = NULL"));
  ok->click();
  // The wait needs both conditions. The list shrinks because of the remote restore, and the first
  // dialog must be gone, or the search for the next confirm button could find the old one.
  ASSERT_TRUE(testutil::waitUntilDeleted([&] {
    return page->trashGrid()->items().size() == 1u && !visible<QPushButton>(QStringLiteral("confirmOk"));
  }));
  ASSERT_TRUE(purgeShown(after.id));
  ASSERT_TRUE(testutil::waitUntil([&] { return (ok = visible<QPushButton>(QStringLiteral("confirmOk"))) != nullptr; }));
  ok->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return phrase(after.id).deletedAt.has_value(); }));
  // The later purge has gone through by now, so an unset deletion time means that the first one
  // was refused and is not merely still to come.
  EXPECT_FALSE(phrase(p.id).deletedAt);
  EXPECT_EQ(phrase(p.id).status, kStatusLive);
  EXPECT_EQ(phrase(p.id).content, QStringLiteral("别处恢复了"));

  // "恢复" and the conflict dialog's "替换" after another device deleted the phrase for
  // good: it stays deleted and the live holder keeps its shortcut.
  const auto q = add(QStringLiteral("别处删除了"), QStringLiteral("ctrl+7"));
  await(dao->trashPhrase(q.id));
  const auto holder = add(QStringLiteral("持有者"), QStringLiteral("ctrl+7"));
  // A phrase deleted for good elsewhere has an empty content and a deletion time, and its status
  // is the live one. A check of the status alone would therefore take it for a live phrase.
  pull(QStringLiteral("phrases"), q.id, QStringLiteral("status = 0, deleted_at = ?, content = ''"), {now()});
  for (const std::optional<RestoreChoice> choice :
       {std::optional<RestoreChoice>(), std::optional(RestoreChoice::keepTrashShortcut),
        std::optional(RestoreChoice::keepExistingShortcut)}) {
    // The empty option stands for a plain restore, the others for the dialog's answers, so the
    // three ways out of the trash run against the same deleted phrase.
    await(choice ? model->applyRestoreChoice(q.id, holder.id, *choice) : model->restore(q.id));
    EXPECT_TRUE(phrase(q.id).deletedAt);
    EXPECT_EQ(phrase(q.id).content, QString());
    // A sync state of 0 shows that nothing was written locally. A refused action that still marked
    // the row would send the stale phrase back to the other devices.
    EXPECT_EQ(phrase(q.id).syncState, 0);
    EXPECT_EQ(phrase(holder.id).shortcut, QStringLiteral("ctrl+7"));
  }

  // Still in the trash, "替换" restores it and takes the holder's shortcut.
  const auto r = add(QStringLiteral("还在回收站"), QStringLiteral("ctrl+7"));
  await(dao->trashPhrase(r.id));
  await(model->applyRestoreChoice(r.id, holder.id, RestoreChoice::keepTrashShortcut));
  EXPECT_EQ(phrase(r.id).status, kStatusLive);
  EXPECT_EQ(phrase(r.id).shortcut, QStringLiteral("ctrl+7"));
  // The shortcut moves in one step with the restore: the phrase from the trash has it and the
  // former holder has none, so the two are not left sharing it.
  EXPECT_FALSE(phrase(holder.id).shortcut);
}

TEST_F(PhrasePageTest, HeaderFollowsTheSelection) {
  const auto work = category(QStringLiteral("工作"));
  // This category gets no groups and no phrases, so it serves for the missing tabs and for the
  // empty caption.
  const auto empty = category(QStringLiteral("空分类"));
  const auto g = group(work.id, QStringLiteral("问候"));
  add(QStringLiteral("hello 您好"), std::nullopt, g.id);
  openPage();
  // A category with groups: tabs all, ungrouped and the group.
  model->selectEntry(work.id);
  settle();
  EXPECT_SOON(page->tabsBar()->isVisible());
  EXPECT_SOON_EQ(page->tabsBar()->tabs().size(), 3u);
  EXPECT_SOON(page->addButton()->isVisible());
  // "＋ 添加常用语" starts in the selected group; "分组管理" opens its dialog.
  model->view().setSelectedGroup(g.id);
  settle();
  page->addButton()->click();
  model->view().setSelectedGroup(QStringLiteral("__phrase_ungrouped__"));
  page->addButton()->click();
  page->groupsButton()->click();
  // The ungrouped tab has an id of its own, but it is no group. The dialog must get no group for
  // it, hence the dash in the second record.
  EXPECT_EQ(editCalls, (QStringList{QStringLiteral("new:") + g.id, QStringLiteral("new:-")}));
  EXPECT_EQ(groupCalls, 1);
  // A category without groups: no tabs at all.
  model->selectEntry(empty.id);
  settle();
  EXPECT_SOON(!page->tabsBar()->isVisible());
  EXPECT_SOON_EQ(page->emptyCaption()->text(), QStringLiteral("暂无常用语，点击右上角「＋ 添加」"));
  // The trash: no add buttons, no tabs, the sort button stays; a search there shows results.
  model->selectEntry(QStringLiteral("virtual:deleted"));
  settle();
  EXPECT_SOON(!page->addButton()->isVisible());
  EXPECT_SOON(!page->groupsButton()->isVisible());
  EXPECT_SOON(page->sortButton()->isVisible());
  // The text is typed into the box, so the way from the box to the view state is tested too. The
  // selection stays on the trash, which is why the results use the normal grid while the add
  // buttons remain hidden.
  QTest::keyClicks(page->searchBox(), QStringLiteral("hello"));
  settle();
  EXPECT_SOON_EQ(page->titleLabel()->text(), QStringLiteral("搜索结果"));
  EXPECT_SOON_EQ(page->body()->currentWidget(), page->grid());
  EXPECT_SOON(!page->addButton()->isVisible());
  // Choosing an entry empties the search box.
  page->tree()->selectEntry(work.id);
  settle();
  EXPECT_SOON(page->searchBox()->text().isEmpty());
  // Choosing an entry also resets the tab to all groups, since the group selected before may
  // belong to another category.
  EXPECT_EQ(model->view().selectedGroup(), QStringLiteral("__phrase_all__"));
}

// A title wider than its block ends in "…"; one that fits is shown whole. The block is
// the header's width less 370, never under 80 (so 56 px of text beside the glyph).
TEST_F(PhrasePageTest, HeaderTitleEndsInAnEllipsisWhenWiderThanItsBlock) {
  // The narrow page leaves a header of 766 − 316 = 450, and 450 − 370 = 80 is just the smallest
  // block. At 1366 the header is 1050 and the block may take 680.
  const struct {
    const char* name;
    int pageWidth;
    bool whole;
  } cases[] = {
      {"工作", 316 + 450, true},
      {"项目资料归档", 316 + 450, false},
      {"项目资料归档", 1366, true},
      {"一二三四五六七八九十甲乙丙", 1366, false},  // 12 characters and "…" by the title rule
      {"一二三四五六七八九十甲乙丙", 316 + 450, false},
  };
  openPage();
  // Two of the names occur in more than one row. The map lets those rows share one category, so a
  // rerun with another width does not add a second one of the same name.
  QHash<QString, QString> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.pageWidth));
    const QString name = QString::fromUtf8(c.name);
    if (!ids.contains(name)) ids.insert(name, category(name).id);
    page->resize(c.pageWidth, 720);
    model->selectEntry(ids.value(name));
    settle();
    auto* title = page->titleLabel();
    // The title takes the name, then the header's layout its width.
    testutil::waitUntil([&] {
      const int block = title->mapTo(page.get(), QPoint(title->width(), 0)).x() - title->mapTo(page.get(), QPoint(0, 0)).x();
      return title->text() == name && block <= std::max(80, c.pageWidth - 316 - 370) &&
             (title->shownText() == name) == c.whole;
    });
    // One string is the title as it was set, the other the part that is drawn; they differ when
    // the block is too narrow.
    const QString full = title->text();
    const QString shown = title->shownText();
    EXPECT_LE(title->mapTo(page.get(), QPoint(title->width(), 0)).x() - title->mapTo(page.get(), QPoint(0, 0)).x(),
              std::max(80, c.pageWidth - 316 - 370));
    if (c.whole) {
      EXPECT_EQ(shown, full);
      EXPECT_FALSE(shown.endsWith(QStringLiteral("…")));
    } else {
      EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
      // The drawn text, ellipsis included, must fit the label in the label's own font. One pixel
      // is allowed for rounding between the fractional text width and the whole widget width.
      EXPECT_LE(QFontMetricsF(title->textFont()).horizontalAdvance(shown), title->width() + 1);
    }
    if (!c.whole && c.pageWidth < 1000)
      testutil::saveScreenshot(QStringLiteral("phrase_header_title_elided_light"), *page);
  }
}

// Each header button shows ink from the pressed point that spreads while held and
// fades after the release.
TEST_F(PhrasePageTest, HeaderButtonsRippleOnTap) {
  openPage();
  model->selectEntry(category(QStringLiteral("工作")).id);
  settle();
  for (QPushButton* b : {page->addButton(), page->groupsButton(), page->sortButton()}) {
    SCOPED_TRACE(b->text().toStdString());
    // The ink is a child of the button, and the alpha check below makes sure that its colour can
    // be seen at all, as a fully transparent ripple would pass the other checks.
    auto* ink = b->findChild<app::widgets::InkRipple*>();
    ASSERT_NE(ink, nullptr);
    EXPECT_GT(ink->color().alpha(), 0);
    EXPECT_FALSE(ink->active());
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    EXPECT_TRUE(ink->active());
    // A full spread does not end the ink while the button is held. The fade begins with the
    // release, so the wait after it is for the ink to become inactive.
    ASSERT_TRUE(testutil::waitUntil([&] { return ink->spread() == 1.0; }));
    EXPECT_TRUE(ink->active()) << "held while pressed";
    if (b == page->addButton()) testutil::saveScreenshot(QStringLiteral("phrase_header_ripple_light"), *page);
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    ASSERT_TRUE(testutil::waitUntil([&] { return !ink->active(); }));
    // Close what the tap opened (the sort menu).
    page->popups()->clear();
    settle();
  }
}

TEST_F(PhrasePageTest, CardMenuActsOnItsChoice) {
  const auto p = add(QStringLiteral("菜单"));
  openPage();
  PhraseCardGrid* grid = page->grid();
  // A right click near the bottom edge: the menu (declared 280 high) is lifted.
  ASSERT_TRUE(testutil::waitUntil([&] { return gridIds() == QStringList{p.id}; }));
  // The press alone opens the menu; no release is sent.
  QTest::mousePress(grid->viewport(), Qt::RightButton, {}, QPoint(int(grid->cellRect(0).left() + 30), 30));
  settle();
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return page->popups()->entries().size() == 1 && popupRow(QStringLiteral("phraseCardMenu_pin")) != nullptr; }))
      << "the card's menu";
  EXPECT_EQ(popupRow(QStringLiteral("phraseCardMenu_pin"))->text(), QStringLiteral("置顶"));
  // The tap goes through the row as a user's would. It has to write the pin and close the popup,
  // and these two are waited for apart because the write is asynchronous.
  popupRow(QStringLiteral("phraseCardMenu_pin"))->tap();
  ASSERT_TRUE(testutil::waitUntil([&] { return phrase(p.id).isPinned; }));
  EXPECT_SOON(page->popups()->isEmpty());

  // The priority list opens level with its row.
  openPhraseCardMenu(grid->viewport(), QPointF(400, page->height() - 20), phrase(p.id), *page->popups());
  settle();
  PhraseCardMenuPanel* panel = nullptr;
  ASSERT_TRUE(
      testutil::waitUntil([&] { return (panel = testutil::shownChild<PhraseCardMenuPanel>(page.get())) != nullptr; }));
  auto* layer = page->findChild<app::widgets::AnchoredPopupLayer*>();
  const QWidget* drawn = nullptr;
  // The store knows a popup by its key and the layer maps that key to the widget it draws. The
  // place is checked on that widget, since it is the layer that moves the menu.
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return (drawn = layer->popupWidget(page->popups()->entries().last().popupKey)) != nullptr; }));
  // The menu was asked for 20 px above the page's lower edge, far less than its height. It must
  // end at least 8 px above that edge, so it has been pushed upwards.
  EXPECT_SOON(drawn->geometry().bottom() <= page->height() - 8) << drawn->geometry().bottom();
  panel->openSub();
  settle();
  // With the list open the panel grows to 385 and the list begins at 185, which leaves 200 for the
  // list. Its top is level with the row that opened it, so the pointer can cross over straight.
  EXPECT_SOON_EQ(panel->width(), 385);
  EXPECT_SOON_EQ(panel->priorityPanel()->x(), 185);
  EXPECT_SOON_EQ(panel->priorityPanel()->y(), panel->priorityRow()->mapTo(panel, QPoint()).y());
  // The phrase was read again after the first tap pinned it, so the row now offers the opposite
  // action.
  EXPECT_EQ(popupRow(QStringLiteral("phraseCardMenu_pin"))->text(), QStringLiteral("取消置顶"));
  testutil::saveScreenshot(QStringLiteral("phrase_card_menu_light"), *page);
  page->popups()->clear();
  settle();

  // The results: priority, duplicate (the clipboard untouched), edit and move open dialogs.
  CardMenuHandlers h{[&] { editCalls << QStringLiteral("menu"); }, [&] { moveCalls << QStringLiteral("menu"); }};
  // The result carries its value after the colon, so pri:3 sets priority 3. The results are run
  // here without a menu, which separates what they do from how they are chosen.
  runCardMenuResult(QStringLiteral("pri:3"), phrase(p.id), dao.get(), h);
  ASSERT_TRUE(testutil::waitUntil([&] { return phrase(p.id).priority == 3; }));
  runCardMenuResult(QStringLiteral("duplicate"), phrase(p.id), dao.get(), h);
  ASSERT_TRUE(testutil::waitUntil([&] { return model->livePhrases().size() == 2; }));
  EXPECT_TRUE(clipboard.isEmpty());
  runCardMenuResult(QStringLiteral("edit"), phrase(p.id), dao.get(), h);
  runCardMenuResult(QStringLiteral("move"), phrase(p.id), dao.get(), h);
  // A menu closed without a choice gives an empty result. It must call neither handler, and the
  // two lists below each hold one entry to show that.
  runCardMenuResult(QString(), phrase(p.id), dao.get(), h);
  EXPECT_EQ(editCalls, QStringList{QStringLiteral("menu")});
  EXPECT_EQ(moveCalls, QStringList{QStringLiteral("menu")});
  runCardMenuResult(QStringLiteral("delete"), phrase(p.id), dao.get(), h);
  ASSERT_TRUE(testutil::waitUntil([&] { return phrase(p.id).status == kStatusTrashed; }));
}

TEST_F(PhrasePageTest, TabsBarOverflowsIntoTheMorePopup) {
  // The store is declared before the window, so it is destroyed after it. The bar and the layer
  // are children of the window, keep a pointer to the store and go with the window.
  app::widgets::AnchoredPopupStore popups;
  QWidget host;
  host.resize(800, 400);
  auto* bar = new GroupTabsBar(&popups, &host);
  new app::widgets::AnchoredPopupLayer(&popups, &host);
  std::vector<PhraseGroupTab> tabs;
  for (int i = 0; i < 6; ++i) tabs.push_back({QStringLiteral("g%1").arg(i), QStringLiteral("分组%1").arg(i), {}, {}, {}, {}});
  bar->setTabs(tabs, true, QStringLiteral("g4"));
  host.show();
  // Narrower than the first tab: no tab, all in the popup.
  bar->setGeometry(0, 0, 40, 28);
  // The bar is 40 wide, and after the 28 for the more button no more than 12 are left, too little
  // for the first chip.
  EXPECT_SOON_EQ(bar->shownCount(), 0);
  EXPECT_SOON(bar->moreButton()->isVisible());
  EXPECT_SOON_EQ(bar->hiddenTabs().size(), 6u);
  // Room for about two: the selected fourth tab is only in the popup, checked there.
  const int two = bar->chips()[0]->sizeHint().width() + bar->chips()[1]->sizeHint().width() + 12 + 28;
  bar->setGeometry(0, 0, two, 28);
  EXPECT_SOON_EQ(bar->shownCount(), 2);
  // The selected tab is among the hidden ones. No visible chip may look selected in its place, or
  // the bar would point to the wrong group.
  for (GroupTabChip* c : bar->chips())
    if (c->isVisible()) EXPECT_FALSE(c->isSelected());
  QString chosen;
  QObject::connect(bar, &GroupTabsBar::tabSelected, [&](const QString& id) { chosen = id; });
  bar->openMore();
  QAbstractButton* row = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    return popups.entries().size() == 1 &&
           (row = host.findChild<QAbstractButton*>(QStringLiteral("phraseMoreRow_g5"))) != nullptr;
  })) << "the more popup with the fifth group";
  testutil::saveScreenshot(QStringLiteral("phrase_more_groups_menu_light"), host);
  // A click in the popup must come out as the same signal that a visible tab sends, so the page
  // needs no second way to learn of the choice.
  row->click();
  EXPECT_SOON_EQ(chosen, QStringLiteral("g5"));
  // The recent view has no more button and keeps no room for it.
  bar->setTabs(tabs, false, QStringLiteral("g0"));
  EXPECT_SOON(!bar->moreButton()->isVisible());
  // Without overflow the 28 px go back to the tabs, so at the same width at least as many chips
  // must be shown as before.
  EXPECT_SOON(bar->shownCount() >= 2) << bar->shownCount();
}

TEST_F(PhrasePageTest, TreeReordersAndDeletesCategories) {
  const auto one = category(QStringLiteral("一"));
  const auto two = category(QStringLiteral("二"));
  const auto three = category(QStringLiteral("三"));
  openPage();
  app::widgets::CategoryList* tree = page->tree();
  ASSERT_NE(tree->tile(QStringLiteral("phrase_sys_default")), nullptr);
  ASSERT_NE(tree->tile(QStringLiteral("virtual:deleted")), nullptr);
  // The dragged image: the tile as it rests (no hover fill, the count badge) at 85 %.
  app::widgets::CategoryTile* tile = tree->tile(one.id);
  ASSERT_NE(tile, nullptr);
  ASSERT_TRUE(testutil::waitUntil([&] { return tile->isVisible(); }));
  QTest::mouseMove(tile, QPoint(tile->width() / 2, tile->height() / 2));
  // The enter event is sent by hand, so the tile has its hover fill whether or not the test
  // platform delivers one for the moved pointer.
  QEnterEvent enter(QPointF(12, 18), QPointF(12, 18), QPointF(12, 18));
  QApplication::sendEvent(tile, &enter);
  const QImage resting = tile->dragImage().toImage();
  // The flag is switched off to take a picture of the tile as it looks under the pointer, and
  // switched on again at once so that the tile is left as it was.
  tile->setRestingDragImage(false);
  const QImage asShown = tile->dragImage().toImage();
  tile->setRestingDragImage(true);
  const qreal dpr = resting.devicePixelRatio();
  // The probe lies near the left edge at half height, where the hover fill is the thing to be
  // seen. Image pixels are device pixels, so the point is scaled by the pixel ratio.
  const QPoint fill(int(12 * dpr), int(tile->height() / 2 * dpr));
  EXPECT_GT(qAlpha(asShown.pixel(fill)), 0) << "the hover fill";
  EXPECT_EQ(qAlpha(resting.pixel(fill)), 0);
  int maxAlpha = 0;
  for (int y = 0; y < resting.height(); ++y)
    for (int x = 0; x < resting.width(); ++x) maxAlpha = std::max(maxAlpha, qAlpha(resting.pixel(x, y)));
  EXPECT_GT(maxAlpha, 200);
  // Full opacity is 255, and 85 % of it is 216.75. The bound of 218 leaves room for rounding, and
  // the lower one of 200 proves that something solid was drawn.
  EXPECT_LE(maxAlpha, 218) << "85 % opacity";
  // The third category is dropped on the first and lands in front of it. The built-in one stays at
  // the top whatever is dropped below it.
  tree->dropCategory(three.id, one.id);
  ASSERT_TRUE(testutil::waitUntil([&] {
    QStringList ids;
    for (const auto& c : model->categories()) ids << c.id;
    return ids == QStringList{QStringLiteral("phrase_sys_default"), three.id, one.id, two.id};
  }));
  // Choosing the trash the first time sorts it by deletion time.
  tree->selectEntry(QStringLiteral("virtual:deleted"));
  EXPECT_EQ(model->view().sortBy(), PhraseSortBy::deletedAt);
  // The sort is changed and another entry visited in between. Coming back must keep the new
  // choice, so the deletion sort is set on the first visit and not on later ones.
  model->view().setPhraseSortBy(PhraseSortBy::createdAt);
  tree->selectEntry(two.id);
  tree->selectEntry(QStringLiteral("virtual:deleted"));
  EXPECT_EQ(model->view().sortBy(), PhraseSortBy::createdAt);
  // Deleting the selected category selects the built-in one.
  tree->selectEntry(two.id);
  tree->deleteCategory(two.id);
  settle();
  ASSERT_TRUE(testutil::waitUntil([&] { return visible<QPushButton>(QStringLiteral("confirmOk")) != nullptr; }));
  visible<QPushButton>(QStringLiteral("confirmOk"))->click();
  // The selection must not stay on a category that no longer exists, because the header and the
  // grid would then show a view without content. It moves once the deletion has been confirmed and
  // carried out.
  ASSERT_TRUE(testutil::waitUntil([&] { return model->view().selectedCategory() == QStringLiteral("phrase_sys_default"); }));
}

// The sidebar's category tree: its rows top to bottom with the room above each (8 px
// before every section but the first), the counts, and how it and its category menu look
// in both themes with a category selected and another under the pointer.
TEST_F(PhrasePageTest, TreeRowsCountsAndScreenshots) {
  const auto work = category(QStringLiteral("工作"));
  const auto life = category(QStringLiteral("生活"));
  add(QStringLiteral("您好"), std::nullopt, std::nullopt, work.id);
  add(QStringLiteral("再见"));
  const auto gone = add(QStringLiteral("已删除"));
  await(dao->trashPhrase(gone.id));
  // The data is created once and shown in both themes; each round builds its own page and drops it
  // at the end, together with an open menu.
  for (auto brightness : {app::widgets::Brightness::light, app::widgets::Brightness::dark}) {
    const QString suffix = brightness == app::widgets::Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
    openPage(brightness);
    model->selectEntry(work.id);
    settle();
    QWidget* list = page->findChild<QWidget*>(QStringLiteral("phraseCategoryTree"));
    ASSERT_NE(list, nullptr);
    // An entry is a row's name and the space above it. The two new categories stand after the
    // built-in one in the order in which they were added.
    EXPECT_SOON_EQ(testutil::stackedRows(*list).rows, (QStringList{"phraseSection_近期 +8", "近期常用 +0", "phraseSection_分类 +8", "默认分类 +0", "工作 +0",
                                "生活 +0", "phraseSection_归档 +8", "回收站 +0"}));
    auto* recent = list->findChild<app::widgets::CategoryTile*>(QStringLiteral("tile_virtual:recent"));
    auto* trash = list->findChild<app::widgets::CategoryTile*>(QStringLiteral("tile_virtual:deleted"));
    auto* selected = list->findChild<app::widgets::CategoryTile*>(QStringLiteral("tile_") + work.id);
    auto* hovered = list->findChild<app::widgets::CategoryTile*>(QStringLiteral("tile_") + life.id);
    ASSERT_TRUE(recent && trash && selected && hovered);
    // The recent entry counts both live phrases although neither has been used, and the trashed
    // one is counted by the trash alone.
    EXPECT_SOON_EQ(recent->count(), 2);
    EXPECT_SOON_EQ(trash->count(), 1);
    EXPECT_SOON(selected->isSelected());
    testutil::saveScreenshot(QStringLiteral("phrase_category_list") + suffix, *list);
    // Selected and hovered are different tiles, so one picture shows both looks at once.
    QEnterEvent enter(QPointF(12, 18), QPointF(12, 18), QPointF(12, 18));
    QApplication::sendEvent(hovered, &enter);
    settle();
    testutil::saveScreenshot(QStringLiteral("phrase_category_list_hover") + suffix, *list);
    page->tree()->showCategoryMenu(life.id, hovered);
    settle();
    ASSERT_TRUE(testutil::waitUntil([&] { return page->popups()->entries().size() == 1; }));
    testutil::saveScreenshot(QStringLiteral("phrase_category_menu") + suffix, *page);
    page.reset();
  }
}

// The sort menu is as tall as its rows, closed and with either choices' panel open:
// no row is cut off at its bottom.
TEST_F(PhrasePageTest, SortMenuHoldsAllItsRows) {
  openPage();
  // The empty name leaves the menu closed to its two main rows; the other names open the choices
  // of one of them.
  for (const QString open : {QString(), QStringLiteral("sort"), QStringLiteral("order")}) {
    SCOPED_TRACE(open.toStdString());
    openPhraseSortMenu(page->sortButton(), model->view(), *page->popups());
    app::widgets::CascadeMenu* sort = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] {
      return (sort = page->findChild<app::widgets::CascadeMenu*>(QStringLiteral("phraseSortMenu"))) && sort->isVisible();
    }));
    if (!open.isEmpty()) sort->openSub(open);
    const QList<app::widgets::MenuRow*> rows = sort->findChildren<app::widgets::MenuRow*>();
    // The two main rows stay when a panel opens. The sort panel adds six keys, which makes 8, and
    // the order panel adds the two directions, which makes 4.
    ASSERT_EQ(rows.size(), open.isEmpty() ? 2 : open == QStringLiteral("sort") ? 8 : 4);
    for (app::widgets::MenuRow* row : rows) {
      // The rows sit in nested panels, so their place is mapped into the menu's coordinates before
      // it is compared with the menu's own rectangle.
      const QRect at(row->mapTo(sort, QPoint(0, 0)), row->size());
      EXPECT_TRUE(sort->rect().contains(at)) << row->accessibleName().toStdString() << " at y " << at.y() << "+"
                                             << at.height() << " in a menu " << sort->height() << " tall";
    }
    page->popups()->clear();
    // The next round looks the menu up by name, so the old one must be gone first; otherwise the
    // search could return the closing menu.
    ASSERT_TRUE(testutil::waitUntil([&] { return !page->findChild<app::widgets::CascadeMenu*>(); }));
  }
}

// The group drawing of a tab without an emoji comes from the shared kit's icons: it is
// drawn though the reminders' page (which bundles a copy of it) is not in this program.
TEST(PhraseGroupTabRow, DrawsTheGroupIconWithoutTheRemindersIcons) {
  // This is the precondition of the test: if that picture were linked in, the drawing below could
  // come from it and the test would prove nothing.
  EXPECT_FALSE(QFile::exists(QStringLiteral(":/assets/icons/page/group.svg")));
  const app::widgets::AppTheme& theme = app::widgets::AppTheme::light();
  PhraseGroupTab tab{QStringLiteral("g1"), QStringLiteral("问候"), {}, {}, {}, {}};
  // The size comes from the same tab and theme as the drawing. The image is two pixels larger each
  // way, so rounding down a fractional size does not cut off the edge.
  const QSizeF size = groupTabRowSize(tab, {}, theme);
  QImage image(size.toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The painter lives in a block of its own, so it has finished with the image before the pixels
    // are read.
    QPainter p(&image);
    paintGroupTabRow(p, QPointF(0, 0), tab, {}, theme);
  }
  int inked = 0;  // painted pixels where the 13 x 13 drawing goes, left of the label
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < 13; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
  // A missing picture leaves this strip empty. The small threshold asks for a real drawing without
  // fixing its exact shape, which depends on scaling and smoothing.
  EXPECT_GT(inked, 10);
}

TEST_F(PhrasePageTest, Screenshots) {
  const auto work = category(QStringLiteral("工作"));
  const auto greet = group(work.id, QStringLiteral("问候"));
  const auto close = group(work.id, QStringLiteral("结束语"));
  group(work.id, QStringLiteral("地址"));
  // The phrases cover the variants a card can show: a shortcut, a group, a line break, a long text
  // with a picture, a pin, a priority and a use count.
  auto a = add(QStringLiteral("您好，感谢您的来信，我们会尽快回复。"), QStringLiteral("ctrl+shift+a"), greet.id);
  add(QStringLiteral("此致\n敬礼"), std::nullopt, close.id);
  auto c = add(QStringLiteral("北京市海淀区中关村大街 1 号，邮编 100080，电话 010-12345678，工作日 9:00-18:00"), std::nullopt,
               std::nullopt, work.id, QStringLiteral("img1"));
  add(QStringLiteral("meeting at ten"), QStringLiteral("alt+1"));
  await(dao->setPriority(c.id, 3));
  await(dao->togglePhrasePin(a.id, true));
  await(dao->incrementUseCount(a.id));
  await(dao->incrementUseCount(c.id));
  const auto gone = add(QStringLiteral("已删除的常用语"), std::nullopt, greet.id);
  await(dao->trashPhrase(gone.id));
  const auto gone2 = add(QStringLiteral("另一条"));
  await(dao->trashPhrase(gone2.id));
  for (auto brightness : {app::widgets::Brightness::light, app::widgets::Brightness::dark}) {
    const QString suffix = brightness == app::widgets::Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
    openPage(brightness);
    testutil::saveScreenshot(QStringLiteral("phrase_page_recent") + suffix, *page);
    model->selectEntry(work.id);
    settle();
    testutil::saveScreenshot(QStringLiteral("phrase_page_category") + suffix, *page);
    model->view().setSearchQuery(QStringLiteral("ctrl"));
    settle();
    // The searched word appears in no content, just in the shortcut ctrl+shift+a, so the single
    // hit shows that shortcuts are searched as well.
    EXPECT_SOON_EQ(page->grid()->items().size(), 1u);
    testutil::saveScreenshot(QStringLiteral("phrase_page_search") + suffix, *page);
    model->selectEntry(QStringLiteral("virtual:deleted"));
    settle();
    // Selecting the trash has to drop the search from the step before. With the word still active
    // the page would show search results and not its two trashed phrases.
    EXPECT_SOON_EQ(page->trashGrid()->items().size(), 2u);
    testutil::saveScreenshot(QStringLiteral("phrase_page_trash") + suffix, *page);
    openPhraseSortMenu(page->sortButton(), model->view(), *page->popups());
    settle();
    app::widgets::CascadeMenu* sort = nullptr;
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return (sort = page->findChild<app::widgets::CascadeMenu*>(QStringLiteral("phraseSortMenu"))) != nullptr; }));
    sort->openSub(QStringLiteral("sort"));
    settle();
    // With the sort choices open the main panel starts at 205, so the choices take the room to its
    // left and the main rows keep their place under the button at the right.
    EXPECT_SOON_EQ(sort->mainPanel()->x(), 205);
    // Its rows: the caption in its box, the value centred, the arrow.
    auto* sortRow = qobject_cast<app::widgets::MenuRow*>(sort->row(QStringLiteral("sort")));
    ASSERT_NE(sortRow, nullptr);
    EXPECT_EQ(sortRow->fields().look, app::widgets::MenuRow::Look::caption);
    EXPECT_EQ(sortRow->fields().caption, QStringLiteral("排序"));
    // No sort was chosen for the trash in this test, so the row shows the deletion time that the
    // first visit sets.
    EXPECT_EQ(sortRow->text(), QStringLiteral("删除时间"));
    EXPECT_EQ(sortRow->height(), 38);
    testutil::saveScreenshot(QStringLiteral("phrase_page_sort_menu") + suffix, *page);
    page.reset();
  }
}

// The host's keyboard and clipboard channels, recording each call.
class FakeKeyboardAndClipboard {
 public:
  // Both handlers capture this object, so it has to stay in place as long as calls can arrive.
  // They write into one list, so the order of calls across the two channels is kept as well.
  explicit FakeKeyboardAndClipboard(engine::BinaryMessenger& host)
      : keyboard_(host, vorlenta::channels::hotkey::kKeyboardChannel),
        clipboard_(host, vorlenta::channels::clipboard::kChannel) {
    keyboard_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      calls << QString::fromStdString(call.method);
      // The answer is sent at once, so a client that waits for its reply can go on as soon as the
      // events have run.
      r->success();
    });
    clipboard_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      calls << QString::fromStdString(call.method);
      // The request for a picture is the one call with a payload. The other clipboard calls get
      // true, which their callers read as done.
      if (call.method == vorlenta::channels::clipboard::kReadImagePng) r->success(engine::EncodableValue(png));
      else r->success(true);
    });
  }
  QStringList calls;
  std::string png;

 private:
  engine::MethodChannel keyboard_;
  engine::MethodChannel clipboard_;
};

// The page owner hands the host clients the start-up gives it to what it builds: the
// edit dialog's shortcut field suspends the hotkeys through the guard, its editor
// pastes the host's picture, and a copied card with a picture goes to the host's
// clipboard.
TEST_F(PhrasePageTest, TheOwnerHandsItsHostClientsToTheDialogsAndTheCopy) {
  // The link is declared first and therefore destroyed last, after the fake host, the guard, the
  // clipboard client and the page owner that all work over it.
  engine::MessengerLink link;
  FakeKeyboardAndClipboard hostSide(link.hostSide());
  QImage red(30, 20, QImage::Format_RGB32);
  red.fill(Qt::red);
  // The fake hands the picture over as base64 text, so the bytes are encoded here before the first
  // request can come.
  hostSide.png = toPngBytes(red).toBase64().toStdString();
  GlobalHotkeyGuard guard(link.engineSide());
  app::clipboard::ClipboardClient clipboardClient(link.engineSide());
  // The owner gets plain pointers to the clipboard client and the guard and does not own them;
  // both are locals declared before it and so outlive it.
  PhrasesPageOwner owner(PhrasesPageDeps{provider.get(), prefs.get(), {}, &clipboardClient, &guard});

  QWidget window;
  window.resize(900, 640);
  window.show();
  owner.dialogs().openEdit(&window, std::nullopt, std::nullopt);
  editing::PhraseEditDialog* d = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    // The dialog is searched again on each poll, because it may not exist yet on the first. Its
    // lists and its editor load separately, and a click before both are ready would test a
    // half-built dialog.
    d = window.findChild<editing::PhraseEditDialog*>();
    return d && d->listsLoaded() && d->editor()->isReady();
  }));
  QTest::mouseClick(d->shortcutField(), Qt::LeftButton);
  ASSERT_TRUE(d->shortcutField()->isCapturing());
  // The field captures at once, but the host hears of it over the link on a later turn, so the
  // call has to be waited for.
  ASSERT_TRUE(testutil::waitUntil([&] { return hostSide.calls.contains(QStringLiteral("suspendHotkeys")); }));
  EXPECT_TRUE(guard.isSuspended());
  // A true result means that the editor took the picture. The check after it confirms that the
  // picture was asked of the host and did not come from the local clipboard.
  EXPECT_TRUE(await(d->editor()->tryPasteClipboardImage()));
  EXPECT_TRUE(hostSide.calls.contains(QStringLiteral("readImagePng")));
  QMetaObject::invokeMethod(d->cancelButton(), "click");
  // The closed dialog goes by deleteLater, which the program's event loop runs; the
  // field gives the hotkeys back as it goes, and the host hears of it a moment later.
  ASSERT_TRUE(testutil::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !guard.isSuspended() && hostSide.calls.contains(QStringLiteral("resumeHotkeys"));
  }));

  media->images.insert(QStringLiteral("img"), 3);
  NewPhrase np;
  np.content = QStringLiteral("with picture");
  np.imageFile = QStringLiteral("img");
  np.imagePos = 0;
  const app::db::Phrase p = await(dao->addPhrase(np));
  // The dialog has left its own calls in the list. Clearing it lets the last check demand that the
  // copy makes a single call, writeHtml, and no separate one for plain text.
  hostSide.calls.clear();
  await(owner.model().copyPhrase(p));
  EXPECT_EQ(hostSide.calls, QStringList{QStringLiteral("writeHtml")});
}

}  // namespace
