// Time points in the editor: the confirm table, labels, and the lists per repeat type.

#include "app/modules/alarm/editing/time_points.h"

#include <gtest/gtest.h>

using namespace app::alarm;
using namespace app::alarm::editing;

namespace {
// Everything but the type stays at the defaults of RepeatRule, so a case differs from its
// neighbours just by the fields it sets itself.
RepeatRule ruleOfType(RepeatType type) {
  RepeatRule r;
  r.type = type;
  return r;
}
}  // namespace

TEST(TimePoints, CanConfirmTable) {
  const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
  // The interval mode is left at its default, which the table below treats as regular. The later
  // interval rules are copies of this one, so they share its start and differ in parts or mode.
  RepeatRule regularNoParts = ruleOfType(RepeatType::interval);
  regularNoParts.startAt = start;
  RepeatRule regularZero = regularNoParts;
  // Parts that add up to nothing count like absent parts: a lone day of 0 is refused, while hour 0
  // with day 1 is accepted, so one part above zero is enough.
  regularZero.parts = RuleMap{{"day", 0}};
  RepeatRule regularDay = regularNoParts;
  regularDay.parts = RuleMap{{"hour", 0}, {"day", 1}};
  RepeatRule irregular = regularNoParts;
  irregular.intervalMode = QStringLiteral("irregular");
  RepeatRule noStart = ruleOfType(RepeatType::interval);
  noStart.intervalMode = QStringLiteral("irregular");
  RepeatRule monthNoDays = ruleOfType(RepeatType::monthly);
  RepeatRule monthDays = monthNoDays;
  monthDays.monthDays = std::vector<int>{5};
  RepeatRule monthEmptyDays = monthNoDays;
  // A present but empty list of days is a different value from no list, and both must be refused.
  // The weekday and lastDays modes below need no days at all.
  monthEmptyDays.monthDays = std::vector<int>{};
  RepeatRule monthWeekday = monthNoDays;
  monthWeekday.monthMode = QStringLiteral("weekday");
  RepeatRule monthLast = monthNoDays;
  monthLast.monthMode = QStringLiteral("lastDays");
  RepeatRule weekNone = ruleOfType(RepeatType::weekly);
  RepeatRule weekMon = weekNone;
  weekMon.weekdays = {1};
  struct C {
    const char* what;
    RepeatRule rule;
    bool ok;
  };
  for (const C& c : {C{"regular without parts", regularNoParts, false}, C{"regular with only zeros", regularZero, false},
                     C{"regular with a day", regularDay, true}, C{"irregular with a start", irregular, true},
                     C{"interval without a start", noStart, false}, C{"monthly date without days", monthNoDays, false},
                     C{"monthly date, empty days", monthEmptyDays, false}, C{"monthly date with a day", monthDays, true},
                     C{"monthly weekday", monthWeekday, true}, C{"monthly lastDays", monthLast, true},
                     C{"weekly without a day", weekNone, false}, C{"weekly with Monday", weekMon, true},
                     C{"daily", ruleOfType(RepeatType::daily), true}, C{"yearly", ruleOfType(RepeatType::yearly), true}}) {
    EXPECT_EQ(canConfirm(c.rule), c.ok) << c.what;
  }
  // The panel gives an interval rule without a start the current moment: irregular
  // can be confirmed at once.
  EXPECT_TRUE(canConfirm(panelStartRule(noStart, start)));
  // An interval rule drops whatever advance was chosen, 30 becoming 0; a daily rule goes through
  // the same clamp as in the preset lists, so 1440 becomes 60.
  EXPECT_EQ(confirmedAdvance(ruleOfType(RepeatType::interval), 30), 0);
  EXPECT_EQ(confirmedAdvance(ruleOfType(RepeatType::daily), 1440), 60);
}

TEST(TimePoints, Labels) {
  app::db::Reminder r;
  r.time = QStringLiteral("08:30");
  r.advance = 10;
  // The label is built from optional pieces: the advance appears when it is not 0, and the name
  // after trimming, when something is left of it. Blanks alone therefore leave just the time.
  r.name = QStringLiteral("  开会 ");
  EXPECT_EQ(reminderLabel(ruleOfType(RepeatType::daily), r), QStringLiteral("08:30（提前10分钟） · 开会"));
  r.advance = 0;
  r.name = QStringLiteral("   ");
  EXPECT_EQ(reminderLabel(ruleOfType(RepeatType::daily), r), QStringLiteral("08:30"));
  EXPECT_EQ(fullTime(QDateTime(QDate(2025, 3, 7), QTime(9, 5))), QStringLiteral("2025/03/07 09:05"));
  // Each end of the cycle is printed when it is set, the start first whichever was assigned first;
  // with neither the text is empty.
  RepeatRule iv = ruleOfType(RepeatType::interval);
  EXPECT_EQ(intervalCycleText(iv), QString());
  iv.endAt = QDateTime(QDate(2025, 4, 1), QTime(0, 0));
  EXPECT_EQ(intervalCycleText(iv), QStringLiteral("结束时间 2025/04/01 00:00"));
  iv.startAt = QDateTime(QDate(2025, 3, 7), QTime(9, 5));
  EXPECT_EQ(intervalCycleText(iv), QStringLiteral("开始时间 2025/03/07 09:05  ·  结束时间 2025/04/01 00:00"));
  EXPECT_EQ(cycleLine(iv, {}), QString()) << "hidden while the list is empty";
}

TEST(TimePoints, TypeSwitchRoundTripKeepsEachList) {
  // One TimePointLists holds a separate list for each repeat type, and the rule's type picks the
  // list shown. The calls below all work on this pair, so each step starts from what the one
  // before left.
  TimePointLists lists;
  RepeatRule rule = ruleOfType(RepeatType::daily);
  // The result carries its own rule, which is copied over the editor's rule. The name is stored
  // trimmed, " a " as "a", and the sort value is the position in the list, 0 and then 1.
  ASSERT_TRUE(addTimePoint(lists, rule, {ruleOfType(RepeatType::daily), "08:00", 0}, " a ", "t1", "tmp_1"));
  ASSERT_TRUE(addTimePoint(lists, rule, {ruleOfType(RepeatType::daily), "09:00", 5, }, "", "t1", "tmp_2"));
  // Same time again: nothing added, the rule is still taken over.
  RepeatRule withDate = ruleOfType(RepeatType::daily);
  withDate.calendar = QStringLiteral("lunar");
  EXPECT_FALSE(addTimePoint(lists, rule, {withDate, "08:00", 0}, "dup", "t1", "tmp_3"));
  EXPECT_EQ(rule.calendar, "lunar");
  ASSERT_EQ(currentTimePoints(lists, rule).size(), 2u);
  EXPECT_EQ(currentTimePoints(lists, rule)[0].name, "a");
  EXPECT_EQ(currentTimePoints(lists, rule)[1].sort, 1);

  rule = rule.copyWith({.type = RepeatType::weekly});
  EXPECT_TRUE(currentTimePoints(lists, rule).empty()) << "a new type starts empty";
  rule = rule.copyWith({.type = RepeatType::daily});
  ASSERT_EQ(currentTimePoints(lists, rule).size(), 2u) << "switching back shows the earlier list";
  EXPECT_EQ(currentTimePoints(lists, rule)[1].time, "09:00");

  // Editing to another point's time leaves two with that time; deleting removes one.
  editTimePoint(lists, rule, "tmp_2", {rule, "08:00", 15});
  // The edited point stays at index 1: the list is not ordered again by time.
  EXPECT_EQ(currentTimePoints(lists, rule)[1].time, "08:00");
  EXPECT_EQ(currentTimePoints(lists, rule)[1].advance, 15);
  deleteTimePoint(lists, rule, "tmp_1");
  ASSERT_EQ(currentTimePoints(lists, rule).size(), 1u);

  // An interval rule takes one time point.
  RepeatRule iv = ruleOfType(RepeatType::interval);
  EXPECT_FALSE(intervalAddDisabled(lists, iv));
  // Here `rule` is still daily, but the added result carries the interval rule, so `rule` is an
  // interval rule afterwards. That is why the next checks can pass `rule` instead of `iv`.
  addTimePoint(lists, rule, {iv, "10:00", 0}, "", "t1", "tmp_4");
  EXPECT_TRUE(intervalAddDisabled(lists, rule));
  deleteTimePoint(lists, rule, "tmp_4");
  EXPECT_FALSE(intervalAddDisabled(lists, rule));
  EXPECT_TRUE(newTimePointId().startsWith("tmp_"));
}

TEST(TimePoints, SubPanelPlacementAndPickedTimes) {
  // A panel that fits keeps its wanted top: 200 + 312 = 512 is within 600. Otherwise it ends where
  // it would have begun, 420 - 340 = 80, and never starts above 0, as with 100 - 312.
  EXPECT_EQ(subPanelTop(420, 340, 600), 80);
  EXPECT_EQ(subPanelTop(200, 312, 600), 200);
  EXPECT_EQ(subPanelTop(100, 312, 300), 0);
  const QDateTime now(QDate(2026, 5, 1), QTime(14, 20));
  const QDateTime day(QDate(2026, 6, 2), QTime(0, 0));
  // The date comes from the picked day and the time from the text. Whatever the text lacks is
  // taken from `now`: the whole time without a text, and just the hour 14 for "xx:10".
  EXPECT_EQ(combineDateAndTime(day, QString("07:45"), now), QDateTime(QDate(2026, 6, 2), QTime(7, 45)));
  EXPECT_EQ(combineDateAndTime(day, std::nullopt, now), QDateTime(QDate(2026, 6, 2), QTime(14, 20)));
  EXPECT_EQ(combineDateAndTime(day, QString("xx:10"), now), QDateTime(QDate(2026, 6, 2), QTime(14, 10)));
}

// The panel in the room a centred popup has: the full layout wherever it fits (main
// panel between 280 px gaps, a sub panel 5 px right of it); in less room everything
// stays inside, the main panel keeps its place when a sub panel opens, and a sub panel
// stands beside the main panel while that fits.
TEST(TimePoints, PanelLayoutInTheRoomItHas) {
  struct Case {
    const char* what;
    int form;
    std::optional<int> room;
    TimePointPanelLayout closed, open;
  };
  // With a 600 form the sub panel starts at 280 + 600 + 5 = 885 and needs 885 + 280 = 1165 in all.
  // In less room it sticks to the right edge, 942 - 280 = 662, and the main panel stands 605 left
  // of it, at 57, or at 0 once that would be negative.
  const Case cases[] = {
      {"no layer", 600, std::nullopt, {1160, 280, 600, 885}, {1165, 280, 600, 885}},
      {"1920 window (page 1828)", 600, 1496, {1160, 280, 600, 885}, {1165, 280, 600, 885}},
      {"just enough", 600, 1165, {1160, 280, 600, 885}, {1165, 280, 600, 885}},
      {"one short", 600, 1164, {1164, 279, 600, 884}, {1164, 279, 600, 884}},
      {"1366 window (page 1274)", 600, 942, {942, 57, 600, 662}, {942, 57, 600, 662}},
      {"1392 window (page 1300)", 600, 1300 - 332, {968, 83, 600, 688}, {968, 83, 600, 688}},
      {"compact form fits", 358, 942, {918, 280, 358, 643}, {923, 280, 358, 643}},
      {"sub panel over the main panel", 600, 700, {700, 0, 600, 420}, {700, 0, 600, 420}},
      {"narrower than the form", 600, 500, {500, 0, 500, 220}, {500, 0, 500, 220}},
      {"narrower than a sub panel", 600, 200, {200, 0, 200, 0}, {200, 0, 200, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool open : {false, true}) {
      const TimePointPanelLayout got = timePointPanelLayout(c.form, open, c.room);
      const TimePointPanelLayout& want = open ? c.open : c.closed;
      EXPECT_EQ(got.width, want.width) << open;
      EXPECT_EQ(got.mainLeft, want.mainLeft) << open;
      EXPECT_EQ(got.mainWidth, want.mainWidth) << open;
      EXPECT_EQ(got.subLeft, want.subLeft) << open;
      if (c.room) {
        EXPECT_LE(got.width, *c.room);
        EXPECT_LE(got.mainLeft + got.mainWidth, got.width);
        // A room narrower than the sub panel puts it at 0, where it cannot end inside, so this
        // bound is checked from the sub panel's own width upwards.
        if (open && *c.room >= kTimePointSubWidth) EXPECT_LE(got.subLeft + kTimePointSubWidth, got.width);
      }
    }
  }
}
