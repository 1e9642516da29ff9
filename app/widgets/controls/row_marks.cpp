/*
 * Draws each mark at a fixed pixel size around the centre of its box, and saves and restores the
 * painter so the delegate's pen and brush survive.
 */
#include "app/widgets/controls/row_marks.h"

#include <QPainter>
#include <QPainterPath>

namespace app::widgets {

void paintRowDots(QPainter& p, const QRect& box, const QColor& c) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  // QRectF gives the exact middle: 8 for a 16 px box at 0, where the integer QRect::center() gives
  // 7.
  const QPointF mid = QRectF(box).center();
  for (int i = -1; i <= 1; ++i) p.drawEllipse(mid + QPointF(i * 5, 0), 1.5, 1.5);
  p.restore();
}

void paintRowChevron(QPainter& p, const QRect& box, bool right, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const QPointF m = QRectF(box).center();
  QPainterPath path;
  if (right) {
    path.moveTo(m + QPointF(-2, -4));
    path.lineTo(m + QPointF(2, 0));
    path.lineTo(m + QPointF(-2, 4));
  } else {
    // The same shape turned: 8 wide and 4 high, against 4 wide and 8 high when pointing right.
    path.moveTo(m + QPointF(-4, -2));
    path.lineTo(m + QPointF(0, 2));
    path.lineTo(m + QPointF(4, -2));
  }
  p.drawPath(path);
  p.restore();
}

void paintRowPlus(QPainter& p, const QRect& box, const QColor& c) {
  p.save();
  p.setPen(QPen(c, 1.5));
  const QPointF m = QRectF(box).center();
  p.drawLine(m + QPointF(-5, 0), m + QPointF(5, 0));
  p.drawLine(m + QPointF(0, -5), m + QPointF(0, 5));
  p.restore();
}

}  // namespace app::widgets
