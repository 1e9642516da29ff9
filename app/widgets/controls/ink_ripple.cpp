/*
 * Runs two animations in turn and paints a circle from their values: grow_ moves spread_ from 0 to
 * 1, then fade_ moves strength_ from 1 to 0. press() starts the growth, and the fade starts at
 * whichever comes later, the end of the growth or letGo(), with held_ carrying the state between
 * the two. Given a button, the event filter turns its mouse events into these calls; without one,
 * the parent makes them.
 */
#include "app/widgets/controls/ink_ripple.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace app::widgets {

namespace {

constexpr int kGrowMs = 300;
constexpr int kFadeMs = 250;

}  // namespace

InkRipple::InkRipple(QAbstractButton* button, qreal radius, QColor color)
    : QWidget(button), button_(button), radius_(radius), color_(std::move(color)) {
  setUp();
  setGeometry(button->rect());
  button->installEventFilter(this);
  raise();
  show();
}

InkRipple::InkRipple(qreal radius, QColor color, QWidget* parent)
    : QWidget(parent), radius_(radius), color_(std::move(color)) {
  setUp();
  raise();
  show();
}

void InkRipple::setUp() {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  grow_.setStartValue(0.0);
  grow_.setEndValue(1.0);
  grow_.setDuration(kGrowMs);
  grow_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&grow_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    spread_ = v.toReal();
    update();
  });
  // The ink lets go once it has grown and the button is no longer held.
  connect(&grow_, &QVariantAnimation::finished, this, [this] {
    if (!held_) fade_.start();
  });
  fade_.setStartValue(1.0);
  fade_.setEndValue(0.0);
  fade_.setDuration(kFadeMs);
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    strength_ = v.toReal();
    update();
  });
  connect(&fade_, &QVariantAnimation::finished, this, [this] {
    active_ = false;
    strength_ = 0;
    update();
  });
}

void InkRipple::setColor(QColor color) {
  color_ = std::move(color);
  update();
}

// The farther side is taken on each axis, so the distance reaches the farthest corner: in a 100 ×
// 80 box pressed at (20, 20), dx is 80, dy is 60 and the radius 100.
qreal InkRipple::coverRadius(QPointF c, qreal w, qreal h) {
  const qreal dx = std::max(c.x(), w - c.x());
  const qreal dy = std::max(c.y(), h - c.y());
  return std::sqrt(dx * dx + dy * dy);
}

bool InkRipple::eventFilter(QObject* watched, QEvent* event) {
  if (!button_ || watched != button_) return false;
  switch (event->type()) {
    case QEvent::Resize:
      setGeometry(button_->rect());
      break;
    case QEvent::ChildAdded:
      raise();  // stays above content added later
      break;
    case QEvent::MouseButtonPress:
    // Qt delivers the second press of a quick pair as a double click, so both types must start the
    // ink.
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && button_->isEnabled())
        press(static_cast<QMouseEvent*>(event)->position());
      break;
    case QEvent::MouseButtonRelease:
    case QEvent::Leave:
    case QEvent::Hide:
      letGo();
      break;
    default:
      break;
  }
  // The filter only watches; the button still has to receive its events to click.
  return false;
}

void InkRipple::press(QPointF at) {
  // A fade stopped midway emits no finished(), so its handler cannot clear active_ under the new
  // press.
  fade_.stop();
  center_ = at;
  active_ = true;
  held_ = true;
  spread_ = 0;
  strength_ = 1;
  // start() does nothing on a running animation, so the stop lets a second press grow from zero.
  grow_.stop();
  grow_.start();
  raise();
  update();
}

void InkRipple::letGo() {
  // A Leave or Hide without a press, or after the release, ends here and cannot start a second
  // fade.
  if (!held_) return;
  held_ = false;
  // While the circle still grows, the finished handler of grow_ starts the fade instead, so a
  // short tap also fills the button.
  if (grow_.state() != QAbstractAnimation::Running) fade_.start();
}

void InkRipple::paintEvent(QPaintEvent*) {
  if (!active_ || strength_ <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  outline.addRoundedRect(QRectF(rect()), radius_, radius_);
  p.setClipPath(outline);
  QColor ink = color_;
  // Scales the colour's own alpha: 0.2 at half strength paints at 0.1.
  ink.setAlphaF(color_.alphaF() * strength_);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  const qreal r = coverRadius(center_, width(), height()) * spread_;
  p.drawEllipse(center_, r, r);
}

}  // namespace app::widgets
