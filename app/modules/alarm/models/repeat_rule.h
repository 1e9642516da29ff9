#pragma once
// How a task repeats: the parsed form of a task row's `repeatType` code and its
// `repeatConfig` JSON text, the writer of that text, and the three Chinese
// descriptions of a rule (task list, reminder pop-up, task editor).
//
// Reading never throws and never fails: text that is not a JSON object counts as
// {}, and a key whose JSON type is wrong counts as absent.

#include "app/modules/alarm/models/repeat_type.h"
#include "common/clock.h"
#include "common/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace app::alarm {

// A small map of the configuration ({"day": 1, "hour": 12} or {"value": 2,
// "unit": "week"}): a JSON object whose values are integers or texts, in the
// order in which they were read or set.
using RuleMap = vorlenta::json::Json;

// The arguments of RepeatRule::copyWith. A member left unset keeps the rule's
// current value; only the end can be cleared, with clearEndAt.
struct RepeatRuleChanges {
  std::optional<RepeatType> type;
  std::optional<QDateTime> date;
  std::optional<std::set<int>> weekdays;
  std::optional<QString> monthMode;
  std::optional<std::vector<int>> monthDays;
  std::optional<int> week;
  std::optional<bool> lastWeek;
  std::optional<int> weekday;
  std::optional<QString> calendar;
  std::optional<int> month;
  std::optional<int> day;
  std::optional<QString> intervalMode;
  std::optional<RuleMap> parts;
  std::optional<RuleMap> interval;
  std::optional<RuleMap> duration;
  std::optional<QDateTime> startAt;
  std::optional<QDateTime> endAt;
  bool clearEndAt = false;
};

struct RepeatRule {
  RepeatType type = RepeatType::once;
  // once: the day of the reminder; interval: a day kept with the rule (unused here).
  std::optional<QDateTime> date;
  // weekly: days of the week, 1 = Monday … 7 = Sunday.
  std::set<int> weekdays;
  // monthly: "date", "weekday" or "lastDays"; none means "date".
  std::optional<QString> monthMode;
  // monthly: the days of the month ("date"), or n as its first element ("lastDays").
  std::optional<std::vector<int>> monthDays;
  // monthly "weekday": which occurrence (1 = first), or the last one.
  std::optional<int> week;
  bool lastWeek = false;
  std::optional<int> weekday;
  // "solar" or "lunar".
  QString calendar = QStringLiteral("solar");
  // yearly: month and day (lunar month and day for a lunar rule; never a leap month).
  std::optional<int> month;
  std::optional<int> day;
  // interval: "regular" or "irregular"; none means "regular".
  std::optional<QString> intervalMode;
  // interval regular: amounts of "year", "month", "week", "day", "hour", "minute".
  std::optional<RuleMap> parts;
  // interval irregular: how often a run starts and how long it lasts, {"value", "unit"}.
  std::optional<RuleMap> interval;
  std::optional<RuleMap> duration;
  // interval: the first occurrence (its time of day replaces the reminder's) and the end.
  std::optional<QDateTime> startAt;
  std::optional<QDateTime> endAt;

  static RepeatRule fromConfig(int typeCode, const QString& config);
  // The stored pair as this model reads it, written back in its one spelling: two texts
  // give the same answer exactly when they read as the same rule (a one-off without
  // "calendar" and one with "calendar": "solar", keys in another order).
  static QString canonicalConfig(int64_t typeCode, const QString& config);
  // The compact JSON text of the `repeatConfig` column, keys in their fixed order.
  QString toConfigJson() const;
  RepeatRule copyWith(const RepeatRuleChanges& changes) const;

  bool isLunar() const { return calendar == QLatin1String("lunar"); }

  // The schedule line of the task list ("每周一、三、五", "每月第二个周三", "每隔1天12小时").
  QString describe() const;
  // The cycle text of the reminder pop-up and the editor's reminder rows
  // ("每月 第二周 周三", "间隔2周 连续提醒3日"); a one-off date names its year only when
  // it is not the clock's current year.
  QString reminderCyclePrefix(const vorlenta::Clock& clock = vorlenta::Clock::system()) const;
  // The label of an interval rule in the task editor ("间隔2周 提醒3天", "间隔1天12小时").
  QString intervalReminderLabel() const;

  // Number words: 0 … 9, 十, 十一 … 十九, 二十 … 九十九; 100 and more (and negatives) in digits.
  static QString numCn(qint64 n);
  // Lunar day names 初一 … 三十; any other number in digits.
  static QString lunarDayCn(qint64 n);

  friend bool operator==(const RepeatRule&, const RepeatRule&) = default;
};

// The text of a reminder's lead time: "" below 1 minute, "提前90分钟", "提前2小时",
// "提前2天", "提前1月" (whole multiples of 30 days).
QString formatAdvance(qint64 minutes);

}  // namespace app::alarm
