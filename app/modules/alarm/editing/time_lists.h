#pragma once
// The rules behind the time and lead-time lists of reminder editing: lead presets
// limited by the repeat period, the default time of a new pick, the half-hour rows
// and the custom time entry.

#include "app/modules/alarm/models/repeat_type.h"

#include <QString>
#include <QTime>

#include <optional>
#include <vector>

namespace app::alarm::editing {

// Leads offered for a repeat type, in minutes: all ten presets, or those strictly
// below the type's limit (daily 1440, weekly 10080, monthly 43200).
std::vector<int> advancePresetsFor(RepeatType type);
// A lead at or above the type's limit becomes the largest offered preset.
int clampAdvance(RepeatType type, int minutes);
// "HH:30" before the half hour, else the next full hour (23:45 gives "00:00").
QString nextHalfHour(const QTime& now);
QString nextHalfHour();

// A number of 0..99 as two digits ("07").
QString twoDigits(int v);

// The 48 rows of the half-hour list: "00:00", "00:30" … "23:30".
const std::vector<QString>& halfHourRows();
inline constexpr int kTimeRowHeight = 40;
// The row of a time text: hour × 2, + 1 from minute 30 on; unreadable parts count as 0.
int timeIndex(const QString& value);
// Both fields are whole numbers, hour 0..23 and minute 0..59.
bool customTimeValid(const QString& hour, const QString& minute);
// The custom time as "HH:MM", none while it is not valid.
std::optional<QString> customTimeText(const QString& hour, const QString& minute);
// The delayed correction of a custom field: the maximum for a number above it, else none.
std::optional<QString> clampTimeField(const QString& text, int max);

// A time text typed by hand ("7:5", "07:05") as "HH:MM"; none for anything that is
// not an hour 0..23 and a minute 0..59 ("25:70").
std::optional<QString> parseTimeText(const QString& text);

}  // namespace app::alarm::editing
