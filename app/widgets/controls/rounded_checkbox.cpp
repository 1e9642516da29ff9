/*
 * Draws the box through one static painter that scales with the side, so other painting code can
 * draw the same mark without a widget; the widget holds only the state and calls it.
 */
#include "app/widgets/controls/rounded_checkbox.h"

#include <QPainter>
#include <QPainterPath>

namespace app::widgets {

void RoundedCheckboxPainter::paint(QPainter& painter, QPointF topLeft, qreal w, bool checked, const QColor& color) {
  // The outline is inset by an eighth of the side: at 16 it runs from 2 to 14, with a corner
  // radius of 2.4.
  const qreal a = w / 8;
  painter.save();
  painter.translate(topLeft);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(color, 1.0));
  const qreal r = 0.15 * w;
  painter.drawRoundedRect(QRectF(QPointF(a, a), QPointF(w - a, w - a)), r, r);
  if (checked) {
    // The tick is placed in fractions of the inner square: at side 16, d is 12 and the tick starts
    // at (4.88, 8.6).
    const qreal d = w - 2 * a;
    QPainterPath tick;
    tick.moveTo(a + 0.24 * d, a + 0.55 * d);
    tick.lineTo(a + 0.45 * d, a + 0.72 * d);
    tick.lineTo(a + 0.78 * d, a + 0.30 * d);
    painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
  }
  painter.restore();
}

RoundedCheckbox::RoundedCheckbox(bool checked, QColor color, int side, QWidget* parent)
    : QWidget(parent), checked_(checked), color_(std::move(color)), side_(side) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(side_, side_);
}

void RoundedCheckbox::setChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  update();
}

void RoundedCheckbox::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void RoundedCheckbox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  RoundedCheckboxPainter::paint(p, QPointF(0, 0), side_, checked_, color_);
}

}  // namespace app::widgets
