#pragma once
// Small marks that list delegates paint in their rows: the "⋯" dots, the fold chevron
// and the "+" of a header, each centred in a box.

#include <QColor>
#include <QRect>

class QPainter;

namespace app::widgets {

// Three dots in a row (antialiased when the painter is).
void paintRowDots(QPainter& p, const QRect& box, const QColor& c);
// A chevron pointing right (folded) or down (open).
void paintRowChevron(QPainter& p, const QRect& box, bool right, const QColor& c);
// A plus of 10 px.
void paintRowPlus(QPainter& p, const QRect& box, const QColor& c);

}  // namespace app::widgets
