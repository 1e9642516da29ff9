#pragma once
// Local date-time helpers of the repeat rules: building a moment from calendar
// fields with carry-over, and the lenient ISO-8601 reader of the configuration.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace app::alarm::rule_time {

// The local moment of year, month, day, hour and minute (seconds zero). Fields
// that overflow carry into the next larger unit, as calendar arithmetic does:
// April 31 is May 1, hour 24 is 00:00 of the next day, month 13 is January of the
// next year, and negative values borrow. A wall time inside a daylight-saving gap
// moves forward by the gap (02:30 on a night that jumps from 02:00 to 03:00 is
// 03:30). None when the result leaves the years 1 .. 9999.
std::optional<QDateTime> makeLocalDateTime(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute);

// The same from a date plus hours and minutes (with carry).
std::optional<QDateTime> makeLocalDateTime(const QDate& date, qint64 hour, qint64 minute);

// Reads "yyyy-MM-dd", "yyyy-MM-dd HH:mm" and the longer ISO forms: "T" or a blank
// between date and time, optional seconds and fraction, and an optional zone ("Z",
// "+08:00", "+0800", "+08"). Without a zone the moment is local time; with one it
// is converted to local time. A date that does not exist (2025-02-30) or text in
// any other form gives none.
std::optional<QDateTime> parseLocalDateTime(const QString& text);

}  // namespace app::alarm::rule_time
