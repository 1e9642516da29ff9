#pragma once
// The motion of one phrase card, free of widgets: while the pointer is over it the card
// rises by 1 px (160 ms, ease-out) and its frame goes to elevation 8 (200 ms); a change
// of its copied frame blends over 200 ms. Each value runs from where it stands toward
// its new target, so a quick in-and-out turns back smoothly. Times are milliseconds on
// any steady clock.

#include <QtGlobal>

namespace app::phrase::page {

inline constexpr int kCardLiftMs = 160;
inline constexpr int kCardFrameMs = 200;
inline constexpr qreal kCardLift = 1;
inline constexpr qreal kCardHoverElevation = 8;

// One animated value between 0 and 1.
class CardTween {
 public:
  enum class Curve { linear, easeOut };
  CardTween(int durationMs, Curve curve) : durationMs_(durationMs), curve_(curve) {}

  // Heads for `target` from the value at `nowMs`.
  void setTarget(qreal target, qint64 nowMs);
  qreal target() const { return to_; }
  qreal valueAt(qint64 nowMs) const;
  bool settledAt(qint64 nowMs) const;

 private:
  int durationMs_;
  Curve curve_;
  qreal from_ = 0;
  qreal to_ = 0;
  qint64 startMs_ = 0;
};

// The ease-out curve of the lift (a cubic Bézier through (0.58, 1)), for t in 0..1.
qreal cardEaseOut(qreal t);

class CardMotion {
 public:
  // A card that starts at rest in the given state (no motion).
  CardMotion(bool hovered = false, bool copied = false);

  void setHovered(bool hovered, qint64 nowMs);
  void setCopied(bool copied, qint64 nowMs);
  bool hovered() const { return lift_.target() > 0; }
  bool copied() const { return copied_.target() > 0; }

  // How far the card is raised (0..1 px), its elevation (0..8) and how far its frame
  // has turned into the copied one (0..1).
  qreal liftAt(qint64 nowMs) const { return kCardLift * lift_.valueAt(nowMs); }
  qreal elevationAt(qint64 nowMs) const { return kCardHoverElevation * elevation_.valueAt(nowMs); }
  qreal copiedAt(qint64 nowMs) const { return copied_.valueAt(nowMs); }
  // Nothing moves any more.
  bool settledAt(qint64 nowMs) const;

 private:
  CardTween lift_{kCardLiftMs, CardTween::Curve::easeOut};
  CardTween elevation_{kCardFrameMs, CardTween::Curve::linear};
  CardTween copied_{kCardFrameMs, CardTween::Curve::linear};
};

}  // namespace app::phrase::page
