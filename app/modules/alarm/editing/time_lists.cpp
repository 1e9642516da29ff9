/*
 * Computes the lead times and clock times that the reminder lists offer, and turns typed text back
 * into checked values. The lead functions share one table and one limit per repeat type, so a lead
 * that is clamped becomes a value the list also offers. Both ways of typing a time end in
 * customTimeText, which reads each part with wholeNumber and holds the hour and minute ranges.
 */
#include "app/modules/alarm/editing/time_lists.h"

#include <QDateTime>
#include <QStringList>

namespace app::alarm::editing {
namespace {

// Keep these ascending and starting with 0: clampAdvance takes the last preset below the limit as
// the largest, and 0 keeps that list from being empty.
constexpr int kPresets[] = {0, 5, 15, 30, 60, 1440, 2880, 4320, 10080, 43200};

std::optional<int> limitOf(RepeatType type) {
  switch (type) {
    case RepeatType::daily:
      return 1440;
    case RepeatType::weekly:
      return 10080;
    case RepeatType::monthly:
      return 43200;
    default:
      return std::nullopt;
  }
}

// Accepts digits only, so "+5" or "-1" gives none although toInt would read it; a number too large
// for int gives none as well.
std::optional<int> wholeNumber(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  for (QChar c : t) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  bool ok = false;
  const int v = t.toInt(&ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

std::vector<int> advancePresetsFor(RepeatType type) {
  const auto limit = limitOf(type);
  std::vector<int> out;
  for (int p : kPresets) {
    if (!limit || p < *limit) out.push_back(p);
  }
  return out;
}

int clampAdvance(RepeatType type, int minutes) {
  const auto limit = limitOf(type);
  if (!limit || minutes < *limit) return minutes;
  // A daily lead of 2000 is not below 1440 and becomes 60, the last daily preset.
  return advancePresetsFor(type).back();
}

QString nextHalfHour(const QTime& now) {
  if (now.minute() < 30) return twoDigits(now.hour()) + QStringLiteral(":30");
  return twoDigits((now.hour() + 1) % 24) + QStringLiteral(":00");
}

QString nextHalfHour() { return nextHalfHour(QTime::currentTime()); }

const std::vector<QString>& halfHourRows() {
  static const std::vector<QString> rows = [] {
    std::vector<QString> r;
    for (int i = 0; i < 48; ++i) r.push_back(twoDigits(i / 2) + (i % 2 ? QStringLiteral(":30") : QStringLiteral(":00")));
    return r;
  }();
  return rows;
}

int timeIndex(const QString& value) {
  const QStringList parts = value.split(QLatin1Char(':'));
  bool ok = false;
  int hour = parts.value(0).trimmed().toInt(&ok);
  if (!ok) hour = 0;
  // "7:45" gives 7 × 2 = 14, then 15 for the second half of the hour.
  int index = hour * 2;
  if (parts.size() > 1) {
    const int minute = parts[1].trimmed().toInt(&ok);
    if (ok && minute >= 30) index += 1;
  }
  return index;
}

bool customTimeValid(const QString& hour, const QString& minute) { return customTimeText(hour, minute).has_value(); }

std::optional<QString> customTimeText(const QString& hour, const QString& minute) {
  const auto h = wholeNumber(hour);
  const auto m = wholeNumber(minute);
  if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
  return twoDigits(*h) + QLatin1Char(':') + twoDigits(*m);
}

// With a maximum of 23, "30" gives "23", while "12", an empty field and "ab" give none.
std::optional<QString> clampTimeField(const QString& text, int max) {
  const auto v = wholeNumber(text);
  if (!v || *v <= max) return std::nullopt;
  return QString::number(max);
}

std::optional<QString> parseTimeText(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() != 2) return std::nullopt;
  return customTimeText(parts[0], parts[1]);
}

}  // namespace app::alarm::editing
