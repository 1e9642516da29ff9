// The three Chinese descriptions of a repeat rule. Each place has its own
// wording: the task list (describe), the reminder pop-up and the editor's reminder
// rows (reminderCyclePrefix), and the editor's interval label
// (intervalReminderLabel). Texts are plain concatenation; numbers in digits are
// decimal without grouping.

#include "app/core/lunar/lunar_calendar.h"
#include "app/modules/alarm/models/repeat_rule.h"

#include <QStringList>

#include <array>

namespace app::alarm {
namespace {

// The three tables share one index, so a unit added here needs its word at the same place in both
// lists below. The order is also the order in which deltaText prints the amounts.
const std::array<const char*, 6> kUnitKeys = {"year", "month", "week", "day", "hour", "minute"};
// Unit words of the list texts, of the pop-up texts.
const std::array<const char16_t*, 6> kListWords = {u"年", u"月", u"周", u"天", u"小时", u"分钟"};
const std::array<const char16_t*, 6> kPopupWords = {u"年", u"月", u"周", u"日", u"时", u"分"};

// The parser does not check the range of weekdays, so a number outside 1 to 7 must be caught
// before it indexes the table.
QString weekdayChar(int d) {
  static const char16_t* const kChars[] = {u"一", u"二", u"三", u"四", u"五", u"六", u"日"};
  return d >= 1 && d <= 7 ? QString::fromUtf16(kChars[d - 1]) : QString();
}

// The test keeps an unknown day from leaving a lone 周.
QString weekdayName(int d) {
  const QString c = weekdayChar(d);
  return c.isEmpty() ? QString() : QStringLiteral("周") + c;
}

// Words reach up to ten, digits follow: 2 gives 第二 and 12 gives 第12, where numCn would write 十二.
QString ordinalCn(qint64 n) {
  static const char16_t* const kChars[] = {u"一", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九", u"十"};
  if (n >= 1 && n <= 10) return QStringLiteral("第") + QString::fromUtf16(kChars[n - 1]);
  return QStringLiteral("第") + QString::number(n);
}

QString pad2(qint64 n) { return n >= 0 && n < 10 ? QStringLiteral("0") + QString::number(n) : QString::number(n); }

// A configuration map's entry as a number, when it is one.
std::optional<double> numberAt(const RuleMap& map, const char* key) {
  // Read as a double so that a fraction above 0 still counts as positive. fromConfig stores whole
  // numbers, but a rule filled in code or through copyWith may hold others.
  if (!map.is_object()) return std::nullopt;
  auto it = map.find(key);
  if (it == map.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The entry as a whole number, when it is a JSON integer.
std::optional<qint64> wholeAt(const RuleMap& map, const char* key) {
  if (!map.is_object()) return std::nullopt;
  auto it = map.find(key);
  if (it == map.end() || !it->is_number_integer()) return std::nullopt;
  // Caps an unsigned value at the qint64 maximum, which a cast could otherwise turn negative.
  if (it->is_number_unsigned()) return static_cast<qint64>(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX));
  return it->get<int64_t>();
}

QString numberText(const RuleMap& map, const char* key) {
  // The integer form comes first because QString::number on a double keeps six significant digits:
  // 1000000 would be shown as 1e+06. An entry that is missing or no number gives "0".
  if (auto w = wholeAt(map, key)) return QString::number(*w);
  return QString::number(numberAt(map, key).value_or(0));
}

// The unit of a pair: "day" when the key is missing, the text when it is one, and
// the empty text (no unit word) for anything else.
std::string unitOf(const RuleMap& pair) {
  if (!pair.is_object()) return "day";
  auto it = pair.find("unit");
  if (it == pair.end()) return "day";
  return it->is_string() ? it->get<std::string>() : std::string();
}

// The match is exact, so "Week" or an empty unit gives -1, which listPairText turns into 0天.
int unitIndex(const std::string& unit) {
  for (size_t i = 0; i < kUnitKeys.size(); ++i) {
    if (unit == kUnitKeys[i]) return static_cast<int>(i);
  }
  return -1;
}

// Amounts of the units in their fixed order, each number greater than 0 followed
// by its word; `fallback` when nothing is appended.
QString deltaText(const std::optional<RuleMap>& parts, const std::array<const char16_t*, 6>& words, bool wholeOnly,
                  const QString& fallback) {
  QString out;
  if (parts) {
    for (size_t i = 0; i < kUnitKeys.size(); ++i) {
      // With wholeOnly an amount of 1.5 is skipped, otherwise it is printed as 1.5. In both cases
      // the table sets the order: {"hour": 12, "day": 1} gives 1天12小时 with the list words.
      if (wholeOnly) {
        const auto v = wholeAt(*parts, kUnitKeys[i]);
        if (v && *v > 0) out += QString::number(*v) + QString::fromUtf16(words[i]);
      } else {
        const auto v = numberAt(*parts, kUnitKeys[i]);
        if (v && *v > 0) out += numberText(*parts, kUnitKeys[i]) + QString::fromUtf16(words[i]);
      }
    }
  }
  // The fallback covers a missing map, an empty one and one whose amounts are all 0 or less.
  return out.isEmpty() ? fallback : out;
}

// "2周" for {"value": 2, "unit": "week"} with the list words; "0天" for a pair
// whose value is not a number greater than 0 or whose unit has no word.
QString listPairText(const RuleMap& pair) {
  const auto v = numberAt(pair, "value");
  const int i = unitIndex(unitOf(pair));
  if (!v || *v <= 0 || i < 0) return QStringLiteral("0天");
  return numberText(pair, "value") + QString::fromUtf16(kListWords[i]);
}

// Looks at the values under any key. describe uses it to leave out the duration when, for example,
// "value" is 0.
bool holdsPositiveNumber(const RuleMap& map) {
  if (!map.is_object()) return false;
  for (const auto& e : map) {
    if (e.is_number() && e.get<double>() > 0) return true;
  }
  return false;
}

// The pop-up pair text: value followed by 日, 周, 月 or 年; empty otherwise.
QString deltaCn(const QString& value, const std::string& unit) {
  // Units without a word here, such as "hour", give an empty text even when the value is good;
  // reminderCyclePrefix tests for that before it adds the run.
  if (unit == "day") return value + QStringLiteral("日");
  if (unit == "week") return value + QStringLiteral("周");
  if (unit == "month") return value + QStringLiteral("月");
  if (unit == "year") return value + QStringLiteral("年");
  return QString();
}

// A pop-up pair with its defaults: the value when it is a number greater than 0,
// else `fallback`; the unit "day" when missing.
QString popupPair(const std::optional<RuleMap>& pair, int fallback) {
  const RuleMap map = pair.value_or(RuleMap::object());
  const auto v = numberAt(map, "value");
  // Value and unit fall back separately: with fallback 7, a missing pair gives 7日, and {"value":
  // 0, "unit": "week"} gives 7周.
  const QString value = v && *v > 0 ? numberText(map, "value") : QString::number(fallback);
  return deltaCn(value, unitOf(map));
}

// The editor's pair text: n < 1 gives nothing; otherwise n and 周, 月, 年 or 天.
QString intervalCn(qint64 n, const std::string& unit) {
  // Reached with 0 when editorPair has cut a value such as 0.5 down to a whole number.
  if (n < 1) return QString();
  if (unit == "week") return QString::number(n) + QStringLiteral("周");
  if (unit == "month") return QString::number(n) + QStringLiteral("月");
  if (unit == "year") return QString::number(n) + QStringLiteral("年");
  return QString::number(n) + QStringLiteral("天");
}

QString editorPair(const std::optional<RuleMap>& pair, qint64 fallback) {
  const RuleMap map = pair.value_or(RuleMap::object());
  const auto v = numberAt(map, "value");
  // The cap comes before the cast, as a double beyond the qint64 range has no defined result. 2.7
  // becomes 2; the fallback applies to a value that is missing or not above 0, not to one that is
  // cut to 0.
  const qint64 n = v && *v > 0 ? static_cast<qint64>(std::min(*v, 9.0e18)) : fallback;
  // A unit that is not a text counts as "day" here, while unitOf answers with an empty text for
  // it.
  std::string unit = "day";
  if (map.is_object()) {
    auto it = map.find("unit");
    if (it != map.end() && it->is_string()) unit = it->get<std::string>();
  }
  return intervalCn(n, unit);
}

// The sets must match exactly: Monday to Friday plus Saturday is listed day by day. The order of
// the days in the configuration does not matter, since a set is sorted.
bool isWorkdays(const std::set<int>& days) { return days == std::set<int>{1, 2, 3, 4, 5}; }
bool isWeekend(const std::set<int>& days) { return days == std::set<int>{6, 7}; }

int firstOr(const std::optional<std::vector<int>>& list, int fallback) {
  return list && !list->empty() ? list->front() : fallback;
}

}  // namespace

QString RepeatRule::numCn(qint64 n) {
  static const char16_t* const kNumerals[] = {u"零", u"一", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九"};
  // Also guards the table lookups below, which need a digit from 0 to 9.
  if (n < 0 || n >= 100) return QString::number(n);
  if (n < 10) return QString::fromUtf16(kNumerals[n]);
  if (n == 10) return QStringLiteral("十");
  // Ten to nineteen go without a leading 一: 12 is 十二. From 20 on the tens digit is named and a
  // zero at the end is left out: 20 is 二十, 21 is 二十一.
  if (n < 20) return QStringLiteral("十") + QString::fromUtf16(kNumerals[n - 10]);
  QString out = QString::fromUtf16(kNumerals[n / 10]) + QStringLiteral("十");
  if (n % 10) out += QString::fromUtf16(kNumerals[n % 10]);
  return out;
}

QString RepeatRule::lunarDayCn(qint64 n) {
  // The range is checked on the 64-bit number, so the cast to int below cannot cut anything off.
  if (n < 1 || n > 30) return QString::number(n);
  return LunarCalendar::dayName(static_cast<int>(n));
}

QString RepeatRule::describe() const {
  switch (type) {
    case RepeatType::once:
      // The calendar plays no part in this line: a lunar one-off is listed by its solar date,
      // while reminderCyclePrefix names the lunar day.
      if (!date || !date->isValid()) return QStringLiteral("单次");
      return date->toLocalTime().date().toString(QStringLiteral("yyyy/MM/dd"));
    case RepeatType::daily:
      return QStringLiteral("每天");
    case RepeatType::weekly: {
      if (isWorkdays(weekdays)) return QStringLiteral("工作日");
      if (isWeekend(weekdays)) return QStringLiteral("双休日");
      QStringList chars;
      // A set runs in ascending order, so Monday comes first: {5, 1, 3} gives 每周一、三、五.
      for (int d : weekdays) chars << weekdayChar(d);
      return QStringLiteral("每周") + chars.join(QStringLiteral("、"));
    }
    case RepeatType::monthly: {
      const QString mode = monthMode.value_or(QStringLiteral("date"));
      // The two named modes return early, so "date" and any unknown mode end at the list of days
      // below. A missing week counts as the first and a missing weekday as Monday.
      if (mode == QLatin1String("weekday")) {
        if (lastWeek) return QStringLiteral("每月最后一个") + weekdayName(weekday.value_or(1));
        return QStringLiteral("每月第") + numCn(week.value_or(1)) + QStringLiteral("个") +
               weekdayName(weekday.value_or(1));
      }
      if (mode == QLatin1String("lastDays")) {
        // monthDays holds the count as its first element in this mode: [3] gives 每月倒数第三天.
        return QStringLiteral("每月倒数第") + numCn(firstOr(monthDays, 1)) + QStringLiteral("天");
      }
      QStringList days;
      if (monthDays) {
        for (int d : *monthDays) days << (isLunar() ? lunarDayCn(d) : pad2(d));
      }
      return QStringLiteral("每月 ") + days.join(QStringLiteral("、"));
    }
    case RepeatType::yearly: {
      // Missing values count as 1, so a solar rule without month and day reads 每年 01/01.
      const int m = month.value_or(1);
      const int d = day.value_or(1);
      if (isLunar()) return QStringLiteral("每年 ") + numCn(m) + QStringLiteral("月") + lunarDayCn(d);
      return QStringLiteral("每年 ") + pad2(m) + QStringLiteral("/") + pad2(d);
    }
    case RepeatType::interval: {
      // A rule without a mode compares unequal and is treated as regular. An irregular one without
      // an interval also takes the path of the parts, which gives 每隔0天 when there are none.
      if (intervalMode == QStringLiteral("irregular") && interval) {
        QString out = QStringLiteral("每隔") + listPairText(*interval);
        // An interval of 2 weeks with a duration of 3 days gives 每隔2周，持续3天.
        if (duration && holdsPositiveNumber(*duration)) out += QStringLiteral("，持续") + listPairText(*duration);
        return out;
      }
      return QStringLiteral("每隔") + deltaText(parts, kListWords, /*wholeOnly=*/false, QStringLiteral("0天"));
    }
  }
  return QString();
}

QString RepeatRule::reminderCyclePrefix(const vorlenta::Clock& clock) const {
  switch (type) {
    case RepeatType::once: {
      // Without a usable date the prefix is empty, where describe says 单次.
      if (!date || !date->isValid()) return QString();
      const QDate d = date->toLocalTime().date();
      QString out;
      // Both years are solar and local, also in front of a lunar month and day.
      if (d.year() != clock.nowLocal().date().year()) out = QString::number(d.year()) + QStringLiteral("年");
      if (isLunar()) {
        // When the date has no lunar form, the solar wording after this block is used.
        if (const auto lunar = LunarCalendar::toLunar(d)) {
          return out + LunarCalendar::monthName(lunar->month, lunar->isLeap) + QStringLiteral("月") +
                 lunarDayCn(lunar->day);
        }
      }
      return out + QString::number(d.month()) + QStringLiteral("月") + QString::number(d.day()) +
             QStringLiteral("日");
    }
    case RepeatType::daily:
      return QStringLiteral("每天");
    case RepeatType::weekly: {
      if (isWorkdays(weekdays)) return QStringLiteral("工作日");
      if (isWeekend(weekdays)) return QStringLiteral("双休日");
      QStringList names;
      for (int d : weekdays) names << weekdayName(d);
      return QStringLiteral("每周 ") + names.join(QStringLiteral("、"));
    }
    case RepeatType::monthly: {
      const QString mode = monthMode.value_or(QStringLiteral("date"));
      if (mode == QLatin1String("weekday")) {
        if (lastWeek) return QStringLiteral("每月最后一个") + weekdayName(weekday.value_or(1));
        // Week 2 and weekday 3 give 每月 第二周 周三.
        return QStringLiteral("每月 ") + ordinalCn(week.value_or(1)) + QStringLiteral("周 ") +
               weekdayName(weekday.value_or(1));
      }
      if (mode == QLatin1String("lastDays")) {
        return QStringLiteral("每月倒数第") + QString::number(firstOr(monthDays, 1)) + QStringLiteral("天");
      }
      const std::vector<int> days = monthDays.value_or(std::vector<int>{});
      const bool more = days.size() > 10;
      QStringList shown;
      // At most ten days are named and an ellipsis marks the rest. Solar numbers need a closing 日,
      // lunar day names do not: the days 5 and 20 give 每月 5、20 日.
      for (size_t i = 0; i < days.size() && i < 10; ++i) {
        shown << (isLunar() ? lunarDayCn(days[i]) : QString::number(days[i]));
      }
      const QString joined = QStringLiteral("每月 ") + shown.join(QStringLiteral("、"));
      if (isLunar()) return more ? joined + QStringLiteral("…") : joined;
      return joined + (more ? QStringLiteral("… 日") : QStringLiteral(" 日"));
    }
    case RepeatType::yearly: {
      const int m = month.value_or(1);
      const int d = day.value_or(1);
      if (isLunar()) return QStringLiteral("每年 ") + numCn(m) + QStringLiteral("月") + lunarDayCn(d);
      return QStringLiteral("每年 ") + QString::number(m) + QStringLiteral("月") + QString::number(d) +
             QStringLiteral("日");
    }
    case RepeatType::interval: {
      if (intervalMode == QStringLiteral("irregular")) {
        const QString run = popupPair(duration, 3);
        // With neither pair set the defaults of 7 and 3 days give 间隔7日 连续提醒3日.
        QString out = QStringLiteral("间隔") + popupPair(interval, 7);
        if (!run.isEmpty()) out += QStringLiteral(" 连续提醒") + run;
        return out;
      }
      // One day and twelve hours give 间隔 1日12时.
      return QStringLiteral("间隔 ") + deltaText(parts, kPopupWords, /*wholeOnly=*/true, QStringLiteral("0日"));
    }
  }
  return QString();
}

// The type is not tested, so the label makes sense for interval rules; a weekly rule read by
// fromConfig has no parts and would give 间隔0天.
QString RepeatRule::intervalReminderLabel() const {
  if (intervalMode == QStringLiteral("irregular")) {
    // An interval of 2 weeks without a duration gives 间隔2周 提醒3天.
    const QString every = editorPair(interval, 7);
    const QString run = editorPair(duration, 3);
    if (run.isEmpty()) return QStringLiteral("间隔") + every;
    return QStringLiteral("间隔") + every + QStringLiteral(" 提醒") + run;
  }
  return QStringLiteral("间隔") + deltaText(parts, kListWords, /*wholeOnly=*/true, QStringLiteral("0天"));
}

}  // namespace app::alarm
