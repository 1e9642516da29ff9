/*
 * Checks the rules behind the category sidebar and the chime panel by calling their functions on
 * plain values, without opening a page. The sidebar tests share one shuffled category list,
 * rebuilt on each call, which is split into default, user and function sections; the reorder test
 * feeds those sections back in with a dragged and a target id. The chime tests pass a config
 * through the toggle and period functions and compare the config that comes back.
 */
#include "app/modules/alarm/page_logic/chime_panel_logic.h"
#include "app/modules/alarm/page_logic/sidebar_logic.h"
#include "page_fixture.h"

#include <gtest/gtest.h>

using namespace app::alarm;
using namespace page_test;

namespace {

SidebarSections sections() {
  std::vector<app::db::Category> cats = {category("sys_chime", "整点报时", 2, true), category("C", "C", 7),
                                         category("A", "A", 5),          category("sys_default", "默认分类", 1, true),
                                         category("B", "B", 6),          category("sys_exec", "定时执行", 3, true)};
  // Sort 4 would put Z ahead of A among the user categories, so a deleted row that slipped through
  // would show in the expected "A,B,C".
  app::db::Category gone = category("Z", "Z", 4);
  gone.deletedAt = 9;
  cats.push_back(gone);
  return sidebarSections(cats);
}

TEST(SidebarSections, DefaultUsersFunctionsBySort) {
  const SidebarSections s = sections();
  auto names = [](const std::vector<app::db::Category>& v) {
    QStringList out;
    for (const auto& c : v) out << c.id;
    return out.join(QLatin1Char(','));
  };
  EXPECT_EQ(names(s.defaults), QStringLiteral("sys_default"));
  EXPECT_EQ(names(s.users), QStringLiteral("A,B,C"));
  EXPECT_EQ(names(s.functions), QStringLiteral("sys_chime,sys_exec"));
}

// The dragged id is taken out, then inserted before the target: A dropped on C turns A,B,C into
// B,C and then B,A,C. An unknown target puts it last among the user categories. The result lists
// the ids of all three sections, not just the moved one.
TEST(ReorderAfterDrop, Table) {
  const SidebarSections s = sections();
  const struct {
    const char* dragged;
    const char* target;
    const char* expected;  // nullptr: nothing changes
  } cases[] = {
      {"A", "C", "sys_default,B,A,C,sys_chime,sys_exec"},
      {"C", "A", "sys_default,C,A,B,sys_chime,sys_exec"},
      {"B", "B", nullptr},  // dropped on itself
      {"A", "unknown", "sys_default,B,C,A,sys_chime,sys_exec"},
      {"sys_exec", "A", nullptr},  // only user categories move
  };
  for (const auto& c : cases) {
    const auto order = reorderAfterDrop(s, QString::fromLatin1(c.dragged), QString::fromLatin1(c.target));
    if (!c.expected) {
      EXPECT_FALSE(order) << c.dragged << "->" << c.target;
    } else {
      ASSERT_TRUE(order) << c.dragged << "->" << c.target;
      EXPECT_EQ(order->join(QLatin1Char(',')), QString::fromLatin1(c.expected));
    }
  }
}

TEST(SelectionAfterCategoryDelete, SelectedFallsBackToRecent) {
  EXPECT_EQ(selectionAfterCategoryDelete(QStringLiteral("A"), QStringLiteral("A")), QStringLiteral("virtual:recent"));
  EXPECT_EQ(selectionAfterCategoryDelete(QStringLiteral("B"), QStringLiteral("A")), QStringLiteral("B"));
  EXPECT_EQ(selectionAfterCategoryDelete(std::nullopt, QStringLiteral("A")), std::nullopt);
}

TEST(ChimePanelRules, FirstEnableFillsTheHoursOnce) {
  ChimeConfig c;
  const ChimeConfig on = chimeToggleEnabled(c, true, true);
  EXPECT_TRUE(on.enabled);
  EXPECT_EQ(on.hours.size(), 24u);
  // Enabling again after the user cleared every hour leaves the set empty.
  ChimeConfig cleared = on;
  // The third argument decides the fill: with false, an empty set of hours stays empty.
  cleared.hours.clear();
  cleared.enabled = false;
  EXPECT_TRUE(chimeToggleEnabled(cleared, true, false).hours.empty());
  // Turning off keeps the hours.
  EXPECT_EQ(chimeToggleEnabled(on, false, true).hours.size(), 24u);
  // A night period fills the night hours.
  c.period = QStringLiteral("night");
  EXPECT_EQ(chimeToggleEnabled(c, true, true).hours, chimeDefaultHours(QStringLiteral("night")));
}

TEST(ChimePanelRules, PeriodChipReplacesHoursAndHourCellsKeepThePeriod) {
  ChimeConfig c;
  c.enabled = true;
  c.hours = {3, 22};
  EXPECT_FALSE(chimeSelectPeriod(c, QStringLiteral("all")));  // the current period does nothing
  const auto day = chimeSelectPeriod(c, QStringLiteral("day"));
  ASSERT_TRUE(day);
  EXPECT_EQ(day->period, QStringLiteral("day"));
  EXPECT_EQ(day->hours, (std::set<int>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  // Removing 18 leaves 7 to 17, yet the period stays "day", so the period need not match the
  // hours.
  const ChimeConfig without18 = chimeToggleHour(*day, 18);
  EXPECT_EQ(without18.period, QStringLiteral("day"));
  EXPECT_FALSE(without18.hours.count(18));
  EXPECT_TRUE(chimeToggleHour(without18, 18).hours.count(18));
  // Hours run from 1 to 24, so 0 and 25 leave the set as it was.
  EXPECT_EQ(chimeToggleHour(c, 0).hours, c.hours);
  EXPECT_EQ(chimeToggleHour(c, 25).hours, c.hours);
}

}  // namespace
