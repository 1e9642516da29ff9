/*
 * Computes a card's animated values from the times passed in, without a timer of its own.
 * CardMotion passes hover and copied changes to three CardTween values, which derive their
 * position from start, target and elapsed time. The times must come from one clock that does not
 * run backwards.
 */
#include "app/modules/phrase/page/phrase_card_motion.h"

#include <algorithm>
#include <cmath>

namespace app::phrase::page {

qreal cardEaseOut(qreal t) {
  t = std::clamp<qreal>(t, 0, 1);
  if (t <= 0 || t >= 1) return t;
  // The curve through (0, 0), (0, 0), (0.58, 1), (1, 1): find the parameter u whose x is
  // t by bisection (x grows with u), then answer its y.
  auto x = [](qreal u) { return 3 * (1 - u) * u * u * 0.58 + u * u * u; };
  auto y = [](qreal u) { return 3 * (1 - u) * u * u + u * u * u; };
  qreal lo = 0, hi = 1;
  for (int i = 0; i < 40; ++i) {
    const qreal mid = (lo + hi) / 2;
    if (x(mid) < t) lo = mid;
    else hi = mid;
  }
  return y((lo + hi) / 2);
}

// Repeating the current target does not restart the run. from_ is read before the other fields
// change, as valueAt depends on them: a linear 200 ms run reversed after 100 ms starts back from
// 0.5 and takes another 200 ms.
void CardTween::setTarget(qreal target, qint64 nowMs) {
  if (target == to_) return;
  from_ = valueAt(nowMs);
  to_ = target;
  startMs_ = nowMs;
}

qreal CardTween::valueAt(qint64 nowMs) const {
  if (durationMs_ <= 0 || nowMs - startMs_ >= durationMs_) return to_;
  const qreal t = std::max<qreal>(0, qreal(nowMs - startMs_) / durationMs_);
  const qreal eased = curve_ == Curve::easeOut ? cardEaseOut(t) : t;
  return from_ + (to_ - from_) * eased;
}

bool CardTween::settledAt(qint64 nowMs) const { return nowMs - startMs_ >= durationMs_; }

CardMotion::CardMotion(bool hovered, bool copied) {
  // Targets set at the beginning of time: already reached.
  const qint64 past = -1'000'000;
  lift_.setTarget(hovered ? 1 : 0, past);
  elevation_.setTarget(hovered ? 1 : 0, past);
  copied_.setTarget(copied ? 1 : 0, past);
}

void CardMotion::setHovered(bool hovered, qint64 nowMs) {
  lift_.setTarget(hovered ? 1 : 0, nowMs);
  elevation_.setTarget(hovered ? 1 : 0, nowMs);
}

void CardMotion::setCopied(bool copied, qint64 nowMs) { copied_.setTarget(copied ? 1 : 0, nowMs); }

bool CardMotion::settledAt(qint64 nowMs) const {
  return lift_.settledAt(nowMs) && elevation_.settledAt(nowMs) && copied_.settledAt(nowMs);
}

}  // namespace app::phrase::page
