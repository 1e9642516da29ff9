#pragma once
// The rules of the repeat rule fields: weekday tabs and chips, monthly days and modes,
// the yearly boxes and the interval units, each answering the rule to report.

#include "app/modules/alarm/models/repeat_rule.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace app::alarm::editing {

// Repeat types the picker offers.
std::vector<RepeatType> offeredRepeatTypes(bool yearlyOnly);

// Weekly: "work", "holiday" or "" for the tab strip.
QString weekdayTabSelection(const RepeatRule& rule);
// A tap that selects a tab reports its days; a tap that clears reports nothing.
std::optional<RepeatRule> tapWeekdayTab(const RepeatRule& rule, const QString& tab);
RepeatRule toggleWeekday(const RepeatRule& rule, int day);

// Monthly.
int monthGridDays(const RepeatRule& rule);  // 31 solar, 30 lunar
QString monthDayCellText(const RepeatRule& rule, int day);
RepeatRule toggleMonthDay(const RepeatRule& rule, int day);
QString weekBoxLabel(const RepeatRule& rule);
QString weekdayBoxLabel(const RepeatRule& rule);  // a damaged weekday shows "周一"
RepeatRule chooseWeek(const RepeatRule& rule, const QString& value);  // "1".."5" or "last"
int lastDaysBoxValue(const RepeatRule& rule);

// Yearly.
QString lunarMonthCn(int month);
QString yearlyMonthLabel(const RepeatRule& rule, int month);
QString yearlyDayLabel(const RepeatRule& rule, int day);
int yearlyDayCount(const RepeatRule& rule);

// Interval.
int unitToDays(const QString& unit);
QString unitLabel(const QString& unit);
struct UnitValue {
  int value = 0;
  QString unit;
};
UnitValue shownInterval(const RepeatRule& rule);  // 7 日 when unset
UnitValue shownDuration(const RepeatRule& rule);  // 3 日 when unset
std::vector<QString> offeredDurationUnits(const RepeatRule& rule);
int durationMax(const RepeatRule& rule);
RepeatRule reportInterval(const RepeatRule& rule, int value, const QString& unit);
RepeatRule reportDuration(const RepeatRule& rule, int value, const QString& unit);
RepeatRule reportPart(const RepeatRule& rule, const QString& key, int value);
int partValue(const RepeatRule& rule, const QString& key);

// The number field: each edit reports this value …
int unitFieldValue(const QString& text);
// … and after the pause a value out of range is corrected to this (none: left alone).
std::optional<int> unitFieldCorrection(const QString& text, int max);
int digitsOf(int max);

}  // namespace app::alarm::editing
