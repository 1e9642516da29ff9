/*
 * Computes the top bar's texts, delays and link targets from the arguments alone, with no stored
 * state. marqueeTiming fixes the lengths of one cycle, and offsetAt later turns a point of that
 * cycle into a shift.
 */
#include "app/modules/home/topbar/topbar_logic.h"

#include <algorithm>
#include <cmath>

namespace app::home {

QString todayText(const QDate& date) {
  static const char* const kWeekdays[] = {"一", "二", "三", "四", "五", "六", "日"};
  // An invalid date has weekday 0, which would index before the table.
  const int dow = std::clamp(date.dayOfWeek(), 1, 7);
  return QStringLiteral("%1年%2月%3日  星期").arg(date.year()).arg(date.month()).arg(date.day()) +
         QString::fromUtf8(kWeekdays[dow - 1]);
}

double MarqueeTiming::offsetAt(double v) const {
  const double span = endFrac - headFrac;
  // With no span to divide by, the shift jumps from none to full at endFrac.
  double p = span > 0 ? (v - headFrac) / span : (v >= endFrac ? 1.0 : 0.0);
  p = std::clamp(p, 0.0, 1.0);
  return travel * p;
}

MarqueeTiming marqueeTiming(double textWidth, double boxWidth, double fontPx) {
  MarqueeTiming t;
  t.inkSlack = (fontPx > 0 ? fontPx : 15.0) * 0.53;
  t.travel = textWidth - boxWidth + t.inkSlack;
  // Text 300 in a box of 200 at 15 px: travel 107.95, scroll 2699 ms, cycle 6699 ms.
  t.scrollMs = std::max(1, int(std::round(t.travel / 40.0 * 1000.0)));
  t.cycleMs = t.scrollMs + 4000;
  t.headFrac = t.cycleMs == 0 ? 0.0 : 2000.0 / t.cycleMs;
  t.endFrac = t.cycleMs == 0 ? 1.0 : (t.scrollMs + 2000.0) / t.cycleMs;
  return t;
}

int tickerDelayMs(qint64 seconds) {
  if (seconds <= 0) return 5000;
  // Capped at a day before multiplying, so 86400000 still fits an int.
  return int(std::min<qint64>(seconds, 24 * 3600) * 1000);
}

std::optional<QUrl> announcementLinkTarget(const QString& link) {
  const QString trimmed = link.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    if (url.host().isEmpty()) return std::nullopt;
    return url;
  }
  if (scheme == QLatin1String("mailto") && !url.path().isEmpty()) return url;
  return std::nullopt;
}

}  // namespace app::home
