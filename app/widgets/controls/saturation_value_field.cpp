/*
 * Layers two gradients to show every saturation and value of one hue, then marks the chosen
 * colour.
 */
#include "app/widgets/controls/saturation_value_field.h"

#include <QLinearGradient>
#include <QPainter>

namespace app::widgets {

void paintSaturationValueField(QPainter& painter, const QRectF& area, const QColor& hueColor, double s, double v,
                               bool outlined) {
  painter.save();
  QLinearGradient across(area.topLeft(), area.topRight());
  across.setColorAt(0, Qt::white);
  across.setColorAt(1, hueColor);
  painter.fillRect(area, across);
  // Laid over the first gradient, so the order matters: black must darken the hue already painted.
  QLinearGradient down(area.topLeft(), area.bottomLeft());
  down.setColorAt(0, QColor(0, 0, 0, 0));
  down.setColorAt(1, Qt::black);
  painter.fillRect(area, down);
  painter.setRenderHint(QPainter::Antialiasing);
  // Value grows upwards while y grows downwards: in a 200 × 100 area at the origin, s 0.25 and v
  // 0.75 give (50, 25).
  const QPointF at(area.left() + s * area.width(), area.top() + (1 - v) * area.height());
  painter.setPen(QPen(Qt::white, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(at, 6, 6);
  if (outlined) {
    painter.setPen(QPen(QColor(0, 0, 0, 90), 1));
    painter.drawEllipse(at, 7.5, 7.5);
  }
  painter.restore();
}

}  // namespace app::widgets
