#pragma once
// The frame's drawings (logo, navigation and title-bar icons), bundled as resources
// under ":/assets/".

#include <QColor>
#include <QPointF>
#include <QSize>
#include <QString>

class QPainter;

namespace app::frame {

// Registers the frame's resources; they live in a static library, so nothing else
// pulls them in. Later calls do nothing.
void ensureFrameAssets();

// Draws an icon of the frame with its top-left corner at `topLeft`, tinted when `tint`
// is valid.
void drawIcon(QPainter& painter, const QString& path, QPointF topLeft, QSize size, const QColor& tint);

}  // namespace app::frame
