// Lead presets and clamps, the next half hour, the half-hour list and the custom entry.

#include "app/modules/alarm/editing/time_lists.h"

#include <gtest/gtest.h>

using namespace app::alarm;
using namespace app::alarm::editing;

TEST(TimeLists, PresetsAndClamps) {
  // Only the daily presets are compared value by value; for the other types the count of entries
  // is what is fixed.
  EXPECT_EQ(advancePresetsFor(RepeatType::daily), (std::vector<int>{0, 5, 15, 30, 60}));
  EXPECT_EQ(advancePresetsFor(RepeatType::weekly).size(), 8u);
  EXPECT_EQ(advancePresetsFor(RepeatType::monthly).size(), 9u);
  for (RepeatType t : {RepeatType::once, RepeatType::yearly, RepeatType::interval}) {
    EXPECT_EQ(advancePresetsFor(t).size(), 10u);
  }
  struct C {
    RepeatType type;
    int in, out;
  };
  // The clamp is no plain minimum: daily takes 1440 down to 60 yet leaves 100 alone, although 100
  // is above the largest daily preset.
  for (const C& c : {C{RepeatType::daily, 60, 60}, C{RepeatType::daily, 1440, 60}, C{RepeatType::daily, 100, 100},
                     C{RepeatType::weekly, 10080, 4320}, C{RepeatType::monthly, 43200, 10080},
                     C{RepeatType::once, 43200, 43200}, C{RepeatType::yearly, 99999, 99999}}) {
    EXPECT_EQ(clampAdvance(c.type, c.in), c.out) << c.type.code() << " " << c.in;
  }
}

TEST(TimeLists, NextHalfHour) {
  EXPECT_EQ(nextHalfHour(QTime(9, 10)), "09:30");
  // A time already on a half hour moves on to the next one, and 23:40 wraps round to 00:00.
  EXPECT_EQ(nextHalfHour(QTime(9, 30)), "10:00");
  EXPECT_EQ(nextHalfHour(QTime(9, 45)), "10:00");
  EXPECT_EQ(nextHalfHour(QTime(23, 40)), "00:00");
  EXPECT_EQ(nextHalfHour(QTime(0, 0)), "00:30");
}

TEST(TimeLists, RowsAndCustomTime) {
  ASSERT_EQ(halfHourRows().size(), 48u);
  // Row i stands for i * 30 minutes: 17 * 30 = 510 is 08:30, and the last, 47 * 30 = 1410, is
  // 23:30.
  EXPECT_EQ(halfHourRows()[17], "08:30");
  EXPECT_EQ(halfHourRows().back(), "23:30");
  EXPECT_EQ(timeIndex("08:30"), 17);
  // Minutes round down to their row, 7 * 2 + 1 = 15; missing minutes and an unreadable hour count
  // as 0.
  EXPECT_EQ(timeIndex("07:45"), 15);
  EXPECT_EQ(timeIndex("7"), 14);
  EXPECT_EQ(timeIndex("xx:40"), 1);
  EXPECT_EQ(customTimeText("7", "5"), QString("07:05"));
  EXPECT_FALSE(customTimeValid("24", "00"));
  EXPECT_FALSE(customTimeValid("", "00"));
  EXPECT_FALSE(customTimeValid("1a", "00"));
  // A value comes back when the field must be replaced; 23 and an empty field give none.
  EXPECT_EQ(clampTimeField("75", 23), QString("23"));
  EXPECT_EQ(clampTimeField("60", 59), QString("59"));
  EXPECT_FALSE(clampTimeField("23", 23));
  EXPECT_FALSE(clampTimeField("", 23));
  // A time typed by hand.
  EXPECT_FALSE(parseTimeText("25:70"));
  EXPECT_FALSE(parseTimeText("12"));
  EXPECT_EQ(parseTimeText("7:05"), QString("07:05"));
}
