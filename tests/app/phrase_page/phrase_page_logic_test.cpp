// The phrases page's rules without widgets: header title, tabs and buttons, the body's
// choice and captions, the grid's cells, drop orders of cards and categories, tab
// fitting, and what trash cards and the restore conflict show.

#include "app/core/foundation/text_cut.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/logic/shortcut.h"
#include "app/modules/phrase/page/phrase_card_motion.h"
#include "app/modules/phrase/page/phrase_page_logic.h"

#include <gtest/gtest.h>

namespace {

using namespace app::phrase;
using namespace app::phrase::page;
using app::db::Phrase;
using app::db::PhraseCategory;
using app::db::PhraseGroup;

// Leaving the icon out gives a category without an icon, which the header title reports as an
// absent glyph.
PhraseCategory cat(const char* id, const char* name, bool system = false, std::optional<QString> icon = {}) {
  PhraseCategory c;
  c.id = QString::fromUtf8(id);
  c.name = QString::fromUtf8(name);
  c.isSystem = system;
  c.icon = icon;
  return c;
}

PhraseGroup grp(const char* id, const char* category, const char* name) {
  PhraseGroup g;
  g.id = QString::fromUtf8(id);
  g.categoryId = QString::fromUtf8(category);
  g.name = QString::fromUtf8(name);
  return g;
}

// Group and category are set independently, so a test can build a phrase whose own category
// disagrees with that of its group.
Phrase phr(const char* id, std::optional<QString> group = {}, std::optional<QString> category = {}) {
  Phrase p;
  p.id = QString::fromUtf8(id);
  p.groupId = group;
  p.categoryId = category;
  return p;
}

QStringList ids(std::initializer_list<const char*> list) {
  QStringList out;
  for (const char* s : list) out << QString::fromUtf8(s);
  return out;
}

// The limit counts the kept characters and not the ellipsis: 13 characters cut at 12 give 12 plus
// the ellipsis, while exactly 12 come back unchanged. An emoji takes two UTF-16 units, so nine of
// them are 18 units but 9 code points, and a cut at 8 must not split a pair.
TEST(PhrasePageLogic, CutKeepsUpToTheLimitAndCountsCodePoints) {
  EXPECT_EQ(app::cutText(QStringLiteral("一二三四五六七八九十一二"), 12), QStringLiteral("一二三四五六七八九十一二"));
  EXPECT_EQ(app::cutText(QStringLiteral("一二三四五六七八九十一二三"), 12), QStringLiteral("一二三四五六七八九十一二…"));
  EXPECT_EQ(app::cutText(QStringLiteral("😀😀😀😀😀😀😀😀😀"), 8), QStringLiteral("😀😀😀😀😀😀😀😀…"));
}

// The rows show the order of precedence. An active search wins over the selection, a blank one
// does not count, and an id that matches no category falls back to the general title with neither
// glyph nor id.
TEST(PhrasePageLogic, HeaderTitleByState) {
  const std::vector<PhraseCategory> cats = {cat("phrase_sys_default", "默认", true), cat("c1", "工作", false, "💼"),
                                            cat("c2", "十三个字的分类名称一二三四")};
  struct Row {
    std::optional<QString> selected;
    QString search;
    HeaderTitle expected;
  } rows[] = {
      {QStringLiteral("c1"), QStringLiteral(" x "), {QStringLiteral("🔍"), QStringLiteral("virtual:search_results"), QStringLiteral("搜索结果")}},
      {QStringLiteral("virtual:recent"), QStringLiteral("  "), {QStringLiteral("📅"), QStringLiteral("virtual:recent"), QStringLiteral("近期常用")}},
      {QStringLiteral("virtual:deleted"), {}, {QStringLiteral("🗑️"), QStringLiteral("virtual:deleted"), QStringLiteral("回收站")}},
      {QStringLiteral("c1"), {}, {QStringLiteral("💼"), QStringLiteral("c1"), QStringLiteral("工作")}},
      {QStringLiteral("c2"), {}, {std::nullopt, QStringLiteral("c2"), QStringLiteral("十三个字的分类名称一二三…")}},
      {QStringLiteral("gone"), {}, {std::nullopt, std::nullopt, QStringLiteral("常用语")}},
      {std::nullopt, {}, {std::nullopt, std::nullopt, QStringLiteral("常用语")}},
  };
  for (const Row& r : rows) EXPECT_EQ(headerTitle(r.selected, r.search, cats), r.expected) << r.selected.value_or("-").toStdString();
  // The title gets the header width less 370, so 1000 leaves 630. A width of 400 would leave 30,
  // and the lower bound lifts it to 80.
  EXPECT_EQ(headerTitleWidth(1000), 630);
  EXPECT_EQ(headerTitleWidth(400), 80);
}

// The recent view takes its tabs from the groups in use and a category from its own groups. One
// recent group gives 2 tabs, since only the tab for all groups is put in front; two category
// groups give 4, because the ungrouped tab is added as well.
TEST(PhrasePageLogic, HeaderTabsAndButtons) {
  PhraseGroupTab recentTab;
  recentTab.id = QStringLiteral("g1");
  recentTab.label = QStringLiteral("问候");
  const std::vector<PhraseGroup> groups = {grp("g1", "c1", "问候"), grp("g2", "c1", "结束语")};

  auto recent = headerTabs(QStringLiteral("virtual:recent"), {}, {recentTab}, {});
  ASSERT_TRUE(recent);
  EXPECT_FALSE(recent->overflowAllowed);
  ASSERT_EQ(recent->tabs.size(), 2u);
  EXPECT_EQ(recent->tabs[0].id, QStringLiteral("__phrase_all__"));
  EXPECT_EQ(recent->tabs[0].label, QStringLiteral("全部分组"));

  // A search text of blanks is not an active search, so the tabs stay; the single letter further
  // down hides them.
  auto category = headerTabs(QStringLiteral("c1"), QStringLiteral("   "), {}, groups);
  ASSERT_TRUE(category);
  EXPECT_TRUE(category->overflowAllowed);
  ASSERT_EQ(category->tabs.size(), 4u);
  EXPECT_EQ(category->tabs[1].id, QStringLiteral("__phrase_ungrouped__"));
  EXPECT_EQ(category->tabs[1].label, QStringLiteral("未分组"));
  EXPECT_EQ(category->tabs[3].label, QStringLiteral("结束语"));

  EXPECT_FALSE(headerTabs(QStringLiteral("c1"), {}, {}, {}));                    // a category without groups
  EXPECT_FALSE(headerTabs(QStringLiteral("virtual:recent"), {}, {}, groups));    // no used groups
  EXPECT_FALSE(headerTabs(QStringLiteral("c1"), QStringLiteral("a"), {}, groups));  // searching
  // Both lists are filled here, so it is the trash selection itself that suppresses the tabs and
  // not a lack of groups.
  EXPECT_FALSE(headerTabs(QStringLiteral("virtual:deleted"), {}, {recentTab}, groups));

  EXPECT_FALSE(headerShowsAddButtons(QStringLiteral("virtual:deleted")));
  EXPECT_TRUE(headerShowsAddButtons(QStringLiteral("virtual:recent")));
  EXPECT_TRUE(headerShowsAddButtons(std::nullopt));
}

// The last argument says whether the list is empty. The trash without a search keeps its own body
// even with that flag set, while a search typed in the trash is shown like one elsewhere, as the
// grid or the empty caption.
TEST(PhrasePageLogic, BodyAndCaptions) {
  EXPECT_EQ(bodyKind(QStringLiteral("virtual:deleted"), {}, true), BodyKind::trash);
  EXPECT_EQ(bodyKind(QStringLiteral("virtual:deleted"), QStringLiteral("a"), false), BodyKind::grid);
  EXPECT_EQ(bodyKind(QStringLiteral("virtual:deleted"), QStringLiteral("a"), true), BodyKind::empty);
  EXPECT_EQ(bodyKind(QStringLiteral("c1"), {}, true), BodyKind::empty);
  // Blanks are not an active search, but the caption reads the text as typed.
  EXPECT_FALSE(searchActive(QStringLiteral("  ")));
  EXPECT_EQ(emptyListCaption(QStringLiteral("  ")), QStringLiteral("未找到匹配的常用语"));
  EXPECT_EQ(emptyListCaption({}), QStringLiteral("暂无常用语，点击右上角「＋ 添加」"));
}

// The column count steps up at 660 and 880 and stays between 2 and 4. The cell, height and hit
// functions must share the same margins and gaps, otherwise a click would land on a different card
// than the one drawn there.
TEST(PhrasePageLogic, GridColumnsCellsAndHits) {
  struct {
    qreal width;
    int columns;
  } cols[] = {{300, 2}, {659, 2}, {660, 3}, {879, 3}, {880, 4}, {2000, 4}};
  for (const auto& c : cols) EXPECT_EQ(gridColumns(c.width), c.columns) << c.width;
  // 3 columns over 680: (680 − 32 − 20) / 3 = 209.33 wide.
  const QRectF c4 = gridCellRect(4, 3, 680, 114);
  // Index 4 in 3 columns is row 1, column 1, so one cell width and one gap of 10 lie between it
  // and the left margin of 16.
  EXPECT_NEAR(c4.left(), 16 + 209.333 + 10, 0.01);
  EXPECT_DOUBLE_EQ(c4.top(), 12 + 114 + 10);
  EXPECT_NEAR(c4.width(), 209.333, 0.01);
  // Seven cards in 3 columns need 3 rows and 2 gaps: 12 + 342 + 20 + 24 = 398. With no cards just
  // the top 12 and the bottom 24 are left, which makes 36.
  EXPECT_DOUBLE_EQ(gridContentHeight(7, 3, 114), 12 + 3 * 114 + 2 * 10 + 24);
  EXPECT_DOUBLE_EQ(gridContentHeight(0, 3, 114), 36);
  EXPECT_EQ(gridIndexAt(c4.center(), 7, 3, 680, 114), 4);
  EXPECT_EQ(gridIndexAt(QPointF(c4.left() - 5, c4.center().y()), 7, 3, 680, 114), -1);  // the gap
  EXPECT_EQ(gridIndexAt(QPointF(10, 50), 7, 3, 680, 114), -1);                           // the margin
  // Index 8 has a place in the third row, but seven cards end at index 6, so the point lies over
  // an empty cell and hits nothing.
  EXPECT_EQ(gridIndexAt(gridCellRect(8, 3, 680, 114).center(), 7, 3, 680, 114), -1);    // past the end
}

// The dragged id is taken out first and then put in at the target index, so moving 0 to 3 in a
// list of four makes it the last. A target past the end, such as 9, also appends.
TEST(PhrasePageLogic, CardDragOrders) {
  const QStringList abcd = ids({"a", "b", "c", "d"});
  EXPECT_EQ(idsAfterDrag(abcd, 3, 0), ids({"d", "a", "b", "c"}));
  EXPECT_EQ(idsAfterDrag(abcd, 0, 3), ids({"b", "c", "d", "a"}));
  EXPECT_EQ(idsAfterDrag(abcd, 1, 9), ids({"a", "c", "d", "b"}));
  // The listed phrases of one group go back into the places they held in the category.
  EXPECT_EQ(manualOrderToWrite(ids({"x", "a", "y", "b", "z", "c"}), ids({"c", "a", "b"})),
            ids({"x", "c", "y", "a", "z", "b"}));
  // The whole category listed: the listed order.
  EXPECT_EQ(manualOrderToWrite(abcd, ids({"d", "a", "b", "c"})), ids({"d", "a", "b", "c"}));
}

TEST(PhrasePageLogic, CategoryDropAndMoveOrders) {
  // Provider order: a user category first, the built-in one, another system one, users.
  const std::vector<PhraseCategory> cats = {cat("u1", "一"), cat("phrase_sys_default", "默认", true),
                                            cat("sys2", "系统", true), cat("u2", "二"), cat("u3", "三")};
  // A drop puts the dragged category in front of its target. The order to write is then rebuilt as
  // the built-in one, the user categories and the other system ones, whatever order the provider
  // gave: u3 on u1 yields u3, u1, u2 between the two system entries.
  EXPECT_EQ(categoryOrderAfterDrop(cats, QStringLiteral("u3"), QStringLiteral("u1")),
            ids({"phrase_sys_default", "u3", "u1", "u2", "sys2"}));
  EXPECT_EQ(categoryOrderAfterDrop(cats, QStringLiteral("u1"), QStringLiteral("u3")),
            ids({"phrase_sys_default", "u2", "u1", "u3", "sys2"}));
  // Onto the tile right below: the order stays, and it is still written.
  EXPECT_EQ(categoryOrderAfterDrop(cats, QStringLiteral("u1"), QStringLiteral("u2")),
            ids({"phrase_sys_default", "u1", "u2", "u3", "sys2"}));
  // No value means that there is nothing to write. That is the answer for a category dropped on
  // itself and for the built-in one, which cannot be dragged.
  EXPECT_FALSE(categoryOrderAfterDrop(cats, QStringLiteral("u1"), QStringLiteral("u1")));
  EXPECT_FALSE(categoryOrderAfterDrop(cats, QStringLiteral("phrase_sys_default"), QStringLiteral("u1")));

  // Unlike a drop, a move by one step returns the user categories alone. At either end of that
  // list it has no result, and the menu rows checked below are switched off at the same ends.
  EXPECT_EQ(categoryOrderAfterMove(cats, QStringLiteral("u2"), -1), ids({"u2", "u1", "u3"}));
  EXPECT_EQ(categoryOrderAfterMove(cats, QStringLiteral("u2"), 1), ids({"u1", "u3", "u2"}));
  EXPECT_FALSE(categoryOrderAfterMove(cats, QStringLiteral("u1"), -1));
  EXPECT_FALSE(categoryOrderAfterMove(cats, QStringLiteral("u3"), 1));

  struct {
    const char* id;
    bool up, down;
  } menus[] = {{"u1", false, true}, {"u2", true, true}, {"u3", true, false}, {"phrase_sys_default", false, false}};
  for (const auto& m : menus) {
    const CategoryMenuRows r = categoryMenuRows(cats, QString::fromUtf8(m.id));
    EXPECT_EQ(r.up, m.up) << m.id;
    EXPECT_EQ(r.down, m.down) << m.id;
  }
  // A lone user category is first and last at once, so neither direction is offered.
  const CategoryMenuRows single = categoryMenuRows({cat("u1", "一")}, QStringLiteral("u1"));
  EXPECT_FALSE(single.up || single.down);

  const CategorySplit split = splitCategories(cats);
  ASSERT_EQ(split.builtIn.size(), 1u);
  ASSERT_EQ(split.user.size(), 3u);  // "sys2" is in neither list
}

// The fitting adds up the tab widths without gaps of its own: 76 + 60 = 136 fits exactly into 136,
// so an equal width still counts as room.
TEST(PhrasePageLogic, TabFitting) {
  EXPECT_EQ(fitTabs({76, 60, 60}, 50), 0);   // narrower than the first tab: none
  EXPECT_EQ(fitTabs({76, 60, 60}, 136), 2);  // exactly two
  EXPECT_EQ(fitTabs({76, 60, 60}, 500), 3);
  // Where overflow is allowed, 28 is set aside for the button that opens the hidden tabs; without
  // it the full width is usable.
  EXPECT_DOUBLE_EQ(tabsUsableWidth(300, true), 272);
  EXPECT_DOUBLE_EQ(tabsUsableWidth(300, false), 300);
}

TEST(PhrasePageLogic, TrashCardsAndConflictText) {
  // 2025-03-07 09:05 in Asia/Shanghai.
  EXPECT_EQ(trashTimeText(1741309500), QStringLiteral("2025-03-07 09:05"));
  const std::vector<PhraseCategory> cats = {cat("phrase_sys_default", "默认", true), cat("c1", "工作", false, "💼")};
  const std::vector<PhraseGroup> groups = {grp("g1", "c1", "问候")};

  // A phrase with neither group nor category is shown under the built-in category, so its card
  // still has a category name to print.
  const TrashCardContext ungrouped = trashCardContext(phr("p"), groups, cats);
  EXPECT_FALSE(ungrouped.group);
  ASSERT_TRUE(ungrouped.category);
  EXPECT_EQ(ungrouped.category->id, QStringLiteral("phrase_sys_default"));
  const PhraseGroupTab t = trashCardTab(phr("p"), ungrouped);
  EXPECT_EQ(t.label, QStringLiteral("未分组"));
  EXPECT_EQ(t.categoryName, QStringLiteral("默认"));

  // The group decides: g1 belongs to c1, and the phrase's own c9 is ignored.
  const TrashCardContext grouped = trashCardContext(phr("p", QStringLiteral("g1"), QStringLiteral("c9")), groups, cats);
  EXPECT_EQ(grouped.category->id, QStringLiteral("c1"));
  // The phrase passed here has no group, yet the label is the group's name, because the tab is
  // filled from the context found before.
  EXPECT_EQ(trashCardTab(phr("p"), grouped).label, QStringLiteral("问候"));
  // A group that is gone: no group, no category.
  const TrashCardContext gone = trashCardContext(phr("p", QStringLiteral("g9")), groups, cats);
  EXPECT_FALSE(gone.group);
  EXPECT_FALSE(gone.category);
  EXPECT_FALSE(trashCardTab(phr("p"), gone).categoryName);

  // The holder's content is trimmed before it is cut at 8 characters. Here exactly 8 remain after
  // the blanks are gone, so no ellipsis appears; the next case has 9 and gets one.
  EXPECT_EQ(restoreConflictText(QStringLiteral("ctrl+shift+a"), QStringLiteral("  八个字的内容一二  ")),
            QStringLiteral("回收站与现有常用语快捷键冲突！\n「⌃ + ⇧ + A」同时被「八个字的内容一二」使用。"));
  EXPECT_EQ(restoreConflictText(QStringLiteral("alt+1"), QStringLiteral("九个字的内容一二三")),
            QStringLiteral("回收站与现有常用语快捷键冲突！\n「⌥ + 1」同时被「九个字的内容一二…」使用。"));
  EXPECT_EQ(shortcutDisplayLabel(QStringLiteral("ctrl+meta+alt+shift+f12")), QStringLiteral("⌃ + ⌘ + ⌥ + ⇧ + F12"));
  EXPECT_EQ(shortcutDisplayLabel({}), QString());
}

TEST(PhrasePageLogic, TrashSortsByDeletionTimeNewestFirstWhenDescending) {
  std::vector<Phrase> trashed;
  for (int i = 0; i < 3; ++i) {
    Phrase p = phr(("t" + std::to_string(i)).c_str());
    // This gives 100, 150 and 102, so the descending order is t1, t2, t0. The deletion sort reads
    // the time of the last update: the phrases built here have no deletion time, which is set when
    // a phrase is deleted for good.
    p.updatedAt = 100 + (i == 1 ? 50 : i);  // t1 trashed last
    trashed.push_back(p);
  }
  const auto desc = sortedTrash(trashed, PhraseSortBy::deletedAt, PhraseSortOrder::desc);
  EXPECT_EQ(desc[0].id, QStringLiteral("t1"));
  EXPECT_EQ(desc[2].id, QStringLiteral("t0"));
  const auto asc = sortedTrash(trashed, PhraseSortBy::deletedAt, PhraseSortOrder::asc);
  EXPECT_EQ(asc[0].id, QStringLiteral("t0"));
}

}  // namespace

// The card's motion: the lift eases out over 160 ms, the elevation and the copied frame
// run linearly over 200 ms, and a target changed half-way turns back from where the
// value stands.
TEST(PhraseCardMotion, HoverLiftElevationAndCopiedFrameOverTime) {
  EXPECT_DOUBLE_EQ(cardEaseOut(0), 0);
  EXPECT_DOUBLE_EQ(cardEaseOut(1), 1);
  EXPECT_GT(cardEaseOut(0.5), 0.65) << "ease-out runs ahead of linear";
  EXPECT_LT(cardEaseOut(0.25), cardEaseOut(0.5));

  struct Step {
    qint64 at;
    qreal lift, elevation;
  };
  // Time is passed in with each call, so the motion can be sampled at exact moments without
  // waiting.
  CardMotion in;
  in.setHovered(true, 1000);
  // At 80 ms the lift is half-way through its 160 ms and the elevation has run 80 of 200 ms: 8 ×
  // 0.4 = 3.2. At 160 ms the lift is done while the elevation stands at 6.4.
  for (const Step& s : {Step{1000, 0, 0}, Step{1080, cardEaseOut(0.5), 3.2}, Step{1160, 1, 6.4},
                        Step{1200, 1, 8}, Step{5000, 1, 8}}) {
    SCOPED_TRACE(s.at);
    EXPECT_NEAR(in.liftAt(s.at), s.lift, 1e-6);
    EXPECT_NEAR(in.elevationAt(s.at), s.elevation, 1e-6);
  }
  EXPECT_FALSE(in.settledAt(1160)) << "the elevation still runs";
  EXPECT_TRUE(in.settledAt(1200));

  // Leaving after 100 ms: both go back from where they stood.
  CardMotion back;
  back.setHovered(true, 0);
  const qreal liftThen = back.liftAt(100);
  back.setHovered(false, 100);
  EXPECT_NEAR(back.liftAt(100), liftThen, 1e-9);
  // After 100 of 200 ms the elevation stands at 4. The way back takes the full 200 ms again from
  // that value, so it is 2 at 200 and 0 at 300; the lift needs 160 ms from the turn and is down at
  // 260.
  EXPECT_NEAR(back.elevationAt(100), 4, 1e-9);
  EXPECT_NEAR(back.elevationAt(200), 2, 1e-9);
  EXPECT_EQ(back.liftAt(260), 0);
  EXPECT_EQ(back.elevationAt(300), 0);

  // A card that starts at rest shows its state without motion; the copied frame blends.
  const CardMotion rest(true, true);
  EXPECT_EQ(rest.liftAt(0), 1);
  EXPECT_EQ(rest.elevationAt(0), 8);
  EXPECT_EQ(rest.copiedAt(0), 1);
  EXPECT_TRUE(rest.settledAt(0));
  CardMotion copy;
  copy.setCopied(true, 0);
  copy.setCopied(true, 150);  // the same target again does not restart it
  // The frame blends linearly, 50 of 200 ms being 0.25. Had the second call at 150 started a new
  // run, the value at 200 would still be short of 1.
  EXPECT_NEAR(copy.copiedAt(50), 0.25, 1e-9);
  EXPECT_EQ(copy.copiedAt(200), 1);
}

