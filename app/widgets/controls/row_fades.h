#pragma once
// Background colours of list rows that move to a new colour over 150 ms. A new target
// starts from the colour shown at that moment, so a quick hover in and out reverses
// smoothly. Times are milliseconds of any steady clock the caller uses.

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace app::widgets {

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

// A list view's row fades with their own steady clock and the frames that follow them:
// while some row is between two colours, the view's viewport is repainted every 16 ms.
class RowFadeFrames {
 public:
  // The frame timer is a child of `view`.
  explicit RowFadeFrames(QAbstractScrollArea* view);
  ~RowFadeFrames() { delete timer_; }
  RowFadeFrames(const RowFadeFrames&) = delete;
  RowFadeFrames& operator=(const RowFadeFrames&) = delete;

  // Points a row painter's `fades`, `fadeClockMs` and `frame` at these fades.
  template <class Paint>
  void attach(Paint& paint) {
    paint.fades = &fades_;
    paint.fadeClockMs = [this] { return clock_.elapsed(); };
    paint.frame = [this] {
      if (!timer_->isActive()) timer_->start();
    };
  }

 private:
  RowFades fades_;
  QElapsedTimer clock_;
  QPointer<QTimer> timer_;
};

}  // namespace app::widgets
