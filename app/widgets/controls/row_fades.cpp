/*
 * Computes each row's colour from the clock when it is asked for; nothing is stored per frame. The
 * timer only requests repaints, and the painting reads the colours.
 */
#include "app/widgets/controls/row_fades.h"

#include <algorithm>

namespace app::widgets {

QColor RowFades::mix(const Fade& f, qint64 nowMs) {
  const double t = std::clamp(double(nowMs - f.start) / double(kDurationMs), 0.0, 1.0);
  if (t >= 1.0) return f.to;
  // A side without any background takes the other side's hue, so only the alpha moves.
  const QColor a = f.from.alpha() == 0 ? QColor(f.to.red(), f.to.green(), f.to.blue(), 0) : f.from;
  // When both sides are transparent, a already carries the target's hue, so the result stays fully
  // transparent.
  const QColor b = f.to.alpha() == 0 ? QColor(a.red(), a.green(), a.blue(), 0) : f.to;
  auto lerp = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
  return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                lerp(a.alpha(), b.alpha()));
}

// An unchanged target keeps its start time, so repeated paints move the fade on instead of
// restarting it.
QColor RowFades::colorAt(const QString& id, const QColor& target, qint64 nowMs) {
  auto it = fades_.find(id);
  if (it == fades_.end()) {
    it = fades_.insert(id, Fade{QColor(0, 0, 0, 0), target, nowMs});
  } else if (it->to != target) {
    *it = Fade{mix(*it, nowMs), target, nowMs};
  }
  return mix(*it, nowMs);
}

bool RowFades::animating(qint64 nowMs) const {
  for (const Fade& f : fades_) {
    if (nowMs - f.start < kDurationMs && f.from != f.to) return true;
  }
  return false;
}

RowFadeFrames::RowFadeFrames(QAbstractScrollArea* view) : timer_(new QTimer(view)) {
  clock_.start();
  timer_->setInterval(16);
  QObject::connect(timer_, &QTimer::timeout, view, [this, view] {
    // Repainting comes before the check, so the tick that finds every fade over still shows the
    // final colours.
    view->viewport()->update();
    if (!fades_.animating(clock_.elapsed())) timer_->stop();
  });
}

}  // namespace app::widgets
