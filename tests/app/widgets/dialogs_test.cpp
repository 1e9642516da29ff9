// The shared dialogs: the move-to tree's search and expanded state, clicks on its
// rows, what the name dialogs hand back, and dialogs taller than a short window.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "app/widgets/dialogs/move_to_dialog.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/popup/popup_scroll.h"
#include "support/qt_test_util.h"

namespace app::widgets {
namespace {

// work ─ 项目甲 ─ 周报
//      └ 会议纪要
// travel (no groups)
MoveToInput tree(bool showUngrouped, bool allowCategory) {
  MoveToInput in;
  in.showUngrouped = showUngrouped;
  in.allowCategory = allowCategory;
  // Each entry holds an id, a name, an optional icon and its groups, which nest. The state is
  // toggled and its picks are reported by id ("work", "g1", "g11"), while the tests look rows up
  // by the displayed name.
  in.categories = {
      {"work", "Work 工作", "💼",
       {{"g1", "项目甲", {{"g11", "周报", {}}}}, {"g2", "会议纪要", {}}}},
      {"travel", "旅行", std::nullopt, {}},
  };
  return in;
}

// Flattens the rows now on view into one string each, with a dash per level: "--周报" is a row at
// depth 2. Rows under a closed node are absent, so comparing the list checks order, depth and
// expansion together.
QStringList labels(const MoveToState& s) {
  QStringList out;
  for (const MoveRow& r : s.rows()) out << QString(r.depth, '-') + r.label;
  return out;
}

// The reference points into the vector passed in, so use it within the same expression or copy the
// row, as the travel row is copied below. The first match wins; a 未分组 row can occur under several
// open categories, so open just one before looking it up.
const MoveRow& rowOf(const std::vector<MoveRow>& rows, const QString& label) {
  for (const MoveRow& r : rows)
    if (r.label == label) return r;
  throw std::runtime_error("no row " + label.toStdString());
}

// A category stays if the trimmed search text occurs, ignoring case, in its name or in a group at
// any depth. The label of the ungrouped row counts too while such rows are shown, so "分组" then
// matches every category, even one without groups. Text that is empty after trimming filters
// nothing.
TEST(MoveToStateTest, SearchFiltersCategoriesOnly) {
  struct Case {
    const char* what;
    bool showUngrouped;
    QString search;
    QStringList visible;
  };
  const Case cases[] = {
      {"empty search shows all", false, "", {"Work 工作", "旅行"}},
      {"blank search shows all", false, "   ", {"Work 工作", "旅行"}},
      {"category name, case-insensitive, trimmed", false, " work ", {"Work 工作"}},
      {"group deep in the subtree", false, "周报", {"Work 工作"}},
      {"only 未分组 with ungrouped rows", true, "分组", {"Work 工作", "旅行"}},
      {"only 未分组 without ungrouped rows", false, "分组", {}},
      {"nothing", true, "xyz", {}},
  };
  for (const Case& c : cases) {
    MoveToState s(tree(c.showUngrouped, false));
    s.setSearch(c.search);
    QStringList names;
    for (const MoveCategoryNode* n : s.visibleCategories()) names << n->name;
    EXPECT_EQ(names, c.visible) << c.what;
  }
}

// Two facts are kept for a node: whether the user ever toggled it and whether it is in the
// expanded set. A search opens nodes that were never toggled, without recording them as expanded;
// a toggled node goes by the set alone.
TEST(MoveToStateTest, SearchOpensUntoggledNodesAndRemembersWhatTheUserClosed) {
  MoveToState s(tree(true, false));
  EXPECT_EQ(labels(s), (QStringList{"Work 工作", "旅行"}));

  s.setSearch("周报");
  EXPECT_EQ(labels(s), (QStringList{"Work 工作", "-未分组", "-项目甲", "--周报", "-会议纪要"}))
      << "every never-toggled node is open while searching; the category shows all its groups";

  // The search shows g1 as open although it is not in the expanded set. The toggle has to start
  // from what is on view and close it, rather than add it to the set.
  s.toggle("g1");  // closed during the search
  EXPECT_EQ(labels(s), (QStringList{"Work 工作", "-未分组", "-项目甲", "-会议纪要"}));

  s.setSearch("");
  EXPECT_EQ(labels(s), (QStringList{"Work 工作", "旅行"})) << "the rest is as before the search";
  s.toggle("work");
  EXPECT_EQ(labels(s), (QStringList{"Work 工作", "-未分组", "-项目甲", "-会议纪要", "旅行"}))
      << "g1 stays closed after the search";

  s.toggle("work");  // closed again: toggled, not in the expanded set
  // The match lies inside "work", yet its groups stay hidden: the user has toggled that node, so
  // the search no longer opens it. The category itself is still listed because its subtree
  // matches.
  s.setSearch("会议");
  EXPECT_EQ(labels(s), (QStringList{"Work 工作"})) << "a node toggled earlier follows the expanded set only";
}

TEST(MoveToStateTest, ClicksPickAndToggleByRowKind) {
  {
    MoveToState s(tree(true, false));
    // With allowCategory false, a click on a category only opens or closes it. The button stays
    // disabled because nothing is picked yet.
    s.clickRow(rowOf(s.rows(), "Work 工作"));
    EXPECT_FALSE(s.canConfirm()) << "a category is not pickable without allowCategory";
    EXPECT_TRUE(s.isExpanded("work"));
    s.clickRow(rowOf(s.rows(), "未分组"));
    // A target names either a category or a group. The ungrouped one carries the category id and
    // no group id, while a group target carries its group id alone, so callers have to check which
    // of the two is present.
    EXPECT_EQ(s.picked(), MoveTarget::ungrouped("work"));
    EXPECT_EQ(s.picked()->categoryId(), "work");
    EXPECT_EQ(s.picked()->groupId(), std::nullopt);

    s.clickRow(rowOf(s.rows(), "项目甲"));
    EXPECT_EQ(s.picked(), MoveTarget::group("g1"));
    EXPECT_TRUE(s.isExpanded("g1"));
    // A second click does not undo the pick; it only closes the group again. Clicking a group that
    // has children does two things at once, and just the toggling alternates.
    s.clickRow(rowOf(s.rows(), "项目甲"));
    EXPECT_EQ(s.picked(), MoveTarget::group("g1")) << "a picked group stays picked";
    EXPECT_FALSE(s.isExpanded("g1")) << "and toggles, having children";
    s.clickRow(rowOf(s.rows(), "会议纪要"));
    EXPECT_EQ(s.picked()->groupId(), "g2");
    EXPECT_EQ(s.picked()->categoryId(), std::nullopt);
    EXPECT_FALSE(s.isExpanded("g2")) << "a group without children does not toggle";
  }
  {
    MoveToState s(tree(false, true));
    const MoveRow travel = rowOf(s.rows(), "旅行");
    EXPECT_FALSE(travel.canExpand) << "no groups and no ungrouped row";
    s.clickRow(travel);
    EXPECT_EQ(s.picked(), MoveTarget::category("travel"));
    // The row is looked up again because the earlier copy was made before the click and can't show
    // the new pick.
    EXPECT_TRUE(rowOf(s.rows(), "旅行").picked);
    // With allowCategory true, one click on a category both picks it and opens it, and the pick
    // replaces the travel one.
    s.clickRow(rowOf(s.rows(), "Work 工作"));
    EXPECT_EQ(s.picked(), MoveTarget::category("work"));
    EXPECT_EQ(labels(s), (QStringList{"Work 工作", "-项目甲", "-会议纪要", "旅行"})) << "no 未分组 rows";
  }
}

// The height is 0.7 times the screen's less 130, kept between 240 and 800. A screen of 1080 gives
// 756 - 130 = 626; one of 400 would give 150 and is raised to 240; one of 2160 would give 1382 and
// is cut to 800.
TEST(MoveToDialogTest, ContentHeightFollowsTheScreenWithinLimits) {
  EXPECT_EQ(moveToContentHeight(1080), 0.7 * 1080 - 130);
  EXPECT_EQ(moveToContentHeight(400), 240);
  EXPECT_EQ(moveToContentHeight(2160), 800);
}

// Every test gets a fresh, visible window of 900 by 900. It has to be shown because the tests
// check visibility and focus, and its size leaves room for a whole name dialog, which the test of
// a fitting card relies on.
class DialogHost : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(900, 900);
    window.show();
  }
  QWidget window;
};

// Waits until the closed dialogs' overlays are gone (they go with deleteLater).
void waitForOverlaysGone(QWidget& window) {
  EXPECT_TRUE(testutil::waitUntilDeleted([&] { return window.findChildren<ModalOverlay*>().isEmpty(); }))
      << "a closed dialog's overlay stayed";
}

template <class T>
std::optional<T> await(QFuture<std::optional<T>> f) {
  EXPECT_TRUE(testutil::waitUntil([&] { return f.isFinished(); }));
  // QFuture::result() blocks until there is a result, so a future that never finishes would hang
  // the run. After a timeout the caller gets std::nullopt, the same as for a cancelled dialog, but
  // the expectation above has already failed the test.
  return f.isFinished() ? f.result() : std::nullopt;
}

TEST_F(DialogHost, MoveDialogWithAnEmptyTreeShowsTheEmptyTextAndCannotConfirm) {
  auto* pageField = new QLineEdit(&window);
  pageField->show();
  pageField->setFocus();
  auto future = showMoveToDialog(&window, {});
  EXPECT_NE(window.focusWidget(), pageField) << "keys no longer go to the page below";
  auto* dialog = window.findChild<MoveToDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->emptyText()->isVisible());
  EXPECT_FALSE(dialog->confirmButton()->isEnabled());
  // Qt ignores clicks on a disabled button. Draining the events first gives a wrongly accepted
  // click the chance to finish the future before it is checked.
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  testutil::drainEvents();
  EXPECT_FALSE(future.isFinished());
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(await(future), std::nullopt);
  EXPECT_SOON_GONE(window.findChild<MoveToDialog*>() == nullptr) << "the overlay is gone";
}

TEST_F(DialogHost, MoveDialogClicksSearchAndConfirm) {
  auto future = showMoveToDialog(&window, tree(true, false));
  auto* dialog = window.findChild<MoveToDialog*>();
  ASSERT_NE(dialog, nullptr);
  MoveTreeView* view = dialog->tree();
  testutil::drainEvents();

  // A click outside the dialog closes nothing.
  QTest::mouseClick(window.findChild<ModalOverlay*>(), Qt::LeftButton, {}, QPoint(3, 3));
  testutil::drainEvents();
  EXPECT_FALSE(future.isFinished());

  QTest::mouseClick(view, Qt::LeftButton, {}, view->rowRect(0).center());  // opens 工作
  // The indices below count on these rows: 0 work, 1 未分组, 2 项目甲, 3 会议纪要, 4 travel. Opening 项目甲
  // through its arrow puts 周报 in at index 3, which makes six.
  ASSERT_EQ(view->rows().size(), 5u);
  EXPECT_FALSE(dialog->confirmButton()->isEnabled());
  QTest::mouseClick(view, Qt::LeftButton, {}, view->arrowRect(2).center());  // arrow of 项目甲: toggles only
  EXPECT_EQ(view->rows().size(), 6u);
  // The arrow is a part of the row that only toggles. A click elsewhere on the same row would also
  // have picked the group and enabled the button.
  EXPECT_FALSE(dialog->confirmButton()->isEnabled());
  QTest::mouseClick(view, Qt::LeftButton, {}, view->rowRect(3).center());  // 周报
  EXPECT_TRUE(dialog->confirmButton()->isEnabled());

  dialog->searchField()->edit()->setText("xyz");
  EXPECT_TRUE(dialog->emptyText()->isVisible());
  // The field's close icon clears the search.
  QTest::mouseClick(dialog->searchField(), Qt::LeftButton, {}, dialog->searchField()->clearButtonRect().center());
  EXPECT_EQ(dialog->state().search(), "");
  EXPECT_FALSE(dialog->emptyText()->isVisible());

  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  const auto target = await(future);
  ASSERT_TRUE(target);
  // The pick was made before the search, which hid every row and was then cleared. It is kept
  // through both, so confirming still hands back 周报.
  EXPECT_EQ(target->groupId(), "g11");
}

TEST_F(DialogHost, NameInputHandsBackTheTextAsTyped) {
  {
    auto future = showNameInputDialog(&window, "名称", "  旧名 ", "重命名");
    auto* dialog = window.findChild<NameInputDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(window.focusWidget(), dialog->field()->edit()) << "the field has the focus at once";
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // The surrounding spaces come back untouched: this dialog does not trim, so a caller that
    // wants a clean name has to do it.
    EXPECT_EQ(await(future), "  旧名 ");
  }
  // A closed dialog stays in the window's tree until its deferred deletion runs. Without this
  // wait, the next findChild could return the old dialog instead of the new one.
  waitForOverlaysGone(window);
  {
    auto future = showNameInputDialog(&window, "名称", "", "新建分组");
    auto* dialog = window.findChild<NameInputDialog*>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->field()->edit(), " a ");
    QTest::keyClick(dialog->field()->edit(), Qt::Key_Return);
    EXPECT_EQ(await(future), " a ");
  }
  waitForOverlaysGone(window);
  {
    auto future = showNameInputDialog(&window, "名称", "x", "t");
    QTest::mouseClick(window.findChild<NameInputDialog*>()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(await(future), std::nullopt);
  }
}

TEST_F(DialogHost, NameIconDialogNeedsANonBlankNameAndAppliesPicks) {
  std::optional<EmojiPick> nextPick;
  int pickerCalls = 0;
  // nextPick is captured by reference, so each case below changes what the same picker answers.
  // The future it returns is already finished, and the counter shows how often the dialog asked.
  EmojiPicker picker = [&](QWidget*) {
    ++pickerCalls;
    return QtFuture::makeReadyFuture(nextPick);
  };
  NameIconOptions options;
  options.initialIcon = "📚";
  options.initialName = "   ";
  options.confirmLabel = "保存";
  auto future = showNameIconDialog(&window, picker, "编辑分类", options);
  auto* dialog = window.findChild<NameIconDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->confirmButton()->text(), "保存");
  EXPECT_EQ(window.focusWidget(), dialog->field()->edit()) << "the field has the focus at once";

  // Both ways of confirming are tried, the button and the Return key, because each has to refuse a
  // name made only of spaces.
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  QTest::keyClick(dialog->field()->edit(), Qt::Key_Return);
  testutil::drainEvents();
  EXPECT_FALSE(future.isFinished()) << "a blank name is refused";

  struct PickCase {
    const char* what;
    std::optional<EmojiPick> pick;
    std::optional<QString> iconAfter;
  };
  // The cases build on each other, since the dialog keeps its icon between them: the first two
  // leave 📚, the third changes it to 🎨 and the last removes it. A pick holds an optional emoji and
  // a clear flag, and the flag wins when both are given.
  const PickCase picks[] = {
      {"dismissed", std::nullopt, "📚"},
      {"no emoji, no clear", EmojiPick{std::nullopt, false}, "📚"},
      {"new emoji", EmojiPick{"🎨", false}, "🎨"},
      {"clear wins over an emoji", EmojiPick{"🎯", true}, std::nullopt},
  };
  for (const PickCase& c : picks) {
    nextPick = c.pick;
    QTest::mouseClick(dialog->chooseIconButton(), Qt::LeftButton);
    testutil::drainEvents();  // a pick that changes nothing has had its turn
    EXPECT_SOON_EQ(dialog->icon(), c.iconAfter) << c.what;
  }
  QTest::mouseClick(dialog->preview(), Qt::LeftButton);  // the preview opens the picker too
  // Four cases used the button and the preview adds the fifth call. nextPick still holds the
  // clearing pick, so this call leaves the icon empty, as the result shows in the end.
  EXPECT_SOON_EQ(pickerCalls, 5);

  dialog->field()->edit()->setText(" 画画");
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  const auto result = await(future);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->icon, std::nullopt);
  // The result's name keeps its leading space. Only change(), which the next test checks, gives
  // the name trimmed.
  EXPECT_EQ(result->name, " 画画");
}

// Editing a stored row: the stored name and icon change elsewhere while the dialog is
// open; what the user has not touched follows them, and the answer holds only what the
// user changed.
TEST_F(DialogHost, NameIconDialogFollowsTheStoredRowAndAnswersOnlyWhatTheUserChanged) {
  struct Case {
    const char* what;
    const char* typed;                   // the name typed, or none
    std::optional<EmojiPick> pick;       // the icon picked, or none
    QString nameShown;                   // the field when confirmed
    std::optional<QString> iconShown;
    // Holds only what the user changed: the name, the icon, and a flag for a cleared icon. The
    // flag is needed because an empty icon alone could also mean that the icon was left as it was.
    NameIconChange change;
  };
  const Case cases[] = {
      {"nothing changed here", nullptr, std::nullopt, "新名", "🎯", {}},
      {"name only", " 我的名 ", std::nullopt, " 我的名 ", "🎯", {QString("我的名"), std::nullopt, false}},
      {"icon only", nullptr, EmojiPick{"🎨", false}, "新名", "🎨", {std::nullopt, QString("🎨"), false}},
      {"icon cleared", nullptr, EmojiPick{std::nullopt, true}, "新名", std::nullopt, {std::nullopt, std::nullopt, true}},
      {"both", "我的名", EmojiPick{"🎨", false}, "我的名", "🎨", {QString("我的名"), QString("🎨"), false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NameIconOptions options;
    options.initialIcon = "📚";
    options.initialName = "旧名";
    NameIconDialog* opened = nullptr;
    // The callback has to run before showNameIconDialog returns, because the pointer it fills is
    // read right after that call.
    options.opened = [&](NameIconDialog* d) { opened = d; };
    EmojiPicker picker = [&](QWidget*) { return QtFuture::makeReadyFuture(c.pick); };
    auto future = showNameIconDialog(&window, picker, "编辑分类", options);
    NameIconDialog* dialog = opened;  // the caller is handed the dialog it follows the row with
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // The user's changes have to come before the stored ones, or there would be nothing for the
    // dialog to protect. setText counts as typing here, as the "name only" row shows: the stored
    // name no longer replaces it.
    if (c.typed) dialog->field()->edit()->setText(QString::fromUtf8(c.typed));
    if (c.pick) dialog->applyPick(c.pick);
    // Changed elsewhere meanwhile.
    dialog->showStored("新名", "🎯");
    // The field shows the name with the spaces typed, while the change compared below holds it
    // trimmed: " 我的名 " on view, "我的名" in the answer.
    EXPECT_EQ(dialog->field()->text(), c.nameShown);
    EXPECT_EQ(dialog->icon(), c.iconShown);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    const auto result = await(future);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->change(), c.change);
    // Following the stored row is not a change by the user. With nothing typed or picked, the
    // change stays empty although the dialog now shows 新名 and 🎯 instead of what it opened with.
    EXPECT_EQ(result->change().empty(), !c.typed && !c.pick);
    waitForOverlaysGone(window);
  }
}

TEST_F(DialogHost, NameIconDialogWithoutPickerKeepsTheIconAndCancelGivesNothing) {
  auto future = showNameIconDialog(&window, {}, "新建分类");
  auto* dialog = window.findChild<NameIconDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->confirmButton()->text(), "添加");
  // The picker passed in is an empty function. The button must cope with that and leave the icon
  // as it is instead of calling it.
  QTest::mouseClick(dialog->chooseIconButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->icon(), std::nullopt);
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(await(future), std::nullopt);
}

// The move-to list is made for the screen; in a window with less room it gets shorter,
// down to its least height, below which the dialog scrolls.
TEST_F(DialogHost, MoveDialogListFitsTheWindowsRoom) {
  int natural = 0;  // the card in a window with room to spare
  // The tallest window comes first because its pass records the natural height that the two later
  // ones are measured against.
  for (const int height : {900, 600, 400}) {
    SCOPED_TRACE(height);
    QWidget host;
    host.resize(800, height);
    host.show();
    ASSERT_TRUE(testutil::waitUntil([&] { return host.height() == height; }));
    auto future = showMoveToDialog(&host, tree(true, false));
    auto* overlay = host.findChild<ModalOverlay*>();
    auto* dialog = host.findChild<MoveToDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The card keeps a margin of 24 px above and below, so a window of 400 leaves 400 - 48 = 352.
    const int room = height - 48;
    if (natural == 0) natural = dialog->height();
    if (overlay->cardScroll()) {
      const int screenContent = int(std::round(moveToContentHeight(host.screen()->geometry().height())));
      // Only the list gives way; the rest of the card keeps its height. The card therefore loses
      // the difference between the list's height for the screen and 240. On a screen 1080 high
      // that is 626 - 240 = 386 px.
      EXPECT_EQ(dialog->height(), natural - screenContent + 240) << "the content is at its least height";
      EXPECT_EQ(overlay->cardRect().height(), room);
    } else {
      EXPECT_EQ(dialog->height(), std::min(natural, room));
    }
    EXPECT_EQ(overlay->cardScroll() != nullptr, height == 400);
    QTest::keyClick(overlay, Qt::Key_Escape);
    EXPECT_EQ(await(future), std::nullopt);
    waitForOverlaysGone(host);
  }
}

// A dialog taller than the window's room is that high and scrolls: its buttons can be
// scrolled into view, the field keeps the keys, and Escape still cancels it.
TEST_F(DialogHost, DialogTallerThanTheWindowScrollsToItsButtons) {
  // Whether the dialog answered with a result, once it has answered.
  using Answer = std::function<std::optional<bool>()>;
  struct Case {
    const char* what;
    QSize window;
    std::function<Answer(QWidget*)> open;
    bool fieldHasKeys;
  };
  // The three dialogs return futures of different result types. This generic lambda hides the type
  // behind one function that gives nothing while the dialog is open, then true for a result or
  // false for a cancel. The future is copied into it; copies of a QFuture share one state, so the
  // copy sees the finish.
  const auto answer = [](auto f) -> Answer {
    return [f] { return f.isFinished() ? std::optional<bool>(f.result().has_value()) : std::nullopt; };
  };
  const Case cases[] = {
      {"name dialog", {1093, 160}, [&](QWidget* w) { return answer(showNameInputDialog(w, "名称", "旧名", "重命名")); },
       true},
      {"name and icon dialog", {1093, 200}, [&](QWidget* w) { return answer(showNameIconDialog(w, {}, "新建分类")); },
       true},
      {"move-to dialog", {1093, 400}, [&](QWidget* w) { return answer(showMoveToDialog(w, tree(true, false))); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget host;
    host.resize(c.window);
    host.show();
    ASSERT_TRUE(testutil::waitUntil([&] { return host.size() == c.window; }));
    auto future = c.open(&host);
    auto* overlay = host.findChild<ModalOverlay*>();
    ASSERT_NE(overlay, nullptr);
    PopupScroll* scroll = overlay->cardScroll();
    ASSERT_NE(scroll, nullptr) << "the card is taller than the room";
    EXPECT_SOON(scroll->isVisible() && overlay->card()->isVisible());
    EXPECT_GT(overlay->card()->height(), scroll->height()) << "the card keeps its own height";
    // The visible part starts 24 px from the top and has the window's height less 48: a window of
    // 160 shows 112 px of the card. Sideways it is centred by the width of the scroll area, which
    // may be wider than the card.
    EXPECT_EQ(overlay->cardRect(), QRect(QPoint((c.window.width() - scroll->width()) / 2, 24),
                                         QSize(scroll->width(), c.window.height() - 48)))
        << "the room's height less the margin, centred";
    EXPECT_GE(scroll->width(), overlay->card()->width()) << "the card is not cut at the side";
    if (c.fieldHasKeys) {
      // The focus may settle only after the card has moved into the scroll area, so this is
      // polled. The null check has to come first, as there can be moments without a focus widget.
      EXPECT_SOON(host.focusWidget() && qobject_cast<QLineEdit*>(host.focusWidget()) &&
                  overlay->card()->isAncestorOf(host.focusWidget()));
    }
    auto* cancel = overlay->cancelButton();
    ASSERT_NE(cancel, nullptr);
    // Maps the cancel button into the viewport's coordinates and asks for the whole button to be
    // inside, so one that is half scrolled into view does not count.
    const auto buttonShown = [&] {
      const QRect r(cancel->mapTo(scroll->viewport(), QPoint(0, 0)), cancel->size());
      return scroll->viewport()->rect().contains(r);
    };
    EXPECT_FALSE(buttonShown()) << "the buttons start below the view";
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_SOON(buttonShown());
    // The move-to dialog need not have a focused field. Escape then goes to the overlay itself,
    // which has to cancel just as it does when the key comes from a field.
    QWidget* keys = host.focusWidget() ? host.focusWidget() : overlay;
    QTest::keyClick(keys, Qt::Key_Escape);
    EXPECT_SOON(future().has_value());
    EXPECT_EQ(future(), std::optional<bool>(false)) << "Escape cancels";
    waitForOverlaysGone(host);
  }
}

// A card that fits is shown whole at its own size; when the window becomes too short
// the card scrolls, and the field that had the keys keeps them.
TEST_F(DialogHost, DialogThatFitsIsUntouchedAndKeepsItsFieldWhenTheWindowShrinks) {
  auto future = showNameInputDialog(&window, "名称", "", "重命名");
  auto* overlay = window.findChild<ModalOverlay*>();
  auto* dialog = window.findChild<NameInputDialog*>();
  ASSERT_NE(dialog, nullptr);
  const QSize size = dialog->sizeHint();
  EXPECT_EQ(overlay->cardScroll(), nullptr);
  // While the card fits, it sits directly in the overlay and no scroll area exists. One is made
  // only when the window gets too short.
  EXPECT_EQ(dialog->parentWidget(), overlay);
  EXPECT_EQ(dialog->geometry(), QRect(QPoint((900 - size.width()) / 2, (900 - size.height()) / 2), size));
  EXPECT_EQ(window.focusWidget(), dialog->field()->edit());

  window.resize(1093, 160);
  EXPECT_SOON(overlay->cardScroll() != nullptr && overlay->cardScroll()->isVisible());
  EXPECT_SOON(overlay->cardRect().height() == 160 - 48);
  EXPECT_SOON(window.focusWidget() == dialog->field()->edit()) << "the field keeps the keys";
  // The keys go to whatever has the focus, not to the field by name, so the text arrives only if
  // the field really kept it.
  QTest::keyClicks(window.focusWidget(), "ab");
  EXPECT_EQ(dialog->field()->text(), "ab");

  window.resize(900, 900);
  // Back in a tall window the card has its full height again and is centred. The width is read
  // from cardRect because the scroll area stays in use after growing and may be wider than the
  // card's own hint.
  EXPECT_SOON(overlay->cardRect() == QRect(QPoint((900 - overlay->cardRect().width()) / 2, (900 - size.height()) / 2),
                                           QSize(overlay->cardRect().width(), size.height())));
  EXPECT_EQ(overlay->cardScroll()->verticalScrollBar()->maximum(), 0) << "nothing left to scroll";
  QTest::keyClick(dialog->field()->edit(), Qt::Key_Return);
  EXPECT_EQ(await(future), "ab");
}

TEST_F(DialogHost, ClosingTheWindowEndsAnOpenDialogWithoutAResult) {
  // Made on the heap so that it can be destroyed while its dialog is still open. The future has to
  // finish even then, with no value, or a caller waiting for the answer would wait forever.
  auto* host = new QWidget();
  host->resize(600, 600);
  host->show();
  auto future = showNameInputDialog(host, "", "", "t");
  delete host;
  EXPECT_EQ(await(future), std::nullopt);
}

}  // namespace
}  // namespace app::widgets
