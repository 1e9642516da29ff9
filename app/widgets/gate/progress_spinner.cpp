/*
 * Draws an arc from a phase that a looping animation drives from 0 to 1 every 1400 ms, each step
 * storing the phase and asking for a repaint. The animation runs only between show and hide
 * events, so a hidden spinner causes no repaints.
 */
#include "app/widgets/gate/progress_spinner.h"

#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

#include "app/widgets/controls/theme_scope.h"

namespace app::widgets {

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
  setAccessibleName(QStringLiteral("progress"));
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setDuration(1400);
  animation_->setLoopCount(-1);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    phase_ = v.toReal();
    update();
  });
}

bool ProgressSpinner::isSpinning() const { return animation_->state() == QAbstractAnimation::Running; }

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& theme = themeOf(this);
  p.fillRect(rect(), theme.pageBackground);
  p.setRenderHint(QPainter::Antialiasing);
  // Half the stroke lies outside the path, so radius 16 plus 2 gives the full diameter of 36.
  const qreal r = (kDiameter - kStroke) / 2.0;
  const QPointF c(width() / 2.0, height() / 2.0);
  const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
  QPen pen(theme.scheme.primary, kStroke, Qt::SolidLine, Qt::FlatCap);
  p.setPen(pen);
  // The arc grows and shrinks between 30 and 270 degrees while it turns.
  const qreal sweep = 30 + 240 * (0.5 - 0.5 * std::cos(phase_ * 2 * M_PI));
  // Angles are in sixteenths of a degree, and a negative sweep runs clockwise. Phase 0 starts at
  // the top with 30 degrees, phase 0.5 has 270; phase 1 is two whole turns on, so the loop has no
  // jump.
  const qreal start = 90 - phase_ * 720;
  p.drawArc(box, static_cast<int>(start * 16), static_cast<int>(-sweep * 16));
}

void ProgressSpinner::showEvent(QShowEvent* event) {
  animation_->start();
  QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
  animation_->stop();
  QWidget::hideEvent(event);
}

}  // namespace app::widgets
