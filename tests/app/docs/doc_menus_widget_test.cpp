// The list pane's and the sidebar's menus over a real DAO: the sort menu's rows,
// sub-panels, sizes and choices; the document menu's priority list; the group and
// ungrouped menus; the sidebar's category order, menus, delete and empty-trash flows.
// Screenshots of the open menus, in both themes for the sort menu.

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/docs/page/doc_page.h"
#include "app/widgets/controls/category_tile.h"
#include "app/widgets/category/category_list.h"
#include "app/modules/docs/page/doc_group_menu.h"
#include "app/modules/docs/page/doc_menu.h"
#include "app/modules/docs/page/doc_sort_menu.h"
#include "app/modules/docs/state/doc_sidebar.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/menu_row.h"
#include "docs_page_fixture.h"
#include "support/screenshot.h"

#include "app/widgets/dialogs/move_to_dialog.h"

#include <QListView>
#include <QPushButton>
#include <QTest>

namespace {

using namespace docs_test;
using namespace app::docs;

// The search text is trimmed before it counts: two spaces with cat-1 still show the group row,
// while " 周 " hides it for the same view. A missing view is treated like a category, so of the
// views tried here the recent one is what hides the row without a search.
TEST(DocSortMenuRules, GroupRowOnlyForACategoryOrTheTrashWithoutSearch) {
  struct Case {
    const char* search;
    std::optional<QString> view;
    bool shown;
  } cases[] = {
      {"", QStringLiteral("__doc_recent__"), false},
      {"", QStringLiteral("cat-1"), true},
      {"", QStringLiteral("__doc_trashed__"), true},
      {"", std::nullopt, true},
      {"  ", QStringLiteral("cat-1"), true},
      {" 周 ", QStringLiteral("cat-1"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(docSortMenuShowsGroupRow(QString::fromUtf8(c.search), c.view), c.shown)
        << c.search << " / " << c.view.value_or(QStringLiteral("none")).toStdString();
}

// The arguments after the options are whether a sub-panel is open, its top and its height. The
// width 385 is the 180 px main panel, a 5 px gap and a 200 px sub-panel. The height is the
// sub-panel's bottom edge with a floor of 150: 0 + 110 gives 150, and 84 + 206 gives 290.
TEST(DocSortMenuRules, ContentSize) {
  using app::widgets::CascadeMenu;
  const auto o = docSortMenuOptions();
  EXPECT_FALSE(o.choicesOnLeft);
  EXPECT_EQ(CascadeMenu::sizeFor(o, false, 0, 0), QSize(180, 150));
  EXPECT_EQ(CascadeMenu::sizeFor(o, true, 0, 110), QSize(385, 150)) << "never below 150";
  EXPECT_EQ(CascadeMenu::sizeFor(o, true, 84, 206), QSize(385, 290));
}

// The helpers search the page anew on each call, so a test does not hold a pointer to a menu that
// a choice has already closed. They cover menus that live under the page.
class DocMenusWidgetTest : public DocPageFixture {
 protected:
  // Dereferences the search result directly, so openPage() has to come first.
  app::widgets::AnchoredPopupStore& popups() { return *page->findChild<app::widgets::AnchoredPopupStore*>(); }
  // Gives null while no sort menu exists. The tests wait on both answers: non-null after the
  // button is clicked, null after a choice is made.
  app::widgets::CascadeMenu* sortMenu() {
    return page->findChild<app::widgets::CascadeMenu*>(QStringLiteral("docSortMenu"));
  }
  // findChildren searches recursively and follows the order of the children, so comparing this
  // list with a literal one also pins the order in which the rows were created.
  QStringList rowTexts(QWidget* panel) {
    QStringList out;
    for (auto* r : panel->findChildren<app::widgets::MenuRow*>()) out << r->text();
    return out;
  }
  // The text must match in full, including an emoji or the "▸" at the end of a label. Callers use
  // the result at once, so a label changed in the menu has to be changed in these tests too.
  app::widgets::MenuRow* rowNamed(QWidget* panel, const QString& text) {
    for (auto* r : panel->findChildren<app::widgets::MenuRow*>())
      if (r->text() == text) return r;
    return nullptr;
  }
};

TEST_F(DocMenusWidgetTest, SortMenuRowsSubPanelsAndChoices) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  doc(work.id, std::nullopt, "周报");
  openPage();
  // The category must be the selected view before the menu opens: it is what brings the "分组" row,
  // and the order chosen below is stored under its id.
  state->selectView(work.id);
  testutil::drainEvents(5);

  QTest::mouseClick(page->sortButton(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return sortMenu() != nullptr; }));
  app::widgets::CascadeMenu* menu = sortMenu();
  // Each row: the caption in its box, the current value centred, the arrow.
  QStringList captions;
  for (auto* r : menu->mainPanel()->findChildren<app::widgets::MenuRow*>()) {
    EXPECT_EQ(r->fields().look, app::widgets::MenuRow::Look::caption);
    EXPECT_EQ(r->fields().mark, QStringLiteral("▸"));
    captions << r->fields().caption;
  }
  EXPECT_EQ(captions, (QStringList{"分组", "排序", "顺序"}));
  // A row's text is its current value, apart from the caption checked above. No choice has been
  // made for this new category yet, so these are the values such a view starts with.
  EXPECT_EQ(rowTexts(menu->mainPanel()), (QStringList{"分组名称", "创建时间", "降序"}));
  EXPECT_EQ(menu->size(), QSize(180, 150));
  EXPECT_EQ(menu->mainPanel()->width(), 180);
  testutil::saveScreenshot(QStringLiteral("doc_sort_menu"), *page);

  menu->openSub(QStringLiteral("group"));
  testutil::drainEvents(5);
  ASSERT_NE(menu->subPanel(), nullptr);
  EXPECT_EQ(rowTexts(menu->subPanel()), (QStringList{"分组名称", "优先级", "创建时间", "无"}));
  // 185 is the main panel's 180 px plus the 5 px gap. With the 200 px sub-panel the menu comes to
  // 385, the same sum as in the size rule above.
  EXPECT_EQ(menu->subPanel()->x(), 185);
  EXPECT_EQ(menu->subPanel()->width(), 200);
  EXPECT_EQ(menu->width(), 385);
  EXPECT_TRUE(rowNamed(menu->subPanel(), QStringLiteral("分组名称"))->fields().mark == QStringLiteral("✓"));
  testutil::saveScreenshot(QStringLiteral("doc_sort_menu_group"), *page);

  // Opening another row replaces the sub-panel; it stands level with its row.
  menu->openSub(QStringLiteral("order"));
  testutil::drainEvents(5);
  EXPECT_EQ(menu->openKind(), QStringLiteral("order"));
  // findChildren returns hidden widgets too, so a count of zero means the old sub-panel has left
  // the menu and is not merely hidden behind the new one.
  EXPECT_EQ(menu->findChildren<QWidget*>(QStringLiteral("docSortSub_group")).size(), 0);
  const QWidget* orderRow = menu->row(QStringLiteral("order"));
  // The row's top is first mapped into the menu's coordinates, then the main panel's own offset is
  // taken off, which leaves the row's distance from the top of that panel.
  EXPECT_EQ(menu->subPanel()->y(), orderRow->mapTo(menu, QPoint()).y() - menu->mainPanel()->y());
  // The sub-panel's measured height may grow the menu in a later turn.
  EXPECT_SOON(menu->height() >= menu->subPanel()->y() + menu->subPanel()->height());
  EXPECT_EQ(rowTexts(menu->subPanel()), (QStringList{"升序", "降序"}));
  testutil::saveScreenshot(QStringLiteral("doc_sort_menu_order"), *page);
  // The theme is switched while the menu stays open, so the second picture shows the same widgets
  // restyled. It is set back to light before the steps that follow.
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::dark);
  testutil::drainEvents(5);
  testutil::saveScreenshot(QStringLiteral("doc_sort_menu_order_dark"), *page);
  app::widgets::setThemeBrightness(page.get(), app::widgets::Brightness::light);

  rowNamed(menu->subPanel(), QStringLiteral("升序"))->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return sortMenu() == nullptr; })) << "a choice closes the popup";
  EXPECT_EQ(state->sortOrder(), DocSortOrder::asc);
  // The order is checked in two places: the state's current value, and the entry kept under the
  // category's id, from which the view can get its order back later.
  EXPECT_EQ(state->viewPrefs().find(work.id)->order, DocSortOrder::asc) << "stored for the category's view";

  // The current value chosen again is stored again and closes the popup too.
  QTest::mouseClick(page->sortButton(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return sortMenu() != nullptr; }));
  // The menu from the first opening has gone with its popup, so the new one is looked up again and
  // the earlier pointer is left alone.
  sortMenu()->openSub(QStringLiteral("sort"));
  EXPECT_EQ(rowTexts(sortMenu()->subPanel()), (QStringList{"创建时间", "修改时间", "标题首字", "优先级"}));
  rowNamed(sortMenu()->subPanel(), QStringLiteral("创建时间"))->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return sortMenu() == nullptr; }));
  EXPECT_EQ(state->sortBy(), DocSortBy::createdAt);

  // The recent view and a typed search have no "分组" row.
  state->selectView(QStringLiteral("__doc_recent__"));
  QTest::mouseClick(page->sortButton(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return sortMenu() != nullptr; }));
  EXPECT_EQ(sortMenu()->row(QStringLiteral("group")), nullptr);
  EXPECT_EQ(rowTexts(sortMenu()->mainPanel()).size(), 2);
  // No row was chosen this time, so the open popup is removed by hand before the fixture is torn
  // down.
  popups().clear();
}


TEST(DocGroupMenuRules, RowsByDepthAndTheUngroupedBlock) {
  // Collects the words of the enabled rows in menu order, so a comparison covers both which rows
  // can be used and how they are arranged.
  auto enabled = [](const std::vector<DocGroupMenuRow>& rows) {
    QStringList out;
    for (const auto& r : rows)
      if (r.enabled) out << r.word;
    return out;
  };
  const QStringList all{"addChild", "addAbove", "addBelow", "move", "up", "down", "rename", "delete"};
  EXPECT_EQ(enabled(docGroupMenuRows(0)), all);
  EXPECT_EQ(enabled(docGroupMenuRows(1)), all);
  // Depth counts from zero, so depth 2 is the third level. mid(1) drops the first word,
  // "addChild", and keeps the other seven. The next check shows that the row itself stays at the
  // front, disabled.
  EXPECT_EQ(enabled(docGroupMenuRows(2)), all.mid(1)) << "no fourth level";
  EXPECT_EQ(docGroupMenuRows(2).front().label, QStringLiteral("添加子分组"));
  EXPECT_EQ(enabled(docUngroupedMenuRows()), (QStringList{"addAbove", "addBelow", "move", "up", "down"}));
  // Eight rows with five enabled leaves three disabled: addChild, rename and delete, which need a
  // real group to act on.
  EXPECT_EQ(docUngroupedMenuRows().size(), 8u) << "the group-only rows are shown disabled";
}

TEST(DocGroupMenuRules, GroupAfterTheAnchor) {
  auto g = [](const char* id, const char* cat, int sort, const char* parent = nullptr) {
    app::db::DocGroup r;
    r.id = QString::fromUtf8(id);
    r.categoryId = QString::fromUtf8(cat);
    r.sort = sort;
    if (parent) r.parentId = QString::fromUtf8(parent);
    return r;
  };
  // The groups are listed out of sort order on purpose: the answer has to come from the sort
  // values 1, 2, 3 and not from the position in the vector. "kid" is nested under "a" and "other"
  // belongs to category "d", so neither is a neighbour at the anchor's level.
  const std::vector<app::db::DocGroup> groups = {g("b", "c", 3), g("anchor", "c", 1), g("a", "c", 2),
                                                 g("kid", "c", 1, "a"), g("other", "d", 2)};
  EXPECT_EQ(docGroupAfterAnchor(groups, QStringLiteral("c"), QStringLiteral("anchor")), QStringLiteral("a"));
  EXPECT_EQ(docGroupAfterAnchor(groups, QStringLiteral("c"), QStringLiteral("b")), std::nullopt) << "last";
  // An anchor id that is not among the groups gives the same empty answer as an anchor that stands
  // last, so a caller cannot tell the two apart by the result.
  EXPECT_EQ(docGroupAfterAnchor(groups, QStringLiteral("c"), QStringLiteral("missing")), std::nullopt);
}

// The dragged category is taken out first and then put in front of the target. For u1 on u3 that
// leaves u2, u3 and gives u2, u1, u3. A target that does not exist puts it after the last user
// category. The built-in default stays in front and the other system category at the end, wherever
// they stood in the input.
TEST(DocSidebarRules, OrderAfterADrop) {
  auto c = [](const char* id, bool system = false) {
    app::db::DocCategory r;
    r.id = QString::fromUtf8(id);
    r.isSystem = system;
    return r;
  };
  const std::vector<app::db::DocCategory> cats = {c("sys_x", true), c("doc_sys_default", true), c("u1"), c("u2"),
                                                  c("u3")};
  struct Case {
    const char* dragged;
    const char* target;
    // An empty value means there is no new order to store: a category dropped on itself, or a drag
    // of the built-in default.
    std::optional<QStringList> order;
  } cases[] = {
      {"u3", "u1", QStringList{"doc_sys_default", "u3", "u1", "u2", "sys_x"}},
      {"u1", "u3", QStringList{"doc_sys_default", "u2", "u1", "u3", "sys_x"}},
      {"u1", "gone", QStringList{"doc_sys_default", "u2", "u3", "u1", "sys_x"}},
      {"u2", "u2", std::nullopt},
      {"doc_sys_default", "u1", std::nullopt},
  };
  for (const auto& k : cases)
    EXPECT_EQ(docCategoryOrderAfterDrop(cats, QString::fromUtf8(k.dragged), QString::fromUtf8(k.target)), k.order)
        << k.dragged << " on " << k.target;
}

TEST_F(DocMenusWidgetTest, DocumentMenuPriorityListAndMove) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  const auto d = doc(def, std::nullopt, "计划");
  openPage();
  state->selectView(def);
  // The row's rectangle can be asked for once the model holds the document, and the list fills
  // after the view is selected. rowOfKey gives a negative number until then.
  ASSERT_TRUE(testutil::waitUntil([&] { return page->listModel()->rowOfKey(QStringLiteral("doc:") + d.id) >= 0; }));
  const QRect row =
      page->listView()->visualRect(page->listModel()->index(page->listModel()->rowOfKey(QStringLiteral("doc:") + d.id)));
  // The point is in the viewport's coordinates, as visualRect returns it, so the viewport and not
  // the list view is passed as the anchor.
  openDocMenu(page->listView()->viewport(), row.center(), docRow(d.id), false, *state, popups());
  ASSERT_TRUE(testutil::waitUntil([&] { return page->findChild<DocMenuPanel*>() != nullptr; }));
  auto* menu = page->findChild<DocMenuPanel*>();
  EXPECT_EQ(menu->mainPanel()->width(), 180);
  rowNamed(menu->mainPanel(), QStringLiteral("优先级 ▸"))->click();
  testutil::drainEvents(5);
  ASSERT_TRUE(menu->priorityPanel()->isVisible());
  EXPECT_EQ(menu->priorityPanel()->x(), 185);
  EXPECT_EQ(menu->priorityPanel()->width(), 200);
  EXPECT_EQ(menu->width(), 385);
  EXPECT_EQ(rowTexts(menu->priorityPanel()),
            (QStringList{"⚪优先级：无", "🔵优先级：低", "🟡优先级：中", "🟠优先级：高", "🔴优先级：紧急"}));
  EXPECT_EQ(rowNamed(menu->priorityPanel(), QStringLiteral("⚪优先级：无"))->fields().mark, QStringLiteral("✓"));
  testutil::saveScreenshot(QStringLiteral("doc_menu_priority"), *page);
  rowNamed(menu->priorityPanel(), QStringLiteral("🟠优先级：高"))->click();
  // From here on the panel is looked up with shownChild: a plain findChild could still return the
  // first panel, closed but not yet deleted, once a second one opens.
  ASSERT_TRUE(testutil::waitUntil([&] { return testutil::shownChild<DocMenuPanel>(page.get()) == nullptr; }));
  // The stored number is the row's place in the list counted from zero: 无 0, 低 1, 中 2, 高 3.
  EXPECT_EQ(docRow(d.id).priority, 3);

  // The document is read again, so the second menu starts from the record with its new priority.
  openDocMenu(page->listView()->viewport(), row.center(), docRow(d.id), false, *state, popups());
  ASSERT_TRUE(testutil::waitUntil([&] { return testutil::shownChild<DocMenuPanel>(page.get()) != nullptr; }));
  rowNamed(testutil::shownChild<DocMenuPanel>(page.get())->mainPanel(), QStringLiteral("移动到 ▸"))->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return testutil::shownChild<app::widgets::MoveToDialog>(page.get()) != nullptr; }));
  testutil::saveScreenshot(QStringLiteral("doc_move_dialog"), *page);
  // The dialog's answer signal is emitted directly, so the test covers what the menu does with an
  // answer and does not depend on how the dialog lays out its tree.
  emit testutil::shownChild<app::widgets::MoveToDialog>(page.get())->done(app::widgets::MoveTarget::ungrouped(work.id));
  ASSERT_TRUE(testutil::waitUntil([&] { return docRow(d.id).categoryId == work.id; }));
  // An ungrouped target also moves the sidebar to its category. That follows the write, so it is
  // waited for separately.
  EXPECT_TRUE(testutil::waitUntil([&] { return state->selectedView() == work.id; }));
}

TEST_F(DocMenusWidgetTest, GroupMenuAddsAboveBelowAndChildren) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  const auto a = group(work.id, "甲");
  group(work.id, "乙");
  group(work.id, "丙");
  openPage();
  state->selectView(work.id);
  testutil::drainEvents(5);
  QWidget* list = page->listView();
  int changes = 0;
  DocGroupMenuActions actions;
  actions.afterChange = [&] { ++changes; };
  QStringList expanded;
  // Each call adds two entries, the parent's id and the new child's. The size of 2 checked further
  // down therefore stands for exactly one call.
  actions.childAdded = [&](const QString& p, const QString& c) { expanded << p << c; };

  openDocGroupMenu(list, list, groupRow(a.id), 0, *state, popups(), actions);
  ASSERT_TRUE(testutil::waitUntil([&] { return page->findChild<QWidget*>(QStringLiteral("docGroupMenu")) != nullptr; }));
  QWidget* panel = page->findChild<QWidget*>(QStringLiteral("docGroupMenu"));
  EXPECT_EQ(panel->width(), 180);
  testutil::saveScreenshot(QStringLiteral("doc_group_menu"), *page);
  rowNamed(panel, QStringLiteral("在下方添加分组"))->click();
  // The spaces around the name are there to be trimmed: the level below lists "丁:4" without them.
  answerName(page->window(), QStringLiteral("  丁  "));
  // A click on a menu row returns no future, so the change callback is the sign that the group has
  // been written.
  ASSERT_TRUE(testutil::waitUntil([&] { return changes == 1; }));
  EXPECT_EQ(level(work.id), (QStringList{"甲:1", "乙:2", "丙:3", "丁:4"})) << "below adds at the end of the level";

  // From here the words are run directly, without opening the menu. The name dialog has to be
  // answered before the await, because the future finishes after the answer.
  auto done = runDocGroupMenuWord(list, QStringLiteral("addAbove"), groupRow(a.id), *state, actions);
  answerName(page->window(), QStringLiteral("戊"));
  await(done);
  EXPECT_EQ(level(work.id).first(), QStringLiteral("戊:1")) << "above puts it directly above";

  done = runDocGroupMenuWord(list, QStringLiteral("addChild"), groupRow(a.id), *state, actions);
  answerName(page->window(), QStringLiteral("子"));
  await(done);
  // A nested level has its own numbering, so the first child gets 1 whatever the numbers at its
  // parent's level are.
  EXPECT_EQ(level(work.id, a.id), (QStringList{"子:1"}));
  ASSERT_EQ(expanded.size(), 2);
  EXPECT_EQ(expanded[0], a.id);

  done = runDocGroupMenuWord(list, QStringLiteral("rename"), groupRow(a.id), *state, actions);
  answerName(page->window(), QStringLiteral("   "));
  // The future finishes for a refused name as well, so the check that follows reads the settled
  // state.
  await(done);
  EXPECT_EQ(groupRow(a.id).name, QStringLiteral("甲")) << "a blank name renames nothing";
}

TEST_F(DocMenusWidgetTest, UngroupedMenuAddsAroundTheAnchor) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  group(work.id, "甲");
  group(work.id, "乙");
  openPage();
  QWidget* list = page->listPane();  // the recent view is empty: its list is not shown
  // The category's id is passed directly, so the menu does not depend on the selected view. The
  // actions are left empty: adding a group has to work without callbacks.
  openDocUngroupedMenu(list, list, work.id, *state, popups(), {});
  ASSERT_TRUE(testutil::waitUntil([&] { return page->findChild<QWidget*>(QStringLiteral("docGroupMenu")) != nullptr; }));
  QWidget* panel = page->findChild<QWidget*>(QStringLiteral("docGroupMenu"));
  EXPECT_FALSE(rowNamed(panel, QStringLiteral("修改"))->isEnabled());
  testutil::saveScreenshot(QStringLiteral("doc_ungrouped_menu"), *page);
  rowNamed(panel, QStringLiteral("在下方添加分组"))->click();
  answerName(page->window(), QStringLiteral("新"));
  // Four entries: the two groups from the setup, the new one, and the anchor that stands for the
  // ungrouped block and did not exist before.
  ASSERT_TRUE(testutil::waitUntil([&] { return level(work.id).size() == 4; }));
  EXPECT_EQ(level(work.id), (QStringList{"__vorlenta_ungrouped__:1", "新:2", "甲:3", "乙:4"}))
      << "the anchor is made first; below puts the group right after it";
  // The usage event of the new group follows its write.
  testutil::waitUntil([&] { return usage->events.filter(QStringLiteral("doc_group_create")).size() >= 3; });
  // The three events belong to 甲, 乙 and 新. The wait above accepts three or more, and this exact
  // count is what would catch an extra event from the anchor.
  EXPECT_EQ(usage->events.filter(QStringLiteral("doc_group_create")).size(), 3) << "the anchor reports nothing";
}

TEST_F(DocMenusWidgetTest, SidebarMenusDeleteAndEmptyTheTrash) {
  const auto one = await(dao->addDocCategory(QStringLiteral("一")));
  const auto two = await(dao->addDocCategory(QStringLiteral("二")));
  const auto binned = doc(def, std::nullopt, "废");
  await(dao->trashDocument(binned.id));
  openPage();
  app::widgets::CategoryList* side = page->categoryList();
  // A tile added to the shown sidebar turns visible a turn later; a menu opens only on
  // a visible anchor, as the one a user clicks.
  auto onScreen = [&](const QString& id) { return side->tile(id) && side->tile(id)->isVisible(); };
  ASSERT_TRUE(testutil::waitUntil([&] { return onScreen(one.id) && onScreen(two.id); }))
      << "the sidebar shows the categories";
  EXPECT_SOON_EQ(side->tile(QStringLiteral("__doc_trashed__"))->count(), 1);

  // A disabled row is marked with "-" after its text, so one comparison covers labels, order and
  // state. The first user category cannot go up although the built-in one stands above it, and the
  // last cannot go down.
  auto menuRows = [&] {
    QStringList out;
    for (auto* r : page->findChildren<app::widgets::MenuRow*>())
      if (r->objectName().startsWith(QStringLiteral("docCatMenu_"))) out << r->text() + (r->isEnabled() ? "" : "-");
    return out;
  };
  side->showCategoryMenu(one.id, side->tile(one.id));
  EXPECT_SOON_EQ(menuRows(), (QStringList{"编辑", "复制", "上移-", "下移", "删除"}));
  testutil::saveScreenshot(QStringLiteral("doc_sidebar_category_menu"), *page);
  popups().clear();
  // menuRows() searches the whole page, so rows left from the first menu would mix with those of
  // the second. The wait lasts until they are deleted.
  ASSERT_TRUE(testutil::waitUntilDeleted([&] { return menuRows().isEmpty(); })) << "the first menu goes";
  side->showCategoryMenu(two.id, side->tile(two.id));
  EXPECT_SOON_EQ(menuRows(), (QStringList{"编辑", "复制", "上移", "下移-", "删除"}));
  popups().clear();

  // Deleting the selected category selects the built-in one.
  state->selectView(two.id);
  // A search is typed beforehand so that the check after the delete can show it being cleared.
  state->setSearchText(QStringLiteral("x"));
  // Searches the whole window and skips hidden buttons, since a confirmation that has closed may
  // still exist as a child for a while.
  auto visibleOk = [&]() -> QPushButton* {
    QPushButton* last = nullptr;
    for (auto* b : page->window()->findChildren<QPushButton*>(QStringLiteral("confirmOk")))
      if (b->isVisible()) last = b;
    return last;
  };
  side->deleteCategory(two.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return visibleOk() != nullptr; })) << "the delete asks first";
  testutil::saveScreenshot(QStringLiteral("doc_sidebar_delete_confirm"), *page);
  // QPointer turns null by itself when the button is deleted, which the click may bring about
  // together with its dialog.
  QPointer<QPushButton> ok = visibleOk();
  ok->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return state->selectedView() == def; }));
  EXPECT_TRUE(state->searchText().isEmpty());
  // The first confirmation must be gone before the trash is emptied. Otherwise the next wait would
  // be met by the old button and the click would go to the wrong dialog.
  ASSERT_TRUE(testutil::waitUntil([&] { return visibleOk() == nullptr; })) << "the confirmation closes";

  // Emptying the trash with a trashed document selected clears the selection.
  state->selectView(QStringLiteral("__doc_trashed__"));
  state->setSelectedDocument(binned.id);
  side->clearTrash();
  ASSERT_TRUE(testutil::waitUntil([&] { return visibleOk() != nullptr; })) << "emptying the trash asks first";
  ok = visibleOk();
  ok->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return !state->selectedDocument().has_value(); }));
  // The emptied document's row can still be read: it is marked with a deletion time and not
  // removed from the table.
  EXPECT_TRUE(docRow(binned.id).deletedAt.has_value());
  EXPECT_EQ(state->selectedView(), QStringLiteral("__doc_trashed__")) << "the entry stays";
}

}  // namespace
