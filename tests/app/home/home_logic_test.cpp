// The pure rules of the home board: default layout, card titles, the right-click gate,
// canvas and tools-grid arithmetic, menu heights and sort fields, the home popup
// placement, the tool resolver, the card entries and the card editor's values.

#include "app/main/home_module_data.h"
#include "app/modules/home/data/home_types.h"
#include "app/modules/home/logic/card_editor_model.h"
#include "app/modules/home/logic/home_board_logic.h"
#include "app/modules/home/logic/home_entries.h"
#include "app/modules/home/logic/home_seed.h"
#include "app/modules/home/logic/tool_actions.h"
#include "app/widgets/popup/anchored_popup_data.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ostream>
#include "support/qt_print.h"


namespace {

using namespace app::home;
using app::db::HomeCard;

// The expected card sizes and steps are multiples of ten even when the canvas is not. A 1257 by
// 633 canvas gives a column step of 310 and cards 300 wide, ending at 3 * 310 + 300 = 1230, and
// rows of 310 and 300 with 20 between them, ending at 630.
TEST(HomeLayout, LayoutForSplitsTheCanvasIntoFourColumnsAndTwoRows) {
  struct Case {
    double w, h;
    double c, s, upper, lower;
  };
  for (const Case& k : {Case{1200, 600, 290, 300, 290, 290}, Case{1257, 633, 300, 310, 310, 300}}) {
    const auto e = layoutFor(k.w, k.h, {QStringLiteral("/home/alice"), QStringLiteral("/usr/share/applications")});
    // ASSERT rather than EXPECT, because the checks below index up to e[6] and would read past a
    // shorter vector.
    ASSERT_EQ(e.size(), 7u);
    const HomeSource order[] = {HomeSource::schedule, HomeSource::doc,     HomeSource::phrase, HomeSource::tools,
                                HomeSource::desktop,  HomeSource::folder, HomeSource::folder};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(e[i].source, order[i]) << i;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(e[i].x, i * k.s);
      EXPECT_EQ(e[i].y, 0);
      EXPECT_EQ(e[i].w, k.c);
      EXPECT_EQ(e[i].h, k.upper);
    }
    // The desktop card fills two columns of the lower row. On the 1200 by 600 canvas it starts at
    // 290 + 20 = 310 and is 2 * 300 - 10 = 590 wide, which is two 290 cards plus the gap of 10
    // between them.
    EXPECT_EQ(e[4].x, 0);
    EXPECT_EQ(e[4].y, k.upper + 20);
    EXPECT_EQ(e[4].w, 2 * k.s - 10);
    EXPECT_EQ(e[4].h, k.lower);
    EXPECT_EQ(e[5].x, 2 * k.s);
    EXPECT_EQ(e[6].x, 3 * k.s);
    EXPECT_EQ(e[5].title, QStringLiteral("alice"));
    EXPECT_EQ(e[5].target, QStringLiteral("/home/alice"));
    EXPECT_EQ(e[6].title, QStringLiteral("应用程序"));
    EXPECT_EQ(e[6].target, QStringLiteral("/usr/share/applications"));
    EXPECT_FALSE(e[0].target.has_value());
  }
}

// Trailing separators of either kind are dropped before the last piece is taken. When a path holds
// nothing but separators, or nothing at all, no piece is left and a fixed title stands in.
TEST(HomeLayout, HomeFolderTitleTakesTheLastPiece) {
  EXPECT_EQ(homeFolderTitle(QStringLiteral("/home/alice/")), QStringLiteral("alice"));
  EXPECT_EQ(homeFolderTitle(QStringLiteral("C:\\Users\\alice\\")), QStringLiteral("alice"));
  EXPECT_EQ(homeFolderTitle(QStringLiteral("\\\\//")), QStringLiteral("当前用户文件夹"));
  EXPECT_EQ(homeFolderTitle(QString()), QStringLiteral("当前用户文件夹"));
}

TEST(HomeTypes, IdsTitlesAndDefaults) {
  EXPECT_EQ(homeSourceFromId(QStringLiteral("phrase")), HomeSource::phrase);
  EXPECT_FALSE(homeSourceFromId(QStringLiteral("nope")).has_value());
  // An unknown icon size falls back to medium, while an unknown source or sort field comes back as
  // an empty optional that the caller has to handle.
  EXPECT_EQ(homeIconSizeFromId(QStringLiteral("huge")), HomeIconSize::medium);
  EXPECT_EQ(homeIconSizeFromId(QStringLiteral("small")), HomeIconSize::small);
  EXPECT_FALSE(folderSortByFromId(QStringLiteral("x")).has_value());
  EXPECT_FALSE(homeSourceHasSort(HomeSource::tools));
  EXPECT_TRUE(homeSourceHasSort(HomeSource::desktop));
  EXPECT_EQ(HomeSortDefaults::of(HomeSource::phrase).sortBy, QStringLiteral("useCount"));
  EXPECT_FALSE(HomeSortDefaults::of(HomeSource::folder).sortDesc);
  // An empty category name counts as absent, so the title gets no doubled separator; only the
  // parts that exist are joined to the source's own title.
  EXPECT_EQ(buildHomeCardTitle(QString(), QStringLiteral("G"), HomeSource::doc), QStringLiteral("文档 - G"));
  EXPECT_EQ(buildHomeCardTitle(std::nullopt, std::nullopt, HomeSource::doc), QStringLiteral("文档"));
  EXPECT_EQ(buildHomeCardTitle(QStringLiteral("工作"), std::nullopt, HomeSource::phrase), QStringLiteral("常用语 - 工作"));
}

// A click matches up to and including 3000 ms later and less than 6 px away on each axis: offsets
// of 5.9 pass, an offset of exactly 6 fails.
TEST(HomeTypes, RightClickGateTakesOnlyTheSameRecentClickOnce) {
  struct Case {
    int64_t afterMs;
    QPointF at;
    bool same;
  };
  for (const Case& k : {Case{3000, {100, 100}, true}, Case{3001, {100, 100}, false}, Case{0, {105.9, 94.1}, true},
                        Case{0, {106, 100}, false}, Case{0, {100, 94}, false}}) {
    HomeRightClickGate gate;
    gate.consume({100, 100}, 1000);
    EXPECT_EQ(gate.takeIfSameClick(k.at, 1000 + k.afterMs), k.same) << k.afterMs << " " << k.at.x();
    // This holds after the mismatching cases too: a failed attempt also uses up the stored click,
    // so the exact point and time no longer match afterwards.
    EXPECT_FALSE(gate.takeIfSameClick({100, 100}, 1000)) << "a click is taken once";
  }
  // A gate that has consumed nothing must not treat its initial state as a click at the origin at
  // time zero.
  HomeRightClickGate empty;
  EXPECT_FALSE(empty.takeIfSameClick({0, 0}, 0));
}

TEST(HomeBoardLogic, CanvasGridAndNewCardPlacement) {
  // The canvas loses 40 px in each direction, so 1000 by 600 leaves a grid of 960 by 560.
  const CanvasGrid g = canvasGridFor(1000, 600);
  EXPECT_EQ(g.gridWidth, 960);
  EXPECT_EQ(g.gridHeight, 560);
  // Without a click point the card is centred: a 300 px wide card leaves 660 px of the 960 px grid
  // free, and half of that is 330.
  EXPECT_EQ(newCardPosition(std::nullopt, g), QPointF(330, 100));
  // The point is snapped to tens and kept inside the grid: y 13 becomes 10, and x 987 is pulled
  // back to 960 - 300 = 660 so the card's right edge still fits.
  EXPECT_EQ(newCardPosition(QPointF(987, 13), g), QPointF(660, 10));
  EXPECT_EQ(newCardPosition(QPointF(-40, -5), g), QPointF(0, 0));
  EXPECT_EQ(newCardPosition(QPointF(50, 50), canvasGridFor(250, 300)), QPointF(0, 0)) << "a grid narrower than a card";
  // The badge sits 8 px past the card's right edge and 8 px below its top: 100 + 300 + 8 = 408 and
  // 40 + 8 = 48.
  EXPECT_EQ(deleteBadgePosition(100, 40, 300), QPointF(408, 48));
}

TEST(HomeBoardLogic, ToolsGridSpacing) {
  // Extra height goes into both values, but not in proportion: from 280 to 520 px the row gap
  // grows from 8 to 64 and the top offset from 9 to 60.
  const ToolsGridSpacing low = toolsGridSpacing(12, 280);
  EXPECT_EQ(low.rowSpacing, 8);
  EXPECT_EQ(low.topOffset, 9);
  const ToolsGridSpacing high = toolsGridSpacing(12, 520);
  EXPECT_EQ(high.rowSpacing, 64);
  EXPECT_EQ(high.topOffset, 60);
}

TEST(HomeBoardLogic, MenusAndSortFields) {
  // The blank menu's 97 is also the popup height used in the placement test below. For a card menu
  // the flag adds 30 px.
  EXPECT_EQ(homeMenuDeclaredHeight(homeBlankMenuRows()), 97);
  EXPECT_EQ(homeMenuDeclaredHeight(homeCardMenuRows(true)), 92);
  EXPECT_EQ(homeMenuDeclaredHeight(homeCardMenuRows(false)), 62);
  // A stored field that the source does not offer falls back to one it does, so a phrase card
  // saved with "title" shows the use count.
  EXPECT_EQ(homeSortCurrentField(HomeSource::phrase, QStringLiteral("title")).label, QStringLiteral("使用次数"));
  EXPECT_EQ(homeSortCurrentField(HomeSource::schedule, QStringLiteral("fireTime")).label, QStringLiteral("提醒时间"));
  EXPECT_EQ(homeSortCurrentField(HomeSource::tools, QStringLiteral("x")).id, QString());
  EXPECT_TRUE(homeSortFields(HomeSource::tools).empty());
  EXPECT_EQ(homeSortFields(HomeSource::folder).size(), 4u);
  // 300 px from the right edge: 300 < 385 + 8, the menu opens to the left.
  EXPECT_FALSE(homeSortMenuOpensRight(1066, 1366));
  // This is the exact boundary: 1366 - 973 = 393 = 385 + 8, and a menu that just fits still opens
  // to the right.
  EXPECT_TRUE(homeSortMenuOpensRight(973, 1366));
  // A five-option sub-panel (254) near the bottom is lifted, never above the panel top.
  EXPECT_EQ(homeSortSubPanelTop(38, 600, 768, 254), 0);
  // The sub-panel's bottom may reach 8 px above the screen bottom, here 760. 400 + 38 + 254 = 692
  // fits, so the top stays level with its row at 38.
  EXPECT_EQ(homeSortSubPanelTop(38, 400, 768, 254), 38);
  // Here 480 + 38 + 254 = 772 is 12 px too low, so the top moves up from 38 to 26.
  EXPECT_EQ(homeSortSubPanelTop(38, 480, 768, 254), 26);
}

TEST(HomeBoardLogic, PopupPlacementOfTheHomeLayer) {
  app::widgets::AnchoredPopupData e;
  e.popupWidth = 162;
  e.popupHeight = 97;
  struct Case {
    QPointF anchor;
    bool above;
    QPointF topLeft;
  };
  const QSizeF layer(1000, 600);
  // The popup keeps 5 px from the anchor point and 8 px from the layer's edges. At the right that
  // gives 1000 - 8 - 162 = 830, at the bottom 600 - 8 - 97 = 495, and above the point 300 - 5 - 97
  // = 198.
  for (const Case& k : {Case{{100, 100}, false, {100, 105}},  // below the point
                        Case{{990, 100}, false, {830, 105}},  // kept 8 px inside at the right
                        Case{{100, 580}, false, {100, 495}},  // moved up to end 8 px above the bottom
                        Case{{100, 300}, true, {100, 198}}}) {
    e.anchorOffset = k.anchor;
    e.above = k.above;
    const QRectF r = homePopupPlacement(e, layer, QPointF(0, 0), QSizeF(162, 97));
    EXPECT_EQ(r.topLeft(), k.topLeft) << k.anchor.x() << "," << k.anchor.y();
  }
  // The last case of the loop left this set to true, so it has to be reset before the
  // right-aligned placement is checked.
  e.above = false;
  e.alignRight = true;
  e.anchorOffset = QPointF(900, 50);
  e.anchorWidth = 30;
  e.popupWidth = 385;
  // The size passed in is smaller than the declared width of 385, yet the right edge must still
  // land on 900 + 30 = 930. QRectF::right() is x plus width, without the off-by-one of QRect.
  const QRectF r = homePopupPlacement(e, layer, QPointF(0, 0), QSizeF(180, 86));
  EXPECT_EQ(r.right(), 930) << "right edge on the anchor's right edge";
}

// Builds an environment that touches neither the disk nor the real PATH. The program list is
// captured by value, so the returned lambda stays valid after this function ends. Documents is
// left empty on purpose to drive the resolver's fallback.
ToolEnvironment fakeEnv(QStringList installed) {
  ToolEnvironment env;
  env.findProgram = [installed](const QString& p) {
    return installed.contains(p) ? QStringLiteral("/usr/bin/") + p : QString();
  };
  env.homePath = [] { return QStringLiteral("/home/u"); };
  env.desktopPath = [] { return QStringLiteral("/home/u/桌面"); };
  env.downloadsPath = [] { return QStringLiteral("/home/u/下载"); };
  env.documentsPath = [] { return QString(); };
  env.picturesPath = [] { return QStringLiteral("/home/u/图片"); };
  env.trashFilesPath = [] { return QStringLiteral("/home/u/.local/share/Trash/files"); };
  return env;
}

TEST(HomeTools, ResolverMapsTargetsToThisDesktop) {
  const ToolEnvironment env = fakeEnv({QStringLiteral("kcalc"), QStringLiteral("xcalc"), QStringLiteral("xterm")});
  struct Case {
    const char* target;
    std::optional<QString> path;
  };
  for (const Case& k : {Case{"sysicon:calculator", QStringLiteral("/usr/bin/kcalc")},  // first installed wins
                        Case{"SYS32:cmd.exe", QStringLiteral("/usr/bin/xterm")},
                        Case{"SYS32:mstsc.exe", std::nullopt},  // nothing installed
                        Case{"sysicon:computer", QStringLiteral("/")},
                        Case{"HOME/Downloads", QStringLiteral("/home/u/下载")},
                        Case{"HOME/Documents", QStringLiteral("/home/u/Documents")},  // no XDG entry
                        Case{"TRASH", QStringLiteral("/home/u/.local/share/Trash/files")},
                        Case{"/opt/x", QStringLiteral("/opt/x")}}) {
    // Targets without a special prefix pass through unchanged. An empty optional means there is
    // nothing to launch, as opposed to an empty path.
    EXPECT_EQ(resolveToolAction(QString::fromUtf8(k.target), env), k.path) << k.target;
  }
  // The trash has a themed key of its own although it resolves to a folder, whereas a HOME target
  // uses its resolved path as the icon key, so the key follows the user's real directory.
  EXPECT_EQ(toolIconKey(QStringLiteral("TRASH"), env), QStringLiteral("sysicon:recyclebin"));
  EXPECT_EQ(toolIconKey(QStringLiteral("DEFAULT_BROWSER"), env), QStringLiteral("sysapp:default_browser"));
  EXPECT_EQ(toolIconKey(QStringLiteral("sysicon:calculator"), env), QStringLiteral("sysicon:calculator"));
  EXPECT_EQ(toolIconKey(QStringLiteral("HOME/Pictures"), env), QStringLiteral("/home/u/图片"));
  EXPECT_EQ(homeTools().size(), 12u);
  EXPECT_EQ(homeTools().front().emoji, QStringLiteral("🖥️"));
}

// --- entries -------------------------------------------------------------------------

app::db::Task task(const char* id, const char* title, int64_t updated, std::optional<QString> group = std::nullopt,
                   int64_t priority = 0) {
  app::db::Task t;
  t.id = QString::fromLatin1(id);
  t.title = QString::fromUtf8(title);
  // Every task lands in category c1, even in tests that define no categories; such tasks are still
  // listed as long as the card filters by none.
  t.categoryId = QStringLiteral("c1");
  t.groupId = group;
  t.priority = priority;
  t.createdAt = updated;
  t.updatedAt = updated;
  return t;
}

app::db::Reminder reminder(const char* taskId, std::optional<int64_t> next) {
  app::db::Reminder r;
  r.taskId = QString::fromLatin1(taskId);
  // An empty value stands for a reminder that has no next firing; the schedule order treats its
  // task like one without a reminder.
  r.nextFireAt = next;
  return r;
}

HomeCard card(const char* source, const char* sortBy, bool desc, int64_t limit = 10) {
  HomeCard c;
  c.source = QString::fromLatin1(source);
  c.sortBy = QString::fromLatin1(sortBy);
  c.sortDesc = desc;
  c.limitCount = limit;
  return c;
}

// Reduces entries to their ids in list order, so one comparison checks filtering, count and
// sorting together.
QStringList ids(const std::vector<HomeEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out << e.id;
  return out;
}

TEST(HomeEntries, ScheduleByFireTimePutsTasksWithoutReminderLastAscending) {
  HomeModuleLists l;
  l.tasks = {task("a", "A", 1), task("b", "B", 2), task("c", "C", 3)};
  // This must run before "d" is appended, since back() would otherwise mark the wrong task as
  // done.
  l.tasks.back().status = 1;  // done: never listed
  l.tasks.push_back(task("d", "D", 4));
  // A task sorts by its earliest reminder: "a" counts as 200, not 500, and so comes before "b" at
  // 300. "d" has no time and goes last ascending, first descending.
  l.reminders = {reminder("a", 500), reminder("a", 200), reminder("b", 300), reminder("d", std::nullopt)};
  EXPECT_EQ(ids(buildHomeEntries(l, card("schedule", "fireTime", false), HomeSource::schedule)),
            QStringList({"a", "b", "d"}));
  EXPECT_EQ(ids(buildHomeEntries(l, card("schedule", "fireTime", true), HomeSource::schedule)),
            QStringList({"d", "b", "a"}));
  // The update times 4, 2 and 1 of "d", "b" and "a" give this order when descending.
  EXPECT_EQ(ids(buildHomeEntries(l, card("schedule", "bogus", true), HomeSource::schedule)),
            QStringList({"d", "b", "a"})) << "an unknown key sorts by update time";
}

TEST(HomeEntries, ScheduleSubtitleJoinsItsParts) {
  HomeModuleLists l;
  l.taskCategories.push_back({});
  l.taskCategories.back().id = QStringLiteral("c1");
  l.taskCategories.back().name = QStringLiteral("工作");
  l.taskGroups.push_back({});
  l.taskGroups.back().id = QStringLiteral("g1");
  l.taskGroups.back().name = QStringLiteral("周报");
  // Titles A, B and C fix the order of the entries checked below. Pinning "b" adds a mark to its
  // subtitle but does not move it to the front, unlike pinned documents.
  l.tasks = {task("a", "A", 1, QStringLiteral("g1"), 3), task("b", "B", 2), task("c", "C", 3, QStringLiteral("gone"))};
  l.tasks[1].isPinned = true;
  const auto entries = buildHomeEntries(l, card("schedule", "title", false), HomeSource::schedule);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].subtitle, QStringLiteral("工作 · 周报 · 🟠 高"));
  EXPECT_EQ(entries[0].priority, 3);
  // A task with no group gets the "ungrouped" label, and priority 0 adds no part, so the pin mark
  // follows directly.
  EXPECT_EQ(entries[1].subtitle, QStringLiteral("工作 · 未分组 · 📌"));
  EXPECT_EQ(entries[2].subtitle, QStringLiteral("工作")) << "a group that is gone adds nothing";
}

TEST(HomeEntries, FiltersLimitsDocsAndPhrases) {
  HomeModuleLists l;
  // The phrase list is still empty here, so what this call sets up has to take effect when entries
  // are built from the phrases added later.
  app::applyHomeModuleRules(l);  // the phrases' sort, as the start-up gives it
  // The temporary byte array lives until the end of the full expression, and task() copies the id
  // before that, so the raw pointer does not dangle.
  for (int i = 0; i < 3; ++i) l.tasks.push_back(task(QByteArray::number(i).constData(), "T", i));
  HomeCard c = card("schedule", "updatedAt", true);
  EXPECT_EQ(buildHomeEntries(l, c, HomeSource::schedule).size(), 3u) << "limit 10, three rows";
  c.limitCount = 2;
  EXPECT_EQ(buildHomeEntries(l, c, HomeSource::schedule).size(), 2u);
  c.categoryId = QStringLiteral("deleted-category");
  EXPECT_TRUE(buildHomeEntries(l, c, HomeSource::schedule).empty()) << "a category that is gone shows none";

  auto doc = [](const char* id, const char* title, bool pinned) {
    app::db::Document d;
    d.id = QString::fromLatin1(id);
    d.title = QString::fromUtf8(title);
    d.isPinned = pinned;
    return d;
  };
  l.documents = {doc("1", "b", false), doc("2", "c", true), doc("3", "a", false)};
  // Pinned documents come first in both directions: "2" leads although its title "c" sorts last,
  // and the sort direction applies only to the others.
  EXPECT_EQ(ids(buildHomeEntries(l, card("doc", "title", false), HomeSource::doc)), QStringList({"2", "3", "1"}));
  EXPECT_EQ(ids(buildHomeEntries(l, card("doc", "title", true), HomeSource::doc)), QStringList({"2", "1", "3"}));

  auto phrase = [](const char* id, int64_t uses) {
    app::db::Phrase p;
    p.id = QString::fromLatin1(id);
    p.content = QStringLiteral("p") + p.id;
    p.useCount = uses;
    return p;
  };
  l.phrases = {phrase("x", 1), phrase("y", 5), phrase("z", 3)};
  // The counts 5, 3 and 1 give y, z, x. A phrase without a title of its own is listed under its
  // content, hence "py" below.
  const auto phrases = buildHomeEntries(l, card("phrase", "manual", true), HomeSource::phrase);
  EXPECT_EQ(ids(phrases), QStringList({"y", "z", "x"})) << "manual lists by use count";
  EXPECT_EQ(phrases.front().title, QStringLiteral("py"));
  // The card asks for 3 rows but the whole tools table is returned.
  EXPECT_EQ(buildHomeEntries(l, card("tools", "", false, 3), HomeSource::tools).size(), 12u) << "no limit for tools";
  EXPECT_TRUE(buildHomeEntries(l, card("folder", "name", false), HomeSource::folder).empty());
}

// --- card editor ---------------------------------------------------------------------

EditorChoices someChoices() {
  EditorChoices ch;
  ch.categories = {{QStringLiteral("c1"), QStringLiteral("工作"), {}}};
  // The third value ties a group to its category, so only g1 is on offer once c1 is chosen.
  ch.groups = {{QStringLiteral("g1"), QStringLiteral("周报"), QStringLiteral("c1")},
               {QStringLiteral("g2"), QStringLiteral("其他"), QStringLiteral("c2")}};
  return ch;
}

TEST(CardEditorModel, NewCardDefaultsAndSourceChanges) {
  CardEditorModel m;
  EXPECT_EQ(m.draft(), (HomeCardDraft{HomeSource::schedule, std::nullopt, std::nullopt, QStringLiteral("闹钟日程"), 10,
                                      std::nullopt}));
  const EditorChoices ch = someChoices();
  // The category has to be set before the group, because setting it clears the group. Until a name
  // is typed, the model rebuilds it from the source, category and group.
  m.setCategory(QStringLiteral("c1"), ch);
  m.setGroup(QStringLiteral("g1"), ch);
  EXPECT_EQ(m.name(), QStringLiteral("闹钟日程 - 工作 - 周报"));
  EXPECT_EQ(m.groupChoices(ch).size(), 1u);
  // Even choosing the same category again drops the group.
  m.setCategory(QStringLiteral("c1"), ch);
  EXPECT_FALSE(m.groupId().has_value()) << "choosing a category clears the group";
  m.setLimitCount(30);
  // Changing the source discards what belonged to the old one: the category goes, the count
  // returns from 30 to 10 and the generated name starts over. A folder card then cannot be
  // confirmed until it has a path.
  m.setSource(HomeSource::folder, {});
  EXPECT_FALSE(m.categoryId().has_value());
  EXPECT_EQ(m.limitCount(), 10);
  EXPECT_EQ(m.name(), QStringLiteral("自定义文件夹"));
  EXPECT_FALSE(m.canConfirm());
  m.setFolder(QStringLiteral("/home/a/"));
  EXPECT_TRUE(m.canConfirm());
  EXPECT_EQ(m.name(), QStringLiteral("a"));
  // The typed name is kept with its spaces in the model's input and trimmed when the draft is
  // made.
  m.setName(QStringLiteral("  mine  "));
  EXPECT_EQ(m.draft().title, QStringLiteral("mine"));
  // Trailing separators are stripped, but a path made of just the root is shown whole, where
  // homeFolderTitle would use its fixed title.
  EXPECT_EQ(CardEditorModel::folderDisplayName(QStringLiteral("C:\\")), QStringLiteral("C:"));
  EXPECT_EQ(CardEditorModel::folderDisplayName(QStringLiteral("/")), QStringLiteral("/"));
}

TEST(CardEditorModel, EditingKeepsADanglingCategoryAndHiddenValues) {
  HomeCard c = card("tools", "name", false, 30);
  c.title = QStringLiteral("我的工具");
  // Stored ids are trimmed, and a target of only blanks counts as no folder.
  c.categoryId = QStringLiteral("  gone ");
  c.target = QStringLiteral("   ");
  CardEditorModel m(c);
  EXPECT_TRUE(m.isEditing());
  EXPECT_EQ(m.categoryId(), QStringLiteral("gone"));
  EXPECT_FALSE(m.categoryName(someChoices()).has_value()) << "shown as 全部分类";
  EXPECT_FALSE(m.folder().has_value());
  EXPECT_EQ(m.draft().limitCount, 30) << "a tools card keeps its stored count";
  // The id survives although no choice matches it, so saving an unrelated edit does not silently
  // widen the card to all categories.
  EXPECT_EQ(m.draft().categoryId, QStringLiteral("gone"));
  // A source id the program does not know opens as a schedule card instead of failing.
  HomeCard unknown = card("weird", "", true);
  EXPECT_EQ(CardEditorModel(unknown).source(), HomeSource::schedule);
}

TEST(CardEditorModel, ChoicesLeaveOutOtherSystemCategories) {
  HomeModuleLists l;
  auto cat = [](const char* id, bool system) {
    app::db::PhraseCategory c;
    c.id = QString::fromLatin1(id);
    c.name = c.id;
    c.isSystem = system;
    return c;
  };
  // Of the system categories only the default one is offered; the user's own are kept, and the
  // order of the list is preserved.
  l.phraseCategories = {cat("phrase_sys_default", true), cat("phrase_sys_other", true), cat("mine", false)};
  const EditorChoices ch = editorChoicesFor(HomeSource::phrase, l);
  ASSERT_EQ(ch.categories.size(), 2u);
  EXPECT_EQ(ch.categories[0].id, QStringLiteral("phrase_sys_default"));
  EXPECT_EQ(ch.categories[1].id, QStringLiteral("mine"));
  EXPECT_TRUE(editorChoicesFor(HomeSource::tools, l).categories.empty());
}

}  // namespace
