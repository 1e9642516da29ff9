#pragma once
// When does a reminder fire next? The first occurrence of the task's repeat rule
// at the reminder's time of day that is not earlier than now, minus the lead time,
// as whole seconds since the epoch, or none when the rule has no further
// occurrence. Calendar arithmetic is done in the computer's local zone and adds
// calendar days, so a daily 08:00 stays at 08:00 across a daylight-saving change.
// Stateless; every search is bounded.

#include "app/modules/alarm/models/repeat_rule.h"
#include "common/clock.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace app::alarm {

class NextFireCalculator {
 public:
  // leadMinutes: the reminder's lead time; anchor: where interval rules without a
  // start of their own begin counting; time: the reminder's time of day "HH:mm";
  // type: the repeat type to evaluate (normally rule.type). The result may lie
  // before now when the lead is longer than the way to the occurrence.
  static std::optional<qint64> calculate(qint64 leadMinutes, const QDateTime& anchor, const QDateTime& now,
                                         const RepeatRule& rule, const QString& time, RepeatType type);
  static std::optional<qint64> calculate(qint64 leadMinutes, const QDateTime& anchor, const vorlenta::Clock& clock,
                                         const RepeatRule& rule, const QString& time, RepeatType type);

  // The next occurrence itself, before the lead time is taken off.
  static std::optional<QDateTime> nextBaseFire(const QDateTime& anchor, const QDateTime& now, const RepeatRule& rule,
                                               const QString& time, RepeatType type);

  // Search windows.
  static constexpr int kWeeklyDays = 14;
  static constexpr int kMonthlyDays = 400;    // a fifth weekday can be 3 months away
  static constexpr int kYearlySolarYears = 9; // February 29 recurs within 8 years
  // A lunar month keeps 29 days for up to eight years in a row (八月三十 falls in
  // 2029 and next in 2038), so the search covers ten lunar years.
  static constexpr int kYearlyLunarYears = 10;
};

}  // namespace app::alarm
