/*
 * Finds the first moment at or after now at which a repeat rule fires, and takes the lead off it.
 * calculate calls nextBaseFire, which reads the time text and then searches by type: calendar
 * types try days or years in order and take the first candidate not before now, while interval
 * rules jump close to now by arithmetic in nextRegular or nextIrregular. Times of day go through
 * makeLocalDateTime, and comparisons use epoch milliseconds. The lead plays no part in the search,
 * so the final moment may lie before now. No value means that no fire was found.
 */
#include "app/modules/alarm/models/next_fire_calculator.h"

#include "app/core/lunar/lunar_calendar.h"
#include "app/modules/alarm/models/local_time.h"

#include <algorithm>
#include <cmath>

namespace app::alarm {
namespace {

using rule_time::makeLocalDateTime;

struct TimeOfDay {
  qint64 hour = 0;
  qint64 minute = 0;
};

qint64 pieceValue(QStringView piece) {
  bool ok = false;
  const qint64 v = piece.trimmed().toLongLong(&ok);
  return ok ? v : 0;
}

// "HH:mm"; a missing or non-numeric piece is 0, a text without a colon is the
// hour alone. No range check: 25:70 carries over to 02:10 of the next day.
TimeOfDay parseTime(const QString& text) {
  const QStringView s(text);
  const qsizetype colon = s.indexOf(QLatin1Char(':'));
  if (colon < 0) return {pieceValue(s), 0};
  QStringView minute = s.mid(colon + 1);
  const qsizetype next = minute.indexOf(QLatin1Char(':'));
  // Drops anything after a second colon, so "08:30:45" reads as 08:30; left in, "30:45" would not
  // be a number and the minute would be 0.
  if (next >= 0) minute = minute.left(next);
  return {pieceValue(s.left(colon)), pieceValue(minute)};
}

std::optional<QDateTime> at(const QDate& date, const TimeOfDay& t) { return makeLocalDateTime(date, t.hour, t.minute); }

// A moment equal to now still counts, and a candidate that could not be built is simply refused.
bool notBefore(const std::optional<QDateTime>& c, qint64 nowMs) { return c && c->toMSecsSinceEpoch() >= nowMs; }

int daysInMonth(const QDate& d) { return d.daysInMonth(); }

// Far beyond any real amount; keeps step arithmetic inside 64 bits.
constexpr qint64 kAmountLimit = 1000000;

// An amount of a configuration map as a whole number, or 0.
qint64 amount(const RuleMap& map, const char* key) {
  if (!map.is_object()) return 0;
  auto it = map.find(key);
  if (it == map.end()) return 0;
  qint64 v = 0;
  if (it->is_number_integer()) {
    // Capped while still unsigned, because a value above the signed range could turn negative in
    // the cast.
    v = it->is_number_unsigned() ? static_cast<qint64>(std::min<uint64_t>(it->get<uint64_t>(), kAmountLimit))
                                 : it->get<int64_t>();
  } else if (it->is_number_float()) {
    const double d = it->get<double>();
    if (!std::isfinite(d)) return 0;
    // The fraction is cut off, so 2.9 counts as 2. The clamp comes before the cast because
    // converting a double outside the integer range is undefined.
    v = static_cast<qint64>(std::clamp(std::trunc(d), -1e9, 1e9));
  }
  return std::clamp<qint64>(v, -kAmountLimit, kAmountLimit);
}

// Length in days of an {"value", "unit"} pair: the value when it is a number
// greater than 0 (else 0) times 365 for "year", 30 for "month", 7 for "week" and 1
// for any other unit.
qint64 pairDays(const RuleMap& pair) {
  qint64 value = 0;
  if (pair.is_object()) {
    auto it = pair.find("value");
    if (it != pair.end() && it->is_number() && it->get<double>() > 0) value = amount(pair, "value");
  }
  std::string unit = "day";
  if (pair.is_object()) {
    auto u = pair.find("unit");
    if (u != pair.end() && u->is_string()) unit = u->get<std::string>();
  }
  // A value of 2 with "week" gives 14 days. Months and years have fixed lengths here, whatever the
  // calendar says.
  const qint64 per = unit == "year" ? 365 : unit == "month" ? 30 : unit == "week" ? 7 : 1;
  return value * per;
}

// A value that is not an object counts as empty too, so nextIrregular falls back to its defaults
// for it.
bool isEmptyMap(const std::optional<RuleMap>& m) { return !m || !m->is_object() || m->empty(); }

bool matchesMonthly(const RepeatRule& rule, const QDate& d) {
  const QString mode = rule.monthMode.value_or(QStringLiteral("date"));
  if (mode == QLatin1String("weekday")) {
    if (!rule.weekday || d.dayOfWeek() != *rule.weekday) return false;
    // The last such weekday is the one with no other a week later in the month: in a month of 31
    // days that is day 25 or later. This wins over a week number.
    if (rule.lastWeek) return d.day() + 7 > daysInMonth(d);
    // Days 1 to 7 are week 1, days 8 to 14 week 2, and so on, so this counts occurrences of the
    // weekday, not calendar weeks.
    return (d.day() - 1) / 7 + 1 == rule.week.value_or(1);
  }
  if (mode == QLatin1String("lastDays")) {
    const int n = rule.monthDays && !rule.monthDays->empty() ? rule.monthDays->front() : 1;
    // Counts back from the end of the month: 1 is the last day, and 3 in a month of 30 days is the
    // 28th. It is one single day, not the whole stretch.
    return d.day() == daysInMonth(d) - n + 1;
  }
  if (!rule.monthDays || rule.monthDays->empty()) return false;
  // For a lunar rule the listed numbers are days of the lunar month, so the solar day is replaced
  // before the lookup. A number the month does not have matches nothing, and that month is passed
  // over.
  int day = d.day();
  if (rule.isLunar()) {
    const auto lunar = LunarCalendar::toLunar(d);
    if (!lunar) return false;
    day = lunar->day;
  }
  return std::find(rule.monthDays->begin(), rule.monthDays->end(), day) != rule.monthDays->end();
}

std::optional<QDateTime> nextRegular(const RepeatRule& rule, const QDateTime& base, const TimeOfDay& t,
                                     qint64 nowMs) {
  const RuleMap parts = rule.parts.value_or(RuleMap::object());
  // One month and two days make 32 days. Days and seconds are kept apart because they are stepped
  // differently below.
  const qint64 days = amount(parts, "year") * 365 + amount(parts, "month") * 30 + amount(parts, "week") * 7 +
                      amount(parts, "day");
  const qint64 seconds = amount(parts, "hour") * 3600 + amount(parts, "minute") * 60;
  const qint64 step = days * 86400 + seconds;
  if (step == 0) return std::nullopt;

  QDate firstDate = base.date();
  std::optional<QDateTime> first = at(firstDate, t);
  if (!first) return std::nullopt;
  // The time of day has already passed on the base day: a base of 10:00 with the time 08:30 first
  // fires at 08:30 on the next day.
  if (first->toMSecsSinceEpoch() < base.toMSecsSinceEpoch()) {
    firstDate = firstDate.addDays(1);
    first = at(firstDate, t);
    if (!first) return std::nullopt;
  }
  const qint64 firstMs = first->toMSecsSinceEpoch();
  if (firstMs >= nowMs) return first;
  // A negative step leads only to earlier moments, so nothing beyond the first occurrence can
  // qualify.
  if (step < 0) return std::nullopt;

  if (seconds == 0) {
    // Whole days: step over calendar days, so the time of day stays put across a
    // daylight-saving change. Estimate the step count from elapsed time, then
    // correct it (a change shifts elapsed time by an hour at most).
    auto occurrence = [&](qint64 k) -> std::optional<QDateTime> {
      const qint64 offset = k * days;
      if (offset > 4000000) return std::nullopt;
      return at(firstDate.addDays(offset), t);
    };
    // Rounds up: with a step of 3 days and now 7 days after the first occurrence, k is 3 and the
    // fire falls on day 9. Days is above zero here because the step is positive and has no
    // seconds.
    qint64 k = std::max<qint64>(1, (nowMs - firstMs + days * 86400000 - 1) / (days * 86400000));
    while (k > 1 && notBefore(occurrence(k - 1), nowMs)) --k;
    for (int guard = 0; guard < 4; ++guard) {
      auto c = occurrence(k);
      if (!c) return std::nullopt;
      if (c->toMSecsSinceEpoch() >= nowMs) return c;
      ++k;
    }
    return std::nullopt;
  }
  // Steps with hours or minutes count elapsed time, so the wall time may shift across a
  // daylight-saving change. From 08:00 in steps of 90 minutes, now at 10:00 gives k = 2 and 11:00.
  const qint64 stepMs = step * 1000;
  const qint64 k = (nowMs - firstMs + stepMs - 1) / stepMs;
  return QDateTime::fromMSecsSinceEpoch(firstMs + k * stepMs);
}

std::optional<QDateTime> nextIrregular(const RepeatRule& rule, const QDateTime& base, const TimeOfDay& t,
                                       qint64 nowMs) {
  // With both defaults a cycle lasts 7 days and its first 3 fire: day offsets 0, 1, 2, then 7, 8,
  // 9.
  RuleMap interval = isEmptyMap(rule.interval) ? RuleMap{{"value", 7}, {"unit", "day"}} : *rule.interval;
  const qint64 step = pairDays(interval);
  qint64 run = isEmptyMap(rule.duration) ? 3 : pairDays(*rule.duration);
  // A duration of zero days still fires on the first day of each cycle.
  if (run < 1) run = 1;
  if (step <= 0) return std::nullopt;

  const QDate baseDate = base.date();
  auto candidate = [&](qint64 x) -> std::optional<QDateTime> {
    if (x > 4000000) return std::nullopt;
    return at(baseDate.addDays(x), t);
  };
  // The first day offset whose candidate is not before now, ignoring the runs.
  const auto c0 = candidate(0);
  if (!c0) return std::nullopt;
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  // The time may carry into another day, as 25:00 does, so the distance from the base to its own
  // candidate is taken off. Starting one day early lets the loop find the exact offset, and the
  // bound of 0 keeps it from going before the base.
  qint64 x = std::max<qint64>(0, baseDate.daysTo(today) - baseDate.daysTo(c0->date()) - 1);
  for (int guard = 0;; ++guard) {
    auto c = candidate(x);
    if (!c || guard > 8) return std::nullopt;
    if (c->toMSecsSinceEpoch() >= nowMs) break;
    ++x;
  }
  // Then the first such offset that lies inside a run.
  const qint64 r = x % step;
  // With a cycle of 7 and a run of 3, offset 11 is day 4 of its cycle, so it moves on by 3 to
  // offset 14. Moving only forwards keeps the candidate at or after now. A run as long as the
  // cycle fires daily.
  if (r >= run) x += step - r;
  return candidate(x);
}

}  // namespace

std::optional<QDateTime> NextFireCalculator::nextBaseFire(const QDateTime& anchor, const QDateTime& now,
                                                          const RepeatRule& rule, const QString& time,
                                                          RepeatType type) {
  if (!now.isValid()) return std::nullopt;
  const qint64 nowMs = now.toMSecsSinceEpoch();
  const QDate today = now.toLocalTime().date();
  const TimeOfDay t = parseTime(time);

  switch (type) {
    case RepeatType::once: {
      if (!rule.date || !rule.date->isValid()) return std::nullopt;
      // Only the local calendar day of the date is used; its own clock time gives way to the time
      // text.
      auto c = at(rule.date->toLocalTime().date(), t);
      return notBefore(c, nowMs) ? c : std::nullopt;
    }
    case RepeatType::daily: {
      auto c = at(today, t);
      if (!c) return std::nullopt;
      if (c->toMSecsSinceEpoch() < nowMs) c = at(today.addDays(1), t);
      return c;
    }
    case RepeatType::weekly: {
      if (rule.weekdays.empty()) return std::nullopt;
      // Today is tried first; if its time has passed, the search goes on with the next chosen
      // weekday.
      for (int i = 0; i < kWeeklyDays; ++i) {
        const QDate d = today.addDays(i);
        if (!rule.weekdays.count(d.dayOfWeek())) continue;
        auto c = at(d, t);
        if (notBefore(c, nowMs)) return c;
      }
      return std::nullopt;
    }
    case RepeatType::monthly: {
      for (int i = 0; i < kMonthlyDays; ++i) {
        const QDate d = today.addDays(i);
        if (!matchesMonthly(rule, d)) continue;
        auto c = at(d, t);
        if (notBefore(c, nowMs)) return c;
      }
      return std::nullopt;
    }
    case RepeatType::yearly: {
      if (!rule.month || !rule.day) return std::nullopt;
      if (rule.isLunar()) {
        const auto lunarToday = LunarCalendar::toLunar(today);
        if (!lunarToday) return std::nullopt;
        // Starts from today's lunar year, which before the lunar new year is still the previous
        // one. A year in which the conversion gives no solar date is skipped.
        for (int k = 0; k < kYearlyLunarYears; ++k) {
          const auto solar = LunarCalendar::toSolar(lunarToday->year + k, *rule.month, *rule.day);
          if (!solar) continue;
          auto c = at(*solar, t);
          if (notBefore(c, nowMs)) return c;
        }
        return std::nullopt;
      }
      for (int y = today.year(); y < today.year() + kYearlySolarYears; ++y) {
        // Without this test the day would carry over and fire on March 1 in common years.
        if (*rule.month == 2 && *rule.day == 29 && !QDate::isLeapYear(y)) continue;
        auto c = makeLocalDateTime(y, *rule.month, *rule.day, t.hour, t.minute);
        if (notBefore(c, nowMs)) return c;
      }
      return std::nullopt;
    }
    case RepeatType::interval: {
      QDateTime base = anchor;
      TimeOfDay tt = t;
      // A start in the rule replaces both the anchor and the time text, so the interval runs from
      // the start's own hour and minute.
      if (rule.startAt && rule.startAt->isValid()) {
        base = rule.startAt->toLocalTime();
        tt = {base.time().hour(), base.time().minute()};
      }
      if (!base.isValid()) return std::nullopt;
      base = base.toLocalTime();
      // A missing or unknown mode is treated as regular.
      const bool irregular = rule.intervalMode == QStringLiteral("irregular");
      auto r = irregular ? nextIrregular(rule, base, tt, nowMs) : nextRegular(rule, base, tt, nowMs);
      // A fire exactly at the end still counts. As this is the earliest one from now on, passing
      // the end means the rule is over.
      if (r && rule.endAt && rule.endAt->isValid() && r->toMSecsSinceEpoch() > rule.endAt->toMSecsSinceEpoch()) {
        return std::nullopt;
      }
      return r;
    }
  }
  return std::nullopt;
}

std::optional<qint64> NextFireCalculator::calculate(qint64 leadMinutes, const QDateTime& anchor,
                                                    const QDateTime& now, const RepeatRule& rule,
                                                    const QString& time, RepeatType type) {
  const auto base = nextBaseFire(anchor, now, rule, time, type);
  if (!base) return std::nullopt;
  // Keeps lead * 60 within 64 bits even for an absurd stored lead.
  const qint64 lead = std::clamp<qint64>(leadMinutes, -(qint64(1) << 40), qint64(1) << 40);
  // The result is in epoch seconds: a fire at 08:30 with a lead of 10 gives 08:20.
  return base->toMSecsSinceEpoch() / 1000 - lead * 60;
}

std::optional<qint64> NextFireCalculator::calculate(qint64 leadMinutes, const QDateTime& anchor,
                                                    const vorlenta::Clock& clock, const RepeatRule& rule,
                                                    const QString& time, RepeatType type) {
  return calculate(leadMinutes, anchor, clock.nowLocal(), rule, time, type);
}

}  // namespace app::alarm
