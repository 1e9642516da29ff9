/*
 * Turns a task row's type code and JSON text into a rule and writes the rule back as JSON. The key
 * readers answer none for a missing or mistyped key, so fromConfig can fill the members its type
 * uses one by one and leave the rest at their defaults. toConfigJson writes the same members with
 * the defaults spelled out, and canonicalConfig chains the two, so a key handled in one switch but
 * not in the other is lost on the way. copyWith lays a set of changes over a copy of a rule, and
 * formatAdvance words a lead time.
 */
#include "app/modules/alarm/models/repeat_rule.h"

#include "app/modules/alarm/models/local_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace app::alarm {
namespace {

using rule_time::parseLocalDateTime;

using vorlenta::json::Json;

// A JSON number as an integer, fractions cut toward zero; none for anything else.
std::optional<qint64> asInteger(const Json& v) {
  if (v.is_number_integer()) {
    // is_number_integer also holds for unsigned values, so they are picked out here; a plain cast
    // of one above the qint64 maximum would come out negative.
    if (v.is_number_unsigned()) {
      const auto u = v.get<uint64_t>();
      return u > static_cast<uint64_t>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                           : static_cast<qint64>(u);
    }
    return v.get<int64_t>();
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // NaN would pass both comparisons below and reach the cast, so it is sorted out first.
    if (!std::isfinite(d)) return std::nullopt;
    // 9.2e18 lies just under 2^63 (about 9.223e18). Casting a double outside the qint64 range is
    // undefined, so larger values end at the limit; within it 2.9 becomes 2 and -2.9 becomes -2.
    if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(d));
  }
  return std::nullopt;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
int clampInt(qint64 v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// The number is not held against the calendar: "month": 13 comes back as 13.
std::optional<int> intKey(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  auto v = asInteger(*it);
  if (!v) return std::nullopt;
  return clampInt(*v);
}

std::optional<QString> textKey(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// An array whose elements are all numbers, as integers; none for anything else.
std::optional<std::vector<int>> intArrayKey(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return std::nullopt;
  std::vector<int> out;
  out.reserve(it->size());
  for (const Json& e : *it) {
    auto v = asInteger(e);
    // One element that is not a number rejects the whole list: [1, "2"] gives none, not [1]. An
    // empty array is a valid, empty list.
    if (!v) return std::nullopt;
    out.push_back(clampInt(*v));
  }
  return out;
}

// An object with its numeric entries as integers and, when `keepText`, its text
// entries; other entries are dropped. None when the key is not an object.
std::optional<RuleMap> mapKey(const Json& obj, const char* key, bool keepText) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_object()) return std::nullopt;
  RuleMap out = RuleMap::object();
  for (auto e = it->begin(); e != it->end(); ++e) {
    // Amounts keep their 64 bits here, without clampInt. A fraction is cut as well, so 1.5 is
    // stored as 1 and 0.5 as 0.
    if (auto v = asInteger(e.value())) {
      out[e.key()] = *v;
    } else if (keepText && e.value().is_string()) {
      out[e.key()] = e.value();
    }
  }
  return out;
}

std::optional<QDateTime> dateKey(const Json& obj, const char* key) {
  auto text = textKey(obj, key);
  if (!text) return std::nullopt;
  return parseLocalDateTime(*text);
}

// The day is taken after the change to local time, since a moment held in UTC can fall on another
// date: 23:30 UTC on March 1 is already March 2 at UTC+8.
std::string dateText(const QDateTime& dt) {
  const QDate d = dt.toLocalTime().date();
  return QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day()).toStdString();
}

// Seconds are left out, so a start at 08:30:45 is written as 08:30.
std::string dateTimeText(const QDateTime& dt) {
  const QDateTime l = dt.toLocalTime();
  const QDate d = l.date();
  const QTime t = l.time();
  return QString::asprintf("%04d-%02d-%02d %02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute())
      .toStdString();
}

}  // namespace

RepeatRule RepeatRule::fromConfig(int typeCode, const QString& config) {
  RepeatRule r;
  r.type = RepeatType::fromCode(typeCode);
  const std::string utf8 = config.toStdString();
  // Text that does not parse ends as {} here, and valid JSON of another kind, such as [1], on the
  // next line.
  Json obj = vorlenta::json::parse(utf8).value_or(Json::object());
  if (!obj.is_object()) obj = Json::object();

  // Keys that belong to another type are not read, so canonicalConfig drops them from the text.
  switch (r.type) {
    case RepeatType::once:
      r.date = dateKey(obj, "date");
      r.calendar = textKey(obj, "calendar").value_or(QStringLiteral("solar"));
      break;
    case RepeatType::daily:
      break;
    case RepeatType::weekly:
      // The set sorts the days and drops duplicates: [5, 1, 5] becomes {1, 5}. A missing list
      // leaves it empty.
      if (auto days = intArrayKey(obj, "weekdays")) r.weekdays = std::set<int>(days->begin(), days->end());
      break;
    case RepeatType::monthly: {
      r.monthMode = textKey(obj, "mode").value_or(QStringLiteral("date"));
      // Unlike the weekdays, the days keep their order and duplicates, so [3, 1] and [1, 3] stay
      // different rules.
      r.monthDays = intArrayKey(obj, "days");
      auto week = obj.find("week");
      if (week != obj.end()) {
        // "last" sets the flag and leaves the number unset; any other text leaves both untouched.
        if (week->is_string() && week->get<std::string>() == "last") {
          r.lastWeek = true;
        } else if (auto n = asInteger(*week)) {
          r.week = clampInt(*n);
        }
      }
      r.weekday = intKey(obj, "weekday");
      r.calendar = textKey(obj, "calendar").value_or(QStringLiteral("solar"));
      break;
    }
    case RepeatType::yearly:
      r.calendar = textKey(obj, "calendar").value_or(QStringLiteral("solar"));
      r.month = intKey(obj, "month");
      r.day = intKey(obj, "day");
      break;
    case RepeatType::interval:
      r.intervalMode = textKey(obj, "mode").value_or(QStringLiteral("regular"));
      r.parts = mapKey(obj, "parts", /*keepText=*/false);
      // The text entries are needed for "unit"; the parts above hold plain amounts and do without
      // them.
      r.interval = mapKey(obj, "interval", /*keepText=*/true);
      r.duration = mapKey(obj, "duration", /*keepText=*/true);
      r.startAt = dateKey(obj, "startAt");
      r.endAt = dateKey(obj, "endAt");
      r.date = dateKey(obj, "date");
      break;
  }
  return r;
}

QString RepeatRule::canonicalConfig(int64_t typeCode, const QString& config) {
  // Clamped before narrowing, because cutting off the high bits could turn a huge code into a
  // small valid-looking one: 4294967297 would become 1.
  const int code = int(std::clamp<int64_t>(typeCode, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  return fromConfig(code, config).toConfigJson();
}

QString RepeatRule::toConfigJson() const {
  Json j = Json::object();
  switch (type) {
    case RepeatType::once:
      if (date) j["date"] = dateText(*date);
      j["calendar"] = calendar.toStdString();
      break;
    case RepeatType::daily:
      break;
    case RepeatType::weekly:
      // Written even when no day is set, so a missing list and an empty one share one spelling.
      j["weekdays"] = Json::array();
      for (int d : weekdays) j["weekdays"].push_back(d);
      break;
    case RepeatType::monthly:
      j["mode"] = monthMode.value_or(QStringLiteral("date")).toStdString();
      if (monthDays) j["days"] = *monthDays;
      if (weekday) j["weekday"] = *weekday;
      // The flag wins over the number. Both can be set after copyWith: week 2 changed with
      // lastWeek = true is written as "last".
      if (lastWeek) {
        j["week"] = "last";
      } else if (week) {
        j["week"] = *week;
      }
      j["calendar"] = calendar.toStdString();
      break;
    case RepeatType::yearly:
      j["calendar"] = calendar.toStdString();
      if (month) j["month"] = *month;
      if (day) j["day"] = *day;
      break;
    case RepeatType::interval:
      j["mode"] = intervalMode.value_or(QStringLiteral("regular")).toStdString();
      if (parts) j["parts"] = *parts;
      if (interval) j["interval"] = *interval;
      if (duration) j["duration"] = *duration;
      if (startAt) j["startAt"] = dateTimeText(*startAt);
      if (endAt) j["endAt"] = dateTimeText(*endAt);
      if (date) j["date"] = dateText(*date);
      break;
  }
  return QString::fromStdString(vorlenta::json::dump(j));
}

RepeatRule RepeatRule::copyWith(const RepeatRuleChanges& c) const {
  RepeatRule r = *this;
  // A new type does not clear the members of the old one. They are no longer written, but
  // operator== still compares them.
  if (c.type) r.type = *c.type;
  if (c.date) r.date = c.date;
  if (c.weekdays) r.weekdays = *c.weekdays;
  if (c.monthMode) r.monthMode = c.monthMode;
  if (c.monthDays) r.monthDays = c.monthDays;
  if (c.week) r.week = c.week;
  if (c.lastWeek) r.lastWeek = *c.lastWeek;
  if (c.weekday) r.weekday = c.weekday;
  if (c.calendar) r.calendar = *c.calendar;
  if (c.month) r.month = c.month;
  if (c.day) r.day = c.day;
  if (c.intervalMode) r.intervalMode = c.intervalMode;
  if (c.parts) r.parts = c.parts;
  if (c.interval) r.interval = c.interval;
  if (c.duration) r.duration = c.duration;
  if (c.startAt) r.startAt = c.startAt;
  // An unset endAt means "keep", so removing the end needs this flag, which also wins over an
  // endAt given with it.
  if (c.clearEndAt) {
    r.endAt.reset();
  } else if (c.endAt) {
    r.endAt = c.endAt;
  }
  return r;
}

QString formatAdvance(qint64 minutes) {
  if (minutes < 1) return QString();
  // Hours and minutes are used for anything but whole days: 1500 gives 25小时, and 1510 stays
  // 1510分钟.
  if (minutes % 1440 != 0) {
    if (minutes % 60 == 0) return QStringLiteral("提前") + QString::number(minutes / 60) + QStringLiteral("小时");
    return QStringLiteral("提前") + QString::number(minutes) + QStringLiteral("分钟");
  }
  const qint64 days = minutes / 1440;
  // 86400 minutes are 60 days and give 2月; 45 days are no multiple of 30 and stay 45天.
  if (days >= 30 && days % 30 == 0) return QStringLiteral("提前") + QString::number(days / 30) + QStringLiteral("月");
  return QStringLiteral("提前") + QString::number(days) + QStringLiteral("天");
}

}  // namespace app::alarm
