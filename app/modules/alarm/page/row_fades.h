#pragma once
// Background colours of list rows that move to a new colour over 150 ms. A new target
// starts from the colour shown at that moment, so a quick hover in and out reverses
// smoothly. Times are milliseconds of any steady clock the caller uses.

#include <QColor>
#include <QHash>
#include <QString>

namespace app::alarm {

class RowFades {
 public:
  static constexpr qint64 kDurationMs = 150;

  // The colour of row `id` at `nowMs` on its way to `target` (a row seen for the first
  // time starts from no background).
  QColor colorAt(const QString& id, const QColor& target, qint64 nowMs);
  // Whether some row is still between two colours.
  bool animating(qint64 nowMs) const;

 private:
  struct Fade {
    QColor from;
    QColor to;
    qint64 start = 0;
  };
  static QColor mix(const Fade& f, qint64 nowMs);
  QHash<QString, Fade> fades_;
};

}  // namespace app::alarm
