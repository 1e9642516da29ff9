#pragma once
// Small text functions of the reminders module: shifting a time of day, the title
// shown for a task, new row ids, and the image references of a stored detail.

#include "app/core/database/tables.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace app::alarm {

// A new random UUID version 4 in lower case without braces.
QString newRowId();

// "HH:mm" shifted by `minutes` (may be negative), wrapping around midnight. A part
// that is missing or not a decimal integer counts as 0: "23:50" + 20 = "00:10",
// "00:05" - 10 = "23:55", "7:5" + 0 = "07:05", "" + 30 = "00:30".
QString addMinutesToHm(const QString& hm, int64_t minutes);

// How many days the same shift carries the time past midnight, its parts read as
// addMinutesToHm reads them: "23:55" + 10 = 1, "00:05" - 10 = -1, "08:00" + 10 = 0.
// An hour of 24 or more already counts as the next day ("25:00" + 0 = 1), as the
// fire-time calculation reads it.
int64_t hmDayShift(const QString& hm, int64_t minutes);

// The title shown for a task: the trimmed title; else the trimmed "displayName" of
// `execParams` (a JSON object); else the file name of `execPath` (after the last "\"
// or "/"); else "".
QString execTaskTitle(const db::Task& task);

// The "vorlenta_image" references of a stored rich-text document, one per image
// operation in document order (a reference used twice is listed twice). Empty for a
// text that is not a JSON array of objects.
QStringList imageRefsInDelta(const QString& storedText);

// The document with the i-th image operation's reference replaced by newRefs[i];
// entries that are empty keep their reference. The text comes back unchanged when
// nothing was replaced, else as compact JSON with the keys in their order.
QString replaceImageRefsInDelta(const QString& storedText, const QStringList& newRefs);

// The text inserts of a stored rich-text document, concatenated and lower-cased; the
// empty text for none, "", or anything that is not a JSON array of objects.
QString deltaPlainText(const std::optional<QString>& storedText);
// The same with line breaks replaced by blanks and trimmed (search snippets).
QString taskDeltaPlainText(const std::optional<QString>& storedText);

}  // namespace app::alarm
