/*
 * Draws the option glyphs with a caller's painter, sizing or centring each from the box it is
 * given. Every function saves the painter on entry and restores it on exit, so pens, clips and
 * translations do not leak into the caller's later drawing. The hatch and arrows move the origin
 * to the box's corner and work in local coordinates; the others use the box directly. The triangle
 * and the icons are text in the icon font.
 */
#include "app/modules/screenshot/options/option_glyphs.h"

#include "app/widgets/theme/icon_font.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace app::screenshot {

void paintHatchGlyph(QPainter& p, const QRectF& box, const QColor& color, OptionVariant variant) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(box.topLeft());
  const double w = box.width(), h = box.height();
  QRectF outline;
  double lineWidth, spacing;
  if (variant == OptionVariant::page) {
    outline = QRectF(1.5, 1.5, w - 3, h - 3);  // a 1 px line inset by 1 px
    p.setPen(QPen(color, 1));
    lineWidth = 1.6;
    spacing = 6;
  } else {
    outline = QRectF(0.5, 0.5, w - 1, h - 1);
    p.setPen(QPen(color, 1.4));
    lineWidth = 1.4;
    spacing = 4;
  }
  p.setBrush(Qt::NoBrush);
  p.drawRect(outline);
  // The diagonals run past the outline at both sides and are cut here; the outline itself is drawn
  // before the clip so that its full line width shows.
  p.setClipRect(outline);
  p.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::FlatCap));
  const double ow = outline.width(), oh = outline.height();
  // Each line rises at 45 degrees, so starting oh to the left covers the upper left corner. In a
  // 20 x 20 page box the outline is 17 x 17 and x runs -17, -11, -5, 1, 7, 13.
  for (double x = -oh; x < ow; x += spacing)
    p.drawLine(QPointF(outline.left() + x, outline.bottom()), QPointF(outline.left() + x + oh, outline.top()));
  p.restore();
}

void paintArrowGlyph(QPainter& p, const QRectF& box, ArrowStyle style, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(box.topLeft());
  const double w = box.width(), m = box.height() / 2;
  const QPointF tip(w - 2, m);
  // `a` is the head's length and `b` half its base. For a 24 x 16 box, head(8, 5.6) has its tip at
  // (22, 8) and its base corners at (14, 2.4) and (14, 13.6).
  auto head = [&](double a, double b) {
    const double x0 = w - 2 - a;
    return QPolygonF({tip, QPointF(x0, m - b), QPointF(x0, m + b)});
  };
  switch (style) {
    case ArrowStyle::solidThick: {
      const double x0 = w - 2 - 8;
      p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
      // The shaft stops at the head's base; a longer one would show its round cap beside the
      // narrow tip.
      p.drawLine(QPointF(1, m), QPointF(x0, m));
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawPolygon(head(8, 5.6));
      break;
    }
    case ArrowStyle::solidThin: {
      const double x0 = w - 2 - 8.6;
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      // The shaft widens from 1 px at the tail to 6 px at the head's base.
      p.drawPolygon(QPolygonF({QPointF(1, m - 0.5), QPointF(x0, m - 3), QPointF(x0, m + 3), QPointF(1, m + 0.5)}));
      p.drawPolygon(head(8.6, 6));
      break;
    }
    case ArrowStyle::hollow: {
      const double x0 = w - 2 - 7.6;
      p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap));
      // Two sides and the tail only: the end at the head stays open because the head's base line
      // closes it.
      p.drawLine(QPointF(1, m - 0.7), QPointF(x0, m - 3.6));
      p.drawLine(QPointF(1, m + 0.7), QPointF(x0, m + 3.6));
      p.drawLine(QPointF(1, m - 0.7), QPointF(1, m + 0.7));
      p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(head(7.6, 5.4));
      break;
    }
    case ArrowStyle::line:
      p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(1, m), tip);
      break;
  }
  p.restore();
}

void paintRainbowCorner(QPainter& p, const QRectF& box) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPolygonF triangle({box.topRight(), box.bottomLeft(), box.bottomRight()});
  QLinearGradient g(box.topRight(), box.bottomLeft());
  // Seven stops 60 degrees of hue apart; the modulo turns the last, 360, into 0, so the hypotenuse
  // begins and ends in red.
  for (int i = 0; i <= 6; ++i) g.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
  p.setBrush(g);
  QColor edge(0x80, 0x80, 0x80);
  edge.setAlphaF(0.8);
  p.setPen(QPen(edge, 1.2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  p.drawPolygon(triangle);
  p.restore();
}

void paintSizeDot(QPainter& p, const QRectF& box, double diameter, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  // This overload takes radii, hence the halved diameter.
  p.drawEllipse(box.center(), diameter / 2, diameter / 2);
  p.restore();
}

void paintDropTriangle(QPainter& p, const QRectF& box, int size, const QColor& color) {
  p.save();
  p.setFont(app::widgets::iconFont(size));
  p.setPen(color);
  p.drawText(box, Qt::AlignCenter, app::widgets::iconText(kDropDownIcon));
  p.restore();
}

void paintOptionIcon(QPainter& p, const QRectF& box, char16_t codePoint, const QColor& color) {
  p.save();
  p.setFont(app::widgets::iconFont(20));
  p.setPen(color);
  p.drawText(box, Qt::AlignCenter, app::widgets::iconText(codePoint));
  p.restore();
}

}  // namespace app::screenshot
