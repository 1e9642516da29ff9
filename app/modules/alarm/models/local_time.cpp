/*
 * Builds local date-times from calendar fields and from text. Text without a zone ends in the same
 * five-field makeLocalDateTime as the other callers, while text with a zone is converted by
 * QDateTime. The parser moves a single position through the text, each step reading one field or
 * separator, and rejects the text if something is left over. Every failure is answered with no
 * value.
 */
#include "app/modules/alarm/models/local_time.h"

#include <QTimeZone>

namespace app::alarm::rule_time {
namespace {

qint64 floorDiv(qint64 a, qint64 b) {
  // C++ division rounds towards zero, so -1 / 12 is 0; the correction makes it -1. With floorMod
  // giving 11, month 0 becomes December of the year before.
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

// Far beyond any real calendar field; keeps the arithmetic below from overflowing.
constexpr qint64 kFieldLimit = qint64(1) << 40;

bool inLimit(qint64 v) { return v > -kFieldLimit && v < kFieldLimit; }

// Reads exactly `count` digits at `pos`.
bool digits(const QString& s, qsizetype& pos, int count, int& out) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (int i = 0; i < count; ++i) {
    const QChar c = s.at(pos + i);
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    v = v * 10 + (c.unicode() - '0');
  }
  // Reached only when all digits matched, so a failed read leaves both the position and the output
  // untouched.
  pos += count;
  out = v;
  return true;
}

bool isDigitAt(const QString& s, qsizetype pos) {
  return pos < s.size() && s.at(pos) >= QLatin1Char('0') && s.at(pos) <= QLatin1Char('9');
}

}  // namespace

std::optional<QDateTime> makeLocalDateTime(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute) {
  if (!inLimit(year) || !inLimit(month) || !inLimit(day) || !inLimit(hour) || !inLimit(minute)) {
    return std::nullopt;
  }
  const qint64 totalMinutes = hour * 60 + minute;
  // 25:70 is 1570 minutes: one day is carried and 130 minutes, or 02:10, remain. Minus 30 minutes
  // borrows a day and leaves 23:30.
  const qint64 dayCarry = floorDiv(totalMinutes, 1440);
  const qint64 minuteOfDay = floorMod(totalMinutes, 1440);
  const qint64 m0 = month - 1;
  const qint64 y = year + floorDiv(m0, 12);
  const int m = static_cast<int>(floorMod(m0, 12)) + 1;
  if (y < 1 || y > 9999) return std::nullopt;
  const qint64 extraDays = day - 1 + dayCarry;
  // The years 1 to 9999 span about 3.65 million days, so this bound drops no date that could still
  // be in range.
  if (extraDays < -4000000 || extraDays > 4000000) return std::nullopt;
  const QDate date = QDate(static_cast<int>(y), m, 1).addDays(extraDays);
  if (!date.isValid() || date.year() < 1 || date.year() > 9999) return std::nullopt;
  const QTime time(static_cast<int>(minuteOfDay / 60), static_cast<int>(minuteOfDay % 60));
  QDateTime dt(date, time);
  if (dt.isValid()) return dt;
  // The wall time falls into a daylight-saving gap: read it with the offset in
  // force before the gap, which moves it forward by the gap's length (02:30 on a
  // spring-forward night at 02:00 is 03:30).
  const qint64 asUtc = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
  const int offsetBefore = QDateTime::fromMSecsSinceEpoch(asUtc - 6 * 3600 * 1000).offsetFromUtc();
  dt = QDateTime::fromMSecsSinceEpoch(asUtc - qint64(offsetBefore) * 1000);
  if (!dt.isValid()) return std::nullopt;
  return dt;
}

std::optional<QDateTime> makeLocalDateTime(const QDate& date, qint64 hour, qint64 minute) {
  if (!date.isValid()) return std::nullopt;
  return makeLocalDateTime(date.year(), date.month(), date.day(), hour, minute);
}

std::optional<QDateTime> parseLocalDateTime(const QString& text) {
  const QString& s = text;
  qsizetype pos = 0;
  int year = 0, month = 0, day = 0;
  if (!digits(s, pos, 4, year)) return std::nullopt;
  // The first dash decides for both: "2025-03-07" and "20250307" are read, "2025-0307" is not.
  const bool dashed = pos < s.size() && s.at(pos) == QLatin1Char('-');
  if (dashed) ++pos;
  if (!digits(s, pos, 2, month)) return std::nullopt;
  if (dashed) {
    if (pos >= s.size() || s.at(pos) != QLatin1Char('-')) return std::nullopt;
    ++pos;
  }
  if (!digits(s, pos, 2, day)) return std::nullopt;
  // Checked here because makeLocalDateTime would carry February 30 into March instead of refusing
  // it.
  const QDate date(year, month, day);
  if (!date.isValid()) return std::nullopt;

  int hour = 0, minute = 0, second = 0, msec = 0;
  bool hasZone = false;
  int zoneSeconds = 0;
  // A date alone skips this block and keeps all time fields at zero, which means midnight.
  if (pos < s.size()) {
    if (s.at(pos) != QLatin1Char(' ') && s.at(pos) != QLatin1Char('T')) return std::nullopt;
    ++pos;
    if (!digits(s, pos, 2, hour)) return std::nullopt;
    if (pos < s.size() && s.at(pos) == QLatin1Char(':')) ++pos;
    if (isDigitAt(s, pos)) {
      if (!digits(s, pos, 2, minute)) return std::nullopt;
      if (pos < s.size() && s.at(pos) == QLatin1Char(':')) ++pos;
      if (isDigitAt(s, pos)) {
        if (!digits(s, pos, 2, second)) return std::nullopt;
        if (pos < s.size() && (s.at(pos) == QLatin1Char('.') || s.at(pos) == QLatin1Char(','))) {
          ++pos;
          if (!isDigitAt(s, pos)) return std::nullopt;
          // The weights run 100, 10, 1 and then 0, so ".5" is 500 ms and digits after the third
          // are accepted but add nothing.
          int scale = 100;
          while (isDigitAt(s, pos)) {
            msec += (s.at(pos).unicode() - '0') * scale;
            scale /= 10;
            ++pos;
          }
        }
      }
    }
    if (pos < s.size() && s.at(pos) == QLatin1Char(' ')) ++pos;
    if (pos < s.size()) {
      const QChar z = s.at(pos);
      if (z == QLatin1Char('Z') || z == QLatin1Char('z')) {
        hasZone = true;
        ++pos;
      } else if (z == QLatin1Char('+') || z == QLatin1Char('-')) {
        ++pos;
        int zh = 0, zm = 0;
        if (!digits(s, pos, 2, zh)) return std::nullopt;
        if (pos < s.size() && s.at(pos) == QLatin1Char(':')) ++pos;
        if (isDigitAt(s, pos) && !digits(s, pos, 2, zm)) return std::nullopt;
        if (zh > 23 || zm > 59) return std::nullopt;
        hasZone = true;
        // "-05:30" gives -19800 seconds.
        zoneSeconds = (zh * 3600 + zm * 60) * (z == QLatin1Char('-') ? -1 : 1);
      }
    }
    if (pos != s.size()) return std::nullopt;
  }
  // Refuses an hour of 24 or a minute of 60, which would otherwise be carried further down.
  const QTime time(hour, minute, second, msec);
  if (!time.isValid()) return std::nullopt;
  if (hasZone) {
    const QDateTime zoned(date, time, QTimeZone(zoneSeconds));
    if (!zoned.isValid()) return std::nullopt;
    return zoned.toLocalTime();
  }
  auto local = makeLocalDateTime(year, month, day, hour, minute);
  if (!local) return std::nullopt;
  // The builder stops at minutes, so seconds and fraction are added to the finished moment.
  return local->addMSecs(second * 1000 + msec);
}

}  // namespace app::alarm::rule_time
