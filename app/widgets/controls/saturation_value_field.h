#pragma once
// The saturation-value field of the colour pickers (the editor's custom colour panel,
// the screenshot's more-colours dialog).

#include <QColor>
#include <QRectF>

class QPainter;

namespace app::widgets {

// Fills `area` white to `hueColor` (the hue at full saturation and value) from left to
// right, darkened from transparent to black from top to bottom, and draws the ring of
// the colour at saturation `s` and value `v` (0..1): white, 2 wide, radius 6, with a
// thin dark outline of radius 7.5 when `outlined`.
void paintSaturationValueField(QPainter& painter, const QRectF& area, const QColor& hueColor, double s, double v,
                               bool outlined);

}  // namespace app::widgets
