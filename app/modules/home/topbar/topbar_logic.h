#pragma once
// The pure rules of the home top bar: the date text, the timing of a scrolling
// announcement, the ticker's delays and which announcement links may be opened.

#include <QDate>
#include <QString>
#include <QUrl>
#include <optional>

namespace app::home {

// "2026年3月7日  星期六": month and day without leading zeros, two spaces before 星期.
QString todayText(const QDate& date);

// The timing of one marquee cycle for a text T wide in a box B wide (T > B): hold the
// start 2 s, scroll at 40 px/s until the text's end (plus the ink slack) is visible,
// hold 2 s, jump back.
struct MarqueeTiming {
  double inkSlack = 0;  // font size × 0.53
  double travel = 0;    // T − B + ink slack
  int scrollMs = 0;     // travel / 40 s, to the nearest ms (halves away from zero), at least 1
  int cycleMs = 0;      // scroll + 4000
  double headFrac = 0;  // 2000 / cycle (0 for a cycle of 0)
  double endFrac = 1;   // (scroll + 2000) / cycle (1 for a cycle of 0)

  // The text's shift to the left at animation value v (0 .. 1).
  double offsetAt(double v) const;
};

// `fontPx`: the style's font size; 0 or less counts as 15.
MarqueeTiming marqueeTiming(double textWidth, double boxWidth, double fontPx);

// How long the ticker shows an announcement: its seconds, 5 when not positive.
int tickerDelayMs(qint64 seconds);

// The address an announcement link opens, or none: only a well-formed http or https
// address with a host, or a mailto address, is ever opened; anything else (other
// schemes, no scheme, blank) leaves the announcement unclickable.
std::optional<QUrl> announcementLinkTarget(const QString& link);

}  // namespace app::home
