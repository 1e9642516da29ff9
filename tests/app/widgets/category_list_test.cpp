// The category sidebar: the rows of a category's "⋯" menu in both move-row modes, and
// the list itself: rows and the room between them, tiles found and answered by their
// key even when they draw another glyph, rows kept while only counts change, the
// headers' colour, the edit dialog following its entry.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>

#include "app/widgets/category/category_list.h"
#include "app/widgets/controls/category_tile.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "support/qt_test_util.h"
#include "support/stacked_rows.h"

#include <algorithm>

namespace app::widgets {
namespace {

using E = CategoryListEntry;

// Checks the menu rows as plain data first, then the list widget through the entries handed to it.
// Every widget test builds a CategoryList from the fixture's entries, calls setEntries, sometimes
// again with changed entries, and looks tiles up by key afterwards. What the user does comes back
// as signals carrying those keys; the list leaves it to the caller to hand in new entries.
TEST(CategoryMenuEntriesTest, MoveRowsAreDisabledOrLeftOutWhereTheMoveIsNotPossible) {
  struct Case {
    const char* what;
    bool disabledMoveRows;
    bool up;
    bool down;
    QStringList expected;  // "-": disabled
  };
  // The first three flags are the menu mode, then whether the entry can move up and down. A move
  // that is not possible keeps its row, marked "-", in the disabling mode and loses it in the
  // other: the first category gives five rows in one and four in the other.
  const Case cases[] = {
      {"middle, disabling", true, true, true, {"编辑", "复制", "上移", "下移", "删除"}},
      {"first, disabling", true, false, true, {"编辑", "复制", "上移-", "下移", "删除"}},
      {"last, disabling", true, true, false, {"编辑", "复制", "上移", "下移-", "删除"}},
      {"only, disabling", true, false, false, {"编辑", "复制", "上移-", "下移-", "删除"}},
      {"middle, leaving out", false, true, true, {"编辑", "复制", "上移", "下移", "删除"}},
      {"first, leaving out", false, false, true, {"编辑", "复制", "下移", "删除"}},
      {"last, leaving out", false, true, false, {"编辑", "复制", "上移", "删除"}},
      {"only, leaving out", false, false, false, {"编辑", "复制", "删除"}},
  };
  for (const Case& c : cases) {
    E e;
    e.menu = E::Menu::category;
    e.canMoveUp = c.up;
    e.canMoveDown = c.down;
    QStringList got;
    // The "-" is added here for the comparison and is not part of the row's text.
    for (const auto& row : categoryMenuEntries(e, c.disabledMoveRows)) got << row.text + (row.enabled ? "" : "-");
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// Supplies the entries, options and popup store for the widget tests. The entries cover the cases
// that differ: headers with and without an add button, tiles with a glyph of their own, and tiles
// with a category menu, a trash menu or none.
class CategoryListTest : public ::testing::Test {
 protected:
  static E header(const char* label, bool add = false) {
    E e;
    e.kind = E::Kind::header;
    e.label = QString::fromUtf8(label);
    e.canAdd = add;
    return e;
  }
  // Without a glyph id, the tile goes by its key, as "tile_sys" shows below; with one, it goes by
  // the glyph id. Only tiles with the category menu can be dragged.
  static E tile(const char* id, const char* label, int count, E::Menu menu = E::Menu::none, const char* glyph = "") {
    E e;
    e.id = QString::fromUtf8(id);
    e.glyphId = QString::fromUtf8(glyph);
    e.label = QString::fromUtf8(label);
    e.count = count;
    e.menu = menu;
    e.draggable = menu == E::Menu::category;
    return e;
  }
  // The parameters change only u1, so two calls can differ in just its count or just its name. The
  // edit test reaches u1 as rows[4], so its place in this list has to stay.
  static std::vector<E> entries(int userCount = 3, const char* userLabel = "工作") {
    return {header("近期"),
            tile("__recent__", "最近", 5, E::Menu::none, "virtual:recent"),
            header("分类", true),
            tile("sys", "默认", 2),
            tile("u1", userLabel, userCount, E::Menu::category),
            tile("u2", "生活", 0, E::Menu::category),
            header("归档"),
            tile("__trash__", "回收站", 1, E::Menu::trash, "virtual:deleted")};
  }
  CategoryListOptions options(CategoryListOptions::HeaderTone tone = CategoryListOptions::HeaderTone::tertiary) {
    CategoryListOptions o;
    o.objectName = QStringLiteral("testList");
    // Goes into the object names by which the tests find parts of the list, such as testSection_归档
    // and testAddCategory.
    o.namePrefix = QStringLiteral("test");
    o.headerTone = tone;
    return o;
  }
  // Belongs to the fixture, so it outlives the lists, which are local to each test body.
  AnchoredPopupStore popups;
};

TEST_F(CategoryListTest, RowsSitOneUnderTheOtherWithRoomBeforeLaterSectionsAndAtTheEnd) {
  CategoryList list(options(), popups);
  list.setEntries(entries(), QStringLiteral("u1"));
  // Exactly the height the list asks for, so the room measured under the last row holds no slack.
  list.resize(316, list.minimumSizeHint().height());
  // The list is never shown here, so its layout has to be applied by hand before the positions are
  // read.
  list.layout()->activate();
  const auto column = testutil::stackedRows(list, true, [](const QWidget& w) { return w.objectName(); });
  // The number is the room above the row: 8 for each header, 0 for a tile, also for one directly
  // under its header.
  EXPECT_EQ(column.rows, (QStringList{"testSection_近期 +8", "tile_virtual:recent +0", "testSection_分类 +8", "tile_sys +0",
                              "tile_u1 +0", "tile_u2 +0", "testSection_归档 +8", "tile_virtual:deleted +0"}));
  // Below the last tile 24 pixels stay free.
  EXPECT_EQ(list.height() - column.bottom, 16 + 8);
  ASSERT_NE(list.findChild<QWidget*>(QStringLiteral("testAddCategory")), nullptr) << "the \"+\" of 分类";
  // Only 分类 is built with canAdd, so a second button would mean another header got one.
  EXPECT_EQ(list.findChildren<QWidget*>(QStringLiteral("testAddCategory")).size(), 1);
}

TEST_F(CategoryListTest, TilesAreFoundAndAnswerByTheirKeyWhateverGlyphTheyDraw) {
  CategoryList list(options(), popups);
  list.setEntries(entries(), QStringLiteral("__trash__"));
  CategoryTile* trash = list.tile(QStringLiteral("__trash__"));
  ASSERT_NE(trash, nullptr);
  // id() gives the glyph id, not the key. The two differ for this tile, which is why a lookup by
  // "virtual:deleted" has to find nothing.
  EXPECT_EQ(trash->id(), QStringLiteral("virtual:deleted"));
  EXPECT_TRUE(trash->isSelected());
  EXPECT_EQ(list.tile(QStringLiteral("virtual:deleted")), nullptr) << "found by key only";
  EXPECT_EQ(list.tile(QStringLiteral("近期")), nullptr) << "headers are no tiles";

  QSignalSpy selected(&list, &CategoryList::entrySelected);
  QSignalSpy dropped(&list, &CategoryList::dropRequested);
  list.resize(316, 400);
  list.show();
  QTest::mouseClick(list.tile(QStringLiteral("__recent__")), Qt::LeftButton, {}, QPoint(20, 18));
  ASSERT_EQ(selected.size(), 1);
  // The signal names the entry by its key, although the clicked tile's own id is "virtual:recent".
  EXPECT_EQ(selected[0][0].toString(), QStringLiteral("__recent__"));
  // Emitted directly instead of dragging with the mouse: what is checked is that the list passes
  // both ids on, in the same order.
  emit list.tile(QStringLiteral("u1"))->dropped(QStringLiteral("u2"), QStringLiteral("u1"));
  ASSERT_EQ(dropped.size(), 1);
  EXPECT_EQ(dropped[0][0].toString(), QStringLiteral("u2"));
  EXPECT_EQ(dropped[0][1].toString(), QStringLiteral("u1"));
}

TEST_F(CategoryListTest, RowsStayWhileOnlyCountsAndSelectionChange) {
  CategoryList list(options(), popups);
  list.setEntries(entries(3), QStringLiteral("u1"));
  CategoryTile* before = list.tile(QStringLiteral("u1"));
  list.setEntries(entries(7), QStringLiteral("u2"));
  // The same widget, not merely an equal one. Making the rows anew for a count would replace tiles
  // that are in use.
  EXPECT_EQ(list.tile(QStringLiteral("u1")), before);
  EXPECT_EQ(before->count(), 7);
  EXPECT_FALSE(before->isSelected());
  EXPECT_TRUE(list.tile(QStringLiteral("u2"))->isSelected());
  list.setEntries(entries(7, "项目"), std::nullopt);
  // Looked up again from here on: the rename makes new rows, so the earlier pointer must no longer
  // be used.
  ASSERT_NE(list.tile(QStringLiteral("u1")), nullptr);
  EXPECT_EQ(list.tile(QStringLiteral("u1"))->name(), QStringLiteral("项目")) << "a new name makes the rows anew";
  // No selected key was handed in with the new rows, so the earlier selection of u2 must not
  // survive.
  EXPECT_FALSE(list.tile(QStringLiteral("u2"))->isSelected());
}

// "编辑分类" follows the entries handed in while it is open: confirming it unchanged asks
// for nothing, and a rename confirmed after the icon changed elsewhere asks for the name
// only.
TEST_F(CategoryListTest, EditFollowsTheEntryAndAsksOnlyForWhatTheUserChanged) {
  QWidget window;
  window.resize(600, 600);
  // Owned by the window, under which the dialogs are looked for as well.
  auto* list = new CategoryList(options(), popups, &window);
  std::vector<E> rows = entries();
  rows[4].icon = QStringLiteral("📚");
  list->setEntries(rows, QStringLiteral("u1"));
  window.show();
  std::vector<std::pair<QString, NameIconChange>> edited;
  // Requests are only noted, never applied to the rows, so the dialog opens with the old name 工作
  // in both rounds.
  QObject::connect(list, &CategoryList::editRequested, list,
                   [&](const QString& id, const NameIconChange& change) { edited.emplace_back(id, change); });
  // Indexed by the round, so the icon goes from 📚 to 🎯 and then to 🎨, a real change each time.
  const char* icons[] = {"🎯", "🎨"};
  for (const bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "renamed" : "confirmed unchanged");
    list->editCategory(QStringLiteral("u1"));
    NameIconDialog* dialog = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] {
      for (NameIconDialog* d : window.findChildren<NameIconDialog*>())
        if (d->isVisible()) dialog = d;
      return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("工作"));
    rows[4].icon = QString::fromUtf8(icons[rename]);  // another window changes the icon
    list->setEntries(rows, QStringLiteral("u1"));
    // The open dialog has to take over the new icon. If it kept the old one, confirming would look
    // like the user asking for that icon back.
    EXPECT_EQ(dialog->icon(), rows[4].icon);
    if (rename) dialog->field()->edit()->setText(QStringLiteral("项目"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // The old dialog has to be gone before the next round, which searches the window for a visible
    // one.
    ASSERT_TRUE(testutil::waitUntilDeleted([&] { return window.findChildren<NameIconDialog*>().isEmpty(); }));
  }
  // The answers come in turn: the one of the rename is the first and only one.
  ASSERT_TRUE(testutil::waitUntil([&] { return !edited.empty(); }));
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0].first, QStringLiteral("u1"));
  // The empty second value leaves the icon out of the request, so the icon set elsewhere is not
  // overwritten by the rename.
  EXPECT_EQ(edited[0].second, (NameIconChange{QStringLiteral("项目"), std::nullopt, false}));
}

TEST_F(CategoryListTest, HeadersTakeTheTertiaryOrTheSecondaryTextColour) {
  for (auto tone : {CategoryListOptions::HeaderTone::tertiary, CategoryListOptions::HeaderTone::secondary}) {
    CategoryList list(options(tone), popups);
    list.setEntries(entries(), std::nullopt);
    auto* title = list.findChild<QWidget*>(QStringLiteral("testSection_归档"))->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    // Read from the list's own theme, so the expected colour fits whichever scheme the test runs
    // in.
    const auto& palette = themeOf(&list).palette;
    const QColor expected =
        tone == CategoryListOptions::HeaderTone::secondary ? palette.textSecondary : palette.textTertiary;
    EXPECT_EQ(title->palette().color(QPalette::WindowText), expected) << int(tone);
  }
}

}  // namespace
}  // namespace app::widgets
