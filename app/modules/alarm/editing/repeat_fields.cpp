/*
 * Answers what the repeat fields show and what rule a tap or edit leads to, without touching the
 * rule passed in: each change is a copy made through copyWith. Interval, duration and parts are
 * loosely typed maps, so they are read through mapInt and mapText, and a missing or mistyped entry
 * becomes a default. The interval functions compare lengths in days: unitToDays converts,
 * shownInterval and shownDuration fill the gaps, and the offered units, the maximum and the
 * trimmed duration follow from these.
 */
#include "app/modules/alarm/editing/repeat_fields.h"

#include <algorithm>

namespace app::alarm::editing {
namespace {

const QString kDayChars[] = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                             QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("日")};

// No map, a map that is not an object, a missing key and a non-number all answer nullopt, so a
// caller needs one fallback. Numbers are read as double and cut, so 2.9 becomes 2.
std::optional<int> mapInt(const std::optional<RuleMap>& m, const char* key) {
  if (!m || !m->is_object()) return std::nullopt;
  const auto it = m->find(key);
  if (it == m->end() || !it->is_number()) return std::nullopt;
  return static_cast<int>(it->get<double>());
}

std::optional<QString> mapText(const std::optional<RuleMap>& m, const char* key) {
  if (!m || !m->is_object()) return std::nullopt;
  const auto it = m->find(key);
  if (it == m->end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// Writes the "value" and "unit" keys that mapInt and mapText read back for intervals and
// durations.
RuleMap unitMap(int value, const QString& unit) {
  RuleMap m = RuleMap::object();
  m["value"] = value;
  m["unit"] = unit.toStdString();
  return m;
}

}  // namespace

std::vector<RepeatType> offeredRepeatTypes(bool yearlyOnly) {
  if (yearlyOnly) return {RepeatType::yearly};
  return {RepeatType::once, RepeatType::daily, RepeatType::weekly, RepeatType::monthly, RepeatType::yearly,
          RepeatType::interval};
}

// The set must match exactly: {1, 2, 3} or all seven days select no tab.
QString weekdayTabSelection(const RepeatRule& rule) {
  if (rule.weekdays == std::set<int>{1, 2, 3, 4, 5}) return QStringLiteral("work");
  if (rule.weekdays == std::set<int>{6, 7}) return QStringLiteral("holiday");
  return {};
}

std::optional<RepeatRule> tapWeekdayTab(const RepeatRule& rule, const QString& tab) {
  if (weekdayTabSelection(rule) == tab) return std::nullopt;  // the tap clears the selection
  RepeatRuleChanges c;
  c.weekdays = tab == QLatin1String("work") ? std::set<int>{1, 2, 3, 4, 5} : std::set<int>{6, 7};
  return rule.copyWith(c);
}

// erase answers how many entries it removed, so 0 means the day was off and is added. From {1, 3},
// tapping 3 gives {1} and tapping 5 gives {1, 3, 5}.
RepeatRule toggleWeekday(const RepeatRule& rule, int day) {
  std::set<int> days = rule.weekdays;
  if (!days.erase(day)) days.insert(day);
  RepeatRuleChanges c;
  c.weekdays = days;
  return rule.copyWith(c);
}

int monthGridDays(const RepeatRule& rule) { return rule.isLunar() ? 30 : 31; }

QString monthDayCellText(const RepeatRule& rule, int day) {
  return rule.isLunar() ? RepeatRule::lunarDayCn(day) : QString::number(day) + QStringLiteral("日");
}

RepeatRule toggleMonthDay(const RepeatRule& rule, int day) {
  std::vector<int> days = rule.monthDays.value_or(std::vector<int>{});
  const auto it = std::find(days.begin(), days.end(), day);
  if (it != days.end()) {
    days.erase(it);
  } else {
    days.push_back(day);
  }
  // A new day is appended first, so the order has to be restored: {5, 20} with 10 becomes {5, 10,
  // 20}. lastDaysBoxValue takes the front entry and so gets the smallest day.
  std::sort(days.begin(), days.end());
  RepeatRuleChanges c;
  c.monthDays = days;
  return rule.copyWith(c);
}

QString weekBoxLabel(const RepeatRule& rule) {
  // The last-week flag wins over a stored week number, which may still be set beside it.
  if (rule.lastWeek) return QStringLiteral("最后一周");
  switch (rule.week.value_or(1)) {
    case 1:
      return QStringLiteral("第一周");
    case 2:
      return QStringLiteral("第二周");
    case 3:
      return QStringLiteral("第三周");
    case 4:
      return QStringLiteral("第四周");
    default:
      return QStringLiteral("第五周");
  }
}

QString weekdayBoxLabel(const RepeatRule& rule) {
  // The range is checked before d - 1 indexes the table, where entry 0 stands for weekday 1.
  const int d = rule.weekday.value_or(1);
  return QStringLiteral("周") + (d >= 1 && d <= 7 ? kDayChars[d - 1] : kDayChars[0]);
}

RepeatRule chooseWeek(const RepeatRule& rule, const QString& value) {
  RepeatRuleChanges c;
  if (value == QLatin1String("last")) {
    c.lastWeek = true;
  } else {
    // The flag has to be cleared with the number, or weekBoxLabel would go on showing the last
    // week.
    c.lastWeek = false;
    c.week = value.toInt();
  }
  return rule.copyWith(c);
}

// Without days the box shows 1, and a first day above its range is capped: {20, 25} gives 15.
int lastDaysBoxValue(const RepeatRule& rule) {
  const int first = rule.monthDays && !rule.monthDays->empty() ? rule.monthDays->front() : 1;
  return std::clamp(first, 1, 15);
}

QString lunarMonthCn(int month) {
  static const QString names[] = {QStringLiteral("一月"), QStringLiteral("二月"), QStringLiteral("三月"),
                                  QStringLiteral("四月"), QStringLiteral("五月"), QStringLiteral("六月"),
                                  QStringLiteral("七月"), QStringLiteral("八月"), QStringLiteral("九月"),
                                  QStringLiteral("十月"), QStringLiteral("十一月"), QStringLiteral("十二月")};
  return month >= 1 && month <= 12 ? names[month - 1] : QString::number(month);
}

QString yearlyMonthLabel(const RepeatRule& rule, int month) {
  return rule.isLunar() ? lunarMonthCn(month) : QString::number(month) + QStringLiteral(" 月");
}

QString yearlyDayLabel(const RepeatRule& rule, int day) {
  return rule.isLunar() ? RepeatRule::lunarDayCn(day) : QString::number(day) + QStringLiteral(" 日");
}

int yearlyDayCount(const RepeatRule& rule) { return rule.isLunar() ? 30 : 31; }

// Fixed lengths for comparing units, not calendar arithmetic: 2 months count as 56 days. An
// unknown unit counts as a day.
int unitToDays(const QString& unit) {
  if (unit == QLatin1String("week")) return 7;
  if (unit == QLatin1String("month")) return 28;
  if (unit == QLatin1String("year")) return 365;
  return 1;
}

QString unitLabel(const QString& unit) {
  if (unit == QLatin1String("week")) return QStringLiteral("周");
  if (unit == QLatin1String("month")) return QStringLiteral("月");
  if (unit == QLatin1String("year")) return QStringLiteral("年");
  return QStringLiteral("日");
}

// Value and unit fall back separately: a stored 0 with "week" is shown as 7 weeks.
UnitValue shownInterval(const RepeatRule& rule) {
  const auto v = mapInt(rule.interval, "value");
  return {v && *v > 0 ? *v : 7, mapText(rule.interval, "unit").value_or(QStringLiteral("day"))};
}

UnitValue shownDuration(const RepeatRule& rule) {
  const auto v = mapInt(rule.duration, "value");
  return {v && *v > 0 ? *v : 3, mapText(rule.duration, "unit").value_or(QStringLiteral("day"))};
}

// A unit is offered if one of it fits into the interval: 2 weeks are 14 days, which leaves day and
// week.
std::vector<QString> offeredDurationUnits(const RepeatRule& rule) {
  const UnitValue iv = shownInterval(rule);
  const int length = iv.value * unitToDays(iv.unit);
  std::vector<QString> out;
  for (const QString u : {QStringLiteral("day"), QStringLiteral("week"), QStringLiteral("month"), QStringLiteral("year")}) {
    if (unitToDays(u) <= length) out.push_back(u);
  }
  return out;
}

int durationMax(const RepeatRule& rule) {
  const UnitValue iv = shownInterval(rule);
  const int length = iv.value * unitToDays(iv.unit);
  const auto units = offeredDurationUnits(rule);
  QString unit = shownDuration(rule).unit;
  // A stored unit longer than the interval is replaced by the first offered one. With an interval
  // of 14 days and a duration in months, the limit is counted in days and is 14; in weeks it would
  // be 2.
  if (std::find(units.begin(), units.end(), unit) == units.end() && !units.empty()) unit = units.front();
  return std::clamp(length / unitToDays(unit), 1, 999999);
}

// Shortening the interval shortens a longer duration with it: 10 days under a new interval of 1
// week become 7 days. A missing duration counts as 0 and is not written.
RepeatRule reportInterval(const RepeatRule& rule, int value, const QString& unit) {
  const int newLength = unitToDays(unit) * std::max(value, 1);
  const auto dv = mapInt(rule.duration, "value");
  const int current = unitToDays(mapText(rule.duration, "unit").value_or(QStringLiteral("day"))) * (dv && *dv > 0 ? *dv : 0);
  RepeatRuleChanges c;
  c.interval = unitMap(value, unit);
  if (newLength < current) c.duration = unitMap(newLength, QStringLiteral("day"));
  return rule.copyWith(c);
}

RepeatRule reportDuration(const RepeatRule& rule, int value, const QString& unit) {
  RepeatRuleChanges c;
  c.duration = unitMap(value, unit);
  return rule.copyWith(c);
}

RepeatRule reportPart(const RepeatRule& rule, const QString& key, int value) {
  // Starts from the stored parts so that the other keys survive the change of one.
  RuleMap parts = rule.parts && rule.parts->is_object() ? *rule.parts : RuleMap::object();
  parts[key.toStdString()] = value;
  RepeatRuleChanges c;
  c.parts = parts;
  return rule.copyWith(c);
}

int partValue(const RepeatRule& rule, const QString& key) {
  return mapInt(rule.parts, key.toStdString().c_str()).value_or(0);
}

int unitFieldValue(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : 0;
}

// Text that does not parse, such as an emptied field, is left alone. With max 30, 0 becomes 1, 45
// becomes 30 and 12 needs no correction.
std::optional<int> unitFieldCorrection(const QString& text, int max) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  if (v <= 0) return 1;
  if (v > max) return max;
  return std::nullopt;
}

int digitsOf(int max) { return static_cast<int>(QString::number(max).size()); }

}  // namespace app::alarm::editing
