/*
 * Checks how task rows, groups, categories and collapsed ids become the flat list of headers, rows
 * and inline input that the page shows. Each table case is expanded into a ListBuildInput, run
 * through buildListItems and flattened by render, so one string comparison covers order, counts,
 * titles and hidden rows at once. The input holds pointers to the row, group and category vectors,
 * so each test keeps those as locals until the call returns. Smaller tests after the table cover
 * shared collapse ids, long group names, hasGroupShell and dayKey.
 */
#include "app/modules/alarm/data/alarm_store.h"
#include "app/modules/alarm/page_logic/list_items.h"
#include "page_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace app::alarm;
using namespace page_test;

namespace {

// "[id|title|count]" for a header, "+id" for the inline input, the task id for a row
// ("~id" in the recent view), joined by blanks.
std::string render(const std::vector<ListItem>& items) {
  std::string out;
  for (const ListItem& it : items) {
    // The blank goes before each item but the first, so an empty list renders as an empty string
    // and no expected text needs a trailing blank.
    if (!out.empty()) out += ' ';
    switch (it.kind) {
      case ListItemKind::header:
        out += "[" + it.id.toStdString() + "|" + it.title.toStdString() + "|" + std::to_string(it.count) + "]";
        break;
      case ListItemKind::taskRow: out += it.id.toStdString(); break;
      case ListItemKind::recentRow: out += "~" + it.id.toStdString(); break;
      case ListItemKind::inlineInput: out += "+" + it.id.toStdString(); break;
    }
  }
  return out;
}

// The defaults let a case name only the leading fields. A later field needs the earlier ones
// spelled out: {"p", "G1", nullptr, 0, true} is a pinned row in G1 without a fire time.
struct Row {
  const char* id;
  const char* group = nullptr;   // group id, none when null
  const char* fire = nullptr;    // "yyyy-MM-dd HH:mm", none when null
  int priority = 0;
  bool pinned = false;
  // The same category that task() and group() default to, so a plain row belongs to the category
  // most cases select.
  const char* category = "c";
  const char* created = "2026-03-01 08:00";
};

// Filled by position, so a new field must go where the existing entries still line up. The
// expected text comes last and has no default: an entry that stops short leaves it null, and a
// std::string must not be compared with a null pointer.
struct Case {
  const char* name;
  const char* selection;  // nullptr: no selection
  GroupBy groupBy;
  std::vector<Row> rows;
  bool anchor = false;  // the anchor group of "c" at sort 2
  // Header ids, the built-in "__pinned__" included. A collapsed header stays with its full count;
  // only what is under it disappears.
  std::vector<const char*> collapsed;
  const char* inlineGroup = nullptr;
  const char* expected;
};

// Keeps the order of the table, which the expected texts depend on: rows in one block come out as
// they went in, such as "u u2" for two tasks of priority 4.
std::vector<TaskWithFire> makeRows(const std::vector<Row>& rows) {
  std::vector<TaskWithFire> out;
  for (const Row& r : rows) {
    TaskWithFire tw{task(r.id, r.category, r.group ? std::optional<QString>(QString::fromLatin1(r.group)) : std::nullopt),
                    std::nullopt};
    tw.task.priority = r.priority;
    tw.task.isPinned = r.pinned;
    tw.task.createdAt = at(r.created);
    // Without a fire text fireAt stays nullopt, which sends the row to the "fire:__no_fire__"
    // block instead of a day.
    if (r.fire) tw.fireAt = at(r.fire);
    out.push_back(tw);
  }
  return out;
}

class BuildListItems : public ::testing::TestWithParam<Case> {};

TEST_P(BuildListItems, Items) {
  const Case& c = GetParam();
  const std::vector<TaskWithFire> rows = makeRows(c.rows);
  // G2 is listed before G1 though it sorts after it, so the expected G1, G2 order can only come
  // from the sort value. Gx has the lowest sort but belongs to another category; without the
  // category filter it would head the list.
  std::vector<app::db::TaskGroup> groups = {group("G2", 2), group("G1", 1), group("Gx", 0, "别的", "other")};
  // Ties with G2 on sort 2 and is appended after it, yet the ungrouped block is expected before
  // G2, so input order does not settle the tie.
  if (c.anchor) groups.push_back(group("A", 2, kUngroupedAnchorName));
  // With sort 0 this group would come first if deletion were ignored. Rows that still point to it
  // are expected in the ungrouped block.
  app::db::TaskGroup gone = group("Gdel", 0, "已删");
  gone.deletedAt = 5;
  groups.push_back(gone);
  // "gone" is left out on purpose of the expected titles: a completed task in that category gets
  // the unknown-category header but keeps the id "cat:gone".
  const std::vector<app::db::Category> cats = {category("c", "工作", 1), category("d", "生活", 2)};
  ListBuildInput in;
  in.rows = &rows;
  if (c.selection) in.selection = QString::fromLatin1(c.selection);
  in.groupBy = c.groupBy;
  in.categories = &cats;
  in.groups = &groups;
  for (const char* id : c.collapsed) in.collapsed.insert(QString::fromLatin1(id));
  if (c.inlineGroup) in.inlineGroupId = QString::fromLatin1(c.inlineGroup);
  // Fixes what counts as today, so 2026-03-06 is titled 明天 and 2026-03-04 昨天, while 2026-03-07
  // keeps its plain date.
  in.now = QDateTime::fromSecsSinceEpoch(at("2026-03-05 10:00"));
  EXPECT_EQ(render(buildListItems(in)), c.expected);
}

// Pinned rows leave their own block and are not counted there: with g1 and the pinned p both in
// G1, the pinned header and G1 each show 1. Day and priority blocks run from high to low and exist
// only when they have rows, with "no reminder" and "no priority" last. Groups are headed even when
// empty. Completed tasks follow the order in which their categories first appear, so "d" precedes
// "c" despite its higher sort.
const Case kCases[] = {
    {"NoAnchorUngroupedFirst", "c", GroupBy::groupName, {{"u"}, {"g1", "G1"}, {"g2", "G2"}}, false, {}, nullptr,
     "[__ungrouped__|未分组|1] u [G1|G1|1] g1 [G2|G2|1] g2"},
    {"AnchorTiesBeforeG2", "c", GroupBy::groupName, {{"u"}, {"g1", "G1"}}, true, {}, nullptr,
     "[G1|G1|1] g1 [__ungrouped__|未分组|1] u [G2|G2|0]"},
    {"EmptyGroupsStillHeaded", "c", GroupBy::groupName, {}, false, {}, nullptr, "[G1|G1|0] [G2|G2|0]"},
    {"EmptyWithAnchorShowsUngrouped", "c", GroupBy::groupName, {}, true, {}, nullptr,
     "[G1|G1|0] [__ungrouped__|未分组|0] [G2|G2|0]"},
    // A group id that is unknown, deleted or the anchor's own lands in "未分组".
    {"UnknownGroupInUngrouped", "c", GroupBy::groupName, {{"x", "zz"}, {"d", "Gdel"}, {"a", "A"}}, true, {}, nullptr,
     "[G1|G1|0] [__ungrouped__|未分组|3] x d a [G2|G2|0]"},
    {"PinnedFirst", "c", GroupBy::groupName, {{"g1", "G1"}, {"p", "G1", nullptr, 0, true}}, false, {}, nullptr,
     "[__pinned__|📌 置顶|1] p [G1|G1|1] g1 [G2|G2|0]"},
    {"CollapsedPinnedAndGroup", "c", GroupBy::groupName, {{"g1", "G1"}, {"p", "G1", nullptr, 0, true}}, false,
     {"__pinned__", "G1"}, nullptr, "[__pinned__|📌 置顶|1] [G1|G1|1] [G2|G2|0]"},
    {"InlineInputUnderGroup", "c", GroupBy::groupName, {{"g2", "G2"}}, false, {}, "G2",
     "[G1|G1|0] [G2|G2|1] +G2 g2"},
    {"InlineInputHiddenWhenCollapsed", "c", GroupBy::groupName, {{"g2", "G2"}}, false, {"G2"}, "G2",
     "[G1|G1|0] [G2|G2|1]"},
    {"PriorityBlocks", "c", GroupBy::priority, {{"n"}, {"u", nullptr, nullptr, 4}, {"l", nullptr, nullptr, 1}, {"u2", nullptr, nullptr, 4}},
     false, {}, nullptr, "[pri:4|🔴优先级：紧急|2] u u2 [pri:1|🔵优先级：低|1] l [pri:0|⚪优先级：无|1] n"},
    {"PriorityCodeOutsideRangeIsNone", "c", GroupBy::priority, {{"odd", nullptr, nullptr, 9}}, false, {}, nullptr,
     "[pri:0|⚪优先级：无|1] odd"},
    {"FireDays", "c", GroupBy::fireTime,
     {{"none"}, {"today", nullptr, "2026-03-05 18:00"}, {"tomorrow", nullptr, "2026-03-06 09:00"},
      {"later", nullptr, "2026-03-07 09:00"}, {"yest", nullptr, "2026-03-04 09:00"}},
     false, {}, nullptr,
     "[fire:2026-03-07|2026-03-07|1] later [fire:2026-03-06|明天|1] tomorrow [fire:2026-03-05|今天|1] today "
     "[fire:2026-03-04|昨天|1] yest [fire:__no_fire__|无提醒时间|1] none"},
    {"CreatedDays", "c", GroupBy::createdAt,
     {{"a", nullptr, nullptr, 0, false, "c", "2026-01-05 08:00"}, {"b", nullptr, nullptr, 0, false, "c", "2026-03-05 00:00"}},
     false, {}, nullptr, "[created:2026-03-05|今天|1] b [created:2026-01-05|2026-01-05|1] a"},
    {"NoGrouping", "c", GroupBy::none, {{"a"}, {"b", "G1"}}, false, {}, nullptr, "a b"},
    {"CompletedByCategoryFirstSeen", "virtual:completed", GroupBy::groupName,
     {{"d1", nullptr, nullptr, 0, false, "d"}, {"c1"}, {"q", nullptr, nullptr, 0, false, "gone"}, {"d2", nullptr, nullptr, 0, false, "d"},
      {"p", nullptr, nullptr, 0, true}},
     false, {}, nullptr, "[__pinned__|📌 置顶|1] p [cat:d|生活|2] d1 d2 [cat:c|工作|1] c1 [cat:gone|未知分类|1] q"},
    {"RecentPinnedFirstNoHeaders", "virtual:recent", GroupBy::priority, {{"a"}, {"p", nullptr, nullptr, 0, true}, {"b"}},
     false, {}, nullptr, "~p ~a ~b"},
    {"NoSelectionIsRecent", nullptr, GroupBy::groupName, {{"a"}}, false, {}, nullptr, "~a"},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BuildListItems, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table runs as "Table/BuildListItems", so this plain suite can share the base name without
// sharing its fixture class.
TEST(BuildListItems, CollapseIdsAreSharedAcrossCategories) {
  // "pri:4" and "__ungrouped__" collapse the same block in every category.
  std::vector<TaskWithFire> rows = makeRows({{"u", nullptr, nullptr, 4, false, "d"}});
  const std::vector<app::db::TaskGroup> groups;
  ListBuildInput in;
  in.rows = &rows;
  in.groups = &groups;
  in.selection = QStringLiteral("d");
  in.collapsed = {QStringLiteral("pri:4"), QStringLiteral("__ungrouped__")};
  in.groupBy = GroupBy::priority;
  // The row is hidden but still counted, so the header reads 1.
  EXPECT_EQ(render(buildListItems(in)), "[pri:4|🔴优先级：紧急|1]");
  in.groupBy = GroupBy::groupName;
  EXPECT_EQ(render(buildListItems(in)), "[__ungrouped__|未分组|1]");
}

// With no rows, the single live group gives exactly one item, its header.
TEST(BuildListItems, LongGroupNameIsKeptWhole) {
  const QString longName(500, QChar(u'组'));
  std::vector<app::db::TaskGroup> groups = {group("G", 1)};
  groups[0].name = longName;
  const std::vector<TaskWithFire> rows;
  ListBuildInput in;
  in.rows = &rows;
  in.groups = &groups;
  in.selection = QStringLiteral("c");
  const auto items = buildListItems(in);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, longName);  // the header elides it when painting
}

TEST(HasGroupShell, OnlyCategoriesGroupedByNameWithGroups) {
  const std::vector<app::db::TaskGroup> groups = {group("A", 0, kUngroupedAnchorName)};
  const auto c = std::optional<QString>(QStringLiteral("c"));
  EXPECT_TRUE(hasGroupShell(c, GroupBy::groupName, groups));  // the anchor counts
  EXPECT_FALSE(hasGroupShell(c, GroupBy::priority, groups));
  // The one group belongs to "c", the default category of group(), so "d" has none.
  EXPECT_FALSE(hasGroupShell(QStringLiteral("d"), GroupBy::groupName, groups));
  EXPECT_FALSE(hasGroupShell(std::nullopt, GroupBy::groupName, groups));
  EXPECT_FALSE(hasGroupShell(QStringLiteral("virtual:deleted"), GroupBy::groupName, groups));
}

// One minute across midnight changes the key. Both at() and the key use local time, so the result
// does not hang on the time zone of the machine.
TEST(DayKey, LocalDateWithTwoDigits) {
  EXPECT_EQ(dayKey(at("2026-01-05 00:00")), QStringLiteral("2026-01-05"));
  EXPECT_EQ(dayKey(at("2026-01-04 23:59")), QStringLiteral("2026-01-04"));
}

}  // namespace
